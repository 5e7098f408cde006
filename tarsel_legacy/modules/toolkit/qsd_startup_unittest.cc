/*
 * Checks the start-up of the whole library: registration order, repeated and partial
 * initialisation, recovery after a failed initialiser, the factories with their refusals, and the
 * phase tables. The list of registered libraries belongs to the process and is shared by the
 * tests, so the one that needs a fresh list runs its body in a child process. The reference values
 * for the tables come from python3 through a pipe.
 */
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phasetables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A library stands behind those its initialiser brings up: vcl comes right before vlf because
// vlf_init calls vcl_init, while vop was registered earlier.
constexpr const char* startupOrderE =
    "ebs vbs ets egr eim ege egp evc enn egc erf epi est vfs vde vbf vpf vfr "
    "vfh vpt vop vqc vgc vcl vlf vcs vcf vfv vtr";

// The registered libraries' display names, blank-separated.
std::string registeredNames() {
  std::string namesL;
  for (int32 i = 0; i < ebs_registeredLibCount(); ++i) {
    if (i > 0) namesL += ' ';
    namesL += ebs_registeredLib(i).nameE;
  }
  return namesL;
}

// An initialiser whose first run fails, as one whose registration throws.
int32 flakyInitRunsE = 0;
void flakyInit() {
  // The guard may count a run as done only once the body has finished; the throw below must leave
  // it open.
  EBS_RUN_ONCE();
  // Raised before the throw, so it counts attempts and not successes.
  ++flakyInitRunsE;
  if (flakyInitRunsE == 1) throw ert_Error("flakyInit:\nfirst run fails");
}

TEST(EbsStartupTest, QsdInitRegistersAllInOrderOnce) {
  // Registration lasts for the process: tests run before this one in the
  // same process may have added probe libraries in free slots after the
  // start-up's own.
  qsd_init();
  const std::string namesL = registeredNames();
  EXPECT_EQ(namesL.substr(0, std::string(startupOrderE).size()), startupOrderE);
  const int32 countL = ebs_registeredLibCount();
  // 29 is the number of names in startupOrderE and has to change along with it.
  EXPECT_GE(countL, 29);
  // Only probes of free slots come after them.
  const std::string restL = namesL.substr(std::string(startupOrderE).size());
  int32 probesL = 0;
  // Moving on by one character lets the blank that ends one match also begin the next.
  for (size_t atL = restL.find(" unused "); atL != std::string::npos;
       atL = restL.find(" unused ", atL + 1)) {
    ++probesL;
  }
  EXPECT_EQ(probesL, countL - 29) << namesL;
  // Repeats the start-up at three levels, the whole, a part and the base; an unchanged count shows
  // that the guards hold.
  qsd_init();
  vfr_init();
  ebs_init();
  EXPECT_EQ(ebs_registeredLibCount(), countL);
  for (const char* nameL : {"ebs_FloatArr", "ets_FloatVec", "egr_Pgm", "ege_RBFMap2D",
                            "eim_ByteImage", "egp_Graph", "epi_Module", "est_SVM",
                            "enn_MlpNet", "evc_Cue", "egc_GaborParam", "erf_NoClass",
                            "vbs_NoClass", "vfr_FaceFinder", "vfs_NoClass", "vtr_Flow",
                            "vop_LogitSclOp", "vcl_Switch", "vpt_Jpv", "vfv_Gabor",
                            "vcf_Patch", "vcs_Exhaustive", "vlf_Tree", "vgc_Classifier",
                            "vqc_Cue", "vde_Detector", "vpf_Feature", "vbf_NoClass",
                            "vfh_NoClass"}) {
    // Placeholder names are looked up by name all the same.
    EXPECT_NO_THROW(ebs_classId(nameL)) << nameL;
  }
}

TEST(EbsStartupTest, AFailedInitialiserRunsAgainUntilItSucceeds) {
  // A failed run leaves the library unregistered: the next call must run
  // (and report) again instead of returning as if it were done.
  EXPECT_THROW(flakyInit(), ert_Error);
  EXPECT_NO_THROW(flakyInit());
  EXPECT_EQ(flakyInitRunsE, 2);
  // The second call succeeded, so this third one returns at the guard and the count stays at 2.
  flakyInit();
  EXPECT_EQ(flakyInitRunsE, 2);
}

