// The predictor scan with the plain estimators, kept as the reference of the
// packed scan that ProcessPanels runs.
#pragma once

#include "SnpData/SnpData.h"

// Writes the table ProcessPanels writes, scoring every candidate set with
// CalculateRS, TwoMarkerRsq and ThreeMarkerRsq on the records and skipping
// ineligible records inside the loops.
// Precondition: panel.haplo is sorted by CHaploLess and its alleles are set.
void ProcessPanelsPlain(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options);
