/*
 * Checks egr_Tiff by round trips through memory streams and by reading TIFF files assembled byte
 * by byte. TiffTestFile turns a list of directory entries and two data blocks into a file in
 * either byte order, and tiffTestGrey fills one with a small grey image whose strips lie in
 * reverse order. The tests alter such a file by entry index and then compare the pixels, the bytes
 * left in the stream or the full error text. Offsets are computed from the number of entries, so
 * entries are replaced or reordered but not added once the offsets are set.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_tiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A TIFF file built field by field: the entries in the order given, the
// bytes between the header and the directory, and after it.
struct TiffTestFile {
  // All four members are 32 bits wide for easy initialisation; bytes() writes tag and type as
  // 16-bit numbers. The count and value need not agree with the data, which lets a test describe a
  // broken file.
  struct Entry {
    uint32 tag, type, count, value;
  };
  bool big = false;
  uint32 directory = 0;  // 0: right after the header and |pre|
  std::string pre;
  std::vector<Entry> entries;
  // The offset of a following directory, written after the last entry. 0 ends the chain; the
  // reader refuses other values.
  uint32 next = 0;
  std::string post;

  // The file offset of the first byte of |post|: 8 header bytes, |pre|, a 2-byte entry count, 12
  // bytes an entry and the 4-byte |next|. Nine entries and an empty |pre| give 8 + 2 + 108 + 4 =
  // 122. Call it after |pre| and the entries have their final sizes; it does not look at
  // |directory|.
  uint32 postStart() const {
    return static_cast<uint32>(8 + pre.size() + 2 + 12 * entries.size() + 4);
  }
  std::string bytes() const {
    egrTestBytes b(big);
    b.text(big ? "MM" : "II").u16(42).u32(directory != 0 ? directory
                                                         : static_cast<uint32>(8 + pre.size()));
    b.text(pre).u16(static_cast<uint32>(entries.size()));
    for (const Entry& e : entries) {
      b.u16(e.tag).u16(e.type).u32(e.count);
      // A SHORT value lies in the field's first two bytes.
      if (e.type == 3 && e.count == 1) {
        b.u16(e.value).u16(0);
      } else {
        b.u32(e.value);
      }
    }
    return b.u32(next).text(post).str();
  }
};

// A grey image of |rowsA| rows of 3 pixels in strips of |perStripA| rows:
// the strips after the directory in reverse order, then the strip offsets.
TiffTestFile tiffTestGrey(bool bigA, uint32 sizeTypeA, int32 rowsA, int32 perStripA) {
  TiffTestFile f;
  f.big = bigA;
  // Rounds up, so that a last, shorter strip counts: 5 rows in strips of 2 give (5 + 1) / 2 = 3
  // strips.
  const int32 stripsL = (rowsA + perStripA - 1) / perStripA;
  // The tests address these entries by index: 1 height, 2 bits per sample, 3 compression, 4
  // photometric interpretation, 5 strip offsets, 6 rows per strip, 7 strip byte counts, 8 the
  // spare one. The byte counts keep the value 0, and such files are still expected to read
  // correctly.
  f.entries = {{256, sizeTypeA, 1, 3}, {257, sizeTypeA, 1, static_cast<uint32>(rowsA)},
               {258, 3, 1, 8},         {259, 3, 1, 1},
               {262, 3, 1, 1},         {273, 4, static_cast<uint32>(stripsL), 0},
               {278, sizeTypeA, 1, static_cast<uint32>(perStripA)},
               {279, 4, static_cast<uint32>(stripsL), 0},
               // An ignored tag, for the tests to replace.
               {305, 2, 4, 0}};
  const uint32 startL = f.postStart();
  std::vector<uint32> offsetsL(static_cast<size_t>(stripsL));
  egrTestBytes dataL(bigA);
  // Storing the last strip first makes a reader that ignores the offsets return rows in the wrong
  // order. With 4 rows in strips of 2 and data from 122, strip 1 lies at 122, strip 0 at 128 and
  // the offset table at 134.
  for (int32 s = stripsL - 1; s >= 0; --s) {
    offsetsL[static_cast<size_t>(s)] = startL + static_cast<uint32>(dataL.str().size());
    // The minimum cuts the last strip short: for 5 rows in strips of 2, strip 2 holds row 4 alone.
    for (int32 y = s * perStripA; y < std::min(rowsA, (s + 1) * perStripA); ++y) {
      for (int32 x = 0; x < 3; ++x) dataL.u8(static_cast<uint32>(10 * y + x));
    }
  }
  // A single LONG fits into the entry itself, so the value is the strip's offset. Several offsets
  // need a table, and the value then points to it.
  if (stripsL == 1) {
    f.entries[5].value = offsetsL[0];
  } else {
    f.entries[5].value = startL + static_cast<uint32>(dataL.str().size());
    // The table is in strip order, so the last four bytes of |post| are the offset of the last
    // strip; the error cases overwrite exactly those.
    for (uint32 offsetL : offsetsL) dataL.u32(offsetL);
  }
  f.post = dataL.str();
  return f;
}

// The expected pixels run from top to bottom, whatever the order of the strips in the file; row 2
// is 20, 21, 22.
std::vector<uint32> tiffTestGreyPixels(int32 rowsA) {
  std::vector<uint32> pixelsL;
  for (int32 y = 0; y < rowsA; ++y) {
    for (int32 x = 0; x < 3; ++x) pixelsL.push_back(static_cast<uint32>(10 * y + x));
  }
  return pixelsL;
}

TEST(EgrTiffTest, WritesAndReadsBack) {
  EXPECT_STREQ(egr_Tiff().classId().nameE, "egr_Tiff");
  egr_Bitmap greyL = egrTestBitmap(egr_BYTE_GRAY, 3, 2, {1, 2, 3, 4, 5, 6});
  egr_Bitmap rgbL = egrTestBitmap(egr_LONG_RGB, 2, 2, {0x010203, 0x040506, 0x070809, 0xFFFEFD});
  const std::string greyFileL = egrTestWritten(greyL, esm_IO_TIFF);
  // Nine entries put the end of the directory at 122, and the six pixels follow without row
  // padding.
  ASSERT_EQ(greyFileL.size(), 122u + 6);
  EXPECT_EQ(greyFileL.substr(0, 10), std::string("II\x2A\0\x08\0\0\0\x09\0", 10));
  EXPECT_EQ(greyFileL.substr(122), "\x01\x02\x03\x04\x05\x06");
  const std::string rgbFileL = egrTestWritten(rgbL, esm_IO_TIFF);
  // Ten entries end at 8 + 2 + 120 + 4 = 134. The 12 sample bytes come next, then the three SHORT
  // bit counts, which at 6 bytes are too long for an entry's value field.
  ASSERT_EQ(rgbFileL.size(), 134u + 12 + 6);
  EXPECT_EQ(rgbFileL.substr(134, 3), "\x01\x02\x03");
  EXPECT_EQ(rgbFileL.substr(146), std::string("\x08\0\x08\0\x08\0", 6));
  for (const egr_Bitmap* bitmapL : {&greyL, &rgbL}) {
    // The appended text has 14 characters, the number of bytes that must remain after the read.
    const std::string fileL = egrTestWritten(*bitmapL, esm_IO_TIFF);
    egr_Bitmap backL;
    // Bytes after the TIFF data stay in the stream: the data length tag
    // ends the read.
    EXPECT_EQ(egrTestRead(backL, fileL + "appended bytes", esm_IO_TIFF), 14);
    EXPECT_EQ(backL.pixelTypeE, bitmapL->pixelTypeE);
    EXPECT_EQ(egrTestPixels(backL), egrTestPixels(*bitmapL));
  }
  egr_Bitmap emptyL;
  emptyL.create(egr_BYTE_GRAY, 0, 0, 2);
  // Starting from a filled bitmap shows that reading an empty picture replaces the old content.
  egr_Bitmap backL = greyL;
  egrTestRead(backL, egrTestWritten(emptyL, esm_IO_TIFF), esm_IO_TIFF);
  EXPECT_EQ(backL.widthE, 0);

  // A picture without rows may be as wide as a bitmap can be, and one with
  // empty rows as tall as the size tag allows: no row buffer is made and no
  // pass over the rows, reading it or writing it back.
  for (egr_PixelType typeL : {egr_BYTE_GRAY, egr_LONG_RGB}) {
    // 536870911 pixels of 4 bytes make 2147483644, the largest multiple of 4 that an int32 holds;
    // 2147483647 is the largest int32 itself.
    for (const auto& [widthL, heightL] : {std::pair{536870911, 0}, std::pair{0, 2147483647}}) {
      egr_Bitmap emptyL;
      emptyL.create(typeL, widthL, heightL, 2);
      egr_Bitmap emptyBackL = greyL;
      egrTestRead(emptyBackL, egrTestWritten(emptyL, esm_IO_TIFF), esm_IO_TIFF);
      EXPECT_EQ(emptyBackL.pixelTypeE, typeL);
      EXPECT_EQ(emptyBackL.widthE, widthL);
      EXPECT_EQ(emptyBackL.heightE, heightL);
    }
  }

  esm_OutMemStream outL(esm_IO_TIFF);
  // The grey bitmap is one that can be written, so the compression flag alone causes this error.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { egr_Tiff().write(outL, greyL, true); }),
            "ert_NotImplementedError egr_Tiff::write( esm_OutStream&, const egr_Bitmap&, bool ): "
            "lzw compression is not implemented");
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] {
              egrTestWritten(egrTestBitmap(egr_LONG_ARGB, 1, 1, {0}), esm_IO_TIFF);
            }),
            "ert_NotImplementedError egr_Tiff::write: pixel type 'egr_LONG_ARGB' not implemented");
  // The list starts at type 1, hence the index typeL - 1: type 5, a RATIONAL of two LONGs, is at
  // index 4 with 8 bytes.
  for (int32 typeL = 1; typeL <= 12; ++typeL) {
    EXPECT_EQ(egr_Tiff::getTypeLength(static_cast<egr_TiffType>(typeL)),
              (std::vector<int32>{1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8})[typeL - 1]);
  }
  // 13 is the first number after the known types. The cast is well defined because the enum has
  // int32 as its fixed underlying type.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { egr_Tiff::getTypeLength(static_cast<egr_TiffType>(13)); }),
            "ert_Error int32 egr_Tiff::getTypeLength( egr_TiffType typeA ): unhandled data type "
            "(13) detected, detected type length may be wrong");
}

TEST(EgrTiffTest, ReadsBothByteOrdersStripsAndPalettes) {
  for (bool bigL : {false, true}) {
    for (uint32 sizeTypeL : {3u, 4u}) {
      // Five rows give one, three and five strips, covering the offset inside the entry, a table
      // with a short last strip and a table of single rows.
      for (int32 perStripL : {5, 2, 1}) {
        egr_Bitmap bitmapL;
        EXPECT_EQ(egrTestRead(bitmapL, tiffTestGrey(bigL, sizeTypeL, 5, perStripL).bytes(),
                              esm_IO_TIFF),
                  0);
        EXPECT_EQ(bitmapL.pixelTypeE, egr_BYTE_GRAY);
        EXPECT_EQ(egrTestPixels(bitmapL), tiffTestGreyPixels(5))
            << bigL << " " << sizeTypeL << " " << perStripL;
      }
    }
  }
  // Tags that the reading order does not depend on may come in any order,
  // and the pre-directory bytes hold data too.
  const TiffTestFile movedL = [] {
    TiffTestFile f = tiffTestGrey(true, 3, 2, 2);
    f.pre = std::string("\x00\x01\x02\x0A\x0B\x0C", 6);
    // Offset 8 is the first byte of |pre|, where the two rows 0, 1, 2 and 10, 11, 12 were placed.
    f.entries[5].value = 8;
    std::swap(f.entries[2], f.entries[3]);
    f.entries[8] = {284, 3, 1, 1};
    // Moves the spare entry, now tag 284, to the front. It must come after the changes by index,
    // which rely on the original positions.
    std::rotate(f.entries.begin(), f.entries.begin() + 8, f.entries.end());
    return f;
  }();
  egr_Bitmap bitmapL;
  egrTestRead(bitmapL, movedL.bytes(), esm_IO_TIFF);
  EXPECT_EQ(egrTestPixels(bitmapL), tiffTestGreyPixels(2));

  // RGB samples with three bit counts, and a palette of 16-bit entries.
  for (bool bigL : {false, true}) {
    TiffTestFile rgbL;
    rgbL.big = bigL;
    rgbL.entries = {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 3, 0}, {262, 3, 1, 2},
                    {273, 4, 1, 0}, {277, 3, 1, 3}, {279, 4, 1, 6}};
    egrTestBytes dataL(bigL);
    // The bit counts take 6 bytes, so the samples start at postStart() + 6.
    dataL.u16(8).u16(8).u16(8).text("\x01\x02\x03\xA0\xB0\xC0");
    rgbL.entries[2].value = rgbL.postStart();
    rgbL.entries[4].value = rgbL.postStart() + 6;
    rgbL.post = dataL.str();
    egrTestRead(bitmapL, rgbL.bytes(), esm_IO_TIFF);
    EXPECT_EQ(egrTestPixels(bitmapL), (std::vector<uint32>{0x010203, 0xA0B0C0}));

    TiffTestFile paletteL;
    paletteL.big = bigL;
    // The palette follows the strip tags, so the reader meets the pixel indices before their
    // colours. Its 768 numbers are 256 reds, then 256 greens, then 256 blues.
    paletteL.entries = {{256, 4, 1, 2}, {257, 4, 1, 1}, {262, 3, 1, 3},
                        {273, 4, 1, 0}, {279, 4, 1, 2}, {320, 3, 768, 0}};
    egrTestBytes mapL(bigL);
    for (uint32 c = 0; c < 3; ++c) {
      // The colour sits in the high byte, and the 0x7F below it must not reach the pixel. Index 5
      // gives 5, 15, 25, or 0x050F19; index 255 wraps to 255, 9, 19, or 0xFF0913.
      for (uint32 i = 0; i < 256; ++i) mapL.u16(((i + 10 * c) & 0xFF) << 8 | 0x7F);
    }
    paletteL.entries[3].value = paletteL.postStart();
    paletteL.entries[5].value = paletteL.postStart() + 2;
    paletteL.post = "\x05\xFF" + mapL.str();
    egrTestRead(bitmapL, paletteL.bytes(), esm_IO_TIFF);
    EXPECT_EQ(bitmapL.pixelTypeE, egr_LONG_RGB);
    EXPECT_EQ(egrTestPixels(bitmapL), (std::vector<uint32>{0x050F19, 0xFF0913}));
  }
}

TEST(EgrTiffTest, RefusesBadFilesAndKeepsTheBitmap) {
  // Each case changes a fresh little-endian file of two strips: directory at 8, data from 122, 12
  // pixel bytes and 8 bytes of offsets, 142 bytes in all.
  auto changedL = [](auto changeA) {
    TiffTestFile f = tiffTestGrey(false, 4, 4, 2);
    changeA(f);
    return f.bytes();
  };
  const std::string readL = "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): ";
  // Byte counts in the texts follow from the layout: a directory at 5000 needs 5000 - 8 = 4992
  // bytes before it, and a data length of 9000 needs 9000 - 122 = 8878 after it. Strip offset 0x8A
  // is 138, so its 6 bytes would end at 143, past the last byte 141. The order cases show that
  // grey strips are read at tag 279: tag 278 is refused after it, and without 279 no image is
  // complete.
  const struct {
    std::string bytes;
    std::string text;
  } casesL[] = {
      {"IX*\0\x08\0\0\0", "ert_Error egr_Tiff::readHeader: wrong magic number, file is not in TIFF format"},
      {"II\x2B\0\x08\0\0\0", "ert_Error egr_Tiff::readHeader: wrong magic number, file is not in TIFF format"},
      {"II*", "ert_Error egr_Tiff::readHeader: wrong magic number, file is not in TIFF format"},
      {changedL([](TiffTestFile& f) { f.directory = 4; }),
       readL + "image file directory offset 4 lies inside the header"},
      {changedL([](TiffTestFile& f) { f.directory = 5000; }),
       readL + "the stream ends within the data before the image file directory (4992 bytes)"},
      {changedL([](TiffTestFile& f) { f.next = 300; }),
       readL + "stream contains more than one image file directory (300) and is most probably "
               "messed up"},
      {changedL([](TiffTestFile& f) { f.entries[3].value = 5; }),
       "ert_Error egr_Tiff::parseEntry: image is compressed using compression type 5"},
      {changedL([](TiffTestFile& f) { f.entries[4].value = 0; }),
       "ert_Error egr_Tiff::parseEntry: TIFF photometric interpretation type (0) not implemented"},
      {changedL([](TiffTestFile& f) { f.entries[8] = {284, 3, 1, 2}; }),
       "ert_Error egr_Tiff::parseEntry: planar configuration 2 is not supported (colour planes "
       "are read only interleaved, configuration 1)"},
      {changedL([](TiffTestFile& f) { f.entries[2].value = 16; }),
       "ert_Error egr_Tiff::parseEntry: image has different color depth, 16 != 8"},
      {changedL([](TiffTestFile& f) { f.entries[2].count = 2; }),
       "ert_Error egr_Tiff::parseEntry: unhandled number of bits per sample entries (2)"},
      {changedL([](TiffTestFile& f) { f.entries[6].value = 0; }),
       "ert_Error egr_Tiff::parseEntry: rows per strip (tag 278) is 0"},
      {changedL([](TiffTestFile& f) { f.entries[5].type = 3; }),
       "ert_Error parseEntry: only LONG is supported for strip offset array, type was 3"},
      {changedL([](TiffTestFile& f) { f.entries[5].count = 1; }),
       "ert_Error egr_Tiff::parseEntry: 1 strip offsets for 2 strips"},
      {changedL([](TiffTestFile& f) { f.entries[5].count = 100000; }),
       "ert_Error egr_Tiff::parseEntry: 100000 strip offsets are more than the file holds"},
      {changedL([](TiffTestFile& f) { f.entries[1].value = 1000000; }),
       "ert_Error egr_Tiff::parseEntry: 3 x 1000000 pixels are more than the file holds"},
      {changedL([](TiffTestFile& f) { f.entries[1].value = 0x80000000; }),
       "ert_Error egr_Tiff::parseEntry: image size 2147483648 (tag 257) is out of range"},
      {changedL([](TiffTestFile& f) { std::swap(f.entries[4], f.entries[5]); }),
       "ert_Error egr_Tiff::parseEntry: strip data (tag 273) before the image size and "
       "photometric interpretation (tags 256, 257 and 262)"},
      {changedL([](TiffTestFile& f) { std::rotate(f.entries.begin(), f.entries.begin() + 7, f.entries.end()); }),
       "ert_Error egr_Tiff::parseEntry: strip data (tag 279) before the image size and "
       "photometric interpretation (tags 256, 257 and 262)"},
      {changedL([](TiffTestFile& f) { std::swap(f.entries[1], f.entries[4]); }),
       "ert_Error egr_Tiff::parseEntry: photometric interpretation (tag 262) before the image "
       "size (tags 256 and 257)"},
      {changedL([](TiffTestFile& f) { std::swap(f.entries[6], f.entries[7]); }),
       "ert_Error egr_Tiff::parseEntry: strip layout (tag 278) after the strips were read"},
      {changedL([](TiffTestFile& f) { f.entries[7] = {300, 3, 1, 0}; }),
       readL + "the stream holds no complete image (tags 256, 257, 262, 273 and 279, and 320 for "
               "a palette, are needed)"},
      {changedL([](TiffTestFile& f) { f.entries[8] = {37502, 4, 1, 20}; }),
       readL + "data length 20 (tag 37502) ends before the image file directory does (122)"},
      {changedL([](TiffTestFile& f) { f.entries[8] = {37502, 4, 1, 9000}; }),
       readL + "the stream ends within the data after the image file directory (8878 bytes)"},
      {changedL([](TiffTestFile& f) { f.entries[4].value = 3; }),
       readL + "the stream holds no complete image (tags 256, 257, 262, 273 and 279, and 320 for "
               "a palette, are needed)"},
      {changedL([](TiffTestFile& f) { f.entries[8] = {320, 3, 768, 0}; }),
       "ert_Error egr_Tiff::parseEntry: colormap without correct photometric interpretation"},
      // A strip offset beyond the data, in file offsets.
      {changedL([](TiffTestFile& f) { f.post.replace(f.post.size() - 4, 4, std::string("\xE8\x03\0\0", 4)); }),
       "ert_Error void egr_Tiff::memSeek( int32 offsetA ): offset points to unresolvable "
       "position:\n    offset                 = 1000\n    start of post IFD data = 122\n    size "
       "of post IFD data  = 20\n"},
      {changedL([](TiffTestFile& f) { f.post.replace(f.post.size() - 4, 4, std::string("\x05\0\0\0", 4)); }),
       "ert_Error void egr_Tiff::memSeek( int32 offsetA ): offset points to unresolvable "
       "position:\n    offset                 = 5\n    start of pre IFD data  = 8\n    size of "
       "pre IFD data   = 0\n    start of post IFD data = 122"},
      {changedL([](TiffTestFile& f) { f.post.replace(f.post.size() - 4, 4, std::string("\x8A\0\0\0", 4)); }),
       "ert_Error void egr_Tiff::readFromMemory( char* bufferA, int32 numberOfBytesA ): end of "
       "data region is not resolvable: \n    endPtr                 = 143\n    start of pre "
       "IFD data  = 8\n    end of pre IFD data   = 7\n    start of post IFD data = 122\n    "
       "end of post IFD data  = 141"},
  };
  // Differs from the test image in type, size and value, so a partly stored picture would show.
  const egr_Bitmap keptL = egrTestBitmap(egr_LONG_RGB, 1, 1, {42});
  for (const auto& c : casesL) {
    egr_Bitmap bitmapL = keptL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egrTestRead(bitmapL, c.bytes, esm_IO_TIFF); }),
              c.text);
    EXPECT_EQ(egrTestPixels(bitmapL), (std::vector<uint32>{42}));
  }
}

}  // namespace
