// The neural-network library's factory, its records and the network
// base.
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_activityscheme.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_trainparam.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

// Creates one object for each of nine consecutive ids, checks its class name and sends it through
// both stream forms. Afterwards it checks the refusal texts for ids the factory does not build.
TEST(EnnStartupTest, TheFactoryCreatesTheClassesOfItsTable) {
  enn_init();
  // Registers again after enn_init() has done so, which means the test also fails if a repeated
  // registration throws.
  enn_register();
  const char* namesL[] = {"enn_MlpNode",       "enn_MlpLayer",          "enn_MlpNet",
                          "enn_MlpLearnParam", "enn_FastMlpNet",        "enn_TrainParam",
                          "enn_ActivityScheme", "enn_BoostedClassifier", "enn_AdaBoostParam"};
  // The names must stand in id order: i = 0 is 0xD005, enn_MlpNode, and i = 8 is 0xD00D,
  // enn_AdaBoostParam.
  for (uint32 i = 0; i < 9; ++i) {
    ebs_ObjectPtr objectL;
    objectL.adoptNew(enn_create(0xD005 + i));
    ASSERT_TRUE(objectL);
    EXPECT_STREQ(objectL->classId().nameE, namesL[i]);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytesL = tarselObjectBytes(*objectL, typeL);
      ebs_ObjectPtr readL;
      readL.create(objectL->classId());
      tarselReadValue(*readL, bytesL, typeL);
      // Writing the object that was read must give the same bytes again. Comparing bytes needs no
      // equality operator in the classes under test.
      EXPECT_EQ(tarselObjectBytes(*readL, typeL), bytesL) << namesL[i];
    }
  }
  // Two abstract base classes that are in the class table, then the id just past the last one the
  // factory builds; 0xD00E is 53262 in decimal.
  const struct {
    uint32 id;
    const char* text;
  } refusedL[] = {
      {0xD003, "creation of class 'enn_Net' is disabled or not implemented"},
      {0xD001, "creation of class 'enn_Node' is disabled or not implemented"},
      {0xD00E, "cannot create class of type number '53262' class is not registred"},
  };
  for (const auto& c : refusedL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { enn_create(c.id); }),
              std::string("ert_Error ebs_Object* enn_create( uint32 classIdA ): ") + c.text);
  }
}

TEST(EnnStartupTest, TrainingRecords) {
  enn_init();
  ebs_ObjectPtr createdL;
  createdL.adoptNew(enn_create(0xD00A));
  const auto& paramL = static_cast<const enn_TrainParam&>(*createdL);
  EXPECT_EQ(paramL.noImproveEpochsE, 50);
  EXPECT_EQ(paramL.maxEpochsE, 100);
  EXPECT_EQ(paramL.minErrorE, 0);
  EXPECT_EQ(paramL.testFractionE, 0.25f);
  EXPECT_TRUE(paramL.shuffleE);
  EXPECT_EQ(tarselObjectBytes(paramL, esm_IO_ASCII),
            "enn_TrainParam enn_TrainParam version = 1.01\nno improve epochs = 50\nmax epochs =  "
            "      100\nmin error =         0\ntest fraction =     0.25\nshuffle =           true\n");
  // A stored 1.00 ends after "min error": the rest keeps its values.
  enn_TrainParam oldL;
  // Both values differ from the defaults 0.25 and true, so the checks below can tell a field that
  // was left alone from one reset to its default.
  oldL.testFractionE = 0.5f;
  oldL.shuffleE = false;
  tarselReadValue(oldL,
                  "enn_TrainParam enn_TrainParam version = 1.00\nno improve epochs = 7\nmax "
                  "epochs = 8\nmin error = 0.125\n",
                  esm_IO_ASCII);
  EXPECT_EQ(oldL.noImproveEpochsE, 7);
  EXPECT_EQ(oldL.minErrorE, 0.125f);
  EXPECT_EQ(oldL.testFractionE, 0.5f);
  EXPECT_FALSE(oldL.shuffleE);
  EXPECT_FALSE(oldL == paramL);
  enn_TrainParam copyL;
  // The cast selects the assignment from any object, which checks the class first and then calls
  // the typed one.
  static_cast<ebs_Object&>(copyL) = oldL;
  EXPECT_TRUE(copyL == oldL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& enn_TrainParam::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'enn_TrainParam&'");

  enn_ActivityScheme schemeL;
  schemeL.positionsE = 4;
  schemeL.borderDistanceE = 1.5f;
  EXPECT_NE(tarselObjectBytes(schemeL, esm_IO_ASCII).find("\npositions =        4\n"),
            std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<enn_ActivityScheme>(tarselObjectBytes(schemeL, typeL), typeL) ==
                schemeL);
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(schemeL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& enn_ActivityScheme::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'enn_ActivityScheme&'");
}

TEST(EnnStartupTest, TheNetworkVersionRecord) {
  enn_init();
  // Version 1.00 carries a tag string that is read and dropped.
  enn_MlpNet netL;
  // The first number belongs to enn_Net and brings the tag with it. enn_Net::read() stops after
  // the tag and leaves 1.01 and the fields to the derived class.
  tarselReadValue(netL, "enn_MlpNet 1.00\ntag = \"old tag\"\n1.01\ninnodes = 3\nend_of_list\n",
                  esm_IO_ASCII);
  EXPECT_EQ(netL.inNodes(), 3);
  // Here the first number is 1.02, read as 102, which is above the 101 that enn_Net knows.
  EXPECT_NE(tarselThrownText<ert_Error>([] {
              tarselValueRead<enn_MlpNet>("enn_MlpNet 1.02\n1.01\ninnodes = 3\nend_of_list\n",
                                          esm_IO_ASCII);
            }).find("version number '102' of stream data is newer than version number '101'"),
            std::string::npos);
  // The slots a network does not support name its class.
  ebs_FloatArrArr samplesL;
  // The default refusal in enn_Net quotes its parameter refArrArrA. Its absence shows that the
  // call did not end in that default, whether another error was thrown or none.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              netL.batchLearn(samplesL, samplesL, ebs_FloatArr(), enn_MlpLearnParam());
            }).find("refArrArrA"),
            std::string::npos);
  enn_MlpNode nodeL;
  // The node inherits the default recall(), and the text ends with the concrete class because
  // classId() is virtual.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { nodeL.recall(ebs_FloatArr()); }),
            "ert_Error const ebs_FloatArr& enn_NetPtr::recall( const ebs_Object& inObjA ) "
            "const:\nThis function is not available in enn_MlpNode");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              nodeL.batchLearn(samplesL, samplesL, ebs_FloatArr(), enn_MlpLearnParam());
            }),
            "ert_Error float enn_Net::batchLearn( const ebs_Object& inObjA, const "
            "ebs_FloatArrArr& refArrArrA, const ebs_FloatArr& weightArrA, const enn_LearnParam& "
            "learnParamA ):\nFunction is not available in enn_MlpNode");
}
