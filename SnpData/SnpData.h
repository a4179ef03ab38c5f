// Records, the panel container and the free functions of the namespace orvsnp:
// genotype panels in linkage format, phased-haplotype panels, trio phasing and
// linkage disequilibrium between panels.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvsnp {

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

// A failure that ends the run: its text is written to standard error as it
// stands (a newline is added only when the text has none) and the exit status
// is 1.
class CFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where in a file a failure or warning lies, as every reader names it:
// "PATH: line N".
inline std::string FileLine(const std::string& path, std::size_t line) {
  return path + ": line " + std::to_string(line);
}
// Fails with "PATH: line N: what".
[[noreturn]] inline void FailAt(const std::string& path, std::size_t line, const std::string& what) {
  throw CFailure(FileLine(path, line) + ": " + what);
}
// Writes a warning, one line, to standard error; the run goes on.
void Warn(const std::string& text);

// A broken internal condition fails with the text of the condition.
inline void Require(bool condition, const char* conditionText) {
  if (!condition) throw CFailure(conditionText);
}

// Ends the program with the given status and no message of its own (the
// missing-file check of the command line, the SNP order check).
struct CExitRequest {
  int status;
};

// ---------------------------------------------------------------------------
// Shared constants and types
// ---------------------------------------------------------------------------

// Allele code of a no-call in genotype panels; 1 to 4 are the nucleotides.
const char NUCLEOTIDE_N = 0;

// Tolerance of the same-locus tests: the double machine epsilon, used as an
// absolute difference.
const double SAME_LOCUS_EPSILON = 2.220446049250313e-16;

// Rates at or above this value count as "no change" in genotype degradation;
// a best r2 above it counts as a perfect tag.
const double ALMOST_ONE = 0.9999999999999998;

// One histogram bin per entry: an edge and a count, later a fraction.
typedef std::vector<std::pair<double, double> > vPairDouble;

// Samples used for an estimate: (genotype position, individual id).
typedef std::vector<std::pair<unsigned int, std::string> > SampleIndexList;

// ---------------------------------------------------------------------------
// Genotype and SNP records
// ---------------------------------------------------------------------------

// One sample at one SNP: two allele codes and whether their order is known.
class CGenotype {
 public:
  char hap1;
  char hap2;
  bool phased;

  CGenotype();
  CGenotype(char hap1, char hap2);
  CGenotype(char hap1, char hap2, bool phased);

  // Checked stores: codes above 4 (taken as unsigned bytes) fail.
  void SetHap1(char code);
  void SetHap2(char code);
};

// The genotypes of a SNP as a run that packs them reads them (see
// ld/ReadCalls.h): the codes met first and second and, per 64 records in
// file order, four bit words: hap1 called, hap2 called, hap1 is the second
// code, hap2 is the second code. Empty (recordCount 0) unless such a run
// read the panel; then it stands for geno, which stays empty until unpacked.
struct CReadCalls {
  char first = 0;
  char second = 0;
  int codesMet = 0;  // 0, 1 or 2
  std::size_t recordCount = 0;
  std::vector<std::uint64_t> words;
};

// One SNP of a linkage-format panel with one genotype per sample.
class CSnpData {
 public:
  std::string snpID;
  std::string seq;
  double pos;
  char allele1;
  char allele2;
  double maf;
  std::vector<CGenotype> geno;
  CReadCalls calls;

  CSnpData();
  CSnpData(std::string snpID, std::string seq, double pos);
  CSnpData(std::string snpID, std::string seq, double pos, int nSamples);

  void SetGeno(unsigned int index, char hap1, char hap2, bool phased);
  // Major allele, minor allele and minor-allele frequency from geno.
  void SetAlleles();
  double GetCallRate() const;
  // Dumps the record to standard output; leaves it in fixed notation with
  // precision 0.
  void print() const;

  // Genotype degradation, drawing from the C library's rand().
  void ApplyErrorRate(double p_hom_err, double p_het_err, double allele_bias);
  void ApplyErrorRate(double p);
  void ApplyErrorRate(double p_hom_err, double p_het_err);
  void ApplyCallRate(const double& p);
  void ApplyCallRateHet(const double& p);
  void ApplyCallRateHom(const double& p);
};

// Same sequence and positions closer than the machine epsilon; names are not
// compared.
inline bool AtSameLocus(const CSnpData& a, const CSnpData& b) {
  return a.seq == b.seq && std::fabs(a.pos - b.pos) < SAME_LOCUS_EPSILON;
}

// Identity of a SNP without its genotypes, used as a map key.
class CSnpInfo {
 public:
  std::string seq;
  double pos;
  std::string snpID;

  CSnpInfo(std::string snpID, std::string seq, double pos);

  // seq, then pos with the same-locus tolerance, then snpID.
  struct ltSnpInfo {
    bool operator()(const CSnpInfo& a, const CSnpInfo& b) const;
  };
};

