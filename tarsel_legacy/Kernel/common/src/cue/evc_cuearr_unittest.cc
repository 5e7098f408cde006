/*
 * Tests cue arrays together with the cue images, graphs and graph-image relators that work with
 * them. A synthetic image computes its cue from the distance to a target, which makes similarities
 * and best positions predictable by hand, and its counter shows how many cues a search asked for.
 * Small graphs with known node positions serve as the other side of the relators. The malformed
 * inputs start from valid exports or stored texts with one item altered, and several cases check
 * that a refused input leaves the target unchanged.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_scandispgraphimagerelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sim.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

evc_CompactCue cueArrTestCompact(std::vector<float> valuesA, int32 bitsA) {
  evc_CompactCue cueL;
  cueL.create(evcTestFloatCue(valuesA), bitsA);
  return cueL;
}

// Also checks on each use that exportArr writes exactly as many words as exportArrSize announced.
std::vector<uint32> cueArrTestExport(const evc_Cue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  EXPECT_EQ(cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size())),
            static_cast<int32>(wordsL.size()));
  return wordsL;
}

// A cue field whose one-element float cues peak at a target position: the
// cue at (x, y) holds -((x - tx)^2 + (y - ty)^2) / 100. Counts the cues it
// hands out.
class cueArrTestImage : public evc_CueImage {
 public:
  cueArrTestImage(float txA, float tyA) : targetE(txA, tyA) {
    // Gives the vector its one element, which cue() overwrites on each call.
    cueE = evcTestFloatCue({0.0f}, 0.0f, 1.0f);
  }
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  int32 width() const override { return 64; }
  int32 height() const override { return 64; }
  // Each call returns the same object with a new value, so a result must be used or copied before
  // the next call.
  const evc_Cue& cue(float xA, float yA) const override {
    ++cuesE;
    lastE = ets_Float2DVec(xA, yA);
    const float dxL = xA - targetE.xE;
    const float dyL = yA - targetE.yE;
    // The value is 0 on the target and falls with distance: 10 pixels away it is -100 / 100 = -1.
    cueE.vecE.dataE[0] = -(dxL * dxL + dyL * dyL) / 100.0f;
    return cueE;
  }
  ets_Float2DVec targetE;
  mutable evc_FloatCue cueE;
  // Tests set this to 0 before a search and then read how many cues the search needed.
  mutable int32 cuesE = 0;
  mutable ets_Float2DVec lastE;
};

// A collection that is no cue array.
class cueArrTestCollection : public evc_CueCollection {
 public:
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  int32 size() const override { return 0; }
  const evc_Cue& cue(int32) const override { return cueE; }
  evc_FloatCue cueE;
};

// A graph of |nodesA| nodes at (10 + 5i, 10), each cue holding 1.
evc_CueGraph cueArrTestGraph(int32 nodesA) {
  evc_CueGraph graphL;
  ege_Cluster2D clusterL;
  evc_CueArr cuesL;
  for (int32 i = 0; i < nodesA; ++i) {
    clusterL.append(ets_Float2DVec(10.0f + 5.0f * static_cast<float>(i), 10.0f));
    cuesL.append(evcTestFloatCue({1.0f}, 0.0f, 1.0f));
  }
  graphL.clusterRefE.assign(clusterL);
  graphL.cueCollectionRefE.assign(cuesL);
  graphL.idArrE.size(nodesA);
  // The ids 100, 101 and so on differ from the node indexes, so mixing up the two would show.
  for (int32 i = 0; i < nodesA; ++i) graphL.idArrE.dataE[i] = 100 + i;
  return graphL;
}

}  // namespace

TEST(EvcCueArrTest, ExportForm) {
  evc_init();
  const evc_CueArr emptyL;
  // An empty array is the header alone: 4 words, hence 16 bytes, with a count of 0.
  EXPECT_EQ(cueArrTestExport(emptyL), (std::vector<uint32>{16, 0x15007, 0, ~(16u + 0x15007u)}));
  evc_CueArr arrL;
  const evc_CompactCue aL = cueArrTestCompact({1.0f, -0.5f, 0.25f}, 8);
  const evc_CompactCue bL = cueArrTestCompact({0.0f, 1.0f, 1.0f}, 8);
  arrL.append(aL);
  arrL.append(bL);
  const std::vector<uint32> wordsL = cueArrTestExport(arrL);
  // Both cues have three values at 8 bits, so the size of one export stands for both.
  ASSERT_EQ(wordsL.size(), static_cast<size_t>(4 + 2 * aL.exportArrSize()));
  // The sum is taken modulo 2^32. The header without its count gives -1, and the count 2 is
  // cancelled by two elements that give -1 each.
  uint32 sumL = 0;
  for (uint32 w : wordsL) sumL += w;
  EXPECT_EQ(sumL, 0xFFFFFFFFu);
  evc_CueArr backL;
  EXPECT_EQ(backL.importArr(wordsL.data(), static_cast<int32>(wordsL.size())),
            static_cast<int32>(wordsL.size()));
  ASSERT_EQ(backL.size(), 2);
  // Looks at the second element, which shows that import kept the order and stepped correctly over
  // the first.
  EXPECT_FLOAT_EQ(backL.cue(1).sim(bL), bL.sim(bL));
  // The packed similarity: the best element against a compact cue.
  const std::vector<uint32> probeL = cueArrTestExport(aL);
  // aL is one of the elements, so the best match is aL with itself, whichever side the array is
  // on.
  EXPECT_NEAR(evc_sim(wordsL.data(), probeL.data()), aL.sim(aL), 1e-5);
  EXPECT_NEAR(evc_sim(probeL.data(), wordsL.data()), aL.sim(aL), 1e-5);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              evc_sim(wordsL.data(), 1, probeL.data(), 5);
            }).find("Corrupt data"),
            std::string::npos);

  const std::string prefixL =
      "ert_Error int32 evc_CueArr::importArr( const uint32* arrA, int32 arrSizeA ):\n";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              evc_CueArr targetL;
              // The probe is a complete export of a compact cue, so the class id is the reason for
              // the refusal.
              targetL.importArr(probeL.data(), static_cast<int32>(probeL.size()));
            }),
            prefixL + "Object id mismatch (detected id is of object evc_CompactCue)\n");
  // The class is told before a header too short for the count is refused.
  for (uint32 classL : {0x15010u, 0x15007u}) {
    // Eight bytes are two words and match the size passed, so the buffer test lets both through.
    // The foreign class id then fails the class test, and the matching one fails only the
    // four-word minimum.
    const uint32 shortL[] = {8, classL};
    EXPECT_EQ(tarselThrownText<ert_Error>([&] {
                evc_CueArr targetL;
                targetL.importArr(shortL, 2);
              }),
              prefixL + (classL == 0x15010u
                             ? "Object id mismatch (detected id is of object evc_CompactCue)\n"
                             : "Data Corrupt\n"));
  }
  // Each row overwrites one word of a valid export and may shorten the size passed by trim. Word 2
  // is the count, words 4 and 5 are the first element's size and class id. A count of 3 passes the
  // early limit and fails when the third element finds no words left; 4 * 400 bytes claim 400
  // words, and 4 bytes claim one, below the minimum of two.
  struct {
    const char* name;
    size_t index;
    uint32 value;
    int32 trim;
    const char* text;
  } const casesL[] = {
      {"short buffer", 0, wordsL[0], 1, "Buffer too small\n"},
      {"forged count", 2, 1000000, 0, "Data Corrupt\n"},
      {"count past elements", 2, 3, 0, "Data Corrupt\n"},
      {"element past the end", 4, 4 * 400, 0, "Data Corrupt\n"},
      {"element of one word", 4, 4, 0, "Data Corrupt\n"},
      {"element no cue", 5, 0x1A, 0, "Data Corrupt\n"},
      {"element of no class", 5, 0xABCDEF, 0, "Data Corrupt\n"},
      {"element checksum", 12, 77, 0, "Checksum error"},
  };
  for (const auto& caseL : casesL) {
    std::vector<uint32> badL = wordsL;
    badL[caseL.index] = caseL.value;
    evc_CueArr targetL;
    // One cue is put in beforehand, so the size 1 afterwards shows that the failed import neither
    // cleared nor filled the array.
    targetL.append(aL);
    const std::string textL = tarselThrownText<ert_Error>(
        [&] { targetL.importArr(badL.data(), static_cast<int32>(badL.size()) - caseL.trim); });
    EXPECT_NE(textL.find(caseL.text), std::string::npos) << caseL.name << ": " << textL;
    EXPECT_EQ(targetL.size(), 1) << caseL.name;
  }
  std::vector<uint32> smallL(5);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { arrL.exportArr(smallL.data(), 5); }),
            "ert_Error int32 evc_CueArr::exportArr( uint32* arrA, int32 arrSizeA ) "
            "const:\nbuffer too small");
  evcTestRoundTrip(arrL);
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { arrL.cue(2); }),
            "ert_RangeError const evc_Cue& evc_CueArr::cue( int32 indexA ) const: no cue at "
            "index 2 of 2");
}

TEST(EvcCueArrTest, CueImageExtractsAndRelates) {
  evc_init();
  cueArrTestImage imageL(20.0f, 30.0f);
  ege_Cluster2D clusterL;
  clusterL.append(ets_Float2DVec(20.0f, 30.0f));
  clusterL.append(ets_Float2DVec(30.0f, 30.0f));
  evc_CueArr arrL;
  imageL.extractCues(clusterL, arrL);
  ASSERT_EQ(arrL.size(), 2);
  EXPECT_EQ(arrL.cue(1).classId().idE, evc_FloatCue::staticClassId().idE);
  // The second point lies 10 pixels from the target at (20, 30), hence -1; the first one lies on
  // it and would give 0.
  EXPECT_FLOAT_EQ(static_cast<const evc_FloatCue&>(arrL.cue(1)).vecE.dataE[0], -1.0f);
  cueArrTestCollection otherL;
  // The test collection defines no class id of its own, so the message names the inherited
  // evc_CueCollection.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.extractCues(clusterL, otherL); }),
            "ert_Error virtual evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
            "evc_CueCollection& outCueCollectionA ) const: cannot store extracted cues into "
            "'evc_CueCollection'");
  EXPECT_TRUE(imageL.acceptsCueClass(evc_FloatCue::staticClassId()));
  EXPECT_FALSE(imageL.acceptsCueClass(ebs_IntObj::staticClassId()));
  // The array still holds two cues from above; an empty cluster has to shrink it to none.
  EXPECT_EQ(imageL.extractCues(ege_Cluster2D(), arrL).size(), 0);

  ebs_FloatArr simArrL;
  // The lambda is called at once so that the filled array can be const.
  const evc_CueArr onesL = [] {
    evc_CueArr a;
    a.append(evcTestFloatCue({1.0f}, 0.0f, 1.0f));
    a.append(evcTestFloatCue({1.0f}, 0.0f, 1.0f));
    return a;
  }();
  imageL.simArr(onesL, clusterL, simArrL);
  ASSERT_EQ(simArrL.sizeE, 2);
  // On the target the image cue is 0, its product with 1 is 0, and the sigmoid of 0 is 0.5.
  EXPECT_FLOAT_EQ(simArrL.dataE[0], 0.5f);
  evc_CueArr oneL;
  oneL.append(evcTestFloatCue({1.0f}, 0.0f, 1.0f));
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              imageL.simArr(clusterL, oneL, simArrL);
            }).find("1 cues for 2 points"),
            std::string::npos);
}

TEST(EvcCueArrTest, GraphImageRelators) {
  evc_init();
  evc_CueGraphPtr graphL;
  graphL.create(evc_CueGraph::staticClassId());
  *graphL.cueGraph() = cueArrTestGraph(2);
  evc_CueImagePtr imagePtrL;
  // With the target at (12, 11), the node at (10, 10) sees -(4 + 1) / 100 = -0.05 and the node at
  // (15, 10) sees -(9 + 1) / 100 = -0.1. The raw pointer stays usable because imagePtrL owns the
  // image until the test ends.
  auto* imageL = new cueArrTestImage(12.0f, 11.0f);
  imagePtrL.adoptNew(imageL);
  evc_GraphImageRelator plainL;
  ebs_FloatArr simArrL;
  ets_Float2DVecArr dispArrL;
  // With neither side assigned, the missing graph is reported; once the graph is there, the
  // missing image is.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { plainL.sim(graphL.cueGraph()->cluster()); }),
            "ert_Error float evc_GraphImageRelator::sim( const ege_Cluster2D& clusterA ) const: no "
            "cue graph is assigned");
  plainL.assign(graphL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              plainL.sim(0, ets_Float2DVec());
            }).find("no cue image is assigned"),
            std::string::npos);
  plainL.assign(imagePtrL);
  // The similarity of a whole graph is the mean over its nodes, built here by hand from two single
  // comparisons.
  const float expectedL = 0.5f * (imageL->sim(10.0f, 10.0f, evcTestFloatCue({1.0f}, 0.0f, 1.0f)) +
                                  imageL->sim(15.0f, 10.0f, evcTestFloatCue({1.0f}, 0.0f, 1.0f)));
  EXPECT_FLOAT_EQ(plainL.sim(graphL.cueGraph()->cluster()), expectedL);
  EXPECT_FLOAT_EQ(plainL.sim(*graphL.cueGraph(), *imageL), expectedL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              // The arguments are swapped on purpose: the graph has to come first and the image
              // second.
              plainL.sim(*imageL, *graphL.cueGraph());
            }).find("cannot relate 'evc_CueImage' with 'evc_CueGraph'"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] {
              // Two nodes have the indexes 0 and 1, so 2 is the first one outside.
              plainL.sim(2, ets_Float2DVec());
            }).find("node 2 is not in the graph"),
            std::string::npos);

  // Width 0: the similarity at the node itself, zero displacement.
  evc_ScanDispGraphImageRelator scanL;
  scanL.assign(graphL);
  scanL.assign(imagePtrL);
  EXPECT_FLOAT_EQ(scanL.disp(dispArrL, simArrL), expectedL);
  EXPECT_EQ(dispArrL.dataE[0].xE, 0.0f);
  EXPECT_EQ(dispArrL.dataE[1].yE, 0.0f);
  // Width 3, step 1: cells at x - 1.5, x - 0.5, x + 0.5.
  scanL.scanWidthE = 3.0f;
  scanL.scanStepE = 1.0f;
  ets_Float2DVec vecL;
  // The cells lie at 8.5, 9.5 and 10.5 in both directions. The one nearest to the target (12, 11)
  // is (10.5, 10.5), which is 0.5 away from the start in x and y.
  scanL.disp(0, ets_Float2DVec(10.0f, 10.0f), vecL);
  EXPECT_EQ(vecL.xE, 0.5f);
  EXPECT_EQ(vecL.yE, 0.5f);
  imageL->cuesE = 0;
  scanL.disp(0, ets_Float2DVec(30.0f, 30.0f), vecL);
  // Nine cells of the 3 by 3 window plus the start position itself. The target lies far to the
  // upper left, so the lowest cell wins with -1.5.
  EXPECT_EQ(imageL->cuesE, 10);
  EXPECT_EQ(vecL.xE, -1.5f);
  // A positive width needs a positive step.
  scanL.scanStepE = 0.0f;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              scanL.disp(0, ets_Float2DVec(), vecL);
            }).find("needs a positive scan step"),
            std::string::npos);

  // The cache: a second search with the same rounded positions computes
  // nothing.
  evc_ScanDispGraphImageRelator cachedL;
  cachedL.scanWidthE = 3.0f;
  cachedL.scanStepE = 1.0f;
  cachedL.useCacheE = true;
  cachedL.assign(graphL);
  // The cache needs both sides: with the graph alone it stays inactive, and the image assigned
  // next turns it on.
  EXPECT_FALSE(cachedL.cacheActive());
  cachedL.assign(imagePtrL);
  EXPECT_TRUE(cachedL.cacheActive());
  const ege_Cluster2D& nodesL = graphL.cueGraph()->cluster();
  imageL->cuesE = 0;
  const float firstL = cachedL.disp(nodesL, dispArrL, simArrL);
  EXPECT_EQ(imageL->cuesE, 2 * 10);
  const ets_Float2DVec firstDispL = dispArrL.dataE[0];
  // Undoes the zero step set above, so that scanL can serve as the uncached reference for the same
  // window.
  scanL.scanStepE = 1.0f;
  EXPECT_FLOAT_EQ(firstL, scanL.disp(nodesL, dispArrL, simArrL));
  imageL->cuesE = 0;
  EXPECT_FLOAT_EQ(cachedL.disp(nodesL, dispArrL, simArrL), firstL);
  EXPECT_EQ(imageL->cuesE, 0);
  EXPECT_EQ(dispArrL.dataE[0].xE, firstDispL.xE);
  // Moving by one pixel reuses the overlapping cells: one new row of
  // three plus the start position per node.
  ege_Cluster2D movedL(nodesL);
  // In y the cells move from 8.5, 9.5, 10.5 to 9.5, 10.5, 11.5, so 11.5 is the only new row.
  for (int32 i = 0; i < movedL.size(); ++i) movedL.dataE[i].yE += 1.0f;
  imageL->cuesE = 0;
  const float movedSimL = cachedL.disp(movedL, dispArrL, simArrL);
  EXPECT_EQ(imageL->cuesE, 2 * 4);
  EXPECT_FLOAT_EQ(movedSimL, scanL.disp(movedL, dispArrL, simArrL));

  evcTestRoundTrip(cachedL);
  // A stored window without a finite search is refused.
  std::string textL = tarselObjectBytes(cachedL, esm_IO_ASCII);
  // The 14 characters replaced are exactly the step entry. The stored width 3 allows steps down to
  // 3 / 4096, about 0.00073, and 0.0001 is below that.
  textL.replace(textL.find("scan step =  1"), 14, "scan step =  0.0001");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(scanL, textL, esm_IO_ASCII); })
                .find("needs a positive scan step of at least 1/4096 of it, not 0.0001"),
            std::string::npos);
  evcTestRoundTrip(plainL);
  evcTestRoundTrip(*graphL.cueGraph());
  EXPECT_NE(tarselObjectBytes(cachedL, esm_IO_ASCII).find("scan step =  1\nuse cache = "),
            std::string::npos);
}

TEST(EvcCueArrTest, CueGraphStoredForm) {
  evc_init();
  evc_CueGraph graphL = cueArrTestGraph(3);
  graphL.spatialTagE = "face";
  const std::string textL = tarselObjectBytes(graphL, esm_IO_ASCII);
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the header and the tag.
  EXPECT_EQ(textL.rfind("evc_CueGraph evc_CueGraph version = 1.02\nspatial tag = \"face\"\n", 0),
            0u)
      << textL;
  EXPECT_NE(textL.find("group bit field arr =  "), std::string::npos);
  evc_CueGraph backL;
  tarselReadValue(backL, textL, esm_IO_ASCII);
  EXPECT_TRUE(backL == graphL);
  // The stored id is 101; one changed id is enough to make the graphs differ.
  backL.idArrE.dataE[1] = 7;
  EXPECT_FALSE(backL == graphL);
  // A cluster reference that holds no cluster is refused.
  evc_CueGraph forgedL = graphL;
  forgedL.clusterRefE.assign(ebs_IntObj());
  const std::string forgedTextL = tarselObjectBytes(forgedL, esm_IO_ASCII);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(backL, forgedTextL, esm_IO_ASCII);
            }).find("the cluster ref holds 'ebs_IntObj'"),
            std::string::npos);
  // The forged text carries 101 for this node, so the 7 set above shows that the refused read left
  // the graph alone.
  EXPECT_EQ(backL.idArrE.dataE[1], 7);
  graphL.free();
  EXPECT_TRUE(graphL.clusterRefE.empty());
  EXPECT_EQ(graphL.idArrE.sizeE, 0);
  EXPECT_FALSE(graphL.createTrafo(1));
  // After free the cluster reference is empty, and asking for the nodes throws.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { graphL.nodes(); }).find("has no cluster"),
            std::string::npos);
}
