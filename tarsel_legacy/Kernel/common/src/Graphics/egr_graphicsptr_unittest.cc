/*
 * Checks that the drawing-target pointer shares, refuses, empties and releases correctly, by
 * watching reference counts and the log of a recording target. The target is owned by objectL
 * throughout, so the raw pointer targetL stays usable after the inner blocks end.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EgrGraphicsPtrTest, TakesOnlyDrawingTargets) {
  egr_init();
  auto* targetL = new egr_RecordingGraphics;
  ebs_ObjectPtr objectL;
  objectL.adoptNew(targetL);
  {
    egr_GraphicsPtr graphicsL(objectL);
    ASSERT_EQ(graphicsL.get(), targetL);
    // One reference belongs to objectL, the other to graphicsL.
    EXPECT_EQ(targetL->refCountE, 2);
    graphicsL->setColor(1, 2, 3);
    ebs_ObjectPtr intL;
    intL.create(ebs_IntObj::staticClassId());
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { graphicsL = intL; }),
              "ert_Error egr_GraphicsPtr& egr_GraphicsPtr::operator=( const ebs_ObjectPtr& "
              "objectPtrA ): cannot convert class 'ebs_IntObj*' to 'egr_Graphics*'");
    EXPECT_EQ(graphicsL.get(), targetL);  // unchanged
    // The refused assignment took no reference to the integer object.
    EXPECT_EQ(intL->refCountE, 1);
    graphicsL = ebs_ObjectPtr();
    EXPECT_FALSE(graphicsL);
    EXPECT_EQ(targetL->refCountE, 1);
    // Takes the target again, so that the end of the block has a reference to release.
    graphicsL = objectL;
  }
  EXPECT_EQ(targetL->refCountE, 1);  // the pointer's reference went with it
  EXPECT_EQ(targetL->calls(), std::vector<std::string>{"g0 setColor 1 2 3"});
  // A copy of the target is a target of its own, released with its last
  // pointer.
  {
    // The pointer returned by clone is gone after this statement, leaving copyL as the copy's sole
    // owner.
    egr_GraphicsPtr copyL(targetL->clone());
    copyL->drawDot(4, 5, 2);
    EXPECT_EQ(targetL->liveCopies(), 1);
  }
  EXPECT_EQ(targetL->liveCopies(), 0);
  EXPECT_EQ(targetL->calls(),
            (std::vector<std::string>{"g0 setColor 1 2 3", "g0 clone -> g1", "g1 drawDot 4 5 2"}));
  ebs_IntObj otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { *targetL = otherL; }),
            "ert_Error ebs_Object& egr_Graphics::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'egr_Graphics&'");
}

}  // namespace
