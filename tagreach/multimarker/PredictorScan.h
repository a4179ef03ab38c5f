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

// The loops of the packed scan run at a kernel level (plain C++ on any
// machine; popcount and the bound test in AVX2 registers;
// SnpData/cpu/KernelChoice.h); ProcessPanels uses this run's level. Every
// level writes the same table. The name of the one in use, for --version:
const char* ScanKernelName();

// ProcessPanels with the records packed in blocks of blockSnps SNPs
// (ProcessPanels chooses the size itself) and the scan's loops of the given
// kernel level; writes the same table.
// Preconditions: those of ProcessPanels; blockSnps > 0 and this CPU runs the
// level (orvsnp::CpuRunsLevel; both checked).
PackedScanBlocks ProcessPanelsInBlocks(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options,
                                       std::size_t blockSnps,
                                       orvsnp::KernelLevel level = orvsnp::ChosenKernelLevel());
