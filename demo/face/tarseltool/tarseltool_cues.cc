/*
 * Exercises the cue relators, clusterers and gallery search of the library on stored objects and
 * prints the results. The entry function picks a subcommand by name and argument count; each one
 * loads its files, checks the classes of what it got and hands the cues to the library. Two small
 * relators wrap the loaded one: the first supplies image stamps from a list, the second records
 * which pairs are related. Both recognise cues by their address, so they work only with the very
 * collections they were built from, and those must outlive them.
 */
#include "demo/face/tarseltool/tarseltool_cues.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "demo/face/tarseltool/tarseltool_linalg.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowstampclusterer.h"
#include "tarsel_legacy/modules/search/vcs_exhaustive.h"

namespace {

// The file name serves the error message only. The reference points into the object that ptrA
// holds.
const evc_Cue& cuesToolCue(const ebs_ObjectPtr& ptrA, const char* fileA) {
  const evc_Cue* cueL = dynamic_cast<const evc_Cue*>(ptrA.get());
  if (cueL == nullptr) throw ert_Error("tarseltool: '%s' holds no cue", fileA);
  return *cueL;
}

// A relator that answers the stamps of a list for the cues of one
// collection and forwards everything else.
class CuesToolStampRelator : public evc_Relator {
 public:
  // Stamps are matched to cues by position here and looked up by object address later. A cue
  // outside cuesA, even an equal copy of one inside, is answered with stamp 0. The list must hold
  // at least as many stamps as there are cues; further ones are ignored.
  CuesToolStampRelator(const evc_Relator& relatorA, const ebs_ObjectCollection& cuesA,
                       const std::vector<uint32>& stampsA)
      : relatorE(relatorA) {
    for (int32 i = 0; i < cuesA.size(); ++i) stampOfE[cuesA[i]] = stampsA[static_cast<size_t>(i)];
  }
  // True even when no stamp file was given; the stamps are then all 0.
  bool hasImageStamp() const override { return true; }
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    return relatorE.sim(cue1A, cue2A);
  }
  uint32 imageStamp(const evc_Cue& cueA) const override {
    const auto foundL = stampOfE.find(&cueA);
    return foundL == stampOfE.end() ? 0u : foundL->second;
  }
  using evc_Relator::imageStamp;
  using evc_Relator::sim;

 private:
  const evc_Relator& relatorE;
  std::map<const ebs_Object*, uint32> stampOfE;
};

std::vector<uint32> cuesToolStamps(const char* fileA, int32 countA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("tarseltool: cannot read '%s'", fileA);
  std::vector<uint32> stampsL;
  long long valueL = 0;
  while (inL >> valueL) {
    // Read as long long so that negative and oversized numbers can be refused before the cast
    // would wrap them.
    if (valueL < 0 || valueL > 0xFFFFFFFFLL) throw ert_Error("tarseltool: bad stamp in '%s'", fileA);
    stampsL.push_back(static_cast<uint32>(valueL));
  }
  // The loop stops at the end of the file or at text that is no number, and eof() tells the two
  // apart: "12 7 #" yields two values but is refused even when two are wanted.
  if (!inL.eof() || static_cast<int32>(stampsL.size()) != countA) {
    throw ert_Error("tarseltool: '%s' must hold %d stamps", fileA, countA);
  }
  return stampsL;
}

int32 cuesToolCount(const char* textA) {
  char* endL = nullptr;
  errno = 0;
  const long valueL = std::strtol(textA, &endL, 10);
  // The whole text has to be a decimal integer from 0 to 1000000. An unmoved endL means there were
  // no digits, a character left at endL means trailing text as in "12a", and errno reports a value
  // outside the range of long.
  if (endL == textA || *endL != '\0' || errno != 0 || valueL < 0 || valueL > 1000000) {
    throw ert_Error("tarseltool: '%s' is no size", textA);
  }
  return static_cast<int32>(valueL);
}

