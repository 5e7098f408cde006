/*
 * Checks the base module's behaviour by value and by error text. A counting subclass shows when
 * input processing runs, stored forms are written and read back in text and binary, and a small
 * report object exercises the test base class. The last test fills the read depth on one thread
 * while a second thread tries its own. Several checks compare whole messages, so a changed
 * signature or wording in the tested code breaks them as well.
 */
#include "tarsel_legacy/modules/processing/epi_module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_test.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Counts its input processing; throws on request.
class EpiModuleCounting : public epi_Module {
 public:
  void inProcess() const override {
    // The count goes up before the throw, so a failing run is counted too.
    ++runsE;
    if (failE) throw ert_Error("broken input");
  }
  mutable int runsE = 0;
  bool failE = false;
};

class EpiModuleTest : public ::testing::Test {
 protected:
};

TEST_F(EpiModuleTest, InSharesAndSkipsUnapprovedCarriers) {
  EpiModuleCounting moduleL;
  EXPECT_TRUE(moduleL.approvedOnlyE);
  epi_CommonDCR dcrL;
  moduleL.in(dcrL);
  // The carrier is unapproved and approvedOnlyE is true, so inProcess is skipped; the items are
  // shared all the same, as the next check shows.
  EXPECT_EQ(moduleL.runsE, 0);
  EXPECT_TRUE(moduleL.dcr().sharesItems(dcrL));
  dcrL.approved(true);
  moduleL.in(dcrL);
  EXPECT_EQ(moduleL.runsE, 1);
  epi_CommonDCR outL = moduleL.out();
  EXPECT_TRUE(outL.approved());
  EXPECT_TRUE(outL.sharesItems(dcrL));
  // out gave the approval to the returned carrier and cleared it on the module's own, so the
  // module no longer reports it.
  EXPECT_FALSE(moduleL.approved());
  moduleL.failE = true;
  // The subclass does not override classId, so the wrapping text names 'epi_Module'. The inner
  // error follows after the arrow.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { moduleL.in(dcrL); }),
            "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: "
            "In module 'epi_Module':\n-> ert_Error broken input");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { moduleL.execute("set range", nullptr); }),
            "ert_Error virtual void* epi_Module::execute( const ebs_String& commandA, void* ): no "
            "function matches command 'set range'");
  EXPECT_FALSE(moduleL.canExecute("set range"));
  // parentE is null here, so the lookup ends with an empty pointer.
  EXPECT_FALSE(moduleL.sharedItem("x"));
}

TEST_F(EpiModuleTest, StoredModulePart) {
  epi_Module moduleL;
  // Both values differ from the defaults (0 and true), so a read that left the fields alone would
  // fail below.
  moduleL.moduleIdE = 7;
  moduleL.approvedOnlyE = false;
  EXPECT_EQ(tarselObjectBytes(moduleL, esm_IO_ASCII),
            "epi_Module \nepi_Module version =    2.01\nmodule id =             7\n"
            "process approved only = false\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_Module backL = tarselValueRead<epi_Module>(tarselObjectBytes(moduleL, typeL), typeL);
    EXPECT_EQ(backL.moduleIdE, 7);
    EXPECT_FALSE(backL.approvedOnlyE);
  }
  // The older forms: no block, and version 2.00 with the two masks.
  struct Case {
    const char* text;
    bool approvedOnly;
    int32 moduleId;
    // The number of messages the sink collects during the read: odd mask bits are reported, not
    // thrown.
    size_t diagnostics;
  } casesL[] = {
      {"epi_Module ", false, 0, 0},
      {"epi_Module epi_Module version = 2.00 module id = 3 input process mask = 0x80000001 "
       "output process mask = 0",
       true, 3, 0},
      {"epi_Module epi_Module version = 2.00 module id = 3 input process mask = 0x80000002 "
       "output process mask = 0",
       true, 3, 1},
      {"epi_Module epi_Module version = 2.00 module id = 3 input process mask = 0x2 "
       "output process mask = 0x4",
       false, 3, 2},
  };
  for (const Case& caseL : casesL) {
    // A new sink for each row keeps messages of earlier rows out of the count.
    TarselMessageSink sinkL;
    epi_Module readL;
    tarselReadValue(readL, caseL.text, esm_IO_ASCII);
    EXPECT_EQ(readL.approvedOnlyE, caseL.approvedOnly) << caseL.text;
    EXPECT_EQ(readL.moduleIdE, caseL.moduleId);
    ASSERT_EQ(sinkL.texts().size(), caseL.diagnostics) << caseL.text;
    // The text is compared just for the row with one message; the row with two checks their
    // number.
    if (caseL.diagnostics == 1) {
      EXPECT_EQ(sinkL.texts()[0],
                "esm_InStream& epi_Module::read( esm_InStream& inA ): module epi_Module reading "
                "file \nincompatible bits in inprocess mask '80000002'");
    }
  }
  epi_Module newerL;
  // epi_moduleVersion is 201, so a stored 2.02 is newer than the code and is refused with an
  // error.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(newerL, "epi_Module epi_Module version = 2.02 module id = 1",
                              esm_IO_ASCII);
            }).find("Detected data block with higher version number '2.02'"),
            std::string::npos);
}

// A test object that reports one line.
class EpiModuleTestObject : public ebs_Test {
 public:
  void run() const override { message("objects = %i\n", 3); }
};

TEST_F(EpiModuleTest, TestBase) {
  EpiModuleTestObject testL;
  esm_OutMemStream reportL(esm_IO_ASCII);
  testL.streamE = &reportL;
  testL.run();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reportL.buffer()),
                        static_cast<size_t>(reportL.size())),
            "objects = 3\n");
  testL.streamE = nullptr;
  // With streamE null there is no output to compare; the run just has to return.
  testL.run();
  EXPECT_EQ(tarselObjectBytes(testL, esm_IO_ASCII), "ebs_Test 1.00\n");
  EXPECT_TRUE(testL == EpiModuleTestObject());
  EXPECT_FALSE(testL == epi_Module());
  // The cast selects the assignment through ebs_Object, where the class is checked at run time.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(testL) = epi_Module(); }),
            "ert_Error ebs_Object& ebs_Test::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'epi_Module&' into 'ebs_Test&'");
  EXPECT_NE(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(testL, "ebs_Test 1.01\n", esm_IO_ASCII); }),
            "(nothing thrown)");
}

TEST_F(EpiModuleTest, ReadDepthCountsPerThread) {
  // This thread at the limit: one more nested read is refused here, while a
  // read on another thread starts from its own depth.
  std::vector<std::unique_ptr<epi_ReadDepthGuard>> guardsL;
  // The guards in the vector hold the count at 64 until the test ends. They sit behind unique_ptr
  // because a guard cannot be copied.
  for (int32 i = 0; i < epi_maxReadDepth; ++i) {
    guardsL.push_back(std::make_unique<epi_ReadDepthGuard>("here"));
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_ReadDepthGuard guardL("here"); }),
            "ert_Error here: modules nested deeper than 64");
  std::string otherL;
  // The join comes before the check, so otherL is completely written when it is read.
  std::thread([&] { otherL = tarselThrownText<ert_Error>([] { epi_ReadDepthGuard guardL("other"); }); })
      .join();
  EXPECT_EQ(otherL, "(nothing thrown)");
}

}  // namespace
