/*
 * Runs the two searchers against small galleries built in memory. A relator that looks up each
 * similarity by the cue's id lets the expected ranking be written out by hand. The exhaustive
 * searcher is checked for order, result size, copying and its stream round trip; the clustered one
 * for keeping its parameters through both stream formats and for the messages of the operations it
 * refuses. Both tests call vcs_init before they touch a searcher.
 */
#include "tarsel_legacy/modules/search/vcs_exhaustive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/search/vcs_randomflatcluster.h"
#include "tarsel_legacy/modules/search/vcs_startup.h"

namespace {

// The similarity of an id cue is the table's entry of its id.
class VcsTableRelator : public evc_Relator {
 public:
  // The empty default table suits calls that end before sim is reached, such as the refused assign
  // of the clustered searcher.
  explicit VcsTableRelator(std::vector<float> simsA = {}) : simsE(std::move(simsA)) {}
  VcsTableRelator(const VcsTableRelator& rA) : ert_RefCounted(), evc_Relator() { simsE = rA.simsE; }
  using evc_Relator::sim;
  // The probe plays no part. The cast is unchecked, so the gallery may hold evc_IdCue objects
  // only; at() throws for an id past the table and also for a negative one, which turns into a
  // huge size_t.
  float sim(const evc_Cue&, const evc_Cue& cue2A) const override {
    return simsE.at(static_cast<size_t>(static_cast<const evc_IdCue&>(cue2A).idE));
  }
  // The searcher keeps this clone, which is why the tests can pass a temporary relator to assign.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VcsTableRelator(*this));
    return ptrL;
  }
  std::vector<float> simsE;
};

// Ids run from 0 to sizeA - 1 and equal the positions, so index i in a search result stands for
// entry i of the relator's table.
ebs_ObjectArr vcsGallery(int32 sizeA) {
  ebs_ObjectArr arrL;
  for (int32 i = 0; i < sizeA; ++i) {
    evc_IdCue cueL;
    cueL.idE = i;
    arrL.append().assign(cueL);
  }
  return arrL;
}

}  // namespace

TEST(VcsExhaustiveTest, BestCuesInOrder) {
  vcs_init();
  const evc_IdCue probeL;
  struct Case {
    std::vector<float> sims;
    int32 size;
    std::vector<int32> indices;
    std::vector<float> expected;
  };
  // With 0.5, 0.9, 0.5 cue 1 leads and cues 0 and 2 tie, so size 2 gives 1, 0. Size 5 exceeds the
  // three cues and returns just three.
  const Case casesL[] = {
      {{0.5f, 0.9f, 0.5f}, 2, {1, 0}, {0.9f, 0.5f}},
      {{0.5f, 0.9f, 0.5f}, 5, {1, 0, 2}, {0.9f, 0.5f, 0.5f}},
      {{0.5f, 0.9f, 0.5f}, 0, {}, {}},
      {{0.5f, 0.9f, 0.5f}, -3, {}, {}},
      {{}, 4, {}, {}},
      {{0.1f, 0.2f, 0.3f, 0.4f}, 3, {3, 2, 1}, {0.4f, 0.3f, 0.2f}},
  };
  for (const Case& c : casesL) {
    const ebs_ObjectArr galleryL = vcsGallery(static_cast<int32>(c.sims.size()));
    vcs_Exhaustive searcherL;
    searcherL.assign(galleryL, VcsTableRelator(c.sims));
    ebs_IntArr idxL;
    ebs_FloatArr simL;
    // Seven entries are more than a case expects, so results that were appended or not cut down to
    // size would show.
    idxL.size(7);
    EXPECT_EQ(searcherL.search(probeL, c.size, idxL, simL), static_cast<int32>(c.indices.size()));
    // ASSERT ends the test here on a wrong size, because the loop below would otherwise read past
    // the arrays.
    ASSERT_EQ(idxL.sizeE, static_cast<int32>(c.indices.size()));
    ASSERT_EQ(simL.sizeE, idxL.sizeE);
    for (size_t i = 0; i < c.indices.size(); ++i) {
      EXPECT_EQ(idxL.dataE[i], c.indices[i]);
      EXPECT_FLOAT_EQ(simL.dataE[i], c.expected[i]);
    }
  }
  // A copy has no relator.
  const ebs_ObjectArr galleryL = vcsGallery(2);
  vcs_Exhaustive searcherL;
  searcherL.assign(galleryL, VcsTableRelator({1.0f, 2.0f}));
  const vcs_Exhaustive copyL(searcherL);
  ebs_IntArr idxL;
  ebs_FloatArr simL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { copyL.search(probeL, 1, idxL, simL); }),
            "ert_Error int32 vcs_Exhaustive::search( .... ):\nRelator missing. Call function "
            "'assign' first.");
  float progressL = 0.0f;
  EXPECT_EQ(searcherL.clusterStep(&progressL), 0);
  EXPECT_FLOAT_EQ(progressL, 1.0f);
  // Written, read back and written again, the bytes must agree, although the source holds a
  // relator and two cues and the object read back has neither.
  EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcs_Exhaustive>(tarselObjectBytes(searcherL, esm_IO_BINARY),
                                                              esm_IO_BINARY),
                              esm_IO_BINARY),
            tarselObjectBytes(searcherL, esm_IO_BINARY));
}

TEST(VcsRandomFlatClusterTest, ParametersOnlyEveryOperationFails) {
  vcs_init();
  vcs_RandomFlatCluster clusterL;
  // The three values differ from the defaults of 0, so a field lost on the way through the stream
  // shows up.
  clusterL.randomSeedE = 7;
  clusterL.clustersE = 12;
  clusterL.searchDensityE = 0.25f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(clusterL, typeL);
    const auto readL = tarselValueRead<vcs_RandomFlatCluster>(bytesL, typeL);
    EXPECT_EQ(readL.clustersE, 12);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  EXPECT_NE(tarselObjectBytes(clusterL, esm_IO_ASCII).find("\nsearch density = 0.25\n"), std::string::npos);
  const char* threadsL =
      ":\nThis function uses the Threads library.\nPlease make sure qmx_SDK_DISABLE_THREADS is not "
      "defined";
  const ebs_ObjectArr galleryL = vcsGallery(1);
  esm_OutMemStream outL(esm_IO_BINARY);
  esm_InMemStream inL("", 0, esm_IO_BINARY);
  const evc_IdCue probeL;
  ebs_IntArr idxL;
  ebs_FloatArr simL;
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  const Case casesL[] = {
      {[&] { clusterL.assign(galleryL, VcsTableRelator()); },
       std::string("void vcs_RandomFlatCluster::assign( const ebs_ObjectCollection& cueArrA, const "
                   "evc_Relator& relatorA )") + threadsL},
      {[&] { clusterL.clusterStep(nullptr); }, std::string("int32 vcs_RandomFlatCluster::clusterStep()") + threadsL},
      {[&] { clusterL.saveClusterData(outL); },
       std::string("void vcs_RandomFlatCluster::saveClusterData( esm_OutStream& outA ) const") + threadsL},
      {[&] { clusterL.loadClusterData(inL); },
       std::string("void vcs_RandomFlatCluster::loadClusterData( esm_InStream& inA )") + threadsL},
      {[&] { clusterL.search(probeL, 1, idxL, simL); }, "relator missing ('assign' was not called)"},
  };
  for (const Case& c : casesL) {
    // A partial match is enough because the thrown text starts with the error's class name; a call
    // that throws nothing fails here too.
    EXPECT_NE(tarselThrownText<ert_Error>(c.call).find(c.text), std::string::npos) << c.text;
  }
}