// One sample: one pedigree line of the .ped file.
class CSampleData {
 public:
  std::string individualID;
  std::string familyID;
  std::string fatherID;
  std::string motherID;
  char sex;
  char phenotype;
  int index;

  CSampleData();
  CSampleData(std::string familyID, std::string individualID,
              std::string fatherID, std::string motherID, char sex,
              char phenotype, int index);
};

// Order of a panel's SNPs: sequence name, position, SNP name.
struct CSnpLess {
  bool operator()(const CSnpData& a, const CSnpData& b) const;
};

// One compared pair of SNPs, panel-1 or reference SNP first.
class CSnpPair {
 public:
  std::string snpID1;
  std::string snpID2;
  std::string seq1;
  std::string seq2;
  double pos1;
  double pos2;
  double r2;

  CSnpPair();
  CSnpPair(std::string snpID1, std::string snpID2, std::string seq1,
           std::string seq2, double pos1, double pos2, double r2);
};

// ---------------------------------------------------------------------------
// Phased-haplotype records
// ---------------------------------------------------------------------------

// Allele of a phased chromosome where the allele is missing.
const char MISSING_ALLELE = '0';

struct Haplotype {
  char hap1 = MISSING_ALLELE;
  char hap2 = MISSING_ALLELE;
};

class HaplotypeData {
 public:
  std::string snpID;
  std::int32_t isTarget = 0;
  std::int32_t isPredictor = 0;
  std::int64_t pos = 0;
  char allele1 = MISSING_ALLELE;
  char allele2 = MISSING_ALLELE;
  double maf = 0;
  std::vector<Haplotype> haps;

  // Major allele, minor allele and minor-allele frequency from haps;
  // returns maf.
  double SetAlleles();
  void SetHaplo(unsigned int index, char a, char b);
};

// Order of phased records: position, then SNP name.
struct CHaploLess {
  bool operator()(const HaplotypeData& a, const HaplotypeData& b) const;
};

// ---------------------------------------------------------------------------
// Option records
// ---------------------------------------------------------------------------

// Options of the two-panel run (command line).
struct opt {
  int help = 0;
  std::string pedFile1;
  std::string pedFile2;
  std::string info1;
  std::string info2;
  double window = 100000;
  double maf1 = 0;
  double maf2 = 0;
  bool verbose = false;
  bool skipSelf = false;
  bool freePass = false;
  std::string out;  // -out: prefix of the report names, empty for the usual names
};

// Options of the pairwise batch run (pairwise parameter file).
struct opt2 {
  std::string ResultFileBase;
  std::string ECDFFileBase;
  double window = 0;
  double maf1 = 0;
  double maf2 = 0;
  bool verbose = false;
  bool skipself = false;
  bool freepass = false;
  bool AllPairRsq = false;
};

// Options of the multi-marker run (multi-marker parameter file).
struct Hopt {
  std::string hapsFile;
  std::string infoFile;
  std::string ResultFileBase;
  std::string format;
  double window = 0;
  double maf = 0;
  bool verbose = false;
  bool OneMarker = false;
  bool TwoMarker = false;
  bool ThreeMarker = false;
  bool TwoPanelCoverage = false;
};

// ---------------------------------------------------------------------------
// Panel lists and trio phasing records
// ---------------------------------------------------------------------------

// One entry of a panel list file.
struct _PANEL_FILES {
  std::string name;
  std::string pedFile;
  std::string infoFile;
};

// Result of phasing one trio at one SNP.
typedef struct _TRANSITION {
  char fatherHap1;
  char fatherHap2;
  bool fatherPhased;
  char motherHap1;
  char motherHap2;
  bool motherPhased;
} TRANSITION;

// ---------------------------------------------------------------------------
// The panel container
// ---------------------------------------------------------------------------

typedef std::pair<std::string, std::string> SampleKey;  // (familyID, individualID)
typedef std::map<SampleKey, CSampleData> SampleMap;
typedef SampleMap::const_iterator SampleIterator;
typedef std::vector<CSnpData>::const_iterator SnpIterator;
// A window of a panel's SNPs: first SNP, one past the last.
typedef std::pair<SnpIterator, SnpIterator> SnpRange;

class CSnpPanel {
 public:
  SampleMap sample;
  std::vector<CSnpData> snp;
  std::vector<HaplotypeData> haplo;

  CSnpPanel();

  // Minor-allele-frequency filter.
  int highMAF(double threshold, std::vector<int>& keep, std::vector<int>& drop);
  int dropSNPs(std::vector<int>& drop);
  // The phased records (haplo): KeepRecords keeps those at the ascending
  // positions keep, in their order; SortByPosition sorts them stably by
  // CHaploLess. Both move each record at most once along the way.
  void KeepRecords(const std::vector<int>& keep);
  void SortByPosition();

