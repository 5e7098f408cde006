/*
 * Tests the parts that cues share: the sigmoid table, creation by class id, the throwing defaults
 * of the cue base, and comparison of collections with float cues as elements. Expected
 * similarities are built from evc_sigmoid, so the table test underlies the collection test. Tests
 * that create or compare cues call evc_init first. Refusals are checked through the thrown text,
 * in most cases as a whole and otherwise by a telling part.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimageptr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueptr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {}  // namespace

// Most rows sit on a multiple of 0.5 and return a segment's base value. The row 0.25 has to
// interpolate: 2x - 0.49999 gives 0.00001, which rounds to segment 0, hence 0.5 + 0.244919 * 0.25.
// The rows from 10 upward end at 0.99999, those from -10.5 downward at 0.00001.
TEST(EvcCueTest, SigmoidTable) {
  struct {
    float x;
    float expected;
  } const casesL[] = {{0.0f, 0.5f},       {0.5f, 0.622459f},  {-10.0f, 0.0000453979f},
                      {10.0f, 0.99999f},  {-10.5f, 0.00001f}, {1e10f, 0.99999f},
                      {-1e10f, 0.00001f}, {-0.5f, 0.377541f}, {1.0f, 0.731059f},
                      {5.0f, 0.993307f},  {9.5f, 0.999925f},  {0.25f, 0.5f + 0.244919f * 0.25f}};
  for (const auto& caseL : casesL) {
    EXPECT_FLOAT_EQ(evc_sigmoid(caseL.x), caseL.expected) << caseL.x;
  }
  // Just below a segment boundary the upper segment is taken.
  EXPECT_FLOAT_EQ(evc_sigmoid(0.499996f), 0.622459f + 0.217198f * (0.499996f - 0.5f));
  // 2x - 0.49999 is exactly -20.5 here: the tie goes to the even segment
  // -20, the table's first; just below the top the last segment serves.
  ASSERT_EQ(2.0f * -10.000005f - 0.49999f, -20.5f);
  EXPECT_FLOAT_EQ(evc_sigmoid(-10.000005f), 4.53979e-05f + 5.88967e-05f * (-10.000005f + 10.0f));
  // Here 2x - 0.49999 is about 19.4998 and rounds to 19, the segment that starts at 9.5.
  EXPECT_FLOAT_EQ(evc_sigmoid(9.9999f), 0.999925f + 5.88894e-05f * (9.9999f - 9.5f));
  // A NaN input yields the upper limit, so it does not spread into a similarity.
  EXPECT_EQ(evc_sigmoid(std::nanf("")), 0.99999f);
}

TEST(EvcCueTest, FactoryRefusals) {
  evc_init();
  // 86017 is 0x15001, the record of evc_Cue itself: the class is known but cannot be created. The
  // next case, 0x1501B, has no record at all and gets a different text.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { evc_create(86017); }),
            "ert_Error ebs_Object* evc_create( uint32 classIdA ): creation of class 'evc_Cue' is "
            "disabled "
            "or not implemented");
  EXPECT_EQ(
      tarselThrownText<ert_Error>([] { evc_create(0x1501B); }),
      "ert_Error ebs_Object* evc_create( uint32 classIdA ): cannot create class of type number "
      "'86043' class is not registred");
  for (uint32 idL : {0x15016u, 0x15019u, 0x1501Au}) {
    EXPECT_NE(tarselThrownText<ert_Error>([idL] { evc_create(idL); }).find("is disabled"),
              std::string::npos);
  }
  evc_CuePtr ptrL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL.create(ebs_ByteArr::staticClassId()); }),
            "ert_Error evc_CuePtr& evc_CuePtr::create( const ebs_ClassId& classIdA ): classIdA "
            "'ebs_ByteArr' is not a cue");
  evc_CueImagePtr imagePtrL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imagePtrL.create(evc_FloatCue::staticClassId()); }),
            "ert_Error evc_CueImagePtr& evc_CueImagePtr::create( const ebs_ClassId& classIdA ): "
            "classIdA 'evc_FloatCue' is not a cue image");
  // The pointer that refused a class above still accepts a valid one, and is then the sole owner
  // of the new cue.
  ptrL.create(evc_FloatCue::staticClassId());
  ASSERT_NE(ptrL.cue(), nullptr);
  EXPECT_EQ(ptrL.cue()->refCountE, 1);
  EXPECT_EQ(ptrL.cue()->formatId(), 0);
}

// evc_FloatCue leaves these operations to the base, so the calls reach the throwing defaults, and
// the texts must name the concrete class. The buffer passed to exportArr is a real one, so the
// refusal cannot be blamed on its size.
TEST(EvcCueTest, BaseOperationsAreNotImplemented) {
  evc_init();
  const evc_CueArr arrL;
  const evc_FloatCue floatL;
  const evc_Cue& baseL = floatL;
  uint32 wordsL[4] = {};
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { baseL.exportArrSize(); }),
            "ert_NotImplementedError int32 evc_Cue::exportArrSize() const:\nFunction is not "
            "implemented in "
            "'evc_FloatCue'\n");
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { baseL.exportArr(wordsL, 4); }),
            "ert_NotImplementedError int32 evc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) "
            "const:\nFunction is not "
            "implemented in 'evc_FloatCue'\n");
  ets_Float2DVec dL;
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { baseL.disp(arrL, dL); }),
            "ert_NotImplementedError float evc_Cue::disp( const evc_Cue& cueA, ets_Float2DVec& "
            "vecA ) const: cue "
            "'evc_FloatCue' cannot compute disparity to 'evc_CueArr'; function is not "
            "implemented");
  EXPECT_FALSE(baseL.createTrafo(0));
}

TEST(EvcCueTest, CollectionsPairElements) {
  evc_init();
  evc_CueArr shortL;
  evc_CueArr longL;
  const evc_FloatCue aL = evcTestFloatCue({1.0f, 0.0f}, 0.0f, 1.0f);
  const evc_FloatCue bL = evcTestFloatCue({0.0f, 1.0f}, 0.0f, 1.0f);
  shortL.append(aL);
  longL.append(aL);
  longL.append(bL);
  // Only the common prefix: one identical pair.
  EXPECT_FLOAT_EQ(shortL.sim(longL), evc_sigmoid(1.0f));
  EXPECT_FLOAT_EQ(longL.sim(shortL), evc_sigmoid(1.0f));
  // A single cue is compared with every element.
  EXPECT_FLOAT_EQ(longL.sim(aL), 0.5f * (evc_sigmoid(1.0f) + evc_sigmoid(0.0f)));
  const evc_CueArr emptyL;
  // Starts away from zero, so the checks below prove that disp resets the vector even when there
  // is nothing to compare.
  ets_Float2DVec dispL(3.0f, 4.0f);
  EXPECT_EQ(emptyL.sim(longL), 0.0f);
  EXPECT_EQ(emptyL.disp(longL, dispL), 0.0f);
  EXPECT_EQ(dispL.xE, 0.0f);
  EXPECT_EQ(dispL.yE, 0.0f);
  EXPECT_FALSE(emptyL.createTrafo(3));
  ets_Float2DVecArr dispArrL;
  ebs_FloatArr simArrL;
  // Unlike sim, dispArr does not fall back to the common prefix: two cues against one are refused.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              longL.dispArr(shortL, dispArrL, simArrL);
            }).find("1 cues, 2 needed"),
            std::string::npos);
}
