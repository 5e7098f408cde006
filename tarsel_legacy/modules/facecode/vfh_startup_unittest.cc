#include "tarsel_legacy/modules/facecode/vfh_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

class VfhStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { qsd_init(); }
};

// Every class of the library with code is created by its id.
TEST_F(VfhStartupTest, CreatesTheClassesWithCode) {
  for (uint32 idL : {0x415001u, 0x415004u, 0x415012u, 0x41501du, 0x41501eu}) {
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

}  // namespace
