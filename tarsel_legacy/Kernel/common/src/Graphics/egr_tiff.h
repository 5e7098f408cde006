// TIFF files of one image file directory: uncompressed 8-bit grey, RGB and
// palette strips in either byte order are read; grey and RGB bitmaps are
// written as little-endian files of one strip. The private tag 37502 holds
// the length of the TIFF data, so that a file inside a longer stream is
// read exactly. An object serves one read or write.
//
// The reader keeps the bytes between the header and the directory and the
// bytes after the directory, and resolves the file offsets of tag data and
// strips in them; every offset and length is checked against them.
#ifndef TARSEL_GRAPHICS_EGR_TIFF_H_
#define TARSEL_GRAPHICS_EGR_TIFF_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// The field types of TIFF 6.0.
enum egr_TiffType : int32 {
  egr_TIFF_BYTE = 1,
  egr_TIFF_ASCII = 2,
  egr_TIFF_SHORT = 3,
  egr_TIFF_LONG = 4,
  egr_TIFF_RATIONAL = 5,
  egr_TIFF_SBYTE = 6,
  egr_TIFF_UNDEFINED = 7,
  egr_TIFF_SSHORT = 8,
  egr_TIFF_SLONG = 9,
  egr_TIFF_SRATIONAL = 10,
  egr_TIFF_FLOAT = 11,
  egr_TIFF_DOUBLE = 12,
};

class egr_Tiff {
 public:
  // One directory entry, its numbers in the machine's order.
  struct Entry {
    uint16 tagE = 0;
    uint16 typeE = 0;
    uint32 countE = 0;
    // A SHORT held here is its first two bytes in the file: the low half
    // in a little-endian file, the high half in a big-endian one.
    uint32 valueE = 0;
  };

  // The tag of the data length.
  static constexpr uint16 dataLengthTag = 37502;

  egr_Tiff() = default;
  virtual ~egr_Tiff() = default;
  // The record "egr_Tiff" (0x2003).
  virtual const ebs_ClassId& classId() const;

  // The bitmap becomes the file's picture: egr_BYTE_GRAY for grey files,
  // egr_LONG_RGB for RGB and palette files, alignment exponent 2. The
  // entries are taken in file order and must give the size (256, 257)
  // before the photometric interpretation (262) and that before the strips
  // (273, 278, 279, 320). Every failure throws and leaves the bitmap as it
  // was.
  void read(esm_InStream& inA, egr_Bitmap& bitmapA);
  // egr_BYTE_GRAY and egr_LONG_RGB bitmaps; LZW compression is refused.
  void write(esm_OutStream& outA, const egr_Bitmap& bitmapA, bool lzwA);

  // The offset of the first directory, after the byte order and the magic
  // number.
  int64 readHeader(esm_InStream& inA);
  void parseEntry(const Entry& entryA);
  // Moves the read position to a file offset inside the kept bytes.
  void memSeek(int64 offsetA);
  // Copies |countA| bytes from the read position, which must lie with all
  // of them inside the kept bytes, and moves on. Its errors give the
  // positions as file offsets, not as addresses in memory: a file's reader
  // learns nothing of the process's address layout.
  void readFromMemory(void* bufferA, int64 countA);
  // The bytes of one value of a field type (1 to 12); others throw.
  static int32 getTypeLength(egr_TiffType typeA);

  bool bigEndianE = false;
  // The bytes from offset 8 to the directory, and from the end of the
  // directory to the end of the data.
  ert_TmplArr<uint8> preE;
  ert_TmplArr<uint8> postE;
  int64 postStartE = 0;
  // The file offset of the read position.
  int64 positionE = 0;
  ert_TmplArr<Entry> entriesE;
  ert_TmplArr<uint32> stripOffsetsE;
  int64 widthE = 0;
  int64 heightE = 0;
  // 0: not given (all rows in one strip).
  int64 rowsPerStripE = 0;
  bool paletteE = false;

 private:
  uint16 get16(const uint8* bytesA) const;
  uint32 get32(const uint8* bytesA) const;
  // The entry's number: its SHORT for a SHORT field, else the whole value.
  uint32 valueOf(const Entry& entryA) const;
  // The rows of the strips: one byte a pixel for grey and palette images
  // (through |paletteA| when given), three for RGB images.
  void readStrips(int32 tagA, const uint32* paletteA);

  // The picture being read, handed over at the end.
  egr_Bitmap bitmapE;
  bool widthSetE = false;
  bool heightSetE = false;
  bool createdE = false;
  bool stripsReadE = false;
};

#endif  // TARSEL_GRAPHICS_EGR_TIFF_H_
