#include "convert/PanelWriters.h"

#include <set>

#include "SnpData/RunSupport.h"

namespace tagconvert {

namespace {

// Linkage allele codes of the nucleotides.
char LinkageCode(char base) {
  switch (base) {
    case 'A': return '1';
    case 'C': return '2';
    case 'G': return '3';
    default: return '4';
  }
}

// The base an allele stands for; '0', the phased readers' missing allele,
// for a missing one.
char BaseOf(const SiteCalls& site, std::uint8_t allele) {
  return allele == ALLELE_REF ? site.ref : allele == ALLELE_ALT ? site.alt : '0';
}

// Flag 1 when no list was given or the list names the SNP.
int Flag(const std::set<std::string>& listed, const std::string& name) {
  return listed.empty() || listed.count(name) != 0 ? 1 : 0;
}

}  // namespace

PanelCounts WriteLinkagePanel(const std::string& prefix, const SampleSheet& sheet,
                              const std::vector<const SiteCalls*>& sites) {
  orvsnp::CReportWriter info(prefix + ".info");
  for (const SiteCalls* site : sites)
    info.Text(site->name).Char('\t').Integer(site->pos).Char('\n');
  info.Close();

  orvsnp::CReportWriter ped(prefix + ".ped");
  orvsnp::CProgress progress("Writing " + prefix + ".ped", sheet.samples.size());
  for (std::size_t j = 0; j < sheet.samples.size(); ++j) {
    const PedigreeColumns& pedigree = sheet.samples[j].pedigree;
    ped.Text(pedigree.familyID).Char(' ').Text(pedigree.individualID).Char(' ');
    ped.Text(pedigree.fatherID).Char(' ').Text(pedigree.motherID).Char(' ');
    ped.Char(pedigree.sex).Char(' ').Char(pedigree.phenotype);
    for (const SiteCalls* site : sites) {
      const Call call = site->calls[j];
      const std::uint8_t first = FirstAllele(call);
      const std::uint8_t second = SecondAllele(call);
      if (first == ALLELE_MISSING || second == ALLELE_MISSING) {
        ped.Text(" 0 0");
        continue;
      }
      ped.Char(' ').Char(LinkageCode(BaseOf(*site, first)));
      ped.Char(' ').Char(LinkageCode(BaseOf(*site, second)));
    }
    ped.Char('\n');
    progress.Advance(1);
  }
  ped.Close();
  PanelCounts counts;
  counts.snps = sites.size();
  return counts;
}

PanelCounts WriteBroadPanel(const std::string& prefix, const SampleSheet& sheet,
                            const std::vector<SiteCalls>& sites,
                            const std::vector<std::string>& targets,
                            const std::vector<std::string>& predictors) {
  PanelCounts counts;
  std::vector<const SiteCalls*> kept;
  for (const SiteCalls& site : sites) {
    if (site.unphasedHet)
      ++counts.leftOutUnphased;
    else
      kept.push_back(&site);
  }
  counts.snps = kept.size();

  const std::set<std::string> targetSet(targets.begin(), targets.end());
  const std::set<std::string> predictorSet(predictors.begin(), predictors.end());
  orvsnp::CReportWriter snps(prefix + ".broad.snps");
  for (const SiteCalls* site : kept) {
    snps.Text(site->name).Char('\t').Integer(site->pos).Char('\t');
    snps.Integer(Flag(targetSet, site->name)).Char('\t');
    snps.Integer(Flag(predictorSet, site->name)).Char('\n');
  }
  snps.Close();

  orvsnp::CReportWriter haps(prefix + ".broad.haps");
  for (std::size_t j = 0; j < sheet.samples.size(); ++j) {
    for (int chromosome = 0; chromosome < 2; ++chromosome) {
      haps.Text(sheet.samples[j].pedigree.individualID).Text(" T");
      for (const SiteCalls* site : kept) {
        const Call call = site->calls[j];
        const std::uint8_t allele = chromosome == 0 ? FirstAllele(call) : SecondAllele(call);
        haps.Char(' ').Char(BaseOf(*site, allele));
      }
      haps.Char('\n');
    }
  }
  haps.Close();
  return counts;
}

PanelCounts WriteOxfordPanel(const std::string& prefix, const SampleSheet& sheet,
                             const std::vector<SiteCalls>& sites) {
  PanelCounts counts;
  std::vector<const SiteCalls*> kept;
  for (const SiteCalls& site : sites) {
    if (site.unphasedHet)
      ++counts.leftOutUnphased;
    else if (site.missingAllele)
      ++counts.leftOutMissing;
    else
      kept.push_back(&site);
  }
  counts.snps = kept.size();

  orvsnp::CReportWriter snps(prefix + ".oxford.snps");
  snps.Text("position 0 1\n");
  for (const SiteCalls* site : kept)
    snps.Integer(site->pos).Char(' ').Char(site->ref).Char(' ').Char(site->alt).Char('\n');
  snps.Close();

  orvsnp::CReportWriter haps(prefix + ".oxford.haps");
  for (std::size_t j = 0; j < sheet.samples.size(); ++j) {
    for (int chromosome = 0; chromosome < 2; ++chromosome) {
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const Call call = kept[k]->calls[j];
        const std::uint8_t allele = chromosome == 0 ? FirstAllele(call) : SecondAllele(call);
        if (k > 0) haps.Char(' ');
        haps.Char(allele == ALLELE_REF ? '0' : '1');
      }
      haps.Char('\n');
    }
  }
  haps.Close();
  return counts;
}

}  // namespace tagconvert
