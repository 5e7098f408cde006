/*
 * Checks what the image classes share: the errors for operations a kind does not offer, comparison
 * and sizing, the stored version of the plain images, the image pointer and the class factory. The
 * expectations compare whole error texts or a telling part of them, then look at the object again
 * to see that a refused call changed nothing. The tests start with eim_init(), which may be
 * repeated: the startup test shows that a second call registers no further library.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Several calls use the short overloads, and the expected text names the form they end in. The
// rectangle (10, 20, 14, 25) reaches the five-argument paint as (10, 20, 4, 5), so that form is
// the one reported; rescale without a section likewise reports the form with one.
TEST(EimImageTest, WhatTheInterfaceRefuses) {
  eim_init();
  // A kind that offers nothing of its own beyond the array queries.
  eimTestUvImage uvL(2, 1, {1, 2});
  eim_ByteImage byteL;
  const std::string nameL = "'eim_UVByteImage'";
  const egr_RecordingGraphics graphicsL;
  egr_Bitmap bitmapL;
  const struct {
    std::function<void()> call;
    std::string text;
  } casesL[] = {
      {[&] { uvL += byteL; }, "operator+=( const eim_Image& ) not implemented for " + nameL},
      {[&] { uvL -= byteL; }, "operator-=( const eim_Image& ) not implemented for " + nameL},
      {[&] { uvL *= byteL; }, "operator*=( const eim_Image& ) not implemented for " + nameL},
      {[&] { uvL.paint(graphicsL, ets_IntRect(10, 20, 14, 25)); },
       "eim_Image::paint( const egr_Graphics& graphicsA, int32, int32,int32, int32 ) not "
       "implemented for " + nameL},
      {[&] { uvL.paint(graphicsL, ets_Int2DVec(1, 2)); },
       "eim_Image::paint( const egr_Graphics& graphicsA, int32, int32 ) not implemented for " +
           nameL},
      {[&] { uvL.exportBitmap(bitmapL); },
       "egr_Bitmap& eim_Image::export( egr_Bitmap& bitmapA ) const: not implemented for " + nameL},
      {[&] { uvL.rescale(byteL, 2, 2); },
       "rescale( const eim_Image&, const ets_IntRect&, int32, int32 ) not implementd for " + nameL},
      {[&] { uvL.copy(ets_Int2DVec(0, 0), byteL); },
       "copy( int32, int32, const eim_Image&, const ets_IntRect& ) not implemented for " + nameL},
      {[&] { uvL.copy(byteL, ets_IntRect(0, 0, 1, 1)); },
       "copy( const eim_Image&, const ets_IntRect& ) not implemented for " + nameL},
      {[&] { uvL.rotate(byteL, 1, ets_Int2DVec(0, 0)); },
       "rotate( const eim_Image&, float, int32, int32 ) not implemented for " + nameL},
      {[&] { uvL.warp(byteL, ets_Float2DAlt(), 1, 1); },
       "eim_Image::warp( const eim_Image&, const ets_Float2Alt&, int32, int32 ) not implemented "
       "for eim_UVByteImage"},
      {[&] { uvL.mirrorX(); }, "mirrorX() not implemented for " + nameL},
      {[&] { uvL.mirrorY(); }, "mirrorY() not implemented for " + nameL},
  };
  // The thrown text begins with the exception's class name and a blank. Cutting it there lets one
  // table hold rescale, which throws ert_Error, beside operations that throw
  // ert_NotImplementedError. If nothing is thrown, what remains of "(nothing thrown)" matches no
  // entry and the case still fails.
  for (const auto& c : casesL) {
    std::string textL = tarselThrownText<ert_Error>(c.call);
    EXPECT_EQ(textL.substr(textL.find(' ') + 1), c.text);
  }
  EXPECT_EQ(eimTestPixels(eimTestBytes(0, 0, {})), std::vector<int32>{});
  // After the refused calls the second pixel element and the 2 × 1 size must still be those given
  // at construction.
  EXPECT_EQ(uvL.dataE[1], 2);
  EXPECT_EQ(uvL.rect().x2(), 2);
  EXPECT_EQ(uvL.compoundType(), 0);

  // Equality: the class first, then the typed comparison; a class without
  // its own compares image types only.
  eimTestUvImage otherUvL(1, 1, {9});
  // The two images differ in size and content, 2 × 1 against 1 × 1, and still count as equal
  // because only class and image type are compared here. The next check is the reverse: same size
  // and values, but another class.
  EXPECT_TRUE(sameObject(uvL, otherUvL));
  EXPECT_FALSE(sameObject(uvL, eimTestBytes(2, 1, {1, 2})));
  ebs_IntObj intL;
  // The cast selects the assignment from ebs_Object, which takes objects of other classes at
  // compile time and so has to refuse them at run time.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(uvL) = intL; }),
            "ert_Error ebs_Object& eim_Image::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'eim_UVByteImage&'");
  // Sizes: negative and too large ones leave the image as it was.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { uvL.size(-1, 2); }),
            "ert_RangeError virtual void eim_UVByteImage::size( int32 widthA, int32 heightA ): "
            "size -1 x 2 is negative");
  // 70000 × 70000 is 4,900,000,000 pixels, above the int32 limit of 2,147,483,647. Wrapped to 32
  // bits it would be 605,032,704, a believable count, so the product must not be formed in int32
  // before it is checked.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { uvL.size(70000, 70000); }).find("Failed to allocate"),
            std::string::npos);
  // Width and pixel count are both checked, since a failed resize could leave one changed without
  // the other.
  EXPECT_EQ(uvL.width(), 2);
  EXPECT_EQ(uvL.size(), 2);
}

// Reads the labelled version line of earlier files, writes the version
// bare, and reads that back to the same image.
template <class Image>
void expectBareVersionAfterEarlierLabel(const std::string& pixelA) {
  const std::string nameL = Image::staticClassId().nameE;
  Image earlierL;
  // The class name stands twice: first as the class id that opens a stored object, then as the
  // start of the labelled version line. The image is 1 × 1, so |pixelA| is a single pixel in the
  // class's own text syntax.
  tarselReadValue(earlierL,
                  nameL + " " + nameL + " version = 1.00\nwidth = 1\nheight = 1\n" + pixelA + "\n",
                  esm_IO_ASCII);
  EXPECT_EQ(earlierL.width(), 1) << nameL;
  const std::string textL = tarselValueBytes(earlierL, esm_IO_ASCII);
  // The new form has the class id once, then the bare version and the sizes. The comparison stops
  // there because the pixel text differs from class to class.
  const std::string headL = nameL + " 1.00 width = 1\nheight = 1\n";
  EXPECT_EQ(textL.substr(0, headL.size()), headL);
  Image backL;
  tarselReadValue(backL, textL, esm_IO_ASCII);
  EXPECT_TRUE(sameObject(backL, earlierL)) << nameL;
  // The smallest step up, 1.01 against 1.00, must already be refused, with a message that names
  // both versions and the class.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(backL, nameL + " 1.01 width = 1\nheight = 1\n" + pixelA + "\n",
                              esm_IO_ASCII);
            }).find("in class '" + nameL + "' of version '1.00':\nDetected data block with higher "
                    "version number '1.01'"),
            std::string::npos)
      << nameL;
}

TEST(EimImageTest, PlainImagesStoreTheVersionBare) {
  eim_init();
  expectBareVersionAfterEarlierLabel<eim_RGBByteImage>("[r = 1, g = 2, b = 3]");
  expectBareVersionAfterEarlierLabel<eim_UVByteImage>("[u = 0, v = 100]");
  expectBareVersionAfterEarlierLabel<eim_IntImage>("-7 ");
  expectBareVersionAfterEarlierLabel<eim_FloatImage>("1.5");
  expectBareVersionAfterEarlierLabel<eim_ComplexImage>("( 1.5 + i-2 )");
  expectBareVersionAfterEarlierLabel<eim_AbsPhaseImage>("1.5 exp( 0.5PI i ) ");
}

TEST(EimImagePtrTest, HoldsOnlyImages) {
  eim_init();
  eim_ImagePtr ptrL;
  // The new object has one reference, the pointer's own. heldL below is a raw pointer and adds
  // none, so it is copyL that raises the count to 2 and later keeps the object alive when ptrL is
  // emptied.
  ptrL.create(eim_ByteImage::staticClassId());
  ASSERT_TRUE(ptrL);
  EXPECT_EQ(ptrL->refCountE, 1);
  EXPECT_EQ(ptrL->imageType(), 1);
  eim_Image* heldL = ptrL.image();
  eim_ImagePtr copyL = ptrL;
  EXPECT_EQ(heldL->refCountE, 2);

  ebs_ObjectPtr intL;
  intL.create(ebs_IntObj::staticClassId());
  // An ebs_ObjectPtr can hold objects of other classes, so the class is checked at run time when
  // it is assigned to an image pointer.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL = intL; }),
            "ert_Error eim_ImagePtr& eim_ImagePtr::operator=( const ebs_ObjectPtr& objectPtrA ): "
            "pointer references wrong object 'ebs_IntObj'");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL.create(ebs_IntObj::staticClassId()); }),
            "ert_Error eim_ImagePtr::create( const ebs_ClassId& classIdA ): request to create a "
            "class 'ebs_IntObj' that is not derived from eim_Image");
  // eim_Image gets a different error from ebs_IntObj: it passes the test for being an image, but
  // its creation is disabled, as the interface is abstract.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ptrL.create(ebs_classId("eim_Image")); })
                .find("creation of class 'eim_Image' is disabled"),
            std::string::npos);
  // After three refused calls ptrL must still hold the first image.
  EXPECT_EQ(ptrL.image(), heldL);
  // Assigning an empty pointer is allowed and gives up ptrL's reference, so the count falls from 2
  // to 1, the one held by copyL.
  ptrL = ebs_ObjectPtr();
  EXPECT_FALSE(ptrL);
  EXPECT_EQ(heldL->refCountE, 1);
  // Building a pointer from the raw one takes a further reference. With copyL, imageL and ptrL
  // holding the image, the count is 3.
  ebs_ObjectPtr imageL(heldL);
  ptrL = imageL;
  EXPECT_EQ(heldL->refCountE, 3);
}

TEST(EimStartupTest, FactoryCreatesTheImagesAndRefusesTheRest) {
  eim_init();
  int32 countL = ebs_registeredLibCount();
  eim_init();
  eim_register();
  EXPECT_EQ(ebs_registeredLibCount(), countL);
  ebs_ObjectPtr imageL;
  // adoptNew must leave a count of 1: a second reference taken for the new object would never be
  // released, and the object would leak.
  imageL.adoptNew(eim_create(0x4005));
  ASSERT_TRUE(imageL);
  EXPECT_EQ(imageL->refCountE, 1);
  EXPECT_EQ(static_cast<eim_ByteImage&>(*imageL).compressionTypeE, eim_4x4_PATCH);
  EXPECT_EQ(static_cast<eim_ByteImage&>(*imageL).size(), 0);
  for (const auto& [id, name] : {std::pair{0x4013u, "eim_RGBByteImage"}, std::pair{0x401Au, "eim_UVByteImage"},
                                 std::pair{0x4015u, "eim_SegmLCByteImage"}, std::pair{0x4016u, "eim_ShortImage"}}) {
    imageL.adoptNew(eim_create(id));
    ASSERT_TRUE(imageL);
    EXPECT_STREQ(imageL->classId().nameE, name);
  }
  // The first three ids are known to the factory but give no object, and the error shows the name
  // recorded for them. 0x401F has no record, so its error can show just the number, in decimal:
  // 16415.
  const struct {
    uint32 id;
    const char* text;
  } casesL[] = {
      {0x400B, "creation of class 'eim_HistEqualization' is disabled or not implemented"},
      {0x400E, "creation of class 'removed' is disabled or not implemented"},
      {0x400C, "creation of class 'eim_Image' is disabled or not implemented"},
      {0x401F, "cannot create class of type number '16415' class is not registred"},
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { eim_create(c.id); }),
              std::string("ert_Error ebs_Object* eim_create( uint32 classIdA ): ") + c.text);
  }
}

}  // namespace
