// The kernels the two-SNP estimates of this run use, by name ("baseline",
// "avx2", ...), for tagreach --version: the tallies of the packed genotypes
// (PackedGenotypes.cpp) and the batch EM (BatchEM.cpp).
#pragma once

namespace orvsnp {

const char* TallyKernelName();
const char* BatchEmKernelName();

}  // namespace orvsnp
