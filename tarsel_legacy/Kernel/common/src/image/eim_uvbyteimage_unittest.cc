/*
 * Checks chroma images on small numbered pixels, so that each expected list shows which source
 * pixel landed where. One test covers section copies, refused sources, mirroring and comparison,
 * the other the exact stored bytes, round trips and damaged streams. After failures the target is
 * compared with its earlier content, because a refused operation must not leave it half changed.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Pixel i of a UV test image is (i, 100 + i).
eim_UVByteImage uvTestImage(int32 widthA, int32 heightA) {
  eim_UVByteImage imageL(widthA, heightA);
  // Numbering runs through the array row by row, so u alone identifies a pixel, and the offset of
  // 100 tells v from u.
  for (int32 i = 0; i < imageL.sizeE; ++i) {
    imageL.dataE[i] = {static_cast<uint8>(i), static_cast<uint8>(100 + i)};
  }
  return imageL;
}

// The u bytes row by row.
std::vector<int32> uvTestU(const eim_UVByteImage& imageA) {
  std::vector<int32> uL;
  for (int32 i = 0; i < imageA.sizeE; ++i) uL.push_back(imageA.dataE[i].uE);
  return uL;
}

TEST(EimUVByteImageTest, CopiesRepeatTheEdgesAndMirrors) {
  eim_init();
  const eim_UVByteImage sourceL = uvTestImage(3, 2);  // u: 0 1 2 / 3 4 5
  // A section reaching left of and above the source: the corner pixel and
  // the edge rows and columns repeated.
  eim_UVByteImage imageL;
  // The section's right and bottom ends are exclusive, so it is 3 by 2: columns -1, 0, 1 and rows
  // -1, 0. Column -1 repeats column 0 and row -1 repeats row 0, giving 0 0 1 twice.
  imageL.copy(sourceL, ets_IntRect(-1, -1, 2, 1));
  EXPECT_EQ(uvTestU(imageL), (std::vector<int32>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(imageL.dataE[0].vE, 100);
  // Columns 2, 3 and rows 1, 2 all clamp to the last column and row, so each pixel is the corner
  // 5. The image is now 2 by 2, which the following steps rely on.
  imageL.copy(sourceL, ets_IntRect(2, 1, 4, 3));
  EXPECT_EQ(uvTestU(imageL), (std::vector<int32>{5, 5, 5, 5}));
  // Wholly left of this image: a report, nothing changed.
  {
    TarselMessageSink sinkL;
    // Two columns placed at -3 cover -3 and -2, ending left of column 0.
    imageL.copy(-3, 0, sourceL, ets_IntRect(0, 0, 2, 2));
    EXPECT_EQ(sinkL.texts(), (std::vector<std::string>{
                                 "void eim_UVByteImage::copy( int32 xA, int32 yA, const eim_Image& "
                                 "imageA, const ets_IntRect& sectionA ):\nno section shared by "
                                 "destination and source rectangle"}));
  }
  EXPECT_EQ(uvTestU(imageL), (std::vector<int32>{5, 5, 5, 5}));
  // Without a section the whole source is placed. Only its pixel 0 falls inside the 2 by 2 image,
  // at (1, 1); the rest is cut off.
  imageL.copy(1, 1, sourceL);
  EXPECT_EQ(uvTestU(imageL), (std::vector<int32>{5, 5, 5, 0}));

  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(imageL, imageL.rect()); }),
            "ert_Error void eim_UVByteImage::copy( const eim_Image& imageA, const ets_IntRect& "
            "sectionA ):\n: destination and source is the same image");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, imageL); }),
            "ert_Error void eim_UVByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, "
            "const ets_IntRect& sectionA ):\ndestination and source is the same image");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL.copy(0, 0, eimTestBytes(1, 1, {1})); }),
            "ert_Error void eim_UVByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, "
            "const ets_IntRect& sectionA ):\n: source image (eim_ByteImage) not handled");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestBytes(1, 1, {1}); }),
            "ert_Error eim_Image& eim_UVByteImage::operator=( const eim_Image& imageA ): attempt "
            "to copy an unhandled type \"ByteImage\"");
  // None of the four refused calls above has touched the pixels or the size.
  EXPECT_EQ(uvTestU(imageL), (std::vector<int32>{5, 5, 5, 0}));

  // Odd sizes keep the middle column and row.
  eim_UVByteImage mirroredL = uvTestImage(3, 3);
  mirroredL.mirrorX();
  EXPECT_EQ(uvTestU(mirroredL), (std::vector<int32>{2, 1, 0, 5, 4, 3, 8, 7, 6}));
  // Applied to the image already mirrored in x, this gives a half turn, so the numbers run fully
  // backwards.
  mirroredL.mirrorY();
  EXPECT_EQ(uvTestU(mirroredL), (std::vector<int32>{8, 7, 6, 5, 4, 3, 2, 1, 0}));

  eim_UVByteImage sameL;
  sameL = sourceL;
  EXPECT_TRUE(sameObject(sameL, sourceL));
  // Only a v byte changes, from 105 to 0, so a comparison that looked at u alone would miss it.
  sameL.dataE[5].vE = 0;
  EXPECT_FALSE(sameObject(sameL, sourceL));
  EXPECT_FALSE(sameObject(sourceL, eimTestUvImage(3, 2, {})));
  EXPECT_FALSE(sameObject(sourceL, eimTestBytes(3, 2, {})));
}

TEST(EimUVByteImageTest, StoredForms) {
  eim_init();
  using namespace std::string_literals;
  const eim_UVByteImage imageL = uvTestImage(2, 1);
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_ASCII),
            "eim_UVByteImage 1.00 width = 2\nheight = 1\n"
            "[u = 0, v = 100], [u = 1, v = 101]\n");
  // The s suffix keeps the length of the literal; as a plain C string it would end at the first
  // zero byte. The last four bytes are the pixels (0, 100) and (1, 101).
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_BINARY),
            "\0\x03\x1A\x40\0\0\x64\0\0\0\x02\0\0\0\x01\0\0\0\0\x64\x01\x65"s);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_UVByteImage backL;
    tarselReadValue(backL, tarselValueBytes(uvTestImage(3, 2), typeL), typeL);
    EXPECT_TRUE(sameObject(backL, uvTestImage(3, 2))) << typeL;
  }
  const std::string binaryL = tarselValueBytes(imageL, esm_IO_BINARY);
  // Three streams fail at different points: one is a byte short of its pixels, one has a negative
  // width, and one carries version 101 where 100 is the highest known.
  for (const auto& [bytes, text] :
       {std::pair{binaryL.substr(0, binaryL.size() - 1), "2 x 1 pixels are more than the stream holds"s},
        std::pair{"\0\x03\x1A\x40\0\0\x64\0\0\0\xFE\xFF\xFF\xFF\x01\0\0\0"s, "stored size -2 x 1 is negative"s},
        std::pair{"\0\x03\x1A\x40\0\0\x65\0\0\0"s, "Detected data block with higher version number '1.01'"s}}) {
    eim_UVByteImage targetL = imageL;
    // Gives the lambda an ordinary variable to capture in place of the structured binding's name.
    const std::string& storedL = bytes;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, storedL, esm_IO_BINARY); }).find(text),
              std::string::npos)
        << text;
    // The read works on a separate image and swaps it in at the end, so each failure has to leave
    // the target equal to the original.
    EXPECT_TRUE(sameObject(targetL, imageL));
  }
}

}  // namespace