  // Linkage-format reader.
  void Read(std::string ped, std::string info);
  void Read(std::string ped, std::string info, std::string name);
  // Keeps Read(ped, "x.info") from choosing Read(list, bool): a pointer
  // converts to bool more readily than to std::string.
  void Read(std::string ped, const char* info) { Read(ped, std::string(info)); }
  void ReadInfoFile(std::string info, std::string name);
  void ReadPedFile(std::string ped);

  // Panel list files.
  void Read(std::string list);
  void Read(std::string list, bool verbose);
  int Add(std::string ped, std::string info, std::string name);
  int AddSNPs(std::string ped, std::string info, int& nAdded, std::string name);
  int AddPedInfo(std::string ped, const int& nAdded);
  void SortTest();

  // Phased-haplotype readers.
  void BroadRead(std::string hapsFile, std::string infoFile);
  void ReadBroadInfoFile(std::string infoFile);
  void ReadBroadPedFile(std::string hapsFile);
  void OxfordRead(std::string hapsFile, std::string infoFile);
  void ReadOxfordInfoFile(std::string infoFile);
  void ReadOxfordPedFile(std::string hapsFile);

  // Pedigree lookups.
  std::pair<SampleIterator, SampleIterator> GetParent(SampleIterator child) const;
  std::pair<int, int> GetParentIndex(
      const std::pair<SampleIterator, SampleIterator>& parents) const;
  std::pair<int, int> GetParentIndex(SampleIterator child) const;
  CSampleData GetSampleByIndex(int i);
  std::list<CSampleData> GetFamily(std::string familyID) const;
  void GetUnrelatedSampleIndex(SampleIndexList& out);

  // Trio phasing.
  void PhasingFamily(char child1, char child2, char father1, char father2,
                     char mother1, char mother2, _TRANSITION& out);
  void PhaseTrios();
  void PhaseTrios(std::vector<CSnpData>::iterator snpIt);
  void PhaseTrios(CSnpData& snpRecord);

  // Window search; precondition: snp is sorted by CSnpLess.
  bool GetSNPsNearTo(const CSnpData& query, const double& before,
                     const double& after, SnpRange& range, bool verbose) const;
  bool GetSNPsNearTo(const CSnpData& query, const double& before,
                     const double& after, SnpRange& range) const;
  bool GetSNPsNearTo(const CSnpData& query, const double& window,
                     SnpRange& range) const;
};

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

// Genotype degradation draws.
unsigned short RollDie();
unsigned short FlipCoin();

// The six tallies of the two-SNP estimate.
struct CPairTallies {
  int h11 = 0;
  int h12 = 0;
  int h21 = 0;
  int h22 = 0;
  int nDH = 0;
  int nN = 0;
};

// Two-SNP r2 by EM from unphased (or trio-phased) genotypes.
double CalculateRS(const CSnpData& snp1, const CSnpData& snp2,
                   SampleIndexList& sampleIndex, bool verbose);
double CalculateRS(const CSnpData& snp1, const CSnpData& snp2,
                   SampleIndexList& sampleIndex);
double CalculateRS(const CSnpData& snp1, const CSnpData& snp2);
// The two halves of CalculateRS: tallying the samples and the estimate from
// the tallies (degenerate-pair test, EM, r2).
CPairTallies TallyPair(const CSnpData& snp1, const CSnpData& snp2,
                       const SampleIndexList& sampleIndex, bool verbose);
double EstimateRsq(const CPairTallies& tallies, bool verbose);
// The plain evaluation of the same estimate, kept as the reference that
// EstimateRsq's faster stopping test is checked against.
double EstimateRsqPlain(const CPairTallies& tallies, bool verbose);
// EstimateRsq(tallies[i], false) for every i below count, into out[i]:
// several EMs run side by side, with the same results bit for bit.
void EstimateRsqBatch(const CPairTallies* tallies, std::size_t count, double* out);

// All-pairs search of the two-panel run.
void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2,
                                const double& window, bool skipSelf,
                                bool freePass, std::vector<CSnpPair>& results,
                                bool storePairs, bool printPairs);
void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2,
                                const double& window, bool skipSelf,
                                bool freePass, std::vector<CSnpPair>& results);
void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2,
                                const double& window, bool skipSelf,
                                bool freePass);

// Best-tag comparison of the pairwise batch run. With releaseGenotypes the
// SNPs' genotypes are given back once packed (the panels keep their other
// fields), for a caller that is done with them.
int ProcessLDBetweenPanels(CSnpPanel& refPanel, CSnpPanel& testPanel,
                           opt2 options, const std::vector<int>& refPositions,
                           vPairDouble& histogram,
                           std::vector<CSnpPair>* results, std::string name,
                           bool releaseGenotypes);
int ProcessLDBetweenPanels(CSnpPanel& refPanel, CSnpPanel& testPanel,
                           opt2 options, const std::vector<int>& refPositions,
                           vPairDouble& histogram,
                           std::vector<CSnpPair>* results, std::string name);

}  // namespace orvsnp
