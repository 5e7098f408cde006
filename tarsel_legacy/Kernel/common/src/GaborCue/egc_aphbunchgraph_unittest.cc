// The Gabor cue graphs: bunch graphs and network graphs.
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

TEST(EgcCueGraphTest, GraphsTellTheirBankAndTransform) {
  egc_init();
  egc_GaborParam bankL;
  bankL.init(2, 4, 1.5708, 0.7071, 6.2832, 1.0);
  egc_APhBunchCueArr bunchesL;
  // Two nodes without examples, matching the two cluster points; the bank alone is enough for what
  // is tested here.
  bunchesL.create(2, bankL);
  ege_Cluster2D clusterL;
  clusterL.size(2);
  clusterL.dataE[0] = ets_Float2DVec(10.0f, 12.0f);
  clusterL.dataE[1] = ets_Float2DVec(20.0f, 12.0f);
  egc_APhBunchGraph bunchGraphL;
  bunchGraphL.clusterRefE.assign(clusterL);
  bunchGraphL.cueCollectionRefE.assign(bunchesL);
  EXPECT_TRUE(sameObject(bunchGraphL.gaborParam(), bankL));
  egc_AbsNetCueArr netsL;
  // Only the bank is set; neither gaborParam nor createTrafo needs a stored net.
  netsL.gaborParam(bankL);
  egc_AbsNetGraph netGraphL;
  netGraphL.clusterRefE.assign(clusterL);
  netGraphL.cueCollectionRefE.assign(netsL);
  EXPECT_TRUE(sameObject(netGraphL.gaborParam(), bankL));
  // Bunch graphs compute magnitude/phase cue images, network graphs
  // magnitude ones, both with the graph's bank.
  const struct {
    const evc_CueGraph* graph;
    int32 precision;
    const char* trafo;
    const char* image;
  } casesL[] = {{&bunchGraphL, 0, "egc_APhPyrTrf", "egc_APhPyrCueImg"},
                {&bunchGraphL, 1, "egc_APhHomTrf", "egc_APhHomCueImg"},
                {&bunchGraphL, 5, "egc_APhSpcTrf", "egc_APhSpcCueImg"},
                {&netGraphL, 0, "egc_AbsPyrTrf", "egc_AbsPyrCueImg"},
                {&netGraphL, 1, "egc_AbsHomTrf", "egc_AbsHomCueImg"}};
  // The precision picks the kind of transform: 0 gives the pyramid classes (Pyr), 1 the
  // homogeneous ones (Hom) and 5 the Spc ones. The graph's class decides between APh and Abs.
  for (const auto& c : casesL) {
    ebs_ObjectPtr trafoL = c.graph->createTrafo(c.precision);
    ASSERT_TRUE(trafoL);
    EXPECT_STREQ(trafoL->classId().nameE, c.trafo);
    // The cast to a reference throws if the object is not a transform, so a wrong class cannot
    // pass unnoticed.
    EXPECT_STREQ(dynamic_cast<const evc_Trafo&>(*trafoL).cueImageClassId().nameE, c.image);
  }
  egc_AbsHomTrf absTrafoL;
  // Assigning to a concrete transform gives access to its bank, which shows that createTrafo
  // handed on the graph's own.
  absTrafoL = *netGraphL.createTrafo(1);
  EXPECT_TRUE(sameObject(absTrafoL.gaborParam(), bankL));
  // A collection of another kind: both operations name it.
  egc_APhBunchGraph otherL = bunchGraphL;
  egc_APhHomCueArr homL;
  homL.create(2, bankL);
  otherL.cueCollectionRefE.assign(homL);
  // The pass with -1 throws in gaborParam itself and never reaches createTrafo; the pass with 0
  // goes through createTrafo. Both must give the same message, naming gaborParam.
  for (int32 precisionL : {-1, 0}) {
    EXPECT_EQ(egcThrown([&] {
                if (precisionL < 0) otherL.gaborParam();
                otherL.createTrafo(precisionL);
              }),
              "const egc_GaborParam& egc_APhBunchGraph::gaborParam() const: cannot extract gabor "
              "parameter form cue data collection 'egc_APhHomCueArr'");
  }
  // The converse case: a bunch collection inside a network graph is refused as well.
  netGraphL.cueCollectionRefE.assign(bunchesL);
  EXPECT_EQ(egcThrown([&] { netGraphL.createTrafo(0); }),
            "const egc_GaborParam& egc_AbsNetGraph::gaborParam() const: cannot extract gabor "
            "parameter form cue data collection 'egc_APhBunchCueArr'");
  // Stored forms: the cue graph's part, then the own version line.
  evcTestRoundTrip(bunchGraphL);
  const std::string textL = tarselObjectBytes(bunchGraphL, esm_IO_ASCII);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix: the text opens with the derived class's name, not with evc_CueGraph.
  EXPECT_EQ(textL.rfind("egc_APhBunchGraph ", 0), 0u) << textL;
  EXPECT_NE(textL.find("evc_CueGraph version = 1.02"), std::string::npos);
  EXPECT_NE(textL.find("egc_APhBunchGraph version = 1.00"), std::string::npos);
  egc_APhBunchGraph readL;
  // readL is compared as a whole, so the cluster and the collection must survive the text form
  // too.
  tarselReadValue(readL, textL, esm_IO_ASCII);
  EXPECT_TRUE(sameObject(readL, bunchGraphL));
  // A stored version above the class's own 1.00 has to be refused on reading.
  std::string newerL = textL;
  newerL.replace(newerL.find("egc_APhBunchGraph version = 1.00"), 33,
                 "egc_APhBunchGraph version = 1.01");
  // Only the word "newer" is looked for, so the rest of the message may change.
  EXPECT_NE(egcThrown([&] { tarselReadValue(readL, newerL, esm_IO_ASCII); }).find("newer"),
            std::string::npos);
  // Assignment keeps to the class.
  EXPECT_EQ(egcThrown([&] { readL = static_cast<const ebs_Object&>(netGraphL); }),
            "ebs_Object& egc_APhBunchGraph::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'egc_AbsNetGraph&' into 'egc_APhBunchGraph&'");
}
