/*
 * Checks the stereo image through its halves: which kinds it creates, how operations reach both
 * sides, what it stores and refuses, and where it draws. Halves of the default kind are byte
 * images, so the tests cast them to eim_ByteImage to set and compare pixels. Stored forms with
 * faults are spliced together from the text of valid objects.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_stereoimage.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_camera.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Compares the type passed in with the type reported and with the type of the half actually made.
TEST(EimStereoImageTest, TypesAndHalves) {
  eim_init();
  struct Case {
    // 0 selects the default constructor instead of being passed on as a type.
    int32 typeE;
    int32 imageTypeE;
    int32 halfTypeE;
  };
  // Halves of any kind, pyramids too; the bare stereo type, which would
  // hold stereo halves without end, gives grey halves.
  for (const Case& caseL : {Case{0, 513, 1}, Case{513, 513, 1}, Case{520, 520, 8},
                            Case{518, 518, 6}, Case{512, 513, 1}, Case{769, 769, 257},
                            Case{256, 768, 257}}) {
    // Type 256 is reported as 512 + 256 = 768, yet the half made for it calls itself 257, so the
    // two expectations differ by more than 512.
    eim_StereoImage stereoL = caseL.typeE == 0 ? eim_StereoImage()
                                               : eim_StereoImage(static_cast<eim_ImageType>(caseL.typeE));
    EXPECT_EQ(stereoL.imageType(), caseL.imageTypeE) << caseL.typeE;
    EXPECT_EQ(stereoL.compoundType(), 512);
    EXPECT_EQ(stereoL.width(), 0);
    EXPECT_EQ(stereoL.leftHalf().imageType(), caseL.halfTypeE);
  }
  // A type that no image has fails when a half is made.
  for (const int32 typeL : {1024, 1537}) {
    // Neither value lies between 512 and 1024, so nothing is subtracted. Construction and
    // imageType() succeed because no half is needed yet; width() is the first call to make one.
    eim_StereoImage otherL(static_cast<eim_ImageType>(typeL));
    EXPECT_EQ(otherL.imageType(), 512) << typeL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { otherL.width(); })
                  .find("eim_ImagePtr& eim_ImagePtr::create( eim_ImageType typeA ): unhandled type"),
              std::string::npos)
        << typeL;
  }
  eim_StereoImage stereoL;
  stereoL.size(3, 2);
  EXPECT_EQ(stereoL.rightHalf().width(), 3);
  // The size is that of the left half, 3 * 2 = 6 pixels, not the 12 of both.
  EXPECT_EQ(stereoL.size(), 6);
  stereoL.free();
  // The width is 0 because asking for it makes a fresh, empty left half.
  EXPECT_EQ(stereoL.width(), 0);
}

// The steps build on each other: bL is copied from aL, doubled, then reduced by a plain image.
TEST(EimStereoImageTest, AssignmentComparisonAndArithmetic) {
  eim_init();
  eim_StereoImage aL;
  aL.size(2, 1);
  static_cast<eim_ByteImage&>(aL.leftHalf()) = eimTestBytes(2, 1, {1, 2});
  static_cast<eim_ByteImage&>(aL.rightHalf()) = eimTestBytes(2, 1, {3, 4});
  eim_StereoImage bL;
  // The cast selects the virtual assignment, which copies half by half. Without it, overload
  // resolution would prefer the implicitly declared copy assignment of eim_StereoImage.
  static_cast<eim_Image&>(bL) = aL;
  EXPECT_EQ(eimTestPixels(static_cast<eim_ByteImage&>(bL.rightHalf())), (std::vector<int32>{3, 4}));
  bL += aL;
  EXPECT_EQ(eimTestPixels(static_cast<eim_ByteImage&>(bL.rightHalf())), (std::vector<int32>{6, 8}));
  // A plain image acts on both halves. The left one held 1, 2, was doubled to 2, 4 and now becomes
  // 1, 3.
  bL -= eimTestBytes(2, 1, {1, 1});
  EXPECT_EQ(eimTestPixels(static_cast<eim_ByteImage&>(bL.leftHalf())), (std::vector<int32>{1, 3}));

  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<eim_Image&>(bL) = eim_ByteImage(); }),
            "ert_Error operator=( const eim_Image& ) cannot copy image of type 'ByteImage'into "
            "StereoImage");
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>(
                [&] { (void)(static_cast<const eim_Image&>(aL) == static_cast<const eim_Image&>(bL)); }),
            "ert_NotImplementedError bool eim_StereoImage::operator==( const eim_StereoImage& /* "
            "stereoImageA */ ) const: not impleneted");
  // Different image types are answered before the comparison that is not implemented, so this one
  // returns false instead of throwing.
  EXPECT_FALSE(static_cast<const eim_Image&>(aL) == eim_ByteImage());
}

