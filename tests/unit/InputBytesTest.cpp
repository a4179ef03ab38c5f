// Inputs that are not regular files, files that are not text, files cut
// short while they are read, and line ends: every reader takes its file's
// bytes once, from a FIFO, a pipe or /dev/stdin as from a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RunBinary.h"
#include "SnpData/bytes/InputBytes.h"
#include "SnpData/SnpData.h"

using orvsnp::CFailure;
using orvsnp::CSnpPanel;
using orvsnp::input::CFileBytes;

namespace {

const orvsnp::input::CFileFailures FAILURES = {"cannot open", "not text"};

// Writes text into the FIFO at path from a thread of its own, as another
// program would, once the reader opens it.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& text) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    writer_ = std::thread([path, text] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
      }
      ::close(fd);
    });
  }
  ~FifoWriter() { writer_.join(); }

 private:
  std::thread writer_;
};

std::string FailureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const CFailure& failure) {
    return failure.what();
  }
  return "";
}

// Every part of a panel that a reading fills, as text.
std::string Rendered(const CSnpPanel& panel) {
  std::string text;
  for (const auto& s : panel.sample)
    text += s.first.first + "/" + s.first.second + " " + std::to_string(s.second.index) + "\n";
  for (const orvsnp::CSnpData& snp : panel.snp) {
    text += snp.snpID + " " + std::to_string(snp.pos) + " " + std::to_string(snp.maf) + " |";
    for (const orvsnp::CGenotype& g : snp.geno)
      text += " " + std::to_string(g.hap1) + std::to_string(g.hap2);
    text += "\n";
  }
  for (const orvsnp::HaplotypeData& record : panel.haplo) {
    text += record.snpID + " " + std::to_string(record.pos) + " |";
    for (const orvsnp::Haplotype& h : record.haps) text += std::string(" ") + h.hap1 + h.hap2;
    text += "\n";
  }
  return text;
}

const std::string PED = "F1 A 0 0 1 1 1 2 3 3\nF1 B 0 0 2 -9 2 2 3 4\nF2 C 0 0 1 2 1 1 4 4\n";
const std::string INFO = "s1 100\ns2 200\n";
const std::string BROAD_HAPS = "a T A C\na T G C\nb T A T\nb T A C\n";
const std::string BROAD_SNPS = "r1 100 1 1\nr2 200 1 1\n";
const std::string OXFORD_HAPS = "0 1\n1 1\n0 0\n1 0\n";
const std::string OXFORD_SNPS = "pos 0 1\n100 A C\n200 G T\n";

// One reader with its two files: the reading of the pair from two paths.
struct PairReader {
  const char* name;
  std::string first, second;  // haplotype or .ped file, then SNP or .info file
  std::function<void(CSnpPanel&, const std::string&, const std::string&)> read;
};

const PairReader PAIR_READERS[] = {
    {"linkage", PED, INFO,
     [](CSnpPanel& p, const std::string& a, const std::string& b) { p.Read(a, b); }},
    {"Broad", BROAD_HAPS, BROAD_SNPS,
     [](CSnpPanel& p, const std::string& a, const std::string& b) { p.BroadRead(a, b); }},
    {"Oxford", OXFORD_HAPS, OXFORD_SNPS,
     [](CSnpPanel& p, const std::string& a, const std::string& b) { p.OxfordRead(a, b); }},
};

}  // namespace

TEST(InputBytes, FifosReadAsRegularFilesByEveryReader) {
  for (const PairReader& reader : PAIR_READERS) {
    SCOPED_TRACE(reader.name);
    ScratchDir dir;
    dir.Write("first", reader.first);
    dir.Write("second", reader.second);
    CSnpPanel fromFiles;
    reader.read(fromFiles, dir.PathOf("first"), dir.PathOf("second"));
    CSnpPanel fromFifos;
    {
      // The second file is read first; each FIFO can be read only once.
      FifoWriter second(dir.PathOf("second.fifo"), reader.second);
      FifoWriter first(dir.PathOf("first.fifo"), reader.first);
      reader.read(fromFifos, dir.PathOf("first.fifo"), dir.PathOf("second.fifo"));
    }
    EXPECT_EQ(Rendered(fromFifos), Rendered(fromFiles));
  }
}

