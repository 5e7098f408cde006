// The pre-template library's factory.
#include "tarsel_legacy/modules/pretemplate/vpt_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

// Checks the factory from both sides after initialising the library: each of the six ids gives an
// object of the expected class, and other ids throw with an exact text.
TEST(VptStartupTest, TheFactoryCreatesOnlyTheIdsOfItsTable) {
  vpt_init();
  const char* namesL[] = {"vpt_SclPreCue", "vpt_SclPreCueCreator", "vpt_JpvParam",
                          "vpt_Jpv",       "vpt_JpvPreCue",        "vpt_JpvPreCueCreator"};
  for (uint32 i = 0; i < 6; ++i) {
    ebs_ObjectPtr objectL;
    // The pointer takes over the new object and frees it at the end of the pass. Index 3 asks for
    // 0x42B004 and expects vpt_Jpv.
    objectL.adoptNew(vpt_create(0x42B001 + i));
    ASSERT_TRUE(objectL);
    EXPECT_STREQ(objectL->classId().nameE, namesL[i]);
  }
  // An id of another library is refused even where its index is one of
  // this table's.
  const struct {
    uint32 id;
    const char* text;
  } refusedL[] = {
      {0x42B000, "creation of class 'vpt_NoClass' is disabled or not implemented"},
      {0x413005, "creation of class 'vpt_JpvPreCue' is disabled or not implemented"},
      {0xD001, "creation of class 'vpt_SclPreCue' is disabled or not implemented"},
      {0x42B007, "cannot create class of type number '4370439' class is not registred"},
  };
  // The class named in the text follows from the low twelve bits: 0x413005 gives 5, vpt_JpvPreCue.
  // Index 7 has no entry, so the whole id appears in decimal, 4370439.
  for (const auto& c : refusedL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_create(c.id); }),
              std::string("ert_Error ebs_Object* vpt_create( uint32 classIdA ): ") + c.text);
  }
}