TEST(EimStereoImageTest, StoredFormsAndRefusals) {
  eim_init();
  eim_StereoImage stereoL(static_cast<eim_ImageType>(513));
  stereoL.size(2, 2);
  static_cast<eim_ByteImage&>(stereoL.leftHalf()) = eimTestBytes(2, 2, {1, 2, 3, 4});
  static_cast<eim_ByteImage&>(stereoL.rightHalf()) = eimTestBytes(2, 2, {5, 6, 7, 8});
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Starts with chroma halves, so the 513 expected afterwards can only come from the stream.
    eim_StereoImage readL(static_cast<eim_ImageType>(520));
    tarselReadValue(readL, tarselObjectBytes(stereoL, typeL), typeL);
    EXPECT_EQ(readL.imageType(), 513) << typeL;
    EXPECT_EQ(eimTestPixels(static_cast<eim_ByteImage&>(readL.rightHalf())),
              (std::vector<int32>{5, 6, 7, 8}));
  }
  // A larger right half.
  std::string textL = tarselObjectBytes(stereoL, esm_IO_ASCII);
  const std::string rightL = tarselObjectBytes(eimTestBytes(3, 2, {1, 2, 3, 4, 5, 6}), esm_IO_ASCII);
  const std::string leftL = tarselObjectBytes(stereoL.leftHalf(), esm_IO_ASCII);
  // Everything before the left half's text is the stereo header. It is reused below in front of
  // other halves.
  const std::string headL = textL.substr(0, textL.find(leftL));
  eim_StereoImage readL;
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(readL, headL + leftL + rightL, esm_IO_ASCII); }),
            "ert_Error esm_InStream& eim_StereoImage::read( esm_InStream& inA ): left and right "
            "image have different settings ");
  // The mismatch is found after the new halves have been taken over, so the 3 pixel wide right
  // image is held despite the exception.
  EXPECT_EQ(readL.rightHalf().width(), 3);
  // Halves that are no images, or stereo images again.
  const std::string notImageL = tarselObjectBytes(eim_Camera(), esm_IO_ASCII);
  // A camera is a valid stored object but no image, so loading it as a half fails.
  EXPECT_NE(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(readL, headL + notImageL + leftL, esm_IO_ASCII); })
                .find("unsupported file format"),
            std::string::npos);
  // Here a complete stereo image stands where a half is expected; its class is refused before its
  // content is loaded.
  EXPECT_NE(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(readL, headL + textL + textL, esm_IO_ASCII); })
                .find("is no plain image"),
            std::string::npos);
}

// Covers both ways of painting, at natural size and fitted into a given width.
TEST(EimStereoImageTest, PaintsBothHalves) {
  eim_init();
  eim_StereoImage stereoL;
  stereoL.size(5, 2);
  egr_RecordingGraphics graphicsL;
  stereoL.paint(graphicsL, 1, 2);
  stereoL.paint(graphicsL, 0, 0, 30, 10);
  std::string callsL;
  for (const std::string& callL : graphicsL.calls()) callsL += callL + "\n";
  EXPECT_NE(callsL.find("drawBitmap 1 2 5 2"), std::string::npos) << callsL;
  // The right half starts at 1 + 5 + 4 = 10: the position, the left width and the gap.
  EXPECT_NE(callsL.find("drawBitmap 10 2 5 2"), std::string::npos) << callsL;
  // In a width of 30 the right half starts at 15 + 2 = 17 and is 15 - 2 = 13 wide.
  EXPECT_NE(callsL.find(" 17 0 13 10"), std::string::npos) << callsL;
}

}  // namespace
