// The estimation library's factory and the stored forms of its classes.
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EstStartupTest, TheFactoryCreatesTheClassesOfItsTable) {
  est_init();
  // est_init has registered the library already; this second call must not add another entry,
  // which the count below checks.
  est_register();
  int32 estLibsL = 0;
  for (int32 i = 0; i < ebs_registeredLibCount(); ++i) {
    // The library's type 0xC is the leading hex digit of its class ids, as in 0xC005.
    estLibsL += ebs_registeredLib(i).typeE == 0xC ? 1 : 0;
  }
  EXPECT_EQ(estLibsL, 1);
  const struct {
    uint32 id;
    const char* name;
  } createdL[] = {
      {0xC005, "est_FloatLinEstResult"}, {0xC006, "est_LinearEstimator"},
      {0xC009, "est_KalmanReg"},         {0xC00A, "est_KalmanSeq"},
      {0xC00B, "est_KalmanSRIF"},        {0xC00C, "est_LDA"},
      {0xC00D, "est_ICA"},               {0xC00E, "est_SVM"},
      {0xC00F, "est_SVMTrainParam"},     {0xC010, "est_IdentityKernel"},
      {0xC011, "est_GaussianKernel"},    {0xC012, "est_SVMTrainData"},
      {0xC013, "est_FermiKernel"},
  };
  for (const auto& c : createdL) {
    ebs_ObjectPtr objectL;
    // The pointer object takes over the new object, so it is released at the end of each pass.
    objectL.adoptNew(est_create(c.id));
    ASSERT_TRUE(objectL) << c.name;
    EXPECT_STREQ(objectL->classId().nameE, c.name);
    // Every stored form reads back into a fresh object of the class and
    // writes the same bytes.
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      // The object is in its default state, so this covers the empty forms: written, read into a
      // second object and written again, the bytes must agree.
      const std::string bytesL = tarselObjectBytes(*objectL, typeL);
      ebs_ObjectPtr readL;
      readL.create(objectL->classId());
      tarselReadValue(*readL, bytesL, typeL);
      EXPECT_EQ(tarselObjectBytes(*readL, typeL), bytesL) << c.name;
    }
  }
  // The first three ids have a table entry, so the message can name the class. 0xC014 lies one
  // past the last created id, 0xC013, and appears as its decimal value, 12 · 4096 + 20 = 49172.
  const struct {
    uint32 id;
    const char* text;
  } refusedL[] = {
      {0xC008, "creation of class 'est_Kalman' is disabled or not implemented"},
      {0xC003, "creation of class 'est_PCA' is disabled or not implemented"},
      {0xC000, "creation of class 'est_NoClass' is disabled or not implemented"},
      {0xC014, "cannot create class of type number '49172' class is not registred"},
  };
  for (const auto& c : refusedL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { est_create(c.id); }),
              std::string("ert_Error ebs_Object* est_create( uint32 classIdA ): ") + c.text);
  }
}
