// BMP files: uncompressed bottom-up 1-, 4-, 8- and 24-bit files with the
// 40-byte info header are read; grey bitmaps are written as 8-bit files
// with a grey colour table, the colour types as 24-bit files. An object
// serves one read or write.
#ifndef TARSEL_GRAPHICS_EGR_BMP_H_
#define TARSEL_GRAPHICS_EGR_BMP_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

class egr_Bmp {
 public:
  // The 14-byte file header.
  struct FileHeader {
    uint16 typeE = 0;  // 19778, "BM"
    uint32 sizeE = 0;
    uint16 reserved1E = 0;
    uint16 reserved2E = 0;
    uint32 offsetE = 0;  // of the pixel bytes, from the first header byte
  };
  // The 40-byte info header.
  struct InfoHeader {
    uint32 sizeE = 0;
    int32 widthE = 0;
    int32 heightE = 0;  // rows stored bottom-up
    uint16 planesE = 0;
    uint16 bitCountE = 0;
    uint32 compressionE = 0;
    uint32 imageSizeE = 0;
    int32 xPelsPerMeterE = 0;
    int32 yPelsPerMeterE = 0;
    uint32 clrUsedE = 0;
    uint32 clrImportantE = 0;
  };

  egr_Bmp() = default;
  virtual ~egr_Bmp() = default;
  // The record "egr_Bmp" (0x2002).
  virtual const ebs_ClassId& classId() const;

  // The bitmap becomes the file's picture: egr_BYTE_GRAY when its colour
  // table is 256 grey entries, else egr_LONG_RGB, alignment exponent 2.
  // Header faults, a depth other than 1, 4, 8 and 24, sizes that the data
  // cannot hold and short data throw ert_Error and leave the bitmap as it
  // was. A colour table holds the colours used (at most 2^bits); the pixels
  // are read from the header's offset.
  void read(esm_InStream& inA, egr_Bitmap& bitmapA);
  // A mask bitmap is refused.
  void write(esm_OutStream& outA, const egr_Bitmap& bitmapA);

  FileHeader fileHeaderE;
  InfoHeader infoHeaderE;
  // egr_LONG_RGB values.
  ert_TmplArr<uint32> colorTableE;

 private:
  void readHeaders(esm_InStream& inA);
  // 256 entries, each with equal red, green and blue.
  bool isGrey() const;
  void readColorTable(esm_InStream& inA);
  void readGreyRows(esm_InStream& inA, egr_Bitmap& bitmapA);
  void readColorRows(esm_InStream& inA, egr_Bitmap& bitmapA);
};

#endif  // TARSEL_GRAPHICS_EGR_BMP_H_
