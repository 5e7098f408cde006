// The Gabor-cue library's factory and the cue-to-transform factory.
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

TEST(EgcStartupTest, EveryTableClassIsCreatedAndStored) {
  egc_init();
  // Index 0 is egc_NoClass, which cannot be created, so the loop runs from 1 to 0x22 = 34, the
  // last id of the factory.
  for (uint32 indexL = 1; indexL <= 0x22; ++indexL) {
    ebs_ObjectPtr objectL;
    // The smart pointer takes over the fresh object, so it is released at the end of each pass.
    objectL.adoptNew(egc_create(0x16000 + indexL));
    ASSERT_TRUE(objectL) << indexL;
    // Ties the factory's case to the table entry of the same index; two swapped cases would fail
    // here.
    EXPECT_STREQ(objectL->classId().nameE, egc_classIdArr[indexL].nameE);
    // The spatial and frequency kernel banks have no stored form.
    const std::string refusalL = tarselThrownText<ert_NotImplementedError>(
        [&] { tarselObjectBytes(*objectL, esm_IO_ASCII); });
    // Classes that raise ert_NotImplementedError on writing skip the round trip but are still
    // created through the registry below.
    if (refusalL == "(nothing thrown)") evcTestRoundTrip(*objectL);
    // Through the registry as well.
    ebs_ObjectPtr registeredL;
    registeredL.create(egc_classIdArr[indexL]);
    EXPECT_EQ(registeredL->classId().idE, 0x16000 + indexL);
  }
  EXPECT_EQ(egcThrown([] { egc_create(0x16000); }),
            "ebs_Object* egc_create( uint32 classIdA ): creation of class 'egc_NoClass' is "
            "disabled or not implemented");
  // 0x16023 is 90112 + 35 = 90147, the first id beyond the table.
  EXPECT_EQ(egcThrown([] { egc_create(0x16023); }),
            "ebs_Object* egc_create( uint32 classIdA ): cannot create class of type number "
            "'90147' class is not registred");
}

TEST(EgcStartupTest, CueClassesChooseTheirTransform) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const struct {
    const ebs_ClassId& cue;
    int32 precision;
    const char* trafo;
  } casesL[] = {
      {egc_AbsCue::staticClassId(), 0, "egc_AbsPyrTrf"},
      {egc_AbsCue::staticClassId(), 1, "egc_AbsHomTrf"},
      {egc_AbsCue::staticClassId(), 2, "egc_AbsPyrTrf"},
      {egc_AbsCue::staticClassId(), 7, "egc_APhSpcTrf"},
      {egc_APhCue::staticClassId(), 0, "egc_APhPyrTrf"},
      {egc_APhCue::staticClassId(), 1, "egc_APhHomTrf"},
      {egc_APhCue::staticClassId(), 5, "egc_APhSpcTrf"},
  };
  for (const auto& c : casesL) {
    // Precision 0 and 2 lead to the pyramid transform and 1 to the homogeneous one, while 5 and 7
    // give the spatial one. For egc_AbsCue that is egc_APhSpcTrf too, a transform with phases.
    ebs_ObjectPtr trafoL = egc_createTrafo(c.cue, bankL, c.precision);
    ASSERT_TRUE(trafoL);
    EXPECT_STREQ(trafoL->classId().nameE, c.trafo) << c.cue.nameE << c.precision;
    // The returned pointer is the sole owner, so no extra reference is left behind in the factory.
    EXPECT_EQ(trafoL->refCountE, 1);
  }
  for (int32 precisionL : {0, 2}) {
    ebs_ObjectPtr trafoL = egc_createTrafo(egc_AbsCue::staticClassId(), bankL, precisionL);
    // The cast to a reference throws std::bad_cast if the factory picked another class.
    const auto& pyramidL = dynamic_cast<const egc_AbsPyrTrf&>(*trafoL);
    EXPECT_EQ(pyramidL.subPixelPrecision(), precisionL == 2);
    // The new transform already holds its bank but is not initialised yet; that is left to a later
    // step.
    EXPECT_FALSE(pyramidL.initialized());
    EXPECT_TRUE(sameObject(pyramidL.gaborParam(), bankL));
  }
  // The cues' own createTrafo goes the same way.
  EXPECT_STREQ(egcTestJet(bankL).createTrafo(0)->classId().nameE, "egc_APhPyrTrf");
  EXPECT_EQ(egcThrown([&] { egc_createTrafo(egc_AbsNetCue::staticClassId(), bankL, 0); }),
            "ebs_ObjectPtr egc_createTrafo( const ebs_ClassId& cueCidA, const egc_GaborParam& "
            "gaborParamA, int32 precisionA ): cannot create trfo object for cue 'egc_AbsNetCue' ");
}
