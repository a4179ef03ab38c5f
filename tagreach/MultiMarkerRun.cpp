#include "tagreach/TagReach.h"

bool ReadParFile(const char*, orvsnp::Hopt&) { throw orvsnp::CFailure("The multi-marker run is not available yet."); }
void BatchProcess(orvsnp::Hopt&, const int&) { throw orvsnp::CFailure("The multi-marker run is not available yet."); }