const ebs_ObjectArr& cuesToolCueList(const ebs_ObjectPtr& ptrA, const char* fileA) {
  // The reference cast throws for any other class, so callers load the object as an ebs_ObjectArr
  // first.
  const ebs_ObjectArr& cuesL = dynamic_cast<const ebs_ObjectArr&>(*ptrA);
  for (int32 i = 0; i < cuesL.size(); ++i) {
    if (dynamic_cast<const evc_Cue*>(cuesL[i]) == nullptr) {
      throw ert_Error("tarseltool: element %d of '%s' is no cue", i, fileA);
    }
  }
  return cuesL;
}

int cuesToolCluster(int argc, char** argv) {
  const ebs_ObjectPtr cuesPtrL = tarselLoadAs<ebs_ObjectArr>(argv[1], "cues");
  const ebs_ObjectArr& cuesL = cuesToolCueList(cuesPtrL, argv[1]);
  const ebs_ObjectPtr relatorPtrL = tarselLoadAs<evc_Relator>(argv[2], "cues");
  const evc_Relator& relatorL = dynamic_cast<const evc_Relator&>(*relatorPtrL);
  int32 maxSizeL = 0;
  const char* stampsFileL = nullptr;
  // Options come as pairs of name and value; a name without a value is a usage error. If an option
  // is repeated, the last value counts.
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return 2;
    if (std::strcmp(argv[i], "--max-size") == 0) {
      maxSizeL = cuesToolCount(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--stamps") == 0) {
      stampsFileL = argv[i + 1];
    } else {
      return 2;
    }
  }
  const int32 nL = cuesL.size();
  // Integer division keeps lists of fewer than ten cues wholly in the head: 9 cues give a head of
  // 9, while 25 give a head of 23 and leave 2 to be assigned.
  const int32 headCountL = nL - nL / 10;
  std::vector<uint32> stampsL(static_cast<size_t>(nL), 0u);
  if (stampsFileL != nullptr) stampsL = cuesToolStamps(stampsFileL, nL);
  vfr_SowGrowClusterer plainL;
  vfr_SowGrowStampClusterer stampL;
  // Bound by reference, so the stamp clusterer is used itself and not copied into a plain one.
  const vfr_SowGrowClusterer& clustererL = stampsFileL != nullptr ? stampL : plainL;

  // The first nine tenths are clustered, then the rest is assigned.
  ebs_ObjectArr headL;
  // The head keeps the order of cuesL, so stamp i fits element i in both lists. It is a separate
  // collection, which is why it gets a stamp relator of its own, built after the head is filled.
  for (int32 i = 0; i < headCountL; ++i) headL.append().assign(*cuesL[i]);
  ebs_IntArr headIdsL;
  headIdsL.size(headCountL);
  headIdsL.fill(-1);
  const CuesToolStampRelator headRelatorL(relatorL, headL, stampsL);
  const int32 clustersL = clustererL.createClusters(headL, headRelatorL, headIdsL, -1.0f, maxSizeL);
  ebs_IntArr idsL;
  idsL.size(nL);
  idsL.fill(-1);
  // Only the head has ids so far. With 25 cues, positions 0 to 22 take theirs from the first step,
  // and 23 and 24 enter assignClusters as -1.
  for (int32 i = 0; i < headCountL; ++i) idsL[i] = headIdsL[i];
  const CuesToolStampRelator allRelatorL(relatorL, cuesL, stampsL);
  const int32 assignedL = clustererL.assignClusters(cuesL, allRelatorL, idsL, -1.0f);
  std::printf("clusters = %d assigned = %d\n", clustersL, assignedL);
  for (int32 i = 0; i < nL; ++i) std::printf("%d\n", idsL[i]);
  return 0;
}

// An id cue stands for the cue it wraps.
const evc_Cue& cuesToolUnwrapped(const evc_Cue& cueA) {
  const auto* idCueL = dynamic_cast<const evc_IdCue*>(&cueA);
  return idCueL != nullptr ? idCueL->wrapped("tarseltool cues") : cueA;
}

