// What the programs (tagreach/, convert/, pool/) need of the library beside
// the design's header SnpData.h: the report files and their safety, progress
// lines, the failure context of a run, the workers, the kernel choice and the kernels in use, the
// messages of the readers, and the all-pairs search. The programs include
// these two headers only; every other header below SnpData/ is internal to
// the library (tests, benches and fuzz drivers may include those too).
#pragma once

#include "SnpData/SnpData.h"
#include "SnpData/bytes/SpacedDigits.h"
#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/cpu/TestHooks.h"
#include "SnpData/ld/LdKernels.h"
#include "SnpData/output/CountsFile.h"
#include "SnpData/output/DistributionBins.h"
#include "SnpData/output/DistributionFile.h"
#include "SnpData/output/PairLine.h"
#include "SnpData/output/PendingReports.h"
#include "SnpData/output/Progress.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/output/RunActivity.h"
#include "SnpData/output/StreamedReport.h"
#include "SnpData/readers/CallsReading.h"
#include "SnpData/readers/ReaderMessages.h"
#include "SnpData/records/GenotypeAlleles.h"
#include "SnpData/search/AllPairsSearch.h"
