#include "tagreach/TagReach.h"

void TwoPanelRun(const orvsnp::opt&) { throw orvsnp::CFailure("The two-panel run is not available yet."); }
