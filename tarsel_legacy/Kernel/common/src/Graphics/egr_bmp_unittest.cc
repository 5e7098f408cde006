/*
 * Checks the BMP reader and writer through the bitmap's stream functions, with files held in
 * strings. One test writes bitmaps, compares chosen bytes and reads them back; the others build
 * files field by field with BmpTestFile, so that they can hold palettes, gaps and faults the
 * writer never produces. Expected pixels are listed from the top row down, while the stored rows
 * run from the bottom up. The last test also checks that a failed read leaves the old bitmap in
 * place.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The fields of a BMP file; the rows as stored (bottom-up, padded).
struct BmpTestFile {
  // The defaults describe a plain 24-bit file, so a case sets only the fields it is about.
  uint16 magic = 19778;
  uint32 infoSize = 40;
  int32 width = 0;
  int32 height = 0;
  uint16 planes = 1;
  uint16 bits = 24;
  uint32 compression = 0;
  uint32 colorsUsed = 0;
  std::vector<uint32> palette;  // 0x00RRGGBB
  std::string gap;              // between the colour table and the pixels
  std::string rows;
  // Moves only the offset written in the header; the pixel bytes stay where they are.
  int32 offsetShift = 0;        // added to the true pixel offset

  std::string bytes() const {
    // Follows the real lengths: two colours and a 6-byte gap give 54 + 8 + 6 = 68. A negative
    // shift works through unsigned wrap-around, so 54 with -10 gives 44.
    const uint32 offsetL =
        static_cast<uint32>(54 + 4 * palette.size() + gap.size()) + offsetShift;
    egrTestBytes b;
    b.u16(magic).u32(offsetL + static_cast<uint32>(rows.size())).u16(0).u16(0).u32(offsetL);
    // Width and height pass as unsigned, which keeps the bits of a negative value; the reader gets
    // -2 back as -2.
    b.u32(infoSize).u32(width).u32(height).u16(planes).u16(bits).u32(compression).u32(0);
    b.u32(0).u32(0).u32(colorsUsed).u32(0);
    // Blue, green, red and a zero byte, the order readColorTable() takes apart.
    for (uint32 entryL : palette) b.u8(entryL).u8(entryL >> 8).u8(entryL >> 16).u8(0);
    return b.text(gap).text(rows).str();
  }
};

std::vector<uint32> bmpTestGreyTable() {
  std::vector<uint32> tableL;
  // Repeats the index in all three channels: 77 is 0x4D and gives 0x4D4D4D.
  for (uint32 i = 0; i < 256; ++i) tableL.push_back(i * 0x010101);
  return tableL;
}

TEST(EgrBmpTest, WritesAndReadsBothDepths) {
  EXPECT_STREQ(egr_Bmp().classId().nameE, "egr_Bmp");
  // 24 bits: width 5 takes 15 bytes and 1 of padding, width 4 none.
  egr_Bitmap rgbL = egrTestBitmap(egr_LONG_RGB, 5, 2,
                                  {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x102030,
                                   0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0});
  std::string fileL = egrTestWritten(rgbL, esm_IO_BMP);
  ASSERT_EQ(fileL.size(), 54u + 2 * 16);
  // The file size, low byte first: 54 + 2 * 16 = 86, which is 0x56.
  EXPECT_EQ(fileL.substr(2, 4), std::string("\x56\0\0\0", 4));
  // The pixel offset, 0x36 = 54: no colour table lies before 24-bit pixels.
  EXPECT_EQ(fileL.substr(10, 4), std::string("\x36\0\0\0", 4));
  // The first stored row is the bitmap's last, blue first.
  EXPECT_EQ(fileL.substr(54, 16), std::string("\x30\x20\x10\x60\x50\x40\x90\x80\x70\xC0\xB0\xA0"
                                              "\xF0\xE0\xD0\x00",
                                              16));
  egr_Bitmap backL;
  egrTestRead(backL, fileL, esm_IO_BMP);
  EXPECT_EQ(backL.pixelTypeE, egr_LONG_RGB);
  EXPECT_EQ(egrTestPixels(backL), egrTestPixels(rgbL));
  EXPECT_EQ(egrTestWritten(egrTestBitmap(egr_LONG_RGB, 4, 1, {1, 2, 3, 4}), esm_IO_BMP).size(),
            54u + 12);
  // 16-bit and ARGB bitmaps become 24-bit files; alpha is dropped.
  egr_Bitmap shortL = egrTestBitmap(egr_SHORT_565_RGB, 1, 1, {0xFFFF});
  egrTestRead(backL, egrTestWritten(shortL, esm_IO_BMP), esm_IO_BMP);
  // White does not come back as 0xFFFFFF: the 5- and 6-bit channels move to the top of their bytes
  // and the low bits stay zero, giving F8, FC and F8.
  EXPECT_EQ(backL.getPixel(0, 0), 0xF8FCF8u);
  egrTestRead(backL, egrTestWritten(egrTestBitmap(egr_LONG_ARGB, 1, 1, {0x80102030}), esm_IO_BMP),
              esm_IO_BMP);
  EXPECT_EQ(backL.getPixel(0, 0), 0x102030u);

  // Grey: 8 bits with a grey table; width 6 pads to 8 bytes.
  egr_Bitmap greyL = egrTestBitmap(egr_BYTE_GRAY, 6, 3, {});
  // Levels 0 to 170 in steps of 10, all different, so an exchanged row or column would show.
  for (int32 i = 0; i < 18; ++i) greyL.setPixel(i % 6, i / 6, static_cast<uint32>(10 * i));
  fileL = egrTestWritten(greyL, esm_IO_BMP);
  ASSERT_EQ(fileL.size(), 3u * 8 + 1078);
  // 3 * 8 + 1078 = 1102, which is 0x044E.
  EXPECT_EQ(fileL.substr(2, 4), std::string("\x4e\x04\0\0", 4));
  // Entry 77 of the table, found 4 * 77 bytes after the headers, holds 0x4D in each channel.
  EXPECT_EQ(fileL.substr(54 + 4 * 77, 4), std::string("\x4d\x4d\x4d\0", 4));
  // The bottom row comes first: pixels 12 to 17 hold 120 to 170, followed by two zero bytes of
  // padding.
  EXPECT_EQ(fileL.substr(1078, 8), std::string("\x78\x82\x8c\x96\xa0\xaa\0\0", 8));
  egrTestRead(backL, fileL, esm_IO_BMP);
  EXPECT_EQ(backL.pixelTypeE, egr_BYTE_GRAY);
  EXPECT_EQ(egrTestPixels(backL), egrTestPixels(greyL));

  egr_Bitmap maskL = egrTestBitmap(egr_BIT_MASK, 1, 1, {1});
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { egrTestWritten(maskL, esm_IO_BMP); }),
            "ert_NotImplementedError void egr_Bmp::write( esm_OutStream& outA, const egr_Bitmap& "
            "bitmapA ): pixel type 'egr_BIT_MASK' is not yet implemented");
}

TEST(EgrBmpTest, ReadsPalettesAndOffsets) {
  const struct {
    const char* name;
    BmpTestFile file;
    egr_PixelType type;
    std::vector<uint32> pixels;
  } casesL[] = {
      // A grey table out of index order is still grey: each index gives
      // its entry.
      {"unordered grey",
       [] {
         BmpTestFile f;
         f.width = 3, f.height = 1, f.bits = 8;
         f.palette = bmpTestGreyTable();
         // Index 1 now means level 200 and index 200 level 1, so stored 1, 200, 5 must come out as
         // 200, 1, 5.
         std::swap(f.palette[1], f.palette[200]);
         f.rows = std::string("\x01\xC8\x05\0", 4);
         return f;
       }(),
       egr_BYTE_GRAY,
       {200, 1, 5}},
      {"one coloured entry",
       [] {
         BmpTestFile f;
         f.width = 2, f.height = 1, f.bits = 8;
         f.palette = bmpTestGreyTable();
         // A single coloured entry among 256 makes the whole picture egr_LONG_RGB; index 9 then
         // gives 0x090909, not the grey value 9.
         f.palette[7] = 0x123456;
         f.rows = std::string("\x07\x09\0\0", 4);
         return f;
       }(),
       egr_LONG_RGB,
       {0x123456, 0x090909}},
      // Two colours used of 256, and a gap before the pixels.
      {"colours used and a gap",
       [] {
         BmpTestFile f;
         f.width = 2, f.height = 2, f.bits = 8, f.colorsUsed = 2;
         f.palette = {0x0000FF, 0x00FF00};
         f.gap = "GAPGAP";
         // The first four bytes are the bottom row, so the expected list begins with the indices 0
         // and 1 of the second four.
         f.rows = std::string("\x01\x00\0\0\x00\x01\0\0", 8);
         return f;
       }(),
       egr_LONG_RGB,
       {0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF}},
      {"1 bit, width 10",
       [] {
         BmpTestFile f;
         f.width = 10, f.height = 1, f.bits = 1;
         f.palette = {0x000000, 0xFFFFFF};
         // 0x81 sets pixels 0 and 7, and the second bit of 0x40 sets pixel 9. The last two bytes
         // are padding.
         f.rows = std::string("\x81\x40\0\0", 4);
         return f;
       }(),
       egr_LONG_RGB,
       {0xFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFF, 0, 0xFFFFFF}},
      {"4 bits, odd width, an index beyond the used colours",
       [] {
         BmpTestFile f;
         f.width = 3, f.height = 1, f.bits = 4, f.colorsUsed = 3;
         f.palette = {0x111111, 0x222222, 0x333333};
         // The halves 2 and 1 pick the third and second colours; 15 lies beyond the three and must
         // read as black. The low half of 0xF0 belongs to no pixel.
         f.rows = std::string("\x21\xF0\0\0", 4);
         return f;
       }(),
       egr_LONG_RGB,
       {0x333333, 0x222222, 0}},
  };
  for (const auto& c : casesL) {
    egr_Bitmap bitmapL;
    EXPECT_EQ(egrTestRead(bitmapL, c.file.bytes(), esm_IO_BMP), 0) << c.name;
    EXPECT_EQ(bitmapL.pixelTypeE, c.type) << c.name;
    EXPECT_EQ(egrTestPixels(bitmapL), c.pixels) << c.name;
  }
}

// A picture without rows may be as wide as a bitmap can be, and one with
// empty rows as tall as the height field allows: neither needs a row buffer
// or a pass over its rows, reading it or writing it back.
TEST(EgrBmpTest, PicturesWithoutPixelsAtTheLargestSizes) {
  // At four bytes a pixel, 536870911 gives a row of 2147483644 bytes; one pixel more would exceed
  // the largest int32.
  for (const auto& [widthL, heightL] : {std::pair{536870911, 0}, std::pair{0, 2147483647}}) {
    for (uint16 bitsL : {1, 24}) {
      BmpTestFile f;
      f.width = widthL, f.height = heightL, f.bits = bitsL;
      // Without these two entries the 1-bit file would fail in the colour table, before its sizes
      // are looked at.
      if (bitsL == 1) f.palette = {0, 0xFFFFFF};
      egr_Bitmap bitmapL;
      EXPECT_EQ(egrTestRead(bitmapL, f.bytes(), esm_IO_BMP), 0);
      EXPECT_EQ(bitmapL.widthE, widthL);
      EXPECT_EQ(bitmapL.heightE, heightL);
      const std::string fileL = egrTestWritten(bitmapL, esm_IO_BMP);
      // Headers only, for both depths: a 1-bit file is read as egr_LONG_RGB and so is written
      // without a table.
      ASSERT_EQ(fileL.size(), 54u);
      // Starts out as a 1 x 1 grey bitmap, so the sizes below can only come from the read.
      egr_Bitmap backL = egrTestBitmap(egr_BYTE_GRAY, 1, 1, {42});
      egrTestRead(backL, fileL, esm_IO_BMP);
      EXPECT_EQ(backL.widthE, widthL);
      EXPECT_EQ(backL.heightE, heightL);
    }
  }
}

TEST(EgrBmpTest, RefusesBadFilesAndKeepsTheBitmap) {
  // Two 24-bit pixels take 6 bytes, padded to 8, so two rows fill exactly 16 bytes.
  auto goodL = [] {
    BmpTestFile f;
    f.width = 2, f.height = 2;
    f.rows = std::string(16, '\x11');
    return f;
  };
  // Each changed file starts from the valid one, so the error can be traced to that change alone.
  auto withL = [&](auto changeA) {
    BmpTestFile f = goodL();
    changeA(f);
    return f.bytes();
  };
  const std::string readL = "ert_Error void egr_Bmp::read( esm_InStream& inA, egr_Bitmap& bitmapA ): ";
  const struct {
    std::string bytes;
    std::string text;
  } casesL[] = {
      {withL([](BmpTestFile& f) { f.magic = 0x4D42 + 1; }),
       readL + "wrong magic number, file is not bmp type"},
      {withL([](BmpTestFile& f) { f.infoSize = 12; }), readL + "wrong size of info header (12 != 40)"},
      {withL([](BmpTestFile& f) { f.planes = 2; }), readL + "more than one color plane (2)"},
      {withL([](BmpTestFile& f) { f.compression = 1; }), readL + "compressed bitmaps are not supported"},
      {withL([](BmpTestFile& f) { f.bits = 16; }),
       "ert_Error esm_InStream& egr_Bmp::read24Bit( esm_InStream& inA, egr_Bitmap& bitmapA ): "
       "wrong color depth (16)"},
      {withL([](BmpTestFile& f) { f.bits = 32; }),
       "ert_Error esm_InStream& egr_Bmp::read24Bit( esm_InStream& inA, egr_Bitmap& bitmapA ): "
       "wrong color depth (32)"},
      {withL([](BmpTestFile& f) { f.width = -2; }), readL + "width -2 is negative"},
      {withL([](BmpTestFile& f) { f.height = -2; }),
       readL + "height -2 is negative (rows stored top-down are not supported)"},
      {withL([](BmpTestFile& f) { f.width = 100000, f.height = 100000; }),
       readL + "100000 x 100000 pixels of 24 bits are more than the file holds"},
      {withL([](BmpTestFile& f) { f.rows.resize(15); }),
       readL + "2 x 2 pixels of 24 bits are more than the file holds"},
      {withL([](BmpTestFile& f) { f.offsetShift = -10; }),
       readL + "pixel data offset 44 lies inside the headers"},
      {withL([](BmpTestFile& f) { f.bits = 8; }), readL + "the colour table ends early"},
      {std::string("BM\0\0", 4), "ert_Error void esm_InStream::read( uint32& uint32A ): could not read binary value"},
  };
  // Copied afresh for each case; its one pixel, 42, must survive the failed read.
  const egr_Bitmap keptL = egrTestBitmap(egr_BYTE_GRAY, 1, 1, {42});
  // Some cases sit right at a limit: 15 bytes of rows are one short of the 16 needed. The 8-bit
  // file has no palette, so its table asks for 1024 bytes where 16 are left. The 4-byte file gets
  // through the magic and the reserved text shows the size field failing in the stream.
  for (const auto& c : casesL) {
    egr_Bitmap bitmapL = keptL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egrTestRead(bitmapL, c.bytes, esm_IO_BMP); }),
              c.text);
    EXPECT_EQ(egrTestPixels(bitmapL), (std::vector<uint32>{42}));
  }
}

}  // namespace