TEST(EbsStartupTest, VfrInitAloneThenTheRest) {
  // The threadsafe style starts the test binary anew for the child, so libraries registered by
  // earlier tests are not there yet; a plain fork would inherit them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit code, as test failures recorded there would not reach the
  // parent. Both name lists go to stderr, so they can be read when the check fails. Calling
  // qsd_init after vfr_init must complete the list in the same order as a full start-up.
  EXPECT_EXIT(
      {
        vfr_init();
        std::string afterVfrL = registeredNames();
        std::fprintf(stderr, "%s\n", afterVfrL.c_str());
        bool okL = afterVfrL ==
                   "ebs vbs ets egr eim ege egp evc enn egc erf epi est vfs "
                   "vde vbf vpf vfr";
        std::string textL = tarselThrownText<ert_Error>(qsd_init);
        std::fprintf(stderr, "%s\n%s\n", textL.c_str(), registeredNames().c_str());
        okL = okL && textL == "(nothing thrown)" &&
              registeredNames() == startupOrderE;
        _exit(okL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EbsStartupTest, FactoryRefusals) {
  qsd_init();
  // Two kinds of refusal occur: a class in the table that is not created is given by name, and an
  // unknown id by its number as a signed decimal. So 0x401F appears as 16415 and 0xFFFFFFFF as -1.
  const struct {
    ebs_CreateFPtr create;
    uint32 id;
    const char* text;
  } casesL[] = {
      {ebs_create, 0x0B, "ebs_create( uint32 classIdA ): creation of class 'ebs_Object' is disabled or not implemented"},
      {ebs_create, 0x27, "ebs_create( uint32 classIdA ): cannot create class of type number '39' class is not registred"},
      {ebs_create, 0x00, "ebs_create( uint32 classIdA ): creation of class 'ebs_NoClass' is disabled or not implemented"},
      {ebs_create, 0x0E, "ebs_create( uint32 classIdA ): creation of class 'ebs_String' is disabled or not implemented"},
      {eim_create, 0x400C, "eim_create( uint32 classIdA ): creation of class 'eim_Image' is disabled or not implemented"},
      {eim_create, 0x401F, "eim_create( uint32 classIdA ): cannot create class of type number '16415' class is not registred"},
      {egp_create, 0xFFFFFFFFu, "egp_create( uint32 classIdA ): cannot create class of type number '-1' class is not registred"},
      {vfr_create, 0x401009, "vfr_create( uint32 classIdA ): creation of class 'vfr_Identifier' is disabled or not implemented"},
      {vop_create, 0x42C010, "vop_create( uint32 classIdA ): cannot create class of type number '4374544' class is not registred"},
  };
  for (const auto& caseL : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { caseL.create(caseL.id); }),
              std::string("ert_Error ebs_Object* ") + caseL.text);
  }
  // Through the record.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { ebs_classId("vtr_Flow").create(); }),
            "ert_Error ebs_Object* vtr_create( uint32 classIdA ): creation of "
            "class 'vtr_Flow' is disabled or not implemented");
  // Every class this layer creates, through its record: a new object of
  // that class with count 1.
  for (uint32 idL : {0x03u, 0x07u, 0x0Au, 0x0Du, 0x19u, 0x1Au, 0x1Bu, 0x1Cu,
                     0x1Du, 0x1Fu, 0x24u, 0x25u}) {
    ebs_Object* objectL = ebs_classId(idL).create();
    ASSERT_NE(objectL, nullptr);
    EXPECT_EQ(objectL->classId().idE, idL);
    EXPECT_EQ(objectL->refCountE, 1);
    // No reference has taken the object over, so the test deletes it itself.
    delete objectL;
  }
}

// The phase tables against python3's math module.
TEST(EbsStartupTest, PhaseTablesMatchTheFormulas) {
  ebs_init();
  // Prints 512 sines, 512 cosines and 16385 arctangents, in the order in which the loops below
  // read them. Sines and cosines are taken at the middle of each step, (i + 0.5) * pi / 256, so
  // 512 entries cover a full turn. The function f rounds to a 32-bit float, which allows an exact
  // comparison.
  FILE* pipeL = popen(
      "/usr/bin/python3 -c \""
      "import math,struct\n"
      "f=lambda x: struct.unpack('f',struct.pack('f',x))[0]\n"
      "print(' '.join(repr(f(math.sin((i+0.5)*math.pi/256))) for i in range(512)))\n"
      "print(' '.join(repr(f(math.cos((i+0.5)*math.pi/256))) for i in range(512)))\n"
      "print(' '.join(str(round(math.atan(i/16384)*32768/math.pi)) for i in range(16385)))\n"
      "\"",
      "r");
  ASSERT_NE(pipeL, nullptr);
  // Differences are counted and reported once, not entry by entry.
  int32 mismatchL = 0;
  for (const float* tableL : {ebs_sinTable(), ebs_cosTable()}) {
    for (int32 i = 0; i < ebs_phaseTableSize; ++i) {
      double expectedL = 0;
      // A short or missing python3 output ends the test here, before an unread value is compared.
      ASSERT_EQ(std::fscanf(pipeL, "%lf", &expectedL), 1);
      if (static_cast<float>(expectedL) != tableL[i]) ++mismatchL;
    }
  }
  for (int32 i = 0; i < ebs_atanTableSize; ++i) {
    int expectedL = 0;
    ASSERT_EQ(std::fscanf(pipeL, "%d", &expectedL), 1);
    if (expectedL != ebs_atanTable()[i]) ++mismatchL;
  }
  pclose(pipeL);
  EXPECT_EQ(mismatchL, 0);
  // The last entry is atan(1) = pi/4, and pi/4 * 32768 / pi = 8192, an eighth of a turn of 65536.
  EXPECT_EQ(ebs_atanTable()[16384], 8192);
  EXPECT_EQ(ebs_atanTable()[0], 0);
}

}  // namespace
