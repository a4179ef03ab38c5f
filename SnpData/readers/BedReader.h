// Reader of PLINK 1 binary filesets: genotypes from a SNP-major .bed file,
// SNPs from its .bim file, samples from the .fam file beside the .bed. A
// panel read this way is the panel of the equivalent .ped/.info pair: the
// same samples (the six .fam columns as a .ped record's first six items,
// sex and phenotype by their first character), the same SNPs and positions,
// and genotypes with the allele codes 1 to 4 of A, C, G, T; a heterozygous
// call gives the .bim's first allele (A1) first.
#pragma once

#include <string>

namespace orvsnp {

class CSnpPanel;

namespace bed {

// Whether the file named in a .ped place is a .bed: its name ends in ".bed",
// or it is a regular file that starts with the bytes 0x6c 0x1b (a pipe is
// not looked into, so that the .ped reading gets all its bytes). False when
// it cannot be read (the .ped reading then says why).
bool IsBedFile(const std::string& path);

// The .bim of a .bed named in the .ped place with `info` in the .info place:
// `info` itself, unless it is the .bed (then the .bim beside it, same stem).
std::string BimOf(const std::string& bed, const std::string& info);

// Replaces the panel's samples and SNPs by those of the fileset, each SNP on
// sequence `name`, in .bim order, with one genotype per .fam line (entry j
// for line j; a repeated family and individual id keeps the sample stored
// first, as in the .ped reading). Alleles and frequencies are not derived.
// Fails, naming the file (and line), on a .bed without the SNP-major magic
// bytes 0x6c 0x1b 0x01, a .bed whose size is not 3 + SNPs x ceil(samples/4)
// bytes, a .bim or .fam line without its six columns, a .bim position that
// is no whole number, an allele that is neither a base A/C/G/T nor a code 0
// to 4, and a call of a missing (0) allele.
void ReadBedPanel(CSnpPanel& panel, const std::string& bedPath, const std::string& bimPath,
                  const std::string& name);

}  // namespace bed
}  // namespace orvsnp