// The cues of a file holding a cue or an ebs_ObjectArr of cues; whether it
// was a list goes to |listA|.
std::vector<const evc_Cue*> cuesToolCues(const ebs_ObjectPtr& ptrA, const char* fileA, bool& listA) {
  // The pointers are borrowed, so the caller keeps ptrA alive while using them. A list of one
  // element still sets listA, and the comparison then prints it in list form.
  std::vector<const evc_Cue*> cuesL;
  listA = false;
  if (const auto* arrL = dynamic_cast<const ebs_ObjectArr*>(ptrA.get())) {
    listA = true;
    for (int32 i = 0; i < arrL->size(); ++i) {
      const auto* cueL = dynamic_cast<const evc_Cue*>((*arrL)[i]);
      if (cueL == nullptr) throw ert_Error("tarseltool: element %d of '%s' is no cue", i, fileA);
      cuesL.push_back(&cuesToolUnwrapped(*cueL));
    }
  } else if (const auto* cueL = dynamic_cast<const evc_Cue*>(ptrA.get())) {
    cuesL.push_back(&cuesToolUnwrapped(*cueL));
  } else {
    throw ert_Error("tarseltool cues: '%s' holds no object of class 'evc_Cue' and no cue list", fileA);
  }
  return cuesL;
}

// The packed export of a cue; false when its class has none.
bool cuesToolExport(const evc_Cue& cueA, std::vector<uint32>& wordsA) {
  try {
    // Only the size query sits inside the try block; an error from exportArr() below goes on to
    // the caller.
    wordsA.resize(static_cast<size_t>(cueA.exportArrSize()));
  } catch (const ert_NotImplementedError&) {
    return false;
  }
  cueA.exportArr(wordsA.data(), static_cast<int32>(wordsA.size()));
  return true;
}

// A cue of the class of |cueA| read back from its export; empty when the
// class cannot read one.
ebs_ObjectPtr cuesToolReadBack(const evc_Cue& cueA, const std::vector<uint32>& wordsA) {
  ebs_ObjectPtr backL;
  // importArr() is called on an existing cue, so an object of the same class is created first.
  backL.create(cueA.classId());
  try {
    dynamic_cast<evc_Cue&>(*backL).importArr(wordsA.data(), static_cast<int32>(wordsA.size()));
  } catch (const ert_NotImplementedError&) {
    return ebs_ObjectPtr();
  }
  return backL;
}

int cuesToolCompare(char** argv) {
  const ebs_ObjectPtr aPtrL = tarselLoadAs<ebs_Object>(argv[1], "cues");
  const ebs_ObjectPtr bPtrL = tarselLoadAs<ebs_Object>(argv[2], "cues");
  const ebs_ObjectPtr relatorPtrL = tarselLoadAs<evc_Relator>(argv[3], "cues");
  bool aListL = false;
  bool bListL = false;
  const std::vector<const evc_Cue*> aCuesL = cuesToolCues(aPtrL, argv[1], aListL);
  const std::vector<const evc_Cue*> bCuesL = cuesToolCues(bPtrL, argv[2], bListL);
  const evc_Relator& relatorL = dynamic_cast<const evc_Relator&>(*relatorPtrL);
  // One list is enough for this form; a single cue then counts as a list of one. Lists of 2 and 3
  // cues give 6 lines, an empty list gives none.
  if (aListL || bListL) {
    for (size_t i = 0; i < aCuesL.size(); ++i) {
      for (size_t j = 0; j < bCuesL.size(); ++j) {
        std::printf("sim %zu %zu %.9g\n", i, j,
                    static_cast<double>(relatorL.sim(*aCuesL[i], *bCuesL[j])));
      }
    }
    return 0;
  }
  const evc_Cue& aL = *aCuesL[0];
  const evc_Cue& bL = *bCuesL[0];
  std::printf("object = %.9g\n", static_cast<double>(relatorL.sim(aL, bL)));
  std::vector<uint32> wordsAL;
  std::vector<uint32> wordsBL;
  // The packed similarity needs the words of both cues. If either has no export, the output ends
  // after the first line, and that counts as success.
  if (!cuesToolExport(aL, wordsAL) || !cuesToolExport(bL, wordsBL)) return 0;
  std::printf("packed = %.9g\n",
              static_cast<double>(relatorL.sim(wordsAL.data(), static_cast<int32>(wordsAL.size()),
                                               wordsBL.data(), static_cast<int32>(wordsBL.size()))));
  const ebs_ObjectPtr backAL = cuesToolReadBack(aL, wordsAL);
  const ebs_ObjectPtr backBL = cuesToolReadBack(bL, wordsBL);
  if (!backAL || !backBL) return 0;
  // The same pair is now compared for the third time: first as loaded, then as exported words,
  // here as cues rebuilt from those words. Differences between the lines come from the export or
  // the import.
  std::printf("unpacked = %.9g\n",
              static_cast<double>(relatorL.sim(dynamic_cast<const evc_Cue&>(*backAL),
                                               dynamic_cast<const evc_Cue&>(*backBL))));
  return 0;
}

