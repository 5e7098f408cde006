/*
 * Reads a BMP file into a bitmap and writes a bitmap out as one. Reading runs in a fixed order,
 * since each step relies on the one before: readHeaders() admits only the depths the later code
 * can handle, readColorTable() sizes its table by that depth, and isGrey() then chooses between
 * the two row readers. These share the header and table members of the object. Rows are filled
 * from the last to the first, because the file stores the bottom row first, and the result reaches
 * the caller's bitmap only once it is complete.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bmp.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_compose.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The characters "BM" as a 16-bit value with the low byte first: 0x4D42 is 19778.
constexpr uint16 bmpMagic = 19778;
// 54 bytes, the smallest pixel offset read() accepts and the offset write() gives files without a
// colour table.
constexpr uint32 bmpHeadersSize = 14 + 40;
constexpr const char* bmpReadSignature =
    "void egr_Bmp::read( esm_InStream& inA, egr_Bitmap& bitmapA )";

// Bytes of one stored row before its padding, and with it.
int64 bmpRowBytes(int32 bitsA, int32 widthA) {
  // Widened before the arithmetic, since three bytes a pixel can exceed 32 bits: a width of
  // 1000000000 needs 3000000000 bytes.
  const int64 widthL = widthA;
  switch (bitsA) {
    case 1:
      // Rounds up to whole bytes: width 10 gives 17 / 8 = 2. With 4 bits, width 3 gives 4 / 2 = 2.
      return (widthL + 7) / 8;
    case 4:
      return (widthL + 1) / 2;
    case 8:
      return widthL;
    default:
      return 3 * widthL;
  }
}

// Rounds up to a multiple of four: 15 becomes 18 with its two low bits cleared, 16, while 12 stays
// 12.
int64 bmpPadded(int64 rowBytesA) { return (rowBytesA + 3) & ~INT64_C(3); }

// Reads exactly |sizeA| bytes or throws, where a short read could pass: a
// file cut short would leave its last rows unread and the read look whole.
void bmpReadBytes(esm_InStream& inA, uint8* toA, int64 sizeA) {
  if (sizeA > 0 && inA.read(toA, 1, sizeA) != sizeA) {
    throw ert_Error("%s: the pixel data ends early", bmpReadSignature);
  }
}

}  // namespace

const ebs_ClassId& egr_Bmp::classId() const { return egr_classIdArr[0x02]; }

// Header problems throw, where they could be printed and the read return
// normally: the caller would then go on with a bitmap the file never
// filled, as if it had read one. A bit count the rows cannot be read in is
// refused here, before the bitmap is made, for the same reason.
void egr_Bmp::readHeaders(esm_InStream& inA) {
  // The fields are read one by one in file order, because the struct may hold padding after its
  // 16-bit members that the file does not have.
  inA.read(fileHeaderE.typeE);
  inA.read(fileHeaderE.sizeE);
  inA.read(fileHeaderE.reserved1E);
  inA.read(fileHeaderE.reserved2E);
  inA.read(fileHeaderE.offsetE);
  // Tested only after all five fields are in, so a file that ends within them fails in the
  // stream's own read and not with this message.
  if (fileHeaderE.typeE != bmpMagic) {
    throw ert_Error("%s: wrong magic number, file is not bmp type", bmpReadSignature);
  }
  inA.read(infoHeaderE.sizeE);
  // The reads below fit the 40-byte layout only, so any other size must stop here.
  if (infoHeaderE.sizeE != 40) {
    throw ert_Error("%s: wrong size of info header (%d != %d)", bmpReadSignature,
                    static_cast<int32>(infoHeaderE.sizeE), 40);
  }
  inA.read(infoHeaderE.widthE);
  inA.read(infoHeaderE.heightE);
  inA.read(infoHeaderE.planesE);
  inA.read(infoHeaderE.bitCountE);
  inA.read(infoHeaderE.compressionE);
  inA.read(infoHeaderE.imageSizeE);
  inA.read(infoHeaderE.xPelsPerMeterE);
  inA.read(infoHeaderE.yPelsPerMeterE);
  inA.read(infoHeaderE.clrUsedE);
  inA.read(infoHeaderE.clrImportantE);
  if (infoHeaderE.planesE != 1) {
    throw ert_Error("%s: more than one color plane (%d)", bmpReadSignature,
                    static_cast<int32>(infoHeaderE.planesE));
  }
  if (infoHeaderE.compressionE != 0) {
    throw ert_Error("%s: compressed bitmaps are not supported", bmpReadSignature);
  }
  const int32 bitsL = infoHeaderE.bitCountE;
  if (bitsL != 1 && bitsL != 4 && bitsL != 8 && bitsL != 24) {
    throw ert_Error(
        "esm_InStream& egr_Bmp::read24Bit( esm_InStream& inA, egr_Bitmap& bitmapA ): wrong color "
        "depth (%d)",
        bitsL);
  }
  // Top-down files (a negative height) are not read; a negative size would
  // size the bitmap and its rows with a negative count.
  if (infoHeaderE.widthE < 0) {
    throw ert_Error("%s: width %d is negative", bmpReadSignature, infoHeaderE.widthE);
  }
  if (infoHeaderE.heightE < 0) {
    throw ert_Error("%s: height %d is negative (rows stored top-down are not supported)",
                    bmpReadSignature, infoHeaderE.heightE);
  }
}

void egr_Bmp::readColorTable(esm_InStream& inA) {
  const int32 bitsL = infoHeaderE.bitCountE;
  // Emptied first, so a 24-bit file leaves no entries and isGrey() answers false for it.
  colorTableE.free();
  if (bitsL >= 24) return;
  const uint32 maxL = 1u << bitsL;
  // A file that names fewer colours stores only those, so the table has
  // that many entries, where 2^bits could be read: the entries past it are
  // the first pixels, which would be taken as colours and the rows shifted.
  const uint32 storedL =
      infoHeaderE.clrUsedE != 0 && infoHeaderE.clrUsedE < maxL ? infoHeaderE.clrUsedE : maxL;
  // Large enough because readHeaders() has limited the depth: below 24 bits the most is 8, so
  // storedL is at most 256.
  uint8 entriesL[4 * 256];
  if (inA.read(entriesL, 4, storedL) != storedL) {
    throw ert_Error("%s: the colour table ends early", bmpReadSignature);
  }
  colorTableE.size(static_cast<int32>(storedL));
  for (uint32 i = 0; i < storedL; ++i) {
    const uint8* entryL = entriesL + 4 * i;
    // An entry is stored blue, green, red and a fourth byte that is ignored: 56 34 12 00 becomes
    // 0x123456.
    colorTableE[static_cast<int32>(i)] = static_cast<uint32>(entryL[2]) << 16 |
                                         static_cast<uint32>(entryL[1]) << 8 | entryL[0];
  }
}

// The size test keeps 1- and 4-bit files, and 8-bit files with a shortened table, out of the grey
// path even if their colours are grey. The order of the entries does not matter here;
// readGreyRows() deals with it.
bool egr_Bmp::isGrey() const {
  if (colorTableE.sizeE != 256) return false;
  for (int32 i = 0; i < 256; ++i) {
    const uint32 entryL = colorTableE[i];
    if ((entryL >> 16 & 0xFF) != (entryL & 0xFF) || (entryL >> 8 & 0xFF) != (entryL & 0xFF)) {
      return false;
    }
  }
  return true;
}

void egr_Bmp::read(esm_InStream& inA, egr_Bitmap& bitmapA) {
  // The header's offset counts from the first header byte, so the start is kept for pictures that
  // do not begin at position 0.
  const int64 startL = inA.tell();
  readHeaders(inA);
  readColorTable(inA);
  if (fileHeaderE.offsetE < bmpHeadersSize) {
    throw ert_Error("%s: pixel data offset %u lies inside the headers", bmpReadSignature,
                    fileHeaderE.offsetE);
  }
  const int64 pixelsL = startL + fileHeaderE.offsetE;
  // Skips what may lie between the table and the pixels: two colours end at 54 + 8 = 62, and with
  // a 6-byte gap the offset is 68.
  if (inA.tell() != pixelsL) inA.seek(pixelsL, 0);
  const int32 bitsL = infoHeaderE.bitCountE;
  const int32 widthL = infoHeaderE.widthE;
  const int32 heightL = infoHeaderE.heightE;
  // Compared before create(), so 100000 x 100000 pixels in a tiny file are refused before such a
  // bitmap is made. A negative count skips the comparison, and short data is then caught row by
  // row in bmpReadBytes().
  const int64 leftL = ebs_bytesLeft(inA);
  if (inA.tell() != pixelsL ||
      (leftL >= 0 && bmpPadded(bmpRowBytes(bitsL, widthL)) * heightL > leftL)) {
    throw ert_Error("%s: %d x %d pixels of %d bits are more than the file holds",
                    bmpReadSignature, widthL, heightL, bitsL);
  }
  // Everything is read into a local bitmap, so an exception from the row readers cannot leave the
  // caller's half filled.
  egr_Bitmap readL;
  const bool greyL = isGrey();
  readL.create(greyL ? egr_BYTE_GRAY : egr_LONG_RGB, widthL, heightL, 2);
  if (greyL) {
    readGreyRows(inA, readL);
  } else {
    readColorRows(inA, readL);
  }
  bitmapA.swap(readL);
}

void egr_Bmp::readGreyRows(esm_InStream& inA, egr_Bitmap& bitmapA) {
  // The bitmap's rows have the file's padding.
  bool orderedL = true;
  uint8 greyL[256];
  for (int32 i = 0; i < 256; ++i) {
    // Any channel would do, as isGrey() has found the three equal; the cast keeps the lowest.
    greyL[i] = static_cast<uint8>(colorTableE[i]);
    orderedL = orderedL && greyL[i] == i;
  }
  for (int32 y = bitmapA.pixelRows() - 1; y >= 0; --y) {
    uint8* rowL = bitmapA.row(y);
    // A whole stored row goes straight into the bitmap's row. This needs the alignment exponent 2
    // given in read(), which makes both 8 bytes at width 6.
    bmpReadBytes(inA, rowL, bitmapA.bytesPerRowE);
    if (orderedL) continue;
    // Replaces each index by its grey level in place; padding bytes are left alone.
    for (int32 x = 0; x < bitmapA.widthE; ++x) rowL[x] = greyL[rowL[x]];
  }
}

void egr_Bmp::readColorRows(esm_InStream& inA, egr_Bitmap& bitmapA) {
  const int32 bitsL = infoHeaderE.bitCountE;
  const int32 widthL = bitmapA.widthE;
  // Zero-filled to 256 entries, so an index beyond the file's colours gives black and not a read
  // outside the table.
  uint32 paletteL[256] = {};
  for (int32 i = 0; i < colorTableE.sizeE; ++i) paletteL[i] = colorTableE[i];
  ert_TmplArr<uint8> storedL;
  // Row buffers only for pictures with rows: their size is bounded by the
  // file's data then.
  if (bitmapA.heightE > 0) storedL.size(static_cast<int32>(bmpPadded(bmpRowBytes(bitsL, widthL))));
  for (int32 y = bitmapA.pixelRows() - 1; y >= 0; --y) {
    bmpReadBytes(inA, storedL.dataE, storedL.sizeE);
    const uint8* fromL = storedL.dataE;
    uint8* toL = bitmapA.row(y);
    for (int32 x = 0; x < widthL; ++x) {
      uint32 valueL;
      switch (bitsL) {
        case 1:
          // The leftmost pixel is the highest bit: x = 9 takes byte 1 shifted by 7 - 1 = 6.
          valueL = paletteL[fromL[x >> 3] >> (7 - (x & 7)) & 1];
          break;
        case 4:
          // An even x takes the high half of the byte, so 0x21 gives index 2 and then 1.
          valueL = paletteL[(x & 1) != 0 ? fromL[x >> 1] & 0x0F : fromL[x >> 1] >> 4];
          break;
        case 8:
          valueL = paletteL[fromL[x]];
          break;
        default: {
          const uint8* pixelL = fromL + 3 * static_cast<int64>(x);
          valueL = static_cast<uint32>(pixelL[2]) << 16 | static_cast<uint32>(pixelL[1]) << 8 |
                   pixelL[0];
          break;
        }
      }
      std::memcpy(toL + 4 * static_cast<int64>(x), &valueL, 4);
    }
  }
}

// The mask type is refused before any output. The header members are overwritten with the values
// for this bitmap and then written field by field, in the order readHeaders() expects.
void egr_Bmp::write(esm_OutStream& outA, const egr_Bitmap& bitmapA) {
  if (bitmapA.pixelTypeE == egr_BIT_MASK) {
    throw ert_NotImplementedError(
        "void egr_Bmp::write( esm_OutStream& outA, const egr_Bitmap& bitmapA ): pixel type '%s' "
        "is not yet implemented",
        egr_string(bitmapA.pixelTypeE).cStr());
  }
  const bool greyL = bitmapA.pixelTypeE == egr_BYTE_GRAY;
  const int32 widthL = bitmapA.widthE;
  const int32 heightL = bitmapA.heightE;
  const int64 rowL = greyL ? widthL : 3 * static_cast<int64>(widthL);
  const int64 paddedL = bmpPadded(rowL);
  // Grey files put 1024 bytes of table before the pixels, so theirs start at 1078.
  const uint32 offsetL = greyL ? bmpHeadersSize + 4 * 256 : bmpHeadersSize;
  fileHeaderE = FileHeader{bmpMagic, static_cast<uint32>(heightL * paddedL + offsetL), 0, 0,
                           offsetL};
  // The colours-used field stays 0, which readColorTable() takes as the full 2^bits entries,
  // matching the 256 written below.
  infoHeaderE = InfoHeader{40, widthL, heightL, 1, static_cast<uint16>(greyL ? 8 : 24), 0, 0,
                           0, 0, 0, 0};
  outA.write(fileHeaderE.typeE);
  outA.write(fileHeaderE.sizeE);
  outA.write(fileHeaderE.reserved1E);
  outA.write(fileHeaderE.reserved2E);
  outA.write(fileHeaderE.offsetE);
  outA.write(infoHeaderE.sizeE);
  outA.write(infoHeaderE.widthE);
  outA.write(infoHeaderE.heightE);
  outA.write(infoHeaderE.planesE);
  outA.write(infoHeaderE.bitCountE);
  outA.write(infoHeaderE.compressionE);
  outA.write(infoHeaderE.imageSizeE);
  outA.write(infoHeaderE.xPelsPerMeterE);
  outA.write(infoHeaderE.yPelsPerMeterE);
  outA.write(infoHeaderE.clrUsedE);
  outA.write(infoHeaderE.clrImportantE);
  ert_TmplArr<uint8> bytesL;
  if (greyL) {
    bytesL.size(4 * 256);
    for (int32 i = 0; i < 256; ++i) {
      bytesL[4 * i] = bytesL[4 * i + 1] = bytesL[4 * i + 2] = static_cast<uint8>(i);
      bytesL[4 * i + 3] = 0;
    }
    if (outA.write(bytesL.dataE, 1, bytesL.sizeE) != bytesL.sizeE) {
      throw ert_Error(
          "void egr_Bmp::write( esm_OutStream& outA, const egr_Bitmap& bitmapA ): could not "
          "write the colour table");
    }
  }
  // The table's buffer is reused for one padded row. Without rows it stays empty, however wide the
  // picture is.
  bytesL.size(heightL > 0 ? static_cast<int32>(paddedL) : 0);
  // Cleared once, before the loop: each row overwrites only its pixel bytes, so the padding stays
  // zero throughout.
  if (bytesL.sizeE > 0) std::memset(bytesL.dataE, 0, static_cast<size_t>(bytesL.sizeE));
  for (int32 y = bitmapA.pixelRows() - 1; y >= 0; --y) {
    const uint8* fromL = bitmapA.row(y);
    if (greyL) {
      if (widthL > 0) std::memcpy(bytesL.dataE, fromL, static_cast<size_t>(widthL));
    } else if (bitmapA.pixelTypeE == egr_LONG_RGB || bitmapA.pixelTypeE == egr_LONG_ARGB) {
      for (int32 x = 0; x < widthL; ++x) {
        // Copies the low three bytes of each pixel, which on a little-endian machine are blue,
        // green and red, the file's order. The fourth, alpha in egr_LONG_ARGB, is dropped.
        std::memcpy(bytesL.dataE + 3 * static_cast<int64>(x), fromL + 4 * static_cast<int64>(x),
                    3);
      }
    } else {
      for (int32 x = 0; x < widthL; ++x) {
        uint8 redL, greenL, blueL, alphaL;
        // The 16-bit types are widened to 8 bits a channel here, then stored blue first.
        egr_decompose(bitmapA.pixelTypeE, bitmapA.getPixel(x, y), redL, greenL, blueL, alphaL);
        uint8* toL = bytesL.dataE + 3 * static_cast<int64>(x);
        toL[0] = blueL;
        toL[1] = greenL;
        toL[2] = redL;
      }
    }
    if (paddedL > 0 && outA.write(bytesL.dataE, 1, paddedL) != paddedL) {
      throw ert_Error(
          "void egr_Bmp::write( esm_OutStream& outA, const egr_Bitmap& bitmapA ): could not "
          "write the pixels");
    }
  }
}
