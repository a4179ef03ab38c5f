// The multi-marker estimators and the predictor scan, as the multi-marker
// run calls them: r2 of a target against one predictor SNP and against the
// haplotypes of two and three predictor SNPs, and the scan of a phased panel
// for every target's best predictors.
#pragma once

#include "SnpData/RunSupport.h"

double CalculateRS(const orvsnp::HaplotypeData& a, const orvsnp::HaplotypeData& b);
double TwoMarkerRsq(const orvsnp::HaplotypeData& target,
                    const orvsnp::HaplotypeData& m1,
                    const orvsnp::HaplotypeData& m2);
double ThreeMarkerRsq(const orvsnp::HaplotypeData& target,
                      const orvsnp::HaplotypeData& m1,
                      const orvsnp::HaplotypeData& m2,
                      const orvsnp::HaplotypeData& m3);
void ProcessPanels(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options);
