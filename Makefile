# Front door: make demo, make test, make bench.
BUILD ?= build
SANITIZED ?= $(BUILD)-sanitize
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build build-sanitize test demo bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(SANITIZED)/CMakeCache.txt:
	cmake -S . -B $(SANITIZED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGREACH_SANITIZE=ON

build-sanitize: $(SANITIZED)/CMakeCache.txt
	cmake --build $(SANITIZED) -j $(JOBS)

# Every test, in the release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build build-sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SANITIZED) && ctest --output-on-failure -j $(JOBS)

demo: build
	./examples/run-demo.sh $(BUILD)/tagreach

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTAGREACH_BENCH=ON -DTAGREACH_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./bench/run-bench.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(SANITIZED)
