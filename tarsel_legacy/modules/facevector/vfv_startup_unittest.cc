/*
 * Checks the factory's refusals, then runs the objects it does create through storage. Three ids
 * must throw with the exact message; the other eight are created by class id, written, read back
 * and written again in the ASCII and the binary form.
 */
#include "tarsel_legacy/modules/facevector/vfv_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(VfvStartupTest, FactoryAndStoredForms) {
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vfv_create(0x428002); }),
            "ert_Error ebs_Object* vfv_create( uint32 classIdA ): creation of class 'vfv_CueModel' is "
            "disabled or not implemented");
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vfv_create(0x428004); }),
            "ert_Error ebs_Object* vfv_create( uint32 classIdA ): creation of class 'vfv_CueModelFvc' "
            "is disabled or not implemented");
  // The message prints the id in decimal: 0x42800B is 4358155, one past 0x42800A, the highest id
  // created below.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vfv_create(0x42800B); }),
            "ert_Error ebs_Object* vfv_create( uint32 classIdA ): cannot create class of type number "
            "'4358155' class is not registred");
  for (uint32 idL : {0x428001u, 0x428003u, 0x428005u, 0x428006u, 0x428007u, 0x428008u, 0x428009u, 0x42800Au}) {
    ebs_ObjectPtr objectL;
    objectL.create(ebs_ClassId(idL));
    ASSERT_TRUE(objectL) << idL;
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytesL = tarselObjectBytes(*objectL, typeL);
      esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeL);
      ebs_ObjectPtr readL = ebs_readStoredObject(inL);
      // Comparing the second writing with the first needs no per-class equality, and a field lost
      // or altered on reading shows up as differing bytes.
      EXPECT_EQ(tarselObjectBytes(*readL, typeL), bytesL) << objectL->classId().nameE;
    }
  }
}