TEST(InputBytes, PanelListOfFifosReadsAsOfFiles) {
  ScratchDir dir;
  dir.Write("a.ped", PED);
  dir.Write("a.info", INFO);
  dir.Write("b.ped", "F1 A 0 0 1 1 1 1\nF1 B 0 0 2 -9 1 2\nF2 C 0 0 1 2 2 2\n");
  dir.Write("b.info", "t1 50\n");
  const std::string list = "chrA " + dir.PathOf("a.ped") + " " + dir.PathOf("a.info") + "\nchrB " +
                           dir.PathOf("b.ped") + " " + dir.PathOf("b.info") + "\n";
  dir.Write("list", list);
  CSnpPanel fromFile;
  fromFile.Read(dir.PathOf("list"));
  CSnpPanel fromFifo;
  {
    FifoWriter writer(dir.PathOf("list.fifo"), list);
    fromFifo.Read(dir.PathOf("list.fifo"));
  }
  EXPECT_EQ(Rendered(fromFifo), Rendered(fromFile));
}

TEST(InputBytes, StreamsOfNulBytesFailAtOnceNamingTheLine) {
  // /dev/zero never ends: it must fail at its first bytes.
  EXPECT_EQ(FailureOf([] { CFileBytes bytes("/dev/zero", FAILURES); }),
            "not text\n/dev/zero: line 1: a NUL byte; this is not a text file");
  ScratchDir dir;
  FifoWriter writer(dir.PathOf("fifo"), std::string("a 1\nb 2\r\nc") + '\0' + " 3\n");
  EXPECT_EQ(FailureOf([&] { CFileBytes bytes(dir.PathOf("fifo"), FAILURES); }),
            "not text\n" + dir.PathOf("fifo") + ": line 3: a NUL byte; this is not a text file");
}

// Runs a shell command in dir; false when it fails.
bool Shell(const ScratchDir& dir, const std::string& command) {
  return RunCommand("sh", {"sh", "-c", command}, dir.Path(), true).status == 0;
}

bool HasProgram(const std::string& name) {
  ScratchDir dir;
  return Shell(dir, "command -v " + name + " > /dev/null");
}

// Compressed with gzip (one member, or two members one after the other) or
// bgzip, known by their first bytes whatever their names: read as the plain
// files by every reader, also from a FIFO.
TEST(InputBytes, GzipAndBgzipFilesReadAsThePlainFiles) {
  if (!HasProgram("gzip") || !HasProgram("bgzip")) GTEST_SKIP() << "gzip or bgzip is missing";
  const struct {
    const char* name;
    const char* compress;  // from the file in to the file out
  } forms[] = {
      {"gzip", "gzip -c in > out"},
      {"gzip of two members", "head -c 7 in | gzip -c > out && tail -c +8 in | gzip -c >> out"},
      {"bgzip", "bgzip -c in > out"},
  };
  for (const PairReader& reader : PAIR_READERS) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(reader.name) + ", " + form.name);
      ScratchDir dir;
      dir.Write("first", reader.first);
      dir.Write("second", reader.second);
      CSnpPanel plain;
      reader.read(plain, dir.PathOf("first"), dir.PathOf("second"));
      for (const char* name : {"first", "second"}) {
        std::string command = form.compress;
        command.replace(command.find("in"), 2, name);
        while (command.find(" in ") != std::string::npos)
          command.replace(command.find(" in "), 4, std::string(" ") + name + " ");
        command.replace(command.find("> out"), 5, std::string("> ") + name + ".z");
        if (command.find(">> out") != std::string::npos)
          command.replace(command.find(">> out"), 6, std::string(">> ") + name + ".z");
        ASSERT_TRUE(Shell(dir, command)) << command;
      }
      CSnpPanel compressed;
      reader.read(compressed, dir.PathOf("first.z"), dir.PathOf("second.z"));
      EXPECT_EQ(Rendered(compressed), Rendered(plain));
      CSnpPanel fromFifo;
      {
        FifoWriter second(dir.PathOf("second.fifo"), dir.Read("second.z"));
        reader.read(fromFifo, dir.PathOf("first.z"), dir.PathOf("second.fifo"));
      }
      EXPECT_EQ(Rendered(fromFifo), Rendered(plain));
    }
  }
}