// Forwards the similarity of cues and notes the positions in two clusters
// of the pairs it relates.
class CuesToolPairRelator : public evc_Relator {
 public:
  // Positions are keyed by object address. Both clusters have their own map, so comparing a
  // cluster with itself works too.
  CuesToolPairRelator(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                      const ebs_ObjectCollection& cluster2A)
      : relatorE(relatorA) {
    for (int32 i = 0; i < cluster1A.size(); ++i) firstE[cluster1A[i]] = i;
    for (int32 j = 0; j < cluster2A.size(); ++j) secondE[cluster2A[j]] = j;
  }
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    const auto iL = firstE.find(&cue1A);
    const auto jL = secondE.find(&cue2A);
    // A cue that is not itself an element of its cluster is noted as -1. The arguments are looked
    // up by side, cue1A in the first cluster and cue2A in the second, so a call with the two
    // swapped gives -1 as well unless the clusters share elements.
    pairsE.emplace_back(iL == firstE.end() ? -1 : iL->second,
                        jL == secondE.end() ? -1 : jL->second);
    return relatorE.sim(cue1A, cue2A);
  }
  using evc_Relator::sim;

  // Mutable because sim() is const and still has to record. It grows by one entry per call, in
  // call order, repeated pairs included.
  mutable std::vector<std::pair<int32, int32>> pairsE;

 private:
  const evc_Relator& relatorE;
  std::map<const ebs_Object*, int32> firstE;
  std::map<const ebs_Object*, int32> secondE;
};

// The cluster relator that goes with a relator: both clusters compared,
// the first cue of A with cluster B, then the pairs related between the
// clusters by position.
int cuesToolClusters(char** argv) {
  const ebs_ObjectPtr aPtrL = tarselLoadAs<ebs_ObjectArr>(argv[1], "cues");
  const ebs_ObjectPtr bPtrL = tarselLoadAs<ebs_ObjectArr>(argv[2], "cues");
  const ebs_ObjectArr& aL = cuesToolCueList(aPtrL, argv[1]);
  const ebs_ObjectArr& bL = cuesToolCueList(bPtrL, argv[2]);
  const ebs_ObjectPtr relatorPtrL = tarselLoadAs<evc_Relator>(argv[3], "cues");
  const evc_Relator& relatorL = dynamic_cast<const evc_Relator&>(*relatorPtrL);
  const evc_ClusterRelator* clusterRelatorL = relatorL.clusterRelator();
  if (clusterRelatorL == nullptr) {
    throw ert_Error("tarseltool: the relator in '%s' carries no cluster relator", argv[3]);
  }
  const CuesToolPairRelator pairsL(relatorL, aL, bL);
  const float clustersL = clusterRelatorL->compareClusters(pairsL, aL, bL);
  // Holds the pairs of compareClusters alone: compareToCluster below gets relatorL itself, so its
  // calls are not recorded.
  const std::vector<std::pair<int32, int32>> relatedL = pairsL.pairsE;
  std::printf("clusters = %.9g\n", static_cast<double>(clustersL));
  // An empty first cluster has no cue to compare, so the line is left out.
  if (aL.size() > 0) {
    std::printf("to cluster = %.9g\n", static_cast<double>(clusterRelatorL->compareToCluster(
                                           relatorL, dynamic_cast<const evc_Cue&>(*aL[0]), bL)));
  }
  std::printf("pairs = %zu\n", relatedL.size());
  for (const auto& [i, j] : relatedL) std::printf("%d %d\n", i, j);
  return 0;
}

