/*
 * Checks how bitmaps lay out, convert, store and refuse pixels, together with the pixel type
 * helpers they rest on. The tests are mostly table driven: a row gives the input and the expected
 * value or error text, and a loop runs a bitmap through it. egrTestBitmap builds a bitmap from a
 * list of pixel values and egrTestPixels reads them back, while egrTestWritten and egrTestRead go
 * to stream bytes and back. tarselThrownText gives the text of a thrown error with its type name
 * in front. Failure cases also look at the target afterwards: create() and read() must leave it as
 * it was, but import() has by then re-created it.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_compose.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EgrPixelTypeTest, NamesSizesAndChannels) {
  const struct {
    egr_PixelType type;
    const char* name;
    int32 bits;
  } typesL[] = {{egr_BIT_MASK, "egr_BIT_MASK", 1},       {egr_BYTE_GRAY, "egr_BYTE_GRAY", 8},
                {egr_SHORT_555_RGB, "egr_SHORT_555_RGB", 16}, {egr_SHORT_565_RGB, "egr_SHORT_565_RGB", 16},
                {egr_LONG_RGB, "egr_LONG_RGB", 32},      {egr_LONG_ARGB, "egr_LONG_ARGB", 32}};
  // Name to type must be the exact inverse of type to name, because the text form stores a
  // bitmap's type by its name.
  for (const auto& t : typesL) {
    EXPECT_STREQ(egr_string(t.type).cStr(), t.name);
    EXPECT_EQ(egr_pixelType(t.name), t.type);
    EXPECT_EQ(egr_bitsPerPixel(t.type), t.bits);
  }
  // -1 and 6 are the values just outside the six types. The expected text names egr_string
  // although egr_bitsPerPixel was called, so an invalid type is reported by the name lookup.
  for (int32 badL : {-1, 6}) {
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { egr_bitsPerPixel(static_cast<egr_PixelType>(badL)); }),
              "ert_Error ebs_String egr_string( egr_PixelType pixelTypeA ): invalid type number '" +
                  std::to_string(badL) + "'");
  }
  // Names match exactly: neither another case nor a trailing blank is forgiven.
  for (const char* badL : {"egr_byte_gray", "egr_BYTE_GRAY ", ""}) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egr_pixelType(badL); }),
              std::string("ert_Error egr_PixelType egr_pixelType( const ebs_String& stringA ): "
                          "invalid string '") +
                  badL + "'");
  }

  // Grey uses the low byte alone, so 0x1C8 gives 0xC8 = 200. A five-bit channel is shifted up
  // without filling the low bits: 31 becomes 31 × 8 = 248, and the six-bit green 63 becomes 63 × 4
  // = 252, not 255. The top byte of egr_LONG_RGB is ignored and alpha reads 255; egr_LONG_ARGB
  // alone takes alpha from the pixel.
  const struct {
    egr_PixelType type;
    uint32 pixel;
    uint8 rgba[4];
  } decomposedL[] = {
      {egr_BIT_MASK, 1, {255, 255, 255, 255}},     {egr_BIT_MASK, 0, {0, 0, 0, 255}},
      {egr_BYTE_GRAY, 0x1C8, {200, 200, 200, 255}}, {egr_SHORT_555_RGB, 0x7FFF, {248, 248, 248, 255}},
      {egr_SHORT_565_RGB, 0xFFFF, {248, 252, 248, 255}},
      {egr_LONG_RGB, 0xAB102030, {16, 32, 48, 255}}, {egr_LONG_ARGB, 0x80102030, {16, 32, 48, 128}},
  };
  for (const auto& d : decomposedL) {
    uint8 rL, gL, bL, aL;
    egr_decompose(d.type, d.pixel, rL, gL, bL, aL);
    EXPECT_EQ((std::vector<int>{rL, gL, bL, aL}),
              (std::vector<int>{d.rgba[0], d.rgba[1], d.rgba[2], d.rgba[3]}))
        << d.type << " " << d.pixel;
  }
  // One variable can stand for all four channels because the call is expected to throw. The text
  // is matched in part, from the end of the signature on.
  uint8 unusedL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              egr_decompose(static_cast<egr_PixelType>(7), 0, unusedL, unusedL, unusedL, unusedL);
            }).find("): unknown pixel type"),
            std::string::npos);

  // The mask threshold lies between the channel sums 384 and 385: three times 128 still gives 0,
  // and one more in red gives 1. Alpha shows up in egr_LONG_ARGB alone. Unlike egr_decompose, an
  // unknown type is no error here and yields 0.
  const struct {
    egr_PixelType type;
    uint8 r, g, b, a;
    uint32 value;
  } composedL[] = {
      {egr_BIT_MASK, 128, 128, 128, 0, 0},        {egr_BIT_MASK, 129, 128, 128, 0, 1},
      {egr_BYTE_GRAY, 10, 20, 30, 0, 20},         {egr_SHORT_555_RGB, 255, 255, 255, 0, 0x7FFF},
      {egr_SHORT_565_RGB, 255, 255, 255, 0, 0xFFFF}, {egr_LONG_RGB, 1, 2, 3, 4, 0x010203},
      {egr_LONG_ARGB, 1, 2, 3, 4, 0x04010203},    {static_cast<egr_PixelType>(9), 1, 2, 3, 4, 0},
  };
  for (const auto& c : composedL) {
    EXPECT_EQ(egr_compose(c.type, c.r, c.g, c.b, c.a), c.value) << c.type;
  }
}

TEST(EgrBitmapTest, LayoutPixelsAndViews) {
  egr_init();
  EXPECT_STREQ(egr_Bitmap().classId().nameE, "egr_Bitmap");
  // Ten mask pixels at exponent 2 give (10 + 31) >> 3 = 5, cut down to 4 bytes; at exponent 0 they
  // give (10 + 7) >> 3 = 2. Five grey pixels give 71 >> 3 = 8, and 5 without padding. A width of 0
  // gives empty rows although the height stays 3.
  const struct {
    egr_PixelType type;
    int32 width, alignExp, bytesPerRow;
  } rowsL[] = {{egr_BYTE_GRAY, 5, 2, 8},  {egr_BYTE_GRAY, 5, 0, 5},  {egr_BIT_MASK, 10, 2, 4},
               {egr_BIT_MASK, 10, 0, 2},  {egr_BYTE_GRAY, 3, 2, 4},  {egr_LONG_RGB, 3, 2, 12},
               {egr_SHORT_565_RGB, 3, 2, 8}, {egr_BYTE_GRAY, 0, 2, 0}};
  for (const auto& r : rowsL) {
    egr_Bitmap bitmapL;
    bitmapL.create(r.type, r.width, 3, r.alignExp);
    EXPECT_EQ(bitmapL.bytesPerRowE, r.bytesPerRow) << r.type << " " << r.width;
    // sizeE counts the bytes with the row padding, not the pixels.
    EXPECT_EQ(bitmapL.sizeE, 3 * r.bytesPerRow);
    EXPECT_EQ(bitmapL.clipXMaxE, r.width);
  }

  egr_Bitmap bitmapL = egrTestBitmap(egr_SHORT_565_RGB, 2, 1, {0xFFFF, 0x1234});
  // Bit 15 is set in 0xFFFF, so sign extension fills the upper half; 0x1234 has it clear and comes
  // back unchanged.
  EXPECT_EQ(bitmapL.getPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bitmapL.getPixel(1, 0), 0x1234u);
  // The leftmost pixel is the highest bit, so 1,0,0,0,0,0,0,1 packs to 0x81. The ninth pixel is
  // given as 7 and stored as 1, the top bit of the second byte. The low six bits of that byte are
  // padding and are masked out of the comparison.
  egr_Bitmap maskL = egrTestBitmap(egr_BIT_MASK, 10, 1, {1, 0, 0, 0, 0, 0, 0, 1, 7, 0});
  EXPECT_EQ(maskL[0], 0x81);
  EXPECT_EQ(maskL[1] & 0xC0, 0x80);
  EXPECT_EQ(egrTestPixels(maskL), (std::vector<uint32>{1, 0, 0, 0, 0, 0, 0, 1, 1, 0}));

  // Refused layouts leave the bitmap as it was.
  const egr_Bitmap keptL = egrTestBitmap(egr_BYTE_GRAY, 2, 2, {1, 2, 3, 4});
  // 40000 × 40000 pixels of 4 bytes are 6.4 × 10^9 bytes, above the limit of 2^31 - 1. The %s
  // stands for the signature of create(); the text for the invalid type has none, since egr_string
  // raises that error.
  const struct {
    egr_PixelType type;
    int32 width, height, alignExp;
    const char* text;
  } badL[] = {
      {egr_BYTE_GRAY, -1, 2, 2, "ert_RangeError %s: size -1 x 2 is negative"},
      {egr_BYTE_GRAY, 2, -5, 2, "ert_RangeError %s: size 2 x -5 is negative"},
      {egr_BYTE_GRAY, 2, 2, 17, "ert_RangeError %s: alignment exponent 17 is out of range"},
      {egr_LONG_RGB, 40000, 40000, 2,
       "ert_Error %s: 40000 x 40000 pixels of type 'egr_LONG_RGB' do not fit in one block of "
       "memory"},
      {static_cast<egr_PixelType>(8), 2, 2, 2,
       "ert_Error ebs_String egr_string( egr_PixelType pixelTypeA ): invalid type number '8'"},
  };
  const std::string signatureL =
      "virtual void egr_Bitmap::create( egr_PixelType typeA, int32 widthA, int32 heightA, int32 "
      "alignExpA )";
  for (const auto& b : badL) {
    // A fresh copy per row keeps the cases independent, so a layout changed by one refusal could
    // not hide in the next.
    egr_Bitmap targetL = keptL;
    std::string textL = b.text;
    if (textL.find("%s") != std::string::npos) textL.replace(textL.find("%s"), 2, signatureL);
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { targetL.create(b.type, b.width, b.height, b.alignExp); }),
              textL);
    EXPECT_EQ(egrTestPixels(targetL), egrTestPixels(keptL));
  }

  // A view of the caller's memory, which destruction leaves alone.
  uint8 memoryL[6] = {1, 2, 3, 4, 5, 6};
  {
    // The view starts as an owning copy, so setExternalData also has to replace storage the bitmap
    // already holds. With exponent 0 the rows are 3 bytes long, and pixel (2, 1) is byte 1 × 3 + 2
    // = 5, which holds 6.
    egr_Bitmap viewL = keptL;
    viewL.setExternalData(memoryL, egr_BYTE_GRAY, 3, 2, 0);
    EXPECT_FALSE(viewL.ownDataE);
    EXPECT_EQ(viewL.allocatedSizeE, 0);
    EXPECT_EQ(viewL.getPixel(2, 1), 6u);
    viewL.setPixel(0, 0, 9);
  }
  // Checked after the scope has closed: the 9 shows that setPixel wrote through to the caller's
  // array, and that destroying the view did not disturb it.
  EXPECT_EQ(memoryL[0], 9);
  EXPECT_EQ(memoryL[5], 6);
  // A copy owns its bytes.
  egr_Bitmap copyL(keptL);
  EXPECT_NE(copyL.dataE, keptL.dataE);
  EXPECT_EQ(egrTestPixels(copyL), egrTestPixels(keptL));
}

TEST(EgrBitmapTest, ImportConversions) {
  // Grey 200 becomes 25 in five bits (200 >> 3) and 50 in six bits (200 >> 2). With the alpha flag
  // an egr_LONG_ARGB source acts like a grey picture of its alpha: 0x80 gives 0x808080, and 0xC8
  // gives the same 565 value as grey 200. Without the flag the pixel passes to egr_LONG_RGB with
  // its top byte kept. A mask bit is set for a grey of 3 or an alpha of 1, but not by the top byte
  // of egr_LONG_RGB.
  const struct {
    egr_PixelType from;
    uint32 value;
    egr_PixelType to;
    bool alpha;
    uint32 expected;
  } casesL[] = {
      {egr_BYTE_GRAY, 200, egr_SHORT_565_RGB, false, 25u << 11 | 50u << 5 | 25u},
      {egr_BYTE_GRAY, 200, egr_LONG_RGB, false, 0xC8C8C8},
      {egr_SHORT_555_RGB, 0x7FFF, egr_LONG_RGB, false, 0xF8F8F8},
      {egr_SHORT_565_RGB, 0xFFFF, egr_LONG_RGB, false, 0xF8FCF8},
      {egr_BIT_MASK, 1, egr_LONG_RGB, false, 0xFFFFFF},
      {egr_BIT_MASK, 1, egr_SHORT_565_RGB, false, 0xFFFFFFFF},  // sign-extended by getPixel
      {egr_BYTE_GRAY, 3, egr_BIT_MASK, false, 1},
      {egr_LONG_RGB, 0xFF000000, egr_BIT_MASK, false, 0},
      {egr_LONG_ARGB, 0x01000000, egr_BIT_MASK, true, 1},
      {egr_LONG_ARGB, 0x80FF0000, egr_LONG_RGB, true, 0x808080},
      {egr_LONG_ARGB, 0x80FF0000, egr_LONG_RGB, false, 0x80FF0000},
      {egr_LONG_ARGB, 0xC8000000, egr_SHORT_565_RGB, true, 25u << 11 | 50u << 5 | 25u},
      {egr_LONG_RGB, 0xFFFFFF, egr_SHORT_565_RGB, false, 0xFFFFFFFF},
      {egr_SHORT_555_RGB, 0x1234, egr_SHORT_555_RGB, false, 0x1234},
  };
  for (const auto& c : casesL) {
    // The value sits in the first and the last pixel with zeros between. The target has exponent
    // 0, so its rows can be shorter than the source's: three 565 pixels take 6 bytes, against 8 at
    // exponent 2. A conversion using one row length for both bitmaps would miss pixel (2, 1).
    egr_Bitmap sourceL = egrTestBitmap(c.from, 3, 2, {c.value, 0, 0, 0, 0, c.value});
    egr_Bitmap toL;
    toL.import(sourceL, c.to, 0, c.alpha);
    ASSERT_EQ(toL.pixelTypeE, c.to);
    EXPECT_EQ(toL.alignExpE, 0);
    // getPixel sign-extends 16-bit values.
    const uint32 expectedL = c.to == egr_SHORT_565_RGB
                                 ? static_cast<uint32>(static_cast<int16>(c.expected))
                                 : c.expected;
    EXPECT_EQ(toL.getPixel(0, 0), expectedL) << c.from << " -> " << c.to;
    EXPECT_EQ(toL.getPixel(2, 1), expectedL);
  }
  // Into itself, and a plain copy for the same type and exponent.
  egr_Bitmap selfL = egrTestBitmap(egr_BYTE_GRAY, 2, 1, {7, 9});
  // Source and target are the same object here, so import() must not lose the source pixels when
  // it re-creates the target.
  selfL.import(selfL, egr_LONG_RGB, 2, false);
  EXPECT_EQ(egrTestPixels(selfL), (std::vector<uint32>{0x070707, 0x090909}));
  egr_Bitmap sameL;
  sameL.import(selfL, egr_LONG_RGB, 2, false);
  // Two pixels of four bytes fill the row, so all 8 bytes can be compared raw.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sameL.dataE), 8),
            std::string(reinterpret_cast<char*>(selfL.dataE), 8));

  // Conversions not offered throw after the bitmap was re-created in the
  // new type and the source's size.
  const struct {
    // The first three rows keep the type and change just the exponent, which is refused for these
    // types although egr_SHORT_555_RGB accepted it in the table above. egr_LONG_ARGB to a mask is
    // refused without the alpha flag and offered with it.
    egr_PixelType from, to;
    int32 alignExp;
    bool alpha;
  } refusedL[] = {{egr_BYTE_GRAY, egr_BYTE_GRAY, 0, false},   {egr_BIT_MASK, egr_BIT_MASK, 0, false},
                  {egr_LONG_ARGB, egr_LONG_ARGB, 0, false},   {egr_BIT_MASK, egr_SHORT_555_RGB, 2, false},
                  {egr_LONG_ARGB, egr_BIT_MASK, 2, false},    {egr_SHORT_565_RGB, egr_BYTE_GRAY, 2, false},
                  {egr_SHORT_555_RGB, egr_SHORT_565_RGB, 2, false}};
  for (const auto& r : refusedL) {
    egr_Bitmap sourceL = egrTestBitmap(r.from, 2, 2, {1, 1, 1, 1});
    egr_Bitmap targetL = egrTestBitmap(egr_LONG_RGB, 1, 1, {5});
    EXPECT_EQ(tarselThrownText<ert_NotImplementedError>(
                  [&] { targetL.import(sourceL, r.to, r.alignExp, r.alpha); }),
              "ert_NotImplementedError import( const egr_Bitmap&, egr_PixelType, int32, bool ): "
              "conversion of bitmap from type '" +
                  std::string(egr_string(r.from).cStr()) + "' to '" + egr_string(r.to).cStr() +
                  "' not implemented");
    // The target began as a 1 × 1 egr_LONG_RGB bitmap, so these four checks show that the new
    // layout was in place before the throw.
    EXPECT_EQ(targetL.pixelTypeE, r.to);
    EXPECT_EQ(targetL.alignExpE, r.alignExp);
    EXPECT_EQ(targetL.widthE, 2);
    EXPECT_EQ(targetL.heightE, 2);
  }
}

TEST(EgrBitmapTest, StoredForms) {
  egr_init();
  egr_Bitmap bitmapL = egrTestBitmap(egr_SHORT_565_RGB, 2, 2, {1, 0xFFFF, 3, 4});
  // The text form writes the sign-extended value, so the 565 pixel 0xFFFF appears as 4294967295. A
  // blank follows every number and a line break every row.
  const std::string textL = egrTestWritten(bitmapL, esm_IO_ASCII);
  EXPECT_EQ(textL,
            "egr_Bitmap version = 1.00 \n"
            "width =              2\n"
            "height =             2\n"
            "pixel type =         egr_SHORT_565_RGB\n"
            "alignment exponent = 2\n"
            "array =              1 4294967295 \n3 4 \n");
  const std::string noRowsL = egrTestWritten(egr_Bitmap(), esm_IO_ASCII);
  // Without rows nothing follows the label, while two rows of width 0 below still give their two
  // line breaks.
  EXPECT_EQ(noRowsL.substr(noRowsL.find("array")), "array =              ");
  egr_Bitmap emptyRowsL;
  emptyRowsL.create(egr_BYTE_GRAY, 0, 2, 2);
  std::string emptyTextL = egrTestWritten(emptyRowsL, esm_IO_ASCII);
  EXPECT_EQ(emptyTextL.substr(emptyTextL.find("array")), "array =              \n\n");
  // The binary form: five int32 and every row with its padding.
  egr_Bitmap greyL = egrTestBitmap(egr_BYTE_GRAY, 5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const std::string binaryL = egrTestWritten(greyL, esm_IO_BINARY);
  // Five int32 take 20 bytes, and two rows of five grey pixels padded to 8 take 16.
  EXPECT_EQ(binaryL.size(), 20u + 16u);
  // The numbers are stored low byte first; the second one is the width 5.
  EXPECT_EQ(binaryL.substr(0, 8), std::string("\x64\0\0\0\x05\0\0\0", 8));
  EXPECT_EQ(binaryL.substr(20, 8), std::string("\x01\x02\x03\x04\x05\xEE\xEE\xEE", 8));

  // The sources cover the awkward layouts: a mask whose ninth pixel spills into a second byte, a
  // bitmap with exponent 0, and rows without pixels.
  for (const egr_Bitmap& sourceL :
       {bitmapL, greyL, egrTestBitmap(egr_BIT_MASK, 9, 2, {1, 0, 1, 1, 0, 0, 0, 0, 1}),
        egrTestBitmap(egr_LONG_ARGB, 1, 3, {0xFF102030, 0, 0x01020304}, 0), emptyRowsL}) {
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      egr_Bitmap backL;
      // The text form leaves the white space after the last number.
      const int64 leftL = egrTestRead(backL, egrTestWritten(sourceL, typeL), typeL);
      // The binary reader must stop exactly at the end of its data, or whatever follows in the
      // same stream would be misread.
      if (typeL == esm_IO_BINARY) {
        EXPECT_EQ(leftL, 0);
      }
      EXPECT_EQ(backL.pixelTypeE, sourceL.pixelTypeE);
      EXPECT_EQ(backL.alignExpE, sourceL.alignExpE);
      EXPECT_EQ(backL.heightE, sourceL.heightE);
      EXPECT_EQ(egrTestPixels(backL), egrTestPixels(sourceL));
    }
  }

  // Refused content leaves the bitmap as it was.
  std::string lowerL = textL;
  lowerL.replace(lowerL.find("egr_SHORT_565_RGB"), 17, "egr_short_565_rgb");
  std::string newerL = textL;
  newerL.replace(newerL.find("1.00"), 4, "1.01");
  std::string hugeL = binaryL;
  // Byte 4 is the low byte of the width, so the header now claims 127 × 2 pixels while 16 bytes of
  // pixels follow.
  hugeL[4] = '\x7F';
  // Cutting four characters from the text removes the last number, leaving three values for four
  // pixels. The binary cases end one byte short of the last row, and inside the third header
  // number (bytes 8 to 11).
  const struct {
    std::string bytes;
    esm_IOType type;
    const char* text;
  } badL[] = {
      {lowerL, esm_IO_ASCII, "invalid string 'egr_short_565_rgb'"},
      {newerL, esm_IO_ASCII, "Detected data block with higher version number '1.01'"},
      {textL.substr(0, textL.size() - 4), esm_IO_ASCII, "the pixels end early"},
      {hugeL, esm_IO_BINARY, "127 x 2 pixels are more than the stream holds"},
      {binaryL.substr(0, binaryL.size() - 1), esm_IO_BINARY, "5 x 2 pixels are more than"},
      {binaryL.substr(0, 10), esm_IO_BINARY, "could not read binary value"},
  };
  for (const auto& b : badL) {
    egr_Bitmap targetL = greyL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { egrTestRead(targetL, b.bytes, b.type); })
                  .find(b.text),
              std::string::npos)
        << b.text;
    EXPECT_EQ(egrTestPixels(targetL), egrTestPixels(greyL));
  }
}

// Texts are compared whole, so blanks and spelling in the messages belong to what callers may rely
// on.
TEST(EgrBitmapTest, IoTypesWithoutAFormat) {
  egr_Bitmap greyL = egrTestBitmap(egr_BYTE_GRAY, 1, 1, {1});
  // Despite the variable's name this is an egr_LONG_ARGB bitmap: PGM takes grey and PPM takes
  // egr_LONG_RGB, so neither would accept it.
  egr_Bitmap rgbL = egrTestBitmap(egr_LONG_ARGB, 1, 1, {1});
  const std::string writeL = "esm_OutStream& egr_Bitmap::write(esm_OutStream& outA ) const: ";
  const struct {
    const egr_Bitmap* bitmap;
    esm_IOType type;
    std::string text;
  } writesL[] = {
      {&greyL, esm_IO_JPEG,
       "ert_NotImplementedError esm_OutStream& egr_Bitmap::writeJpg( esm_OutStream& outA, int32 "
       "qualityA ) const: not implemented for given io type"},
      {&greyL, esm_IO_TIFF_LZW,
       "esm_Error egr_Bitmap::write( esm_OutStream& outA ) const:\nCreation of LZW image types "
       "is diabled"},
      {&greyL, esm_IO_GIF, "ert_NotImplementedError " + writeL + "GIF format is not supported yet "},
      {&greyL, esm_IO_PNG, "ert_NotImplementedError " + writeL + "PNG format is not supported yet "},
      {&greyL, esm_IO_PCX, "esm_Error egr_Bitmap::write( esm_OutStream& outA ) const: unsupported io type"},
      {&greyL, esm_IO_BINARY2, "esm_Error egr_Bitmap::write( esm_OutStream& outA ) const: unsupported io type"},
      {&rgbL, esm_IO_PGM,
       "ert_Error esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: pgm format does "
       "not support writing bitmap of pixeltype 'egr_LONG_ARGB'"},
      {&greyL, esm_IO_PPM,
       "ert_Error esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: ppm format does "
       "not support writing bitmap of pixeltype 'egr_BYTE_GRAY'"},
  };
  for (const auto& w : writesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egrTestWritten(*w.bitmap, w.type); }), w.text);
  }
  esm_OutMemStream outL(esm_IO_TIFF);
  // Calling writeTiff directly with the LZW flag is refused as well, with its own signature in the
  // text instead of that of write().
  EXPECT_EQ(tarselThrownText<esm_Error>([&] { greyL.writeTiff(outL, true); }),
            "esm_Error esm_OutStream& egr_Bitmap::writeTiff( esm_OutStream& outA, bool lzwCmprA ) "
            "const:\nCreation of LZW image types is diabled");

  const std::string readL = "ert_NotImplementedError esm_InStream& egr_Bitmap::read( ";
  // The PGM and PPM rows carry each other's signature: P6 marks binary colour data and P5 binary
  // grey data. The reader must therefore look at the content and not trust the io type alone.
  const struct {
    esm_IOType type;
    std::string bytes, text;
  } readsL[] = {
      {esm_IO_GIF, "GIF89a", readL + " esm_InStream& inA ): not implemented for GIF format"},
      {esm_IO_PNG, "\x89PNG", readL + "esm_InStream& inA ): not implemented for PNG format"},
      {esm_IO_PGM, "P6 1 1 255\n\x01\x02\x03",
       readL + "esm_InStream& inA ): not implemented for io type esm_IO_PGM"},
      {esm_IO_PPM, "P5 1 1 255\n\x01", readL + "esm_InStream& inA ): not implemented for io type esm_IO_PPM"},
      {esm_IO_JPEG, "\xFF\xD8", readL + " esm_InStream& inA ): not implemented for given io type"},
      {esm_IO_TIFF_LZW, "II*", readL + " esm_InStream& inA ): not implemented for given io type"},
  };
  for (const auto& r : readsL) {
    egr_Bitmap targetL = greyL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egrTestRead(targetL, r.bytes, r.type); }), r.text);
    EXPECT_EQ(egrTestPixels(targetL), (std::vector<uint32>{1}));
  }
}

}  // namespace