// A bgzip file of many blocks is decompressed on several threads, block by
// block, into the bytes of the plain file.
TEST(InputBytes, LargeBgzipFileReadsAsThePlainOne) {
  if (!HasProgram("bgzip")) GTEST_SKIP() << "bgzip is missing";
  ScratchDir dir;
  std::string info, ped;
  for (int k = 0; k < 200; ++k) {
    info += "s" + std::to_string(k) + " " + std::to_string(100 * k) + "\n";
  }
  for (int i = 0; i < 3000; ++i) {
    ped += "F" + std::to_string(i) + " I 0 0 1 1";
    for (int k = 0; k < 200; ++k) {
      ped += (i * k) % 3 == 0 ? " 1 2" : " 2 2";
    }
    ped += "\n";
  }
  dir.Write("p.info", info);
  dir.Write("p.ped", ped);
  ASSERT_TRUE(Shell(dir, "bgzip -c p.ped > p.ped.bgz && bgzip -c p.info > p.info.bgz"));
  CFileBytes bytes(dir.PathOf("p.ped.bgz"), FAILURES);
  EXPECT_EQ(std::string(bytes.Begin(), bytes.End()), ped);
  CSnpPanel plain, compressed;
  plain.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"));
  compressed.Read(dir.PathOf("p.ped.bgz"), dir.PathOf("p.info.bgz"));
  EXPECT_EQ(Rendered(compressed), Rendered(plain));
}

TEST(InputBytes, DamagedCompressedFilesFailNamingTheFile) {
  if (!HasProgram("gzip") || !HasProgram("bgzip")) GTEST_SKIP() << "gzip or bgzip is missing";
  ScratchDir dir;
  dir.Write("text", PED + PED + PED);
  ASSERT_TRUE(Shell(dir,
                    "gzip -c text | head -c 40 > cut.gz && bgzip -c text > b.gz && "
                    "head -c 100 /dev/zero | gzip -c > zeros.gz && "
                    "printf 'a 1\\nb 2\\n\\000' | bgzip -c > nul.bgz && "
                    "head -c 30 b.gz > cutb.gz"));
  const struct {
    const char* file;
    std::string what;
  } cases[] = {
      {"cut.gz", "the gzip data is cut short"},
      {"zeros.gz", "line 1 (decompressed): a NUL byte; this is not a text file"},
      {"nul.bgz", "line 3 (decompressed): a NUL byte; this is not a text file"},
      {"cutb.gz", "the gzip data is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(FailureOf([&] { CFileBytes bytes(dir.PathOf(c.file), FAILURES); }),
              "not text\n" + dir.PathOf(c.file) + ": " + c.what);
  }
}

TEST(InputBytes, LineNumbersCountEveryKindOfLineEnd) {
  const std::string text = "a\nb\r\nc\rd\n\ne";
  const struct {
    char at;
    size_t line;
  } cases[] = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 6}};
  for (const auto& c : cases)
    EXPECT_EQ(orvsnp::input::LineNumberAt(text.data(), text.data() + text.find(c.at)), c.line)
        << c.at;
}

// A file cut short after it is mapped: the pages past its new end are gone,
// which without the guard ends the process by a bus error.
TEST(InputBytes, FileCutShortWhileReadFailsNamingIt) {
  ScratchDir dir;
  std::string ped;
  for (int i = 0; i < 20000; ++i) ped += "F" + std::to_string(i) + " A 0 0 1 1 1 2 3 3\n";
  dir.Write("p.info", INFO);
  const std::string cut[] = {"p.ped", "p.info"};
  for (const std::string& name : cut) {
    SCOPED_TRACE(name);
    dir.Write("p.ped", ped);
    dir.Write("p.info", INFO);
    const std::string path = dir.PathOf(name);
    CFileBytes::AfterMapHook() = [path](const std::string& mapped) {
      if (mapped == path) {
        EXPECT_EQ(::truncate(path.c_str(), 0), 0);
      }
    };
    CSnpPanel panel;
    const std::string failure =
        FailureOf([&] { panel.Read(dir.PathOf("p.ped"), dir.PathOf("p.info")); });
    CFileBytes::AfterMapHook() = nullptr;
    EXPECT_EQ(failure, path + ": the file changed while being read");
  }
}