// Every float cue of a stored list quantised to |bitsA| bits, saved as a
// list of compact cues.
int cuesToolCompact(char** argv) {
  const ebs_ObjectPtr cuesPtrL = tarselLoadAs<ebs_ObjectArr>(argv[1], "cues");
  const ebs_ObjectArr& cuesL = dynamic_cast<const ebs_ObjectArr&>(*cuesPtrL);
  const int32 bitsL = cuesToolCount(argv[2]);
  ebs_ObjectArr outL;
  for (int32 i = 0; i < cuesL.size(); ++i) {
    const evc_FloatCue* floatL = dynamic_cast<const evc_FloatCue*>(cuesL[i]);
    // The list is saved after the loop, so an element of another class ends the command before the
    // output file is written.
    if (floatL == nullptr) throw ert_Error("tarseltool: element %d of '%s' is no float cue", i, argv[1]);
    evc_CompactCue compactL;
    compactL.create(*floatL, bitsL);
    outL.append().assign(compactL);
  }
  outL.save(argv[3], esm_IO_ASCII);
  std::printf("cues = %d\n", outL.size());
  return 0;
}

// The exhaustive searcher over a stored gallery.
int cuesToolSearch(char** argv) {
  const ebs_ObjectPtr galleryPtrL = tarselLoadAs<ebs_ObjectArr>(argv[1], "cues");
  const ebs_ObjectArr& galleryL = dynamic_cast<const ebs_ObjectArr&>(*galleryPtrL);
  // The gallery is checked in full before the searcher gets it, so that the error can name the
  // offending position.
  for (int32 i = 0; i < galleryL.size(); ++i) {
    if (dynamic_cast<const evc_Cue*>(galleryL[i]) == nullptr) {
      throw ert_Error("tarseltool: element %d of '%s' is no cue", i, argv[1]);
    }
  }
  const ebs_ObjectPtr probePtrL = tarselLoadAs<evc_Cue>(argv[2], "cues");
  const ebs_ObjectPtr relatorPtrL = tarselLoadAs<evc_Relator>(argv[3], "cues");
  const int32 sizeL = cuesToolCount(argv[4]);
  vcs_Exhaustive searcherL;
  searcherL.assign(galleryL, dynamic_cast<const evc_Relator&>(*relatorPtrL));
  ebs_IntArr idxL;
  ebs_FloatArr simL;
  // The returned count, not the requested size, bounds the printing below.
  const int32 countL = searcherL.search(cuesToolCue(probePtrL, argv[2]), sizeL, idxL, simL);
  std::printf("results = %d\n", countL);
  for (int32 i = 0; i < countL; ++i) {
    std::printf("result %d %d %.9g\n", i, idxL[i], static_cast<double>(simL[i]));
  }
  return 0;
}

}  // namespace

int tarselRunCues(int argc, char** argv) {
  if (argc < 2) return 2;
  // Drops the leading command word, so that argv[0] is the subcommand and argv[1] its first
  // operand, as the helpers expect.
  --argc;
  ++argv;
  // The counts include the subcommand itself: compare with two cue files and a relator makes 4.
  // Only cluster takes options and checks the rest on its own; the other helpers index argv
  // without a test and depend on the exact counts here.
  if (argc >= 3 && std::strcmp(argv[0], "cluster") == 0) return cuesToolCluster(argc, argv);
  if (argc == 4 && std::strcmp(argv[0], "compare") == 0) return cuesToolCompare(argv);
  if (argc == 4 && std::strcmp(argv[0], "clusters") == 0) return cuesToolClusters(argv);
  if (argc == 4 && std::strcmp(argv[0], "compact") == 0) return cuesToolCompact(argv);
  if (argc == 5 && std::strcmp(argv[0], "search") == 0) return cuesToolSearch(argv);
  return 2;
}
