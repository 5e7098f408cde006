/*
 * Checks the factory and the registration of the geometry library from outside. The first test
 * creates objects both directly through ets_create and through their class records, then writes
 * and reads them back in the text and binary forms. The second pins the exact error texts for ids
 * the factory refuses and shows that repeated start-up changes nothing. Both call ets_init first,
 * since the class records depend on it.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EtsStartupTest, FactoryCreatesTheValueClasses) {
  ets_init();
  ebs_ObjectPtr rectL;
  // adoptNew takes over the reference a new object already carries, so the count expected below is
  // 1 and not 2.
  rectL.adoptNew(ets_create(0x1013));
  ASSERT_TRUE(rectL);
  EXPECT_EQ(rectL->refCountE, 1);
  EXPECT_EQ(tarselValueBytes(*rectL, esm_IO_ASCII),
            "ets_FloatRect vecMin = ( 0, 0 ) vecMax = ( 0, 0 ) ");
  ebs_ObjectPtr altL;
  altL.adoptNew(ets_create(0x101F));
  EXPECT_EQ(tarselValueBytes(*altL, esm_IO_ASCII),
            "ets_Float2DAlt mat = ets_Float2DMat ( ( 0, 0 ), ( 0, 0 ) )\nvec = ( 0, 0 )\n");
  // Every class created, through its record: an object of that class
  // whose stored forms read back into a copy.
  for (uint32 idL : {0x1001u, 0x1004u, 0x1009u, 0x100Au, 0x100Cu, 0x100Du, 0x100Eu, 0x1010u,
                     0x1011u, 0x1013u, 0x1014u, 0x1016u, 0x1018u, 0x101Au, 0x101Bu, 0x101Du,
                     0x101Eu, 0x101Fu, 0x1020u, 0x1024u, 0x1025u, 0x1026u, 0x1027u, 0x1028u,
                     0x102Au, 0x102Bu, 0x102Cu, 0x102Fu, 0x1030u}) {
    ebs_ObjectPtr objectL;
    objectL.create(ebs_classId(idL));
    // A fatal check, because the lines below dereference the pointer; the id is printed to tell
    // which class failed.
    ASSERT_TRUE(objectL) << idL;
    EXPECT_EQ(objectL->classId().idE, idL);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectPtr copyL = objectL->clone();
      // The copy starts as a clone and is then overwritten from the stored form, so a reader that
      // misplaces or drops a field shows up in the next comparison.
      tarselReadValue(*copyL, tarselValueBytes(*objectL, typeL), typeL);
      // Stored bytes are compared instead of using operator==, which for ets_VectorMap is true for
      // any map.
      EXPECT_EQ(tarselValueBytes(*copyL, typeL), tarselValueBytes(*objectL, typeL));
    }
  }
}

TEST(EtsStartupTest, FactoryRefusals) {
  ets_init();
  const struct {
    uint32 id;
    const char* text;
  } casesL[] = {
      {0x100B, "creation of class 'ets_Float2DVec' is disabled or not implemented"},
      {0x1002, "creation of class 'removed' is disabled or not implemented"},
      {0x1012, "creation of class 'ets_FloatPolygon' is disabled or not implemented"},
      {0x1021, "creation of class 'ets_VectorMap2D' is disabled or not implemented"},
      {0x1005, "creation of class 'ets_Double2DMat' is disabled or not implemented"},
      {0x1023, "creation of class 'ets_VectorMap' is disabled or not implemented"},
      {0x1029, "creation of class 'ets_ScalarRelation' is disabled or not implemented"},
      {0x1031, "creation of class 'ets_ScalarOperator' is disabled or not implemented"},
      {0x1032, "cannot create class of type number '4146' class is not registred"},
      // The whole id is compared: another library's id with a small index
      // is named by this library's entry.
      {0x3013, "creation of class 'ets_FloatRect' is disabled or not implemented"},
  };
  for (const auto& c : casesL) {
    // The expected text starts with the signature of ets_create, so changing that signature string
    // breaks every case here.
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { ets_create(c.id); }),
              std::string("ert_Error ebs_Object* ets_create( uint32 classIdA ): ") + c.text);
  }
  // The count is taken after ets_init, so the library is already in it and neither call below may
  // add to it.
  int32 countL = ebs_registeredLibCount();
  ets_register();
  ets_init();
  EXPECT_EQ(ebs_registeredLibCount(), countL);
  EXPECT_STREQ(ebs_classId(0x1013).lib()->nameE, "ets");
}

}  // namespace
