/*
 * Holds the factory to its list: the creatable ids must give an object of just that class, and the
 * others an error with the right text.
 */
#include "tarsel_legacy/modules/detector/vde_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

TEST(VdeStartupTest, CreatesRecordsAndRefusesTheRest) {
  for (uint32 idL : {0x41F002u, 0x41F003u, 0x41F006u, 0x41F007u, 0x41F008u, 0x41F00Au, 0x41F00Bu,
                     0x41F00Cu, 0x41F012u, 0x41F013u, 0x41F00Eu, 0x41F010u}) {
    ebs_ObjectPtr objectL;
    // Hands the raw pointer to the holder, which is then responsible for the object.
    objectL.adoptNew(vde_create(idL));
    ASSERT_TRUE(objectL);
    // Catches a case that builds the wrong class for its id.
    EXPECT_EQ(objectL->classId().idE, idL);
  }
  struct Case {
    uint32 id;
    std::string text;
  };
  const std::string prefixL = "ebs_Object* vde_create( uint32 classIdA ): ";
  for (const Case& c : {
           // The first five ids are in the class table but have no case in the factory. 0x41F014
           // lies one past the last entry, 0x41F013, and its message shows the id in decimal,
           // 4321300.
           Case{0x41F00F, prefixL + "creation of class 'vde_TrackInfo' is disabled or not implemented"},
           Case{0x41F004, prefixL + "creation of class 'vde_LocalDetector' is disabled or not implemented"},
           Case{0x41F009, prefixL + "creation of class 'vde_PoseEstimator' is disabled or not implemented"},
           Case{0x41F001, prefixL + "creation of class 'vde_Detector' is disabled or not implemented"},
           Case{0x41F00D, prefixL + "creation of class 'vde_Tracker' is disabled or not implemented"},
           Case{0x41F014, prefixL + "cannot create class of type number '" +
                              std::to_string(0x41F014) + "' class is not registred"},
       }) {
    // The second call only serves the failure message and is not evaluated when the check passes.
    EXPECT_NE(tarselThrownText<ert_Error>([&] { vde_create(c.id); }).find(c.text),
              std::string::npos)
        << std::hex << c.id << " " << tarselThrownText<ert_Error>([&] { vde_create(c.id); });
  }
}
