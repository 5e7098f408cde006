// Io types of the object streams: text, the binary forms and the image file
// formats the bitmap readers and writers pick by them.
#ifndef TARSEL_COMMON_ESM_IOTYPE_H_
#define TARSEL_COMMON_ESM_IOTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

enum esm_IOType : int32 {
  esm_IO_AUTO = 1,  // determined when the stream is opened
  esm_IO_ASCII = 2,
  esm_IO_BINARY = 3,
  esm_IO_BINARY2 = 4,
  esm_IO_BINARY3 = 5,
  esm_IO_TIFF = 6,
  esm_IO_BMP = 7,
  esm_IO_JPEG = 8,
  esm_IO_TIFF_LZW = 9,
  esm_IO_GIF = 10,
  esm_IO_PCX = 11,
  esm_IO_TGA = 12,
  esm_IO_PNM = 13,
  esm_IO_PNG = 14,
  esm_IO_PGM = 15,
  esm_IO_PPM = 16,
};

#endif  // TARSEL_COMMON_ESM_IOTYPE_H_
