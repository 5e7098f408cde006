#include "tarsel_legacy/modules/facecode/vfh_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

class VfhStartupTest : public ::testing::Test {
 protected:
};

// Every class of the library with code is created by its id.
TEST_F(VfhStartupTest, CreatesTheClassesWithCode) {
  for (uint32 idL : {0x415001u, 0x415004u, 0x41500cu, 0x41500du, 0x41500eu, 0x415012u, 0x415013u, 0x415014u,
                     0x415015u, 0x415016u, 0x415017u, 0x415018u, 0x415019u, 0x41501au, 0x41501bu, 0x41501cu,
                     0x41501du, 0x41501eu}) {
    std::unique_ptr<ebs_Object> objectL(vfh_create(idL));
    ASSERT_NE(objectL, nullptr);
    EXPECT_EQ(objectL->classId().idE, idL);
  }
}

// The ids without code are refused with their class name, ids beyond the
// table as not registered.
TEST_F(VfhStartupTest, RegisteredOnlyIdsAreRefused) {
  for (uint32 idL : {0x415000u, 0x415002u, 0x415003u, 0x415005u, 0x415006u, 0x415007u, 0x415008u,
                     0x415009u, 0x41500au, 0x41500bu, 0x41500fu, 0x415010u, 0x415011u}) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_create(idL); }),
              std::string("ert_Error ebs_Object* vfh_create( uint32 classIdA ): creation of class '") +
                  vfh_classIdArr[idL & 0xFFFu].nameE + "' is disabled or not implemented");
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_create(0x41501fu); }),
            "ert_Error ebs_Object* vfh_create( uint32 classIdA ): cannot create class of type number "
            "'4280351' class is not registred");
}

// The codes, relators and maps write the class id, then their version bare
// on a line of its own; the earlier form, the version followed by a blank,
// still reads, and a newer version is refused with the version reader's
// message.
TEST_F(VfhStartupTest, VersionFollowsTheClassIdOnItsOwnLine) {
  const struct {
    uint32 idE;
    const char* versionE;
    const char* newerE;
  } casesL[] = {{0x415016u, "1.00", "1.01"}, {0x415018u, "1.00", "1.01"}, {0x415019u, "1.01", "1.02"},
                {0x41500du, "1.00", "1.01"}, {0x41500eu, "1.00", "1.01"}, {0x415014u, "1.00", "1.01"},
                {0x41501bu, "1.00", "1.01"}, {0x41501cu, "1.00", "1.01"}, {0x415013u, "1.00", "1.01"}};
  for (const auto& caseL : casesL) {
    std::unique_ptr<ebs_Object> objectL(vfh_create(caseL.idE));
    ASSERT_NE(objectL, nullptr);
    const std::string nameL = objectL->classId().nameE;
    const std::string headL = nameL + " " + caseL.versionE;
    const std::string textL = tarselObjectBytes(*objectL, esm_IO_ASCII);
    ASSERT_EQ(textL.substr(0, headL.size() + 1), headL + "\n") << textL;
    std::unique_ptr<ebs_Object> backL(vfh_create(caseL.idE));
    std::string earlierL = textL;
    earlierL[headL.size()] = ' ';
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(*backL, earlierL, esm_IO_ASCII); }),
              "(nothing thrown)")
        << nameL;
    std::string newerL = textL;
    newerL.replace(nameL.size() + 1, 4, caseL.newerE);
    EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(*backL, newerL, esm_IO_ASCII); })
                  .find("ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, int32 versionA ):\nreading "
                        "stream data into class '" + nameL + "'"),
              std::string::npos)
        << nameL;
  }
}

}  // namespace
