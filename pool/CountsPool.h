// Pooling of the counts of several pairwise runs (tagreach-pool): the
// distribution one pairwise run over all their pairs would write, and a
// summary table per pair, per chromosome and in total.
#pragma once

#include <string>
#include <vector>

#include "SnpData/RunSupport.h"

using orvsnp::CBinCounts;
using orvsnp::CChromCounts;
using orvsnp::CCountsTable;

// Counts of a result list (.lst.txt) of a run without counts. The list holds
// each best r2 rounded to 4 decimals and no chromosome (chrom "."): a value
// written on a bin edge (0.0100 to 0.9900) may have come from either side of
// it, so onEdge receives the number of such values; every other value falls
// in the bin its exact value fell in. Fails naming the file and line on a
// line that is not a result-list line.
CCountsTable ListCounts(const std::string& text, const std::string& path,
                        const std::string& pairName, int nBins, long long& onEdge);

// Appends the rows of part to pooled; fails when their numbers of bins
// differ (a pooled table without rows takes part's).
void PoolCounts(CCountsTable& pooled, const CCountsTable& part, const std::string& partPath);

// The sum of every row.
CBinCounts TotalCounts(const CCountsTable& table);

// Writes the distribution of the total counts as the pairwise run writes its
// .total.ecdf.txt, through the same PrintECDF.
void WritePooledDistribution(const CCountsTable& table, const std::string& path);

// Writes the summary table: a header, then one line per pair (rows of the
// same name summed), per chromosome (over all pairs) and the total, each
// with the number of reference SNPs, the shares whose best r2 is above 0.5,
// 0.8 and 0.9 and the mean best r2 (4 decimals; NA without SNPs).
void WriteSummary(const CCountsTable& table, const std::string& path);