// CR alone and CRLF end lines in every data file: every reader reads the
// same panel as from LF line ends.
TEST(InputBytes, CarriageReturnsEndLinesInEveryReader) {
  const auto withEnds = [](std::string text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  for (const PairReader& reader : PAIR_READERS) {
    for (const std::string end : {"\r", "\r\n"}) {
      SCOPED_TRACE(std::string(reader.name) + (end == "\r" ? ", CR" : ", CRLF"));
      ScratchDir dir;
      dir.Write("first", reader.first);
      dir.Write("second", reader.second);
      dir.Write("first.cr", withEnds(reader.first, end));
      dir.Write("second.cr", withEnds(reader.second, end));
      CSnpPanel lf, cr;
      reader.read(lf, dir.PathOf("first"), dir.PathOf("second"));
      reader.read(cr, dir.PathOf("first.cr"), dir.PathOf("second.cr"));
      EXPECT_EQ(Rendered(cr), Rendered(lf));
    }
  }
}

// Blank lines take no genotype room: entries are one per record read.
TEST(InputBytes, BlankLinesTakeNoGenotypeRoom) {
  ScratchDir dir;
  dir.Write("p.ped", PED + std::string(100000, '\n'));
  dir.Write("p.info", INFO);
  CSnpPanel panel;
  panel.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"));
  for (const orvsnp::CSnpData& snp : panel.snp) EXPECT_EQ(snp.geno.size(), 3u);
}

// End to end: the data files of every run from /dev/stdin or a FIFO, with
// the reports of the same run from regular files.
TEST(InputBytesRun, StdinAndFifosAsDataFiles) {
  ScratchDir dir;
  dir.Write("a.ped", PED);
  dir.Write("a.info", INFO);
  dir.Write("b.ped", PED);
  dir.Write("b.info", "t1 150\nt2 250\n");
  const std::vector<std::string> files = {"-pedFile1", "a.ped", "-info1", "a.info",
                                          "-pedFile2", "b.ped", "-info2", "b.info"};
  const RunResult plain = RunBinary(dir.Path(), files);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string table = dir.Read("kesh_chr10_maxr2.txt");
  const std::string binary = TAGREACH_BINARY;
  const std::string run = binary + " -pedFile1 /dev/stdin -info1 a.info -pedFile2 b.ped -info2 ";
  const struct {
    const char* reason;
    std::string script;
  } cases[] = {
      {".ped from a pipe as /dev/stdin", "cat a.ped | " + run + "b.info"},
      {".info from a FIFO", "mkfifo i.fifo && (cat b.info > i.fifo &) && cat a.ped | " + run +
                                "i.fifo; s=$?; rm -f i.fifo; exit $s"},
      {".info from a process substitution", "exec bash -c 'cat a.ped | " + run + "<(cat b.info)'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ::unlink(dir.PathOf("kesh_chr10_maxr2.txt").c_str());
    const RunResult piped = RunCommand("sh", {"sh", "-c", c.script}, dir.Path(), true);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, plain.out);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(dir.Read("kesh_chr10_maxr2.txt"), table);
  }
}

// End to end: the haplotype and SNP files of a multi-marker run from a pipe
// as /dev/stdin and from gzip files, with the table of the plain files.
TEST(InputBytesRun, MultiMarkerPanelsFromStdinAndGzip) {
  if (!HasProgram("gzip")) GTEST_SKIP() << "gzip is missing";
  const auto par = [](const std::string& format, const std::string& haps, const std::string& snps) {
    return "window=1000\nmaf=0\nverbose=0\nOneMarker=1\nTwoMarker=1\nThreeMarker=0\n"
           "TwoPanelCoverage=0\nformat=" +
           format + "\nResultFileBase=table.txt\n" + haps + "\n" + snps + "\n";
  };
  const struct {
    const char* format;
    std::string haps, snps;
  } panels[] = {{"Broad", BROAD_HAPS, BROAD_SNPS}, {"Oxford", OXFORD_HAPS, OXFORD_SNPS}};
  for (const auto& panel : panels) {
    SCOPED_TRACE(panel.format);
    ScratchDir dir;
    dir.Write("p.haps", panel.haps);
    dir.Write("p.snps", panel.snps);
    dir.Write("plain.par", par(panel.format, "p.haps", "p.snps"));
    const RunResult plain = RunBinary(dir.Path(), {"plain.par"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string table = dir.Read("table.txt");
    dir.Write("stdin.par", par(panel.format, "/dev/stdin", "p.snps.gz"));
    ASSERT_TRUE(Shell(dir, "gzip -c p.snps > p.snps.gz"));
    ::unlink(dir.PathOf("table.txt").c_str());
    const RunResult piped = RunCommand(
        "sh", {"sh", "-c", "cat p.haps | " + std::string(TAGREACH_BINARY) + " stdin.par"},
        dir.Path(), true);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out,
              "Reading par file from stdin.par\nProgram now runs in multiple marker mode.\n");
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(dir.Read("table.txt"), table);
  }
}
