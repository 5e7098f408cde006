/*
 * Checks that the factory refuses known and unknown class numbers with different texts, and that
 * registering the library again adds nothing.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EgrStartupTest, RecordsIdentifyAndNothingIsCreated) {
  egr_init();
  // The last case has no class record: 0x200A is 8202, the number its text shows.
  const struct {
    uint32 id;
    const char* text;
  } casesL[] = {
      {0x2001, "creation of class 'egr_Bitmap' is disabled or not implemented"},
      {0x2005, "creation of class 'egr_Graphics' is disabled or not implemented"},
      {0x2009, "creation of class 'egr_Ppm' is disabled or not implemented"},
      {0x200A, "cannot create class of type number '8202' class is not registred"},
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egr_create(c.id); }),
              std::string("ert_Error ebs_Object* egr_create( uint32 classIdA ): ") + c.text);
  }
  // Counted after egr_init has registered the library, so the direct call below is a repeat.
  int32 countL = ebs_registeredLibCount();
  egr_register();
  EXPECT_EQ(ebs_registeredLibCount(), countL);
  EXPECT_STREQ(ebs_classId("egr_Tiff").lib()->nameE, "egr");
}

}  // namespace
