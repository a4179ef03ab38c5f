# Front door: make demo, make test, make bench, make install.
BUILD ?= build
SANITIZED ?= $(BUILD)-sanitize
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build build-sanitize test demo bench bench-memory bench-workflow install clean fuzz fuzz-replay

all: build

# A fresh machine gets the Debian packages it lacks before the first build.
$(BUILD)/CMakeCache.txt:
	./tools/install-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(SANITIZED)/CMakeCache.txt:
	./tools/install-deps.sh
	cmake -S . -B $(SANITIZED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGREACH_SANITIZE=ON

build-sanitize: $(SANITIZED)/CMakeCache.txt
	cmake --build $(SANITIZED) -j $(JOBS)

# Every test, in the release build, again in it with the vector kernels held
# to the baseline path (so that every kernel is compiled and tested on any
# machine), and under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build build-sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && TAGREACH_KERNELS=baseline ctest --output-on-failure -j $(JOBS)
	cd $(SANITIZED) && ctest --output-on-failure -j $(JOBS)

# The demo runs every mode on the example panels, then draws the coverage
# curve, the two-panel distribution and the LD decay into examples/out/, then
# runs the genome-wide workflow on the bundled demo genome into
# examples/out/genome/.
demo: build
	./examples/run-demo.sh $(BUILD)/tagreach
	@if command -v gnuplot >/dev/null 2>&1; then \
	  echo; echo "== Plots =="; \
	  ./tools/tagreach-plot coverage examples/out/pairwise && \
	  ./tools/tagreach-plot distribution examples/out/kesh_chr10_maxr2_ecdf.txt && \
	  ./tools/tagreach-plot decay examples/out/kesh_chr10_maxr2.txt; \
	else \
	  echo "gnuplot is not installed (Debian: gnuplot-nox): no plots drawn"; \
	fi
	@echo; echo "== Genome-wide workflow: the bundled demo genome (examples/genome) =="
	@if ! command -v snakemake >/dev/null 2>&1; then \
	  echo "snakemake is not installed (Debian: snakemake): the genome-wide demo is skipped"; \
	elif command -v gnuplot >/dev/null 2>&1; then \
	  snakemake -s workflow/Snakefile -d examples/out --cores 2 -q; \
	else \
	  snakemake -s workflow/Snakefile -d examples/out --cores 2 -q --config plot_format=none; \
	fi

# tagreach, tagreach-convert (where htslib was found), tagreach-plot and the
# man page, below PREFIX (DESTDIR is honoured for staged installs).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTAGREACH_BENCH=ON -DTAGREACH_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./bench/run-bench.sh $(BUILD)-bench

# Peak resident memory of every run mode against the genotypes' storage, on
# simulated panels of 2,000 samples x 50,000 SNPs.
bench-memory:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTAGREACH_BENCH=ON -DTAGREACH_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./bench/run-memory.sh $(BUILD)-bench

# The genome-wide workflow on a long chromosome (the large simulated panels
# tiled as one VCF, 2 populations x 2 arrays) against PLINK 2's VCF import
# plus tagreach's runs on panels converted beforehand: wall times, the
# converter's genotypes per second per thread against PLINK 2's, each job's
# time and memory, and the pooled bytes compared.
bench-workflow:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTAGREACH_BENCH=ON -DTAGREACH_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./bench/run-workflow-bench.sh $(BUILD)-bench

# Fuzzing with libFuzzer (installs clang with apt-get when missing): every
# target in fuzz/ runs FUZZ_SECONDS long, all at once, built into FUZZ_BUILD.
# fuzz-replay runs the saved corpora in fuzz/corpus once through the targets
# (make test replays them too, without clang).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600

fuzz:
	./fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-replay:
	./fuzz/run-fuzz.sh $(FUZZ_BUILD) 0 replay

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(SANITIZED)
