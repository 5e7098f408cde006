#include "tarsel_legacy/modules/classifier/vcl_binswitch.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/classifier/vcl_startup.h"
#include "tarsel_legacy/modules/classifier/vcl_testsupport.h"

namespace {

// Answers a set case from the graph alone.
class VclSwitchTestCase : public vcl_Switch {
 public:
  explicit VclSwitchTestCase(int32 caseA = 0) : caseE(caseA) {}
  VclSwitchTestCase(const VclSwitchTestCase& sA) : ert_RefCounted(), vcl_Switch() { caseE = sA.caseE; }
  // Only the graph form is overridden. The table below also calls the form with an image, and
  // expects the inherited version to give the same case.
  int32 process(const egp_SpatialGraph&) const override { return caseE; }
  // The processors are passed to assign as temporaries, so the switch needs a copy of its own;
  // this override keeps caseE in it.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VclSwitchTestCase(*this));
    return ptrL;
  }
  int32 caseE;
};

}  // namespace

TEST(VclBinSwitchTest, DecisionsOverSwitchesAndClassifiers) {
  vcl_init();
  const eim_ByteImage imageL(2, 2);
  const egp_SpatialGraph graphL;
  vcl_BinSwitch switchL;
  EXPECT_EQ(switchL.cases(), 2);
  // A new switch has an empty processor, which is refused before the graph is looked at.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { switchL.process(graphL); }).find("processor is missing"),
            std::string::npos);
  struct Case {
    float decision;
    float score;  // a classifier's score, or a switch's case when whole
    bool classifier;
    int32 expected;
  };
  // The rows cover a score equal to the decision and one just below it, matching and differing
  // cases, ties that round to the even neighbour (2.5 to 2, 3.5 to 4), and a decision too large
  // for int32.
  const Case casesL[] = {
      {1.0f, 1.0f, true, 1},  {1.0f, 0.999f, true, 0}, {1.0f, 1.0f, false, 1},
      {1.0f, 0.0f, false, 0}, {2.5f, 2.0f, false, 1},  {3.5f, 4.0f, false, 1},
      {1e30f, 0.0f, false, 0},
  };
  for (const Case& c : casesL) {
    switchL.decisionE = c.decision;
    if (c.classifier) {
      switchL.processorE.assign(VclFixedBinClassifier(c.score));
    } else {
      switchL.processorE.assign(VclSwitchTestCase(static_cast<int32>(c.score)));
      // Only switch processors are asked without an image, since classifiers are refused there.
      EXPECT_EQ(switchL.process(graphL), c.expected) << c.decision;
    }
    EXPECT_EQ(switchL.process(imageL, graphL), c.expected) << c.decision << " " << c.score;
  }
  // A classifier answers only with the image; other processors never.
  switchL.processorE.assign(VclFixedBinClassifier(1.0f));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { switchL.process(graphL); })
                .find("unhandled processor 'vcl_BinClassifier'"),
            std::string::npos);
  switchL.processorE.assign(ebs_ObjectArr());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { switchL.process(imageL, graphL); })
                .find("unhandled processor 'ebs_ObjectArr'"),
            std::string::npos);
  // The base switch has no graph-only answer.
  vcl_BinSwitch innerL;
  // The inner switch turns case 1 into 1, which in turn equals the outer decision.
  innerL.processorE.assign(VclSwitchTestCase(1));
  innerL.decisionE = 1.0f;
  switchL.processorE.assign(innerL);
  switchL.decisionE = 1.0f;
  EXPECT_EQ(switchL.process(graphL), 1);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcl_BinSwitch storedL;
    storedL.decisionE = 0.5f;
    storedL.processorE.assign(vcl_BinSwitch());
    const std::string bytesL = tarselObjectBytes(storedL, typeL);
    // Writing, reading and writing again must give the same bytes. Comparing the objects with ==
    // would prove little, as it ignores their fields.
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcl_BinSwitch>(bytesL, typeL), typeL), bytesL);
    if (typeL == esm_IO_ASCII) {
      // The two blanks after the equals sign pad the label to the 12 characters of the processor
      // label.
      EXPECT_NE(bytesL.find("\ndecision =  0.5\n"), std::string::npos) << bytesL;
    }
  }
  // Switches compare by their class alone.
  EXPECT_TRUE(switchL == vcl_BinSwitch());
  EXPECT_FALSE(switchL == VclSwitchTestCase());
  // Switches nested without end are refused, not read until the stack
  // runs out.
  std::string deepL;
  // With 100 nested headers the limit of 64 is passed at the 65th, so the closing text added below
  // is not reached.
  for (int32 i = 0; i < 100; ++i) deepL += "vcl_BinSwitch 1.00 processor = ebs_ObjectRef to ";
  deepL += "NULL \ndecision = 0\n";
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vcl_BinSwitch>(deepL, esm_IO_ASCII); })
                .find("switches nested deeper than 64"),
            std::string::npos);
}
