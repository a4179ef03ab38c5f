// The reading of a linkage panel for the runs that pack its genotypes into
// bit planes (the two-panel run and the pairwise run): where the fast
// reading takes the .ped file, each SNP's genotypes are held as read calls
// (CSnpData::calls) and no genotype record is stored; the packing takes the
// planes from the calls. Every other panel is read as CSnpPanel::Read reads
// it.
#pragma once

#include <string>

#include "SnpData/SnpData.h"

namespace orvsnp {

/*
 * CSnpPanel::Read(ped, info), with the same samples, SNPs, alleles,
 * frequencies, order, warnings and failures; only where the fast reading
 * takes the .ped file (by chunks or in one pass: all plain, at most two codes
 * per SNP) each SNP holds calls in place of geno, which stays empty.
 * A file with a SNP of three codes is read again as Read reads it, which
 * fails as Read fails.
 */
void ReadPanelAsCalls(CSnpPanel& panel, const std::string& ped, const std::string& info);

// Stores every SNP's calls as genotypes (geno) where the panel has trios,
// which trio phasing needs; a panel without trios keeps its calls.
void UnpackCallsForTrios(CSnpPanel& panel);

}  // namespace orvsnp
