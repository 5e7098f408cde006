/*
 * Reads uncompressed TIFF images with one directory into a bitmap and writes grey and 24-bit
 * colour bitmaps as TIFF. The stream is read forward once: the bytes before and after the
 * directory are kept in preE and postE, and memSeek and readFromMemory resolve file offsets
 * against these two buffers. The directory entries are then parsed in file order, each relying on
 * state set by earlier ones: size, then photometric interpretation, which creates the bitmap, then
 * strip layout, then the tag that starts readStrips. The caller's bitmap is replaced at the very
 * end.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_tiff.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_compose.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* tiffReadSignature =
    "void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA )";
// Blocks of unknown length are read in pieces of this size.
constexpr int64 tiffChunk = 1 << 20;

// Reads |sizeA| bytes into |arrA|; throws, naming |whatA|, when the stream
// holds fewer. The array grows only with the bytes read.
void tiffReadBlock(esm_InStream& inA, ert_TmplArr<uint8>& arrA, int64 sizeA, const char* whatA) {
  // A negative count means a stream of unknown length, for which just the array limit can be
  // checked before reading.
  int64 leftL = ebs_bytesLeft(inA);
  if (sizeA > ert_maxArrayBytes || (leftL >= 0 && sizeA > leftL)) {
    throw ert_Error("%s: the stream ends within the %s (%" PRId64 " bytes)", tiffReadSignature,
                    whatA, sizeA);
  }
  arrA.free();
  int64 doneL = 0;
  while (doneL < sizeA) {
    // A known length was checked above, so the block is read at once. Otherwise a claimed size of
    // 2.5 MiB is read as 1, 1 and 0.5 MiB, and a false size fails before the array has grown far
    // beyond the real data.
    int64 pieceL = leftL >= 0 ? sizeA - doneL : std::min(tiffChunk, sizeA - doneL);
    arrA.size(static_cast<int32>(doneL + pieceL), true);
    int64 gotL = inA.read(arrA.dataE + doneL, 1, pieceL);
    doneL += gotL;
    if (gotL != pieceL) {
      throw ert_Error("%s: the stream ends within the %s (%" PRId64 " bytes)", tiffReadSignature,
                      whatA, sizeA);
    }
  }
}

// Reads every byte up to the end of a stream of unknown length.
void tiffReadRest(esm_InStream& inA, ert_TmplArr<uint8>& arrA) {
  arrA.free();
  int64 doneL = 0;
  for (;;) {
    // Room for a whole further chunk is required before each read, so the limit is checked before
    // the array grows.
    if (doneL + tiffChunk > ert_maxArrayBytes) {
      throw ert_Error("%s: the data after the image file directory is too long",
                      tiffReadSignature);
    }
    arrA.size(static_cast<int32>(doneL + tiffChunk), true);
    int64 gotL = inA.read(arrA.dataE + doneL, 1, tiffChunk);
    doneL += gotL;
    // A short read marks the end. When the data is an exact multiple of the chunk, a further read
    // of 0 bytes ends the loop.
    if (gotL < tiffChunk) break;
  }
  // Cut back to the bytes read, since memSeek and readFromMemory take the array's size as the end
  // of the data.
  arrA.size(static_cast<int32>(doneL), true);
}

// The cast selects the two-byte write; passed on as uint32 the value would take four bytes and
// shift all that follows.
void tiffPut16(esm_OutStream& outA, uint32 valueA) { outA.write(static_cast<uint16>(valueA)); }

// Writes the 12 bytes of a directory entry: tag 2, type 2, count 4, value 4. In a file marked "II"
// a SHORT written as a 32-bit value has its number in the first two bytes, where valueOf looks for
// it.
void tiffPutEntry(esm_OutStream& outA, uint16 tagA, egr_TiffType typeA, uint32 countA,
                  uint32 valueA) {
  outA.write(tagA);
  tiffPut16(outA, static_cast<uint32>(typeA));
  outA.write(countA);
  outA.write(valueA);
}

}  // namespace

const ebs_ClassId& egr_Tiff::classId() const { return egr_classIdArr[0x03]; }

// Depends on bigEndianE, which readHeader must have set: the bytes 00 2A give 42 in a big-endian
// file, 2A 00 in a little-endian one.
uint16 egr_Tiff::get16(const uint8* bytesA) const {
  return static_cast<uint16>(bigEndianE ? bytesA[0] << 8 | bytesA[1] : bytesA[1] << 8 | bytesA[0]);
}

// The bytes are widened to uint32 before the shift, since a byte of 0x80 or more shifted by 24 as
// an int would reach the sign bit.
uint32 egr_Tiff::get32(const uint8* bytesA) const {
  if (bigEndianE) {
    return static_cast<uint32>(bytesA[0]) << 24 | static_cast<uint32>(bytesA[1]) << 16 |
           static_cast<uint32>(bytesA[2]) << 8 | bytesA[3];
  }
  return static_cast<uint32>(bytesA[3]) << 24 | static_cast<uint32>(bytesA[2]) << 16 |
         static_cast<uint32>(bytesA[1]) << 8 | bytesA[0];
}

// The value field was read as one 32-bit number, but a SHORT fills just its first two bytes: the
// high half in big-endian files, the low half in little-endian ones. The big-endian bytes 00 08 00
// 00 become 0x00080000 and give 8. Other types return the whole field, be it a value or an offset.
uint32 egr_Tiff::valueOf(const Entry& entryA) const {
  if (entryA.typeE != egr_TIFF_SHORT) return entryA.valueE;
  return bigEndianE ? entryA.valueE >> 16 : entryA.valueE & 0xFFFF;
}

// Type numbers start at 1, hence the index typeA - 1: SHORT is 3 and finds 2 bytes at index 2.
int32 egr_Tiff::getTypeLength(egr_TiffType typeA) {
  static constexpr int32 lengthsL[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  if (typeA < egr_TIFF_BYTE || typeA > egr_TIFF_DOUBLE) {
    throw ert_Error(
        "int32 egr_Tiff::getTypeLength( egr_TiffType typeA ): unhandled data type (%d) "
        "detected, detected type length may be wrong",
        static_cast<int32>(typeA));
  }
  return lengthsL[typeA - 1];
}

// Consumes the 8 header bytes and returns the directory's file offset, as int64 so that offsets
// above 2^31 - 1 stay positive.
int64 egr_Tiff::readHeader(esm_InStream& inA) {
  uint8 headerL[8] = {};
  if (inA.read(headerL, 1, 8) != 8 || (headerL[0] != 'I' && headerL[0] != 'M')) {
    throw ert_Error("egr_Tiff::readHeader: wrong magic number, file is not in TIFF format");
  }
  // Must be set before the first get16, which reads the 42 in the file's own byte order.
  bigEndianE = headerL[0] == 'M';
  if (get16(headerL + 2) != 42) {
    throw ert_Error("egr_Tiff::readHeader: wrong magic number, file is not in TIFF format");
  }
  return get32(headerL + 4);
}

// Moves to a file offset, provided its byte was kept: preE starts at offset 8, postE at
// postStartE, and the directory between them is in neither. With the directory at 100 and 10
// entries, preE covers 8 to 99 and postE starts at 226, so 100 to 225 are refused. Just the first
// byte is checked here; readFromMemory checks the full range. A throw leaves the position
// unchanged.
void egr_Tiff::memSeek(int64 offsetA) {
  if (offsetA < postStartE) {
    if (offsetA < 8 || offsetA - 8 >= preE.sizeE) {
      throw ert_Error(
          "void egr_Tiff::memSeek( int32 offsetA ): offset points to unresolvable position:\n    "
          "offset                 = %" PRId64 "\n    start of pre IFD data  = %d\n    size of pre "
          "IFD data   = %d\n    start of post IFD data = %" PRId64,
          offsetA, 8, preE.sizeE, postStartE);
    }
  } else if (offsetA - postStartE >= postE.sizeE) {
    throw ert_Error(
        "void egr_Tiff::memSeek( int32 offsetA ): offset points to unresolvable position:\n    "
        "offset                 = %" PRId64 "\n    start of post IFD data = %" PRId64
        "\n    size of post IFD data  = %d\n",
        offsetA, postStartE, postE.sizeE);
  }
  positionE = offsetA;
}

// Copies bytes from the current position and moves past them, so successive calls read on without
// a new memSeek. A count of 0 or less does nothing and checks nothing.
void egr_Tiff::readFromMemory(void* bufferA, int64 countA) {
  if (countA <= 0) return;
  const int64 preEndL = 8 + static_cast<int64>(preE.sizeE);
  const int64 postEndL = postStartE + postE.sizeE;
  auto insideL = [&](int64 offsetA) {
    return (offsetA >= 8 && offsetA < preEndL) || (offsetA >= postStartE && offsetA < postEndL);
  };
  // The last byte to copy, not the one after it, so a range may end exactly with its buffer.
  const int64 lastL = positionE + countA - 1;
  const bool inPreL = positionE >= 8 && positionE < preEndL;
  // The whole range lies in the buffer of its first byte, where it would be
  // enough for the last byte to lie in either buffer: a range that starts in
  // one and ends in the other would be copied past the end of the first.
  // The errors give the positions as file offsets, not memory addresses:
  // addresses tell a reader of the text nothing about the file and show
  // where the process keeps its memory.
  const bool sameL = inPreL ? lastL < preEndL : lastL < postEndL;
  // Tested before sameL, which says something just for a position that lies in a buffer.
  if (!insideL(positionE)) {
    throw ert_Error(
        "void egr_Tiff::readFromMemory( char* bufferA, int32 numberOfBytesA ): pointer is not "
        "resolvable: \n    dataPtr                = %" PRId64 "\n    start of pre IFD data  = "
        "%d\n    end of pre IFD data   = %" PRId64 "\n    start of post IFD data = %" PRId64
        "\n    end of post IFD data  = %" PRId64,
        positionE, 8, preEndL - 1, postStartE, postEndL - 1);
  }
  if (!sameL) {
    throw ert_Error(
        "void egr_Tiff::readFromMemory( char* bufferA, int32 numberOfBytesA ): end of data region "
        "is not resolvable: \n    endPtr                 = %" PRId64 "\n    start of pre IFD "
        "data  = %d\n    end of pre IFD data   = %" PRId64 "\n    start of post IFD data = "
        "%" PRId64 "\n    end of post IFD data  = %" PRId64,
        lastL, 8, preEndL - 1, postStartE, postEndL - 1);
  }
  const uint8* fromL =
      inPreL ? preE.dataE + (positionE - 8) : postE.dataE + (positionE - postStartE);
  std::memcpy(bufferA, fromL, static_cast<size_t>(countA));
  positionE += countA;
}

void egr_Tiff::read(esm_InStream& inA, egr_Bitmap& bitmapA) {
  const int64 directoryL = readHeader(inA);
  // The header takes 8 bytes, so a smaller offset would give preE a negative size.
  if (directoryL < 8) {
    throw ert_Error("%s: image file directory offset %" PRId64 " lies inside the header",
                    tiffReadSignature, directoryL);
  }
  // Kept because the stream does not go back: many files put pixels, strip offsets or colour maps
  // ahead of the directory.
  tiffReadBlock(inA, preE, directoryL - 8, "data before the image file directory");
  uint8 wordL[4] = {};
  if (inA.read(wordL, 1, 2) != 2) {
    throw ert_Error("%s: the stream ends within the image file directory", tiffReadSignature);
  }
  const int32 countL = get16(wordL);
  ert_TmplArr<uint8> bytesL;
  tiffReadBlock(inA, bytesL, 12 * static_cast<int64>(countL), "image file directory");
  // Sized once before the loop, so lengthL can point into the array until it is freed. If the
  // length tag occurs twice, the last one counts.
  entriesE.size(countL);
  const Entry* lengthL = nullptr;
  for (int32 i = 0; i < countL; ++i) {
    const uint8* entryL = bytesL.dataE + 12 * i;
    entriesE[i] = Entry{get16(entryL), get16(entryL + 2), get32(entryL + 4), get32(entryL + 8)};
    if (entriesE[i].tagE == dataLengthTag) lengthL = &entriesE[i];
  }
  if (inA.read(wordL, 1, 4) != 4) {
    throw ert_Error("%s: the stream ends within the image file directory", tiffReadSignature);
  }
  const uint32 nextL = get32(wordL);
  if (nextL != 0) {
    throw ert_Error(
        "%s: stream contains more than one image file directory (%d) and is most probably "
        "messed up",
        tiffReadSignature, static_cast<int32>(nextL));
  }
  // The file offset of the first byte after the directory: 14 is the 8-byte header, the 2-byte
  // entry count and the 4-byte offset of the next directory. With 92 bytes before the directory
  // and 10 entries this is 92 + 120 + 14 = 226.
  postStartE = preE.sizeE + 12 * static_cast<int64>(countL) + 14;
  if (lengthL != nullptr) {
    // The length counts from the start of the file, so reading stops there and later bytes stay in
    // the stream. Without the tag the rest of the stream is taken as part of the image.
    const int64 endL = valueOf(*lengthL);
    if (endL < postStartE) {
      throw ert_Error("%s: data length %" PRId64 " (tag 37502) ends before the image file "
                      "directory does (%" PRId64 ")",
                      tiffReadSignature, endL, postStartE);
    }
    tiffReadBlock(inA, postE, endL - postStartE, "data after the image file directory");
  } else if (ebs_bytesLeft(inA) >= 0) {
    tiffReadBlock(inA, postE, ebs_bytesLeft(inA), "data after the image file directory");
  } else {
    tiffReadRest(inA, postE);
  }
  // Starts after both buffers are filled, since an entry may refer to bytes on either side of the
  // directory.
  for (int32 i = 0; i < countL; ++i) parseEntry(entriesE[i]);
  if (!stripsReadE) {
    throw ert_Error(
        "%s: the stream holds no complete image (tags 256, 257, 262, 273 and 279, and 320 for a "
        "palette, are needed)",
        tiffReadSignature);
  }
  preE.free();
  postE.free();
  entriesE.free();
  // The first change to bitmapA: a throw before this line leaves the caller's bitmap as it was.
  bitmapA.swap(bitmapE);
}

// Handles one directory entry and checks that the entries it depends on came before. Tags outside
// 256 to 320 are skipped, among them the data length tag, which read has already used.
void egr_Tiff::parseEntry(const Entry& entryA) {
  const int32 tagL = entryA.tagE;
  if (tagL < 256 || tagL > 320) return;
  const uint32 valueL = valueOf(entryA);
  switch (tagL) {
    case 256:
    case 257:
      // The bitmap already has its size by then, and a later change would no longer match it.
      if (createdE) {
        throw ert_Error(
            "egr_Tiff::parseEntry: image size (tag %d) after the photometric interpretation (tag "
            "262)",
            tagL);
      }
      if (valueL > INT32_MAX) {
        throw ert_Error("egr_Tiff::parseEntry: image size %u (tag %d) is out of range", valueL,
                        tagL);
      }
      (tagL == 256 ? widthE : heightE) = valueL;
      (tagL == 256 ? widthSetE : heightSetE) = true;
      return;
    case 258:
      // One SHORT fits into the entry itself. Three take 6 bytes, more than the 4-byte field, so
      // the field then holds their file offset.
      if (entryA.countE == 1) {
        if (valueL != 8) {
          throw ert_Error("egr_Tiff::parseEntry: image has different color depth, %d != %d",
                          static_cast<int32>(valueL), 8);
        }
      } else if (entryA.countE == 3) {
        uint8 bitsL[6];
        memSeek(entryA.valueE);
        readFromMemory(bitsL, 6);
        for (int32 k = 0; k < 3; ++k) {
          if (get16(bitsL + 2 * k) != 8) {
            throw ert_Error(
                "egr_Tiff::parseEntry: different color depth in components of 24-bit bitmap, "
                "component: %d has color depth: %d instead of %d",
                k, get16(bitsL + 2 * k), 8);
          }
        }
      } else {
        throw ert_Error("egr_Tiff::parseEntry: unhandled number of bits per sample entries (%d)",
                        static_cast<int32>(entryA.countE));
      }
      return;
    case 259:
      // Compression type 1 means uncompressed, the one form readStrips can copy.
      if (valueL != 1) {
        throw ert_Error("egr_Tiff::parseEntry: image is compressed using compression type %d",
                        static_cast<int32>(valueL));
      }
      return;
    case 262: {
      if (createdE) {
        throw ert_Error("egr_Tiff::parseEntry: photometric interpretation (tag 262) given twice");
      }
      if (!widthSetE || !heightSetE) {
        throw ert_Error(
            "egr_Tiff::parseEntry: photometric interpretation (tag 262) before the image size "
            "(tags 256 and 257)");
      }
      // 1 is grey with 0 as black, 2 is RGB, 3 is palette colour.
      if (valueL < 1 || valueL > 3) {
        throw ert_Error(
            "egr_Tiff::parseEntry: TIFF photometric interpretation type (%d) not implemented",
            static_cast<int32>(valueL));
      }
      paletteE = valueL == 3;
      // Bytes a pixel takes in the file, not in the bitmap: palette images store one index byte. A
      // colour image of 1000 x 1000 pixels must find 3,000,000 bytes in the two buffers before its
      // bitmap is made.
      const int64 sampleBytesL = valueL == 2 ? 3 : 1;
      const int64 keptL = static_cast<int64>(preE.sizeE) + postE.sizeE;
      if (widthE * heightE * sampleBytesL > keptL) {
        throw ert_Error("egr_Tiff::parseEntry: %" PRId64 " x %" PRId64
                        " pixels are more than the file holds",
                        widthE, heightE);
      }
      // Palette images also get a 32-bit colour bitmap, because readStrips replaces each index by
      // its colour.
      bitmapE.create(valueL == 1 ? egr_BYTE_GRAY : egr_LONG_RGB, static_cast<int32>(widthE),
                     static_cast<int32>(heightE), 2);
      createdE = true;
      return;
    }
    case 273:
    case 278:
    case 279:
    case 320:
      // The steps below the switch use the bitmap and paletteE, both set by tag 262.
      if (!createdE) {
        throw ert_Error(
            "egr_Tiff::parseEntry: strip data (tag %d) before the image size and photometric "
            "interpretation (tags 256, 257 and 262)",
            tagL);
      }
      break;
    case 284:
      if (valueL != 1) {
        throw ert_Error(
            "egr_Tiff::parseEntry: planar configuration %d is not supported (colour planes are "
            "read only interleaved, configuration 1)",
            static_cast<int32>(valueL));
      }
      return;
    default:
      return;
  }
  // The strips are read as soon as tag 279 or 320 arrives, so a layout given later could not take
  // effect.
  if ((tagL == 273 || tagL == 278) && stripsReadE) {
    throw ert_Error("egr_Tiff::parseEntry: strip layout (tag %d) after the strips were read",
                    tagL);
  }
  if (tagL == 273) {
    if (entryA.typeE != egr_TIFF_LONG) {
      throw ert_Error("parseEntry: only LONG is supported for strip offset array, type was %d",
                      static_cast<int32>(entryA.typeE));
    }
    const int64 countL = entryA.countE;
    // Checked before the array is sized, so a false count cannot claim memory. A single offset
    // needs no room in the file outside its entry.
    if (countL > 1 && countL * 4 > static_cast<int64>(preE.sizeE) + postE.sizeE) {
      throw ert_Error("egr_Tiff::parseEntry: %" PRId64 " strip offsets are more than the file holds",
                      countL);
    }
    stripOffsetsE.size(static_cast<int32>(countL));
    // One offset stands in the entry itself; several stand in a table that the entry points to. A
    // count of 0 leaves the array empty, which readStrips refuses.
    if (countL == 1) {
      stripOffsetsE[0] = entryA.valueE;
    } else if (countL > 1) {
      ert_TmplArr<uint8> bytesL;
      bytesL.size(static_cast<int32>(4 * countL));
      memSeek(entryA.valueE);
      readFromMemory(bytesL.dataE, bytesL.sizeE);
      for (int32 i = 0; i < countL; ++i) stripOffsetsE[i] = get32(bytesL.dataE + 4 * i);
    }
    return;
  }
  if (tagL == 278) {
    // An image without rows has no strips to divide.
    if (valueL == 0 && heightE > 0) {
      throw ert_Error("egr_Tiff::parseEntry: rows per strip (tag 278) is 0");
    }
    rowsPerStripE = valueL;
    return;
  }
  // The byte counts themselves are not used; the tag is the signal to read the strips. A palette
  // image waits for its colour map, tag 320, which follows in ascending tag order.
  if (tagL == 279) {
    if (!paletteE) readStrips(tagL, nullptr);
    return;
  }
  // 320, the colour map.
  if (!paletteE) {
    throw ert_Error("egr_Tiff::parseEntry: colormap without correct photometric interpretation");
  }
  if (entryA.countE != 768) {
    throw ert_Error("egr_Tiff::parseEntry: wrong number of palette entries (%d)",
                    static_cast<int32>(entryA.countE));
  }
  // The map holds 256 reds, then 256 greens, then 256 blues, 2 bytes each, so greens start at byte
  // 512 and blues at 1024.
  uint8 mapL[2 * 768];
  memSeek(entryA.valueE);
  readFromMemory(mapL, sizeof(mapL));
  uint32 paletteL[256];
  for (int32 i = 0; i < 256; ++i) {
    // The upper byte of each 16-bit part is kept: red 0x8000, green 0 and blue 0xFFFF give
    // 0x008000FF.
    paletteL[i] = static_cast<uint32>(get16(mapL + 2 * i) >> 8) << 16 |
                  static_cast<uint32>(get16(mapL + 512 + 2 * i) >> 8) << 8 |
                  static_cast<uint32>(get16(mapL + 1024 + 2 * i) >> 8);
  }
  readStrips(tagL, paletteL);
}

// Fills the bitmap from the strips, through paletteA when one is given. Needs the bitmap and the
// strip offsets in place, and sets stripsReadE, without which read reports an incomplete image.
void egr_Tiff::readStrips(int32 tagA, const uint32* paletteA) {
  if (stripOffsetsE.sizeE == 0) {
    throw ert_Error("egr_Tiff::parseEntry: no strip offsets (tag 273) before the strips (tag %d)",
                    tagA);
  }
  const int32 widthL = bitmapE.widthE;
  const int32 heightL = bitmapE.heightE;
  const bool rgbL = bitmapE.pixelTypeE == egr_LONG_RGB && paletteA == nullptr;
  // Without a rows-per-strip value, or with one at or above the height, the image is a single
  // strip.
  const int64 rowsL = rowsPerStripE > 0 && rowsPerStripE < heightL ? rowsPerStripE : heightL;
  // Rounds up so that a short last strip counts: 10 rows at 4 a strip are 3 strips. A height of 0
  // is taken apart because rowsL would then be 0 as well.
  const int64 stripsL = heightL == 0 ? 0 : (heightL + rowsL - 1) / rowsL;
  if (stripsL > stripOffsetsE.sizeE) {
    throw ert_Error("egr_Tiff::parseEntry: %d strip offsets for %" PRId64 " strips",
                    stripOffsetsE.sizeE, stripsL);
  }
  const int64 rowBytesL = rgbL ? 3 * static_cast<int64>(widthL) : widthL;
  // Empty rows hold nothing to read, however many there are.
  if (rowBytesL == 0) {
    stripsReadE = true;
    return;
  }
  ert_TmplArr<uint8> storedL;
  // Colour rows pass through a buffer, since 3 stored bytes, or 1 index byte, become 4 in the
  // bitmap. Grey rows are copied straight into it.
  if (bitmapE.pixelTypeE == egr_LONG_RGB && heightL > 0) {
    storedL.size(static_cast<int32>(rowBytesL));
  }
  int32 yL = 0;
  for (int64 s = 0; s < stripsL; ++s) {
    // The last strip ends with the image: 10 rows at 4 a strip end at 4, 8 and 10.
    const int64 endL = std::min<int64>(yL + rowsL, heightL);
    // One seek a strip is enough, as each row read moves the position to the next row.
    if (rowBytesL > 0) memSeek(stripOffsetsE[static_cast<int32>(s)]);
    for (; yL < endL; ++yL) {
      uint8* rowL = bitmapE.row(yL);
      if (bitmapE.pixelTypeE == egr_BYTE_GRAY) {
        readFromMemory(rowL, rowBytesL);
        continue;
      }
      readFromMemory(storedL.dataE, rowBytesL);
      for (int32 x = 0; x < widthL; ++x) {
        uint32 valueL;
        if (rgbL) {
          const uint8* pixelL = storedL.dataE + 3 * static_cast<int64>(x);
          valueL = static_cast<uint32>(pixelL[0]) << 16 | static_cast<uint32>(pixelL[1]) << 8 |
                   pixelL[2];
        } else {
          // The index is a byte, so it stays within the 256 palette entries.
          valueL = paletteA[storedL.dataE[x]];
        }
        std::memcpy(rowL + 4 * static_cast<int64>(x), &valueL, 4);
      }
    }
  }
  stripsReadE = true;
}

// Writes header, directory and pixels in one forward pass, so every offset is worked out
// beforehand. Both refusals come before the first byte, leaving the stream untouched.
void egr_Tiff::write(esm_OutStream& outA, const egr_Bitmap& bitmapA, bool lzwA) {
  if (lzwA) {
    throw ert_NotImplementedError(
        "egr_Tiff::write( esm_OutStream&, const egr_Bitmap&, bool ): lzw compression is not "
        "implemented");
  }
  const bool greyL = bitmapA.pixelTypeE == egr_BYTE_GRAY;
  if (!greyL && bitmapA.pixelTypeE != egr_LONG_RGB) {
    throw ert_NotImplementedError("egr_Tiff::write: pixel type '%s' not implemented",
                                  egr_string(bitmapA.pixelTypeE).cStr());
  }
  const uint32 widthL = static_cast<uint32>(bitmapA.widthE);
  const uint32 heightL = static_cast<uint32>(bitmapA.heightE);
  const uint32 pixelsL = widthL * heightL;
  outA.write("II");
  tiffPut16(outA, 42);
  // The directory follows the header directly, and the pixels come after it.
  outA.write(static_cast<uint32>(8));
  if (greyL) {
    // Must equal the number of entries below, which stand in ascending tag order; parseEntry
    // relies on size, photometric interpretation and strip offsets coming in that order.
    tiffPut16(outA, 9);
    tiffPutEntry(outA, 256, egr_TIFF_LONG, 1, widthL);
    tiffPutEntry(outA, 257, egr_TIFF_LONG, 1, heightL);
    tiffPutEntry(outA, 258, egr_TIFF_SHORT, 1, 8);
    tiffPutEntry(outA, 259, egr_TIFF_SHORT, 1, 1);
    tiffPutEntry(outA, 262, egr_TIFF_SHORT, 1, 1);
    // The pixels start after 8 header bytes, 2 for the count, 9 x 12 for the entries and 4 for the
    // next offset: 122. Another entry would move this and the data length by 12.
    tiffPutEntry(outA, 273, egr_TIFF_LONG, 1, 122);
    // All rows form one strip, so a single offset in the entry is enough.
    tiffPutEntry(outA, 278, egr_TIFF_LONG, 1, heightL);
    tiffPutEntry(outA, 279, egr_TIFF_LONG, 1, pixelsL);
    tiffPutEntry(outA, dataLengthTag, egr_TIFF_LONG, 1, pixelsL + 122);
  } else {
    tiffPut16(outA, 10);
    tiffPutEntry(outA, 256, egr_TIFF_LONG, 1, widthL);
    tiffPutEntry(outA, 257, egr_TIFF_LONG, 1, heightL);
    // Three SHORT values do not fit the entry, so they are written after the pixels. For 10 x 10
    // pixels they start at 134 + 300 = 434, and the file ends at 440.
    tiffPutEntry(outA, 258, egr_TIFF_SHORT, 3, 134 + 3 * pixelsL);
    tiffPutEntry(outA, 259, egr_TIFF_SHORT, 1, 1);
    tiffPutEntry(outA, 262, egr_TIFF_SHORT, 1, 2);
    // With 10 entries the pixels start at 8 + 2 + 120 + 4 = 134.
    tiffPutEntry(outA, 273, egr_TIFF_LONG, 1, 134);
    tiffPutEntry(outA, 277, egr_TIFF_SHORT, 1, 3);
    tiffPutEntry(outA, 278, egr_TIFF_LONG, 1, heightL);
    tiffPutEntry(outA, 279, egr_TIFF_LONG, 1, 3 * pixelsL);
    tiffPutEntry(outA, dataLengthTag, egr_TIFF_LONG, 1, 134 + 3 * pixelsL + 6);
  }
  // An offset of 0 says that no further directory follows; read refuses any other value.
  outA.write(static_cast<uint32>(0));
  ert_TmplArr<uint8> rowL;
  // Holds one row as stored in the file, without the bitmap's row padding.
  if (bitmapA.heightE > 0) rowL.size(greyL ? bitmapA.widthE : 3 * bitmapA.widthE);
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    const uint8* fromL = bitmapA.row(y);
    if (greyL) {
      if (rowL.sizeE > 0) std::memcpy(rowL.dataE, fromL, static_cast<size_t>(rowL.sizeE));
    } else {
      for (int32 x = 0; x < bitmapA.widthE; ++x) {
        uint32 pixelL;
        std::memcpy(&pixelL, fromL + 4 * static_cast<int64>(x), 4);
        uint8 alphaL;
        uint8* toL = rowL.dataE + 3 * static_cast<int64>(x);
        // Puts red, green and blue into three successive bytes, the order readStrips expects; the
        // alpha is dropped.
        egr_decompose(egr_LONG_RGB, pixelL, toL[0], toL[1], toL[2], alphaL);
      }
    }
    if (rowL.sizeE > 0 && outA.write(rowL.dataE, 1, rowL.sizeE) != rowL.sizeE) {
      throw ert_Error(
          "void egr_Tiff::write( esm_OutStream& outA, const egr_Bitmap& bitmapA, bool lzwA ): "
          "could not write the pixels");
    }
  }
  // The three bit depths that tag 258 points to; they must directly follow the last pixel row.
  if (!greyL) {
    for (int32 k = 0; k < 3; ++k) tiffPut16(outA, 8);
  }
}
