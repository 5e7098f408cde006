/*
 * Drives the PGM and PPM readers and writers through in-memory byte strings. One test feeds the
 * readers headers of varying layout and checks the pixels, the row layout and the bytes left
 * unread. The other compares written bytes exactly, reads them back and works through the
 * refusals. Error texts are mostly long literals compared as a whole, so a changed signature or
 * message in either codec has to be changed here too.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/pgm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/ppm.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EgrPgmPpmTest, ReadsHeadersWithCommentsAndLineEnds) {
  using namespace std::string_literals;
  EXPECT_STREQ(egr_Pgm().classId().nameE, "egr_Pgm");
  EXPECT_STREQ(egr_Ppm().classId().nameE, "egr_Ppm");
  const struct {
    // A std::string can hold zero bytes, but a plain literal ends at the first one. The P6 case
    // has a 0 among its pixels and therefore needs the s suffix.
    std::string bytes;
    esm_IOType type;
    int32 width;
    std::vector<uint32> pixels;
    // What egrTestRead must return: the bytes behind the picture, such as the 4 of "rest", which
    // the reader must leave in the stream.
    int64 left;
  } casesL[] = {
      {"P5\n# made by hand\n3 2\n255\n\x01\x02\x03\x04\x05\x06", esm_IO_PGM, 3, {1, 2, 3, 4, 5, 6}, 0},
      {"p5 2 1 255\r\n\x0A\x0D", esm_IO_PGM, 2, {10, 13}, 0},
      // A lone carriage return ends the header: the byte after it is a
      // pixel, also a 10 when the pixels fill the rest of the stream.
      {"P5 2 1 255\r\x07\x0B", esm_IO_PGM, 2, {7, 11}, 0},
      {"P5 2 1 255\r\x0A\x0B", esm_IO_PGM, 2, {10, 11}, 0},
      {"P5 4 1 # width and height\n 100\n\x01\x02\x03\x04rest", esm_IO_PGM, 4, {1, 2, 3, 4}, 4},
      {"P6\n2 1\n255\n\x01\x02\x03\xFF\x00\x80"s, esm_IO_PPM, 2, {0x010203, 0xFF0080}, 0},
      // The maximum value must parse; a 0 is not used either.
      {"P5 2 1 0\n\x09\xFF", esm_IO_PGM, 2, {9, 255}, 0},
  };
  for (const auto& c : casesL) {
    egr_Bitmap bitmapL;
    EXPECT_EQ(egrTestRead(bitmapL, c.bytes, c.type), c.left) << c.bytes;
    EXPECT_EQ(bitmapL.pixelTypeE, c.type == esm_IO_PGM ? egr_BYTE_GRAY : egr_LONG_RGB);
    EXPECT_EQ(bitmapL.widthE, c.width);
    EXPECT_EQ(bitmapL.alignExpE, 2);
    EXPECT_EQ(egrTestPixels(bitmapL), c.pixels) << c.bytes;
  }
  // Width 3 fills the first 3 bytes of each 4-byte row.
  egr_Bitmap bitmapL;
  egrTestRead(bitmapL, casesL[0].bytes, esm_IO_PGM);
  // Alignment exponent 2 rounds the 3 pixel bytes up to a multiple of 2^2, so row 1 starts at byte
  // 4.
  EXPECT_EQ(bitmapL.bytesPerRowE, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bitmapL.row(1)), 3), "\x04\x05\x06");
}

TEST(EgrPgmPpmTest, WritesAndRefuses) {
  using namespace std::string_literals;
  egr_Bitmap greyL = egrTestBitmap(egr_BYTE_GRAY, 3, 2, {1, 2, 3, 4, 5, 6});
  // The expected file has a bare "#" line after the magic; the reader has to skip it again in the
  // round trip below.
  EXPECT_EQ(egrTestWritten(greyL, esm_IO_PGM), "P5\n#\n3 2\n255\n\x01\x02\x03\x04\x05\x06");
  egr_Bitmap rgbL = egrTestBitmap(egr_LONG_RGB, 2, 1, {0x010203, 0xFF0080});
  EXPECT_EQ(egrTestWritten(rgbL, esm_IO_PPM), "P6\n#\n2 1\n255\n\x01\x02\x03\xFF\x00\x80"s);
  // The address tells which bitmap is at hand and so which format to use. A return of 0 shows that
  // the reader consumes exactly what the writer produced.
  for (const egr_Bitmap* bitmapL : {&greyL, &rgbL}) {
    const esm_IOType typeL = bitmapL == &greyL ? esm_IO_PGM : esm_IO_PPM;
    egr_Bitmap backL;
    EXPECT_EQ(egrTestRead(backL, egrTestWritten(*bitmapL, typeL), typeL), 0);
    EXPECT_EQ(egrTestPixels(backL), egrTestPixels(*bitmapL));
  }

  // The writers called directly check the type; the PPM writer wants
  // 4-byte rows.
  esm_OutMemStream outL(esm_IO_PGM);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { egr_Pgm().write(outL, rgbL); }),
            "ert_Error Function: esm_OutStream& egr_Pgm::write( esm_OutStream& outA, const "
            "egr_Bitmap& bitmapA ) const\nFile    : Kernel/common/src/Graphics/pgm.cc\nLine    : "
            "250\nMessage : ERROR.Attempting to write non-greyscale bitmap\n");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { egr_Ppm().write(outL, greyL); }),
            "ert_Error Function: esm_OutStream& egr_Ppm::write( esm_OutStream& outA, const "
            "egr_Bitmap& bitmapA ) const\nFile    : Kernel/common/src/Graphics/ppm.cc\nLine    : "
            "249\nMessage : ERROR.Attempting to write improper bitmap\n");
  // The last argument gives alignment exponent 0. The pixel type is right, so the writer gets past
  // its first check and must fail at the second, with the other error class.
  egr_Bitmap packedL = egrTestBitmap(egr_LONG_RGB, 2, 1, {1, 2}, 0);
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { egr_Ppm().write(outL, packedL); }),
            "ert_NotImplementedError esm_OutStream& egr_Ppm::write( esm_OutStream& outA, const "
            "egr_Bitmap& bitmapA ) const: Handling of alignment exponents != 2 not implemented");

  // A picture without rows may be as wide as a bitmap can be, and one with
  // empty rows as tall as the header allows: no row buffer is made and no
  // pass over the rows.
  for (const std::string sizeL : {"536870911 0", "0 2147483647"}) {
    egr_Bitmap emptyL;
    // 536870911 pixels of 4 bytes make a row of 2147483644 bytes, the largest multiple of 4 that
    // int32 holds; 2147483647 is the largest int32 itself. Any allocation or loop sized by such a
    // number would show up here as a failure or a very long run.
    EXPECT_EQ(egrTestRead(emptyL, "P6 " + sizeL + " 255\n", esm_IO_PPM), 0);
    EXPECT_EQ(egrTestWritten(emptyL, esm_IO_PPM), "P6\n#\n" + sizeL + "\n255\n");
    EXPECT_EQ(egrTestRead(emptyL, "P5 " + sizeL + " 255\n", esm_IO_PGM), 0);
    EXPECT_EQ(egrTestWritten(emptyL, esm_IO_PGM), "P5\n#\n" + sizeL + "\n255\n");
  }

  const std::string pgmL =
      "esm_InStream& egr_Pgm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const ): ";
  const std::string ppmL =
      "esm_InStream& egr_Ppm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const ): ";
  const struct {
    // The cases go from a wrong magic through malformed, oversized, missing and negative numbers
    // to valid headers with too little data. 3 x 2 grey pixels need 6 bytes and get 5. 50000 x
    // 50000 is 2500000000, which int32 cannot hold, so the size has to be worked out in 64 bits
    // for the refusal to be right.
    std::string bytes;
    bool pgm;
    std::string text;
  } badL[] = {
      {"P6 1 1 255\n\x01\x02\x03", true, "ert_NotImplementedError " + pgmL + "This is not a binary PGM file"},
      {"P5 1 1 255\n\x01", false, "ert_NotImplementedError " + ppmL + "This is not a binary PPM file"},
      {"P5 3x 2 255\n", true, "ert_NotImplementedError " + pgmL + "Corrupt PGM header"},
      {"P5 3 2 65535\n", true, "ert_NotImplementedError " + pgmL + "Corrupt PGM header"},
      {"P5 3 2 256\n", true, "ert_NotImplementedError " + pgmL + "Corrupt PGM header"},
      {"P5 3\n", true, "ert_NotImplementedError " + pgmL + "Corrupt PGM header"},
      {"P5 99999999999 2 255\n", true, "ert_NotImplementedError " + pgmL + "Corrupt PGM header"},
      {"P5 " + std::string(1024, '1') + " 2 255\n", true,
       "ert_NotImplementedError " + pgmL + "Corrupt PGM header"},
      {"P6 1 -1 255\n", false, "ert_NotImplementedError " + ppmL + "Corrupt PPM header"},
      {"P5 3 2 255\n\x01\x02\x03\x04\x05", true,
       "ert_Error " + pgmL + "3 x 2 pixels are more than the stream holds"},
      {"P6 2 1 255\n\x01\x02\x03\x04\x05", false,
       "ert_Error " + ppmL + "2 x 1 pixels are more than the stream holds"},
      {"P5 50000 50000 255\n", true,
       "ert_Error " + pgmL + "50000 x 50000 pixels are more than the stream holds"},
  };
  for (const auto& b : badL) {
    // Starts with the grey picture rather than empty, so that the last check of the loop can tell
    // an untouched bitmap from one that the failed read changed.
    egr_Bitmap bitmapL = greyL;
    esm_InMemStream inL(b.bytes.data(), static_cast<int64>(b.bytes.size()),
                        b.pgm ? esm_IO_PGM : esm_IO_PPM);
    // The text begins with the name of the thrown class, so this one comparison also tells a
    // refused format or header from missing data.
    EXPECT_EQ(tarselThrownText<ert_Error>([&] {
                if (b.pgm) {
                  egr_Pgm().read(inL, bitmapL);
                } else {
                  egr_Ppm().read(inL, bitmapL);
                }
              }),
              b.text);
    EXPECT_EQ(egrTestPixels(bitmapL), egrTestPixels(greyL));
  }
}

}  // namespace
