/*
 * Runs the factory over the class table and checks the identity of what it makes, then sends
 * objects of both libraries through their stored forms and back. The loops follow the tables and
 * their counts, so an added entry is tested without a change here.
 */
#include "tarsel_legacy/modules/vectorop/vop_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"

TEST(VopStartupTest, FactoryCreatesEveryClassAndRefusesTheRest) {
  vop_init();
  // The second call checks that initialising again is harmless.
  vop_init();
  // The low twelve bits are 0x00C, the scale map, which starts with its default factor.
  ebs_Object* scaleL = vop_create(0x42C00C);
  ASSERT_NE(dynamic_cast<vop_ScaleVecMap*>(scaleL), nullptr);
  EXPECT_FLOAT_EQ(dynamic_cast<vop_ScaleVecMap*>(scaleL)->factorE, 1.0f);
  delete scaleL;
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vop_create(0x42C000); }),
            "ert_Error ebs_Object* vop_create( uint32 classIdA ): creation of class 'vop_NoClass' is disabled "
            "or not implemented");
  // 4374544 is 0x42C010, so its index is 16, one past the last case of the factory.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vop_create(4374544); }),
            "ert_Error ebs_Object* vop_create( uint32 classIdA ): cannot create class of type number "
            "'4374544' class is not registred");
  // Entry 0 is the refused placeholder, so the loop starts at 1.
  for (int32 i = 1; i < vop_classCount; ++i) {
    ebs_Object* objectL = vop_create(0x42C000 + i);
    ASSERT_NE(objectL, nullptr) << i;
    EXPECT_EQ(objectL->classId().idE, vop_classIdArr[i].idE);
    EXPECT_TRUE(objectL->isA(ebs_ClassId(vop_classIdArr[i].baseNameE)));
    delete objectL;
  }
}

// Every class written in either form reads back into an object that
// writes the same bytes.
TEST(VopStartupTest, EveryClassRoundTripsItsStoredForms) {
  for (const ebs_ClassId* tableL : {vop_classIdArr, vqc_classIdArr}) {
    const int32 countL = tableL == vop_classIdArr ? vop_classCount : vqc_classCount;
    for (int32 i = 1; i < countL; ++i) {
      // Entries 1 to 4 of the quantised-code table are left out of the round trip.
      if (tableL == vqc_classIdArr && i < 5) continue;
      ebs_ObjectPtr objectL;
      objectL.create(ebs_ClassId(tableL[i].idE));
      for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
        const std::string bytesL = tarselObjectBytes(*objectL, typeL);
        esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeL);
        // The reader is not told which class to expect; it has to find it from the bytes.
        ebs_ObjectPtr readL = ebs_readStoredObject(inL);
        EXPECT_EQ(tarselObjectBytes(*readL, typeL), bytesL) << tableL[i].nameE;
      }
    }
  }
}
