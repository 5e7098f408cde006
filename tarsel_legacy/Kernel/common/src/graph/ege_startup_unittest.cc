/*
 * Checks the cluster library's factory and registration in a single test. It covers the text form
 * of a cluster created by name, a write and read round trip in both stream forms for the creatable
 * classes, the exact refusal texts, and a repeated registration.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EgeStartupTest, FactoryCreatesClustersAndRefusesTheRest) {
  ege_init();
  ebs_ObjectPtr clusterL;
  clusterL.create(ebs_classId("ege_Cluster2D"));
  ASSERT_TRUE(clusterL);
  EXPECT_EQ(clusterL->refCountE, 1);
  EXPECT_EQ(tarselValueBytes(*clusterL, esm_IO_ASCII), "ege_Cluster2D 1.00 size = 0\n");
  // Every class the factory creates, by id: an object of that class that
  // reads back what it writes.
  for (uint32 idL : {0x3002u, 0x3004u, 0x3006u, 0x300bu, 0x300cu, 0x300du, 0x300eu}) {
    ebs_ObjectPtr objectL;
    objectL.adoptNew(ege_create(idL));
    ASSERT_TRUE(objectL) << idL;
    EXPECT_EQ(objectL->classId().idE, idL);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      // Each stream form gets a fresh target, so the binary pass cannot profit from what the text
      // pass has read.
      ebs_ObjectPtr readL;
      readL.adoptNew(ege_create(idL));
      tarselReadValue(*readL, tarselValueBytes(*objectL, typeL), typeL);
      EXPECT_TRUE(*readL == *objectL) << idL;
    }
  }
  // Ids that have a class name but no case in the factory are refused as disabled, while 0x300F,
  // decimal 12303, lies just past the last id created above and has no class. The texts are
  // compared whole, so they must match to the letter.
  const struct {
    uint32 id;
    const char* text;
  } casesL[] = {
      {0x3001, "creation of class 'ege_Object2D' is disabled or not implemented"},
      {0x3003, "creation of class 'removed' is disabled or not implemented"},
      {0x3005, "creation of class 'ege_Object3D' is disabled or not implemented"},
      {0x300F, "cannot create class of type number '12303' class is not registred"},
      // Only the low 12 bits select the name: another library's id.
      {0x1002, "creation of class 'ege_Cluster2D' is disabled or not implemented"},
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { ege_create(c.id); }),
              std::string("ert_Error ebs_Object* ege_create( uint32 classIdA ): ") + c.text);
  }
  // ege_init has already registered the library, so registering it again must leave the count as
  // it is.
  int32 countL = ebs_registeredLibCount();
  ege_register();
  EXPECT_EQ(ebs_registeredLibCount(), countL);
  EXPECT_STREQ(ebs_classId(0x3002).lib()->nameE, "ege");
}

}  // namespace
