// The predictor scan with the plain estimators, kept as the reference of the
// packed scan that ProcessPanels runs, and the packed scan with a chosen
// block size, for checks of its block handling.
#pragma once

#include <cstddef>

#include "SnpData/RunSupport.h"

// Writes the table ProcessPanels writes, scoring every candidate set with
// CalculateRS, TwoMarkerRsq and ThreeMarkerRsq on the records and skipping
// ineligible records inside the loops.
// Precondition: panel.haplo is sorted by CHaploLess and its alleles are set.
void ProcessPanelsPlain(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options);

// How a packed scan held its blocks of bit-planes: blocks some chunk reads,
// blocks packed (a block packed twice counts twice), the most held at one
// time, and those still held when the scan had ended (0 unless a chunk
// failed).
struct PackedScanBlocks {
  std::size_t used;
  std::size_t packed;
  std::size_t peakHeld;
  std::size_t heldAtEnd;
};

// The loops of the packed scan: plain C++ (any x86-64 machine), with the
// popcount instruction, and with popcount and the bound test in AVX2
// registers. Every kernel writes the same table.
typedef orvsnp::VectorKernel ScanKernel;

// The kernel ProcessPanels uses: the fastest this machine runs, or Baseline
// when the baseline kernels are forced.
inline ScanKernel FastestScanKernel() { return orvsnp::FastestKernel(); }
// Its name, for --version.
inline const char* ScanKernelName() { return orvsnp::KernelName(FastestScanKernel()); }

// ProcessPanels with the records packed in blocks of blockSnps SNPs
// (ProcessPanels chooses the size itself) and the scan's loops of the given
// kernel; writes the same table.
// Preconditions: those of ProcessPanels; blockSnps > 0 and the kernel is
// available (orvsnp::CpuRunsKernel; both checked).
PackedScanBlocks ProcessPanelsInBlocks(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options,
                                       std::size_t blockSnps,
                                       ScanKernel kernel = FastestScanKernel());
