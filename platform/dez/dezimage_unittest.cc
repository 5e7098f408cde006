/*
 * Checks how an image record is built, cropped in place, restored and copied. The crop tests
 * compare plane pointers with those saved right after construction, and one of them also reads
 * painted bytes, so a wrong offset shows up both as an address and as a value. The last test
 * covers the calls that must be refused or do nothing: bad rectangles, a failed record, null, and
 * a record filled in by hand.
 */
#include "platform/dez/dezimage.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace platform {
namespace {

// Each byte of the three planes its own value: row and column of the plane.
void DezImageTestPaint(DezImage420* image) {
  for (int r = 0; r < image->height; ++r) {
    for (int x = 0; x < image->width; ++x) {
      // The largest picture painted here is 8 x 6, so the values stay within a byte: luma ends at
      // 16 * 5 + 7 = 87.
      image->y[r * image->pitch_y + x] = static_cast<uint8_t>(16 * r + x);
    }
  }
  // Chroma sides round up, so an odd last row or column still has its samples.
  for (int r = 0; r < (image->height + 1) / 2; ++r) {
    for (int x = 0; x < (image->width + 1) / 2; ++x) {
      image->u[r * image->pitch_u + x] = static_cast<uint8_t>(100 + 8 * r + x);
      image->v[r * image->pitch_v + x] = static_cast<uint8_t>(200 + 8 * r + x);
    }
  }
}

TEST(DezImageTest, ABuiltImageHoldsItsPlanesOneAfterAnother) {
  DezImage420* image = DezImage420Construct(7, 5);
  ASSERT_TRUE(DezImage420Valid(image));
  EXPECT_EQ(7, image->built_width);
  EXPECT_EQ(5, image->built_height);
  EXPECT_EQ(7, image->pitch_y);
  EXPECT_EQ(4, image->pitch_u);
  // 7 x 5 luma takes 35 bytes; chroma is 4 x 3, so each chroma plane takes 12.
  EXPECT_EQ(image->y + 35, image->u);
  EXPECT_EQ(image->u + 12, image->v);
  EXPECT_TRUE(DezImage420Whole(image));
  DezImage420Destruct(image);
}

TEST(DezImageTest, ACropShowsAPartInPlaceAndUncropTheWholeAgain) {
  DezImage420* image = DezImage420Construct(8, 6);
  ASSERT_TRUE(DezImage420Valid(image));
  DezImageTestPaint(image);
  uint8_t* const y = image->y;
  uint8_t* const u = image->u;
  uint8_t* const v = image->v;
  ASSERT_TRUE(DezImage420Crop(image, 2, 2, 5, 3));
  EXPECT_EQ(5, image->width);
  EXPECT_EQ(3, image->height);
  EXPECT_EQ(8, image->pitch_y);  // the pitches stay
  EXPECT_EQ(4, image->pitch_u);
  // Luma moves by 2 rows of 8 plus 2 columns, 18 bytes; chroma moves by half of each offset, 1 row
  // of 4 plus 1 column, 5 bytes.
  EXPECT_EQ(y + 2 * 8 + 2, image->y);
  EXPECT_EQ(u + 4 + 1, image->u);
  EXPECT_EQ(v + 4 + 1, image->v);
  EXPECT_EQ(16 * 2 + 2, image->y[0]);
  EXPECT_EQ(16 * 4 + 6, image->y[2 * image->pitch_y + 4]);
  EXPECT_EQ(100 + 8 + 1, image->u[0]);
  EXPECT_EQ(200 + 16 + 3, image->v[image->pitch_v + 2]);
  EXPECT_FALSE(DezImage420Whole(image));

  // A copy is a whole image of the part.
  DezImage420* copy = DezImage420Copy(image);
  ASSERT_TRUE(DezImage420Valid(copy));
  EXPECT_EQ(5, copy->width);
  EXPECT_EQ(3, copy->height);
  EXPECT_TRUE(DezImage420Whole(copy));
  for (int r = 0; r < 3; ++r) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(16 * (r + 2) + x + 2, copy->y[r * copy->pitch_y + x]);
  }
  // The 5 x 3 part has 3 x 2 chroma samples, both sides rounded up.
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(100 + 8 * (r + 1) + x + 1, copy->u[r * copy->pitch_u + x]);
      EXPECT_EQ(200 + 8 * (r + 1) + x + 1, copy->v[r * copy->pitch_v + x]);
    }
  }
  DezImage420Destruct(copy);

  // Another crop is of the whole picture, not of the part.
  ASSERT_TRUE(DezImage420Crop(image, 0, 4, 8, 2));
  // Row 4 of the whole picture starts at 4 * 8 = 32; counted from the earlier part it would have
  // been 18 + 32 = 50.
  EXPECT_EQ(y + 32, image->y);
  DezImage420Uncrop(image);
  EXPECT_EQ(8, image->width);
  EXPECT_EQ(6, image->height);
  EXPECT_EQ(y, image->y);
  EXPECT_EQ(u, image->u);
  EXPECT_EQ(v, image->v);
  EXPECT_TRUE(DezImage420Whole(image));
  DezImage420Destruct(image);
}

TEST(DezImageTest, CropsOutsideThePictureOrAtOddPlacesAreRefused) {
  DezImage420* image = DezImage420Construct(8, 6);
  ASSERT_TRUE(DezImage420Valid(image));
  uint8_t* const y = image->y;
  EXPECT_FALSE(DezImage420Crop(image, 1, 0, 4, 4));   // odd column
  EXPECT_FALSE(DezImage420Crop(image, 0, 1, 4, 4));   // odd row
  EXPECT_FALSE(DezImage420Crop(image, 2, 0, 7, 4));   // past the right side
  EXPECT_FALSE(DezImage420Crop(image, 0, 4, 8, 3));   // past the bottom
  EXPECT_FALSE(DezImage420Crop(image, 0, 0, 0, 4));   // empty
  EXPECT_FALSE(DezImage420Crop(image, -2, 0, 4, 4));
  EXPECT_EQ(y, image->y);
  EXPECT_TRUE(DezImage420Whole(image));
  EXPECT_TRUE(DezImage420Crop(image, 0, 0, 8, 6));  // the whole is a part too
  DezImage420Destruct(image);

  // The failure is asked for just before the construction it is meant to hit, since it applies to
  // the next one.
  DezImage420FailNextConstructionForTesting();
  DezImage420* failed = DezImage420Construct(8, 6);
  EXPECT_FALSE(DezImage420Valid(failed));
  EXPECT_FALSE(DezImage420Crop(failed, 0, 0, 2, 2));
  DezImage420Uncrop(failed);  // nothing to do
  EXPECT_FALSE(DezImage420Whole(failed));
  EXPECT_FALSE(DezImage420Whole(nullptr));
  DezImage420Free(failed);

  // A record not built here has no picture to crop.
  DezImage420 loose;
  // 16 luma bytes and two chroma planes of 4 each make 24.
  uint8_t pixels[24] = {};
  loose.width = 4;
  loose.height = 4;
  loose.pitch_y = 4;
  loose.pitch_u = 2;
  loose.pitch_v = 2;
  loose.y = pixels;
  loose.u = pixels + 16;
  loose.v = pixels + 20;
  // The adjoining planes are enough to count as whole, although the built size is still 0; that 0
  // is why the crop below is refused.
  EXPECT_TRUE(DezImage420Whole(&loose));
  EXPECT_FALSE(DezImage420Crop(&loose, 0, 0, 2, 2));
  DezImage420Uncrop(&loose);
  EXPECT_EQ(pixels, loose.y);
}

}  // namespace
}  // namespace platform
