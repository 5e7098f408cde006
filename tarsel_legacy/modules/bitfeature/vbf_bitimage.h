// The bit image: one bit per pixel of a grey image, set where the mean of
// the (2·inner radius + 1)² square around the pixel is greater than the
// mean of the (2·outer radius + 1)² square (the image padded with black).
// It is laid out with a border as an integer image of 32-bit words: one
// column per word column, 32 bit rows per word row, bit 0 the topmost.
// The builder keeps a summed-area table of 2·outer radius + 2 rows, so the
// cost per pixel does not depend on the radii.
#ifndef TARSEL_BITFEATURE_VBF_BITIMAGE_H_
#define TARSEL_BITFEATURE_VBF_BITIMAGE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"

// The size of a bit image in bits (columns and rows, borders included).
struct vbf_BitImageSize {
  int32 widthE = 0;
  int32 heightE = 0;
};

// The scaled size of a |widthA| x |heightA| work image sampled at |stepA|
// work pixels per scaled pixel (16.16 fixed point, at least 65536).
vbf_BitImageSize vbf_scaledSize(int32 widthA, int32 heightA, uint32 stepA);

// |workA| resampled at |stepA| (16.16, at least 65536) to its scaled size,
// with |borderWidthA| columns and |borderHeightA| rows of 0 on each side:
// the grey image whose bits buildScaled gives.
void vbf_scaleImage(const eim_ByteImage& workA, uint32 stepA, int32 borderWidthA, int32 borderHeightA,
                    eim_ByteImage& outA);

class vbf_BitImageBuilder {
 public:
  // Fills |rowA| with the grey values of row |yA| of the image.
  using RowSource = void (*)(const void* contextA, int32 yA, uint8* rowA);

  // The bit image of a |widthA| x |heightA| grey image whose rows |sourceA|
  // gives, with a border of |borderWidthA| columns and |borderHeightA| bit
  // rows on each side, into |bitsA| (W + 2·bw word columns, ceil((H +
  // 2·bh) / 32) word rows). Errors carry |signatureA|: " borderHeightE >=
  // 32", " outer radius <= inner radius" (the radii compared unsigned), and
  // |tooSmallA| (" image is too small" or " scaled image is too small")
  // when a side is not above 2·outer radius + 1; |bitsA| is then as it was.
  vbf_BitImageSize build(int32 widthA, int32 heightA, RowSource sourceA, const void* contextA,
                         const vbf_BitParam& paramA, int32 borderWidthA, int32 borderHeightA,
                         const char* signatureA, const char* tooSmallA, eim_IntImage& bitsA);
  // The grey image itself.
  vbf_BitImageSize build(const eim_ByteImage& imageA, const vbf_BitParam& paramA,
                         int32 borderWidthA, int32 borderHeightA, const char* signatureA,
                         const char* tooSmallA, eim_IntImage& bitsA);
  // |workA| resampled at |stepA| (16.16, at least 65536) to its scaled size.
  vbf_BitImageSize buildScaled(const eim_ByteImage& workA, uint32 stepA, const vbf_BitParam& paramA,
                               int32 borderWidthA, int32 borderHeightA, const char* signatureA,
                               const char* tooSmallA, eim_IntImage& bitsA);

  // Releases the work memory.
  void freeWorkMemory();

 private:
  std::vector<uint32> ringE;
  std::vector<uint8> rowE;
  std::vector<uint16> scaledRowE;
};

#endif  // TARSEL_BITFEATURE_VBF_BITIMAGE_H_
