/*
 * Packs grey pixels into variable-length blocks of at most 4 x 4 and unpacks them again. Both
 * directions walk the blocks in the same order and derive a block's extent from the image size, so
 * the decoder needs the same width and height as the encoder. Bits pass through a small shift
 * buffer that starts afresh with each block, so blocks begin on byte boundaries.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_patchcodec.h"

#include <algorithm>
#include <bit>
#include <cinttypes>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

void eim_encode4x4Patches(const uint8* pixelsA, int32 widthA, int32 heightA,
                          ert_TmplArr<uint8>& codeA) {
  // Rounded up, so a width of 5 counts two blocks, the second one column wide.
  const int64 blocksL =
      static_cast<int64>((widthA + 3) / 4) * static_cast<int64>((heightA + 3) / 4);
  if (blocksL * eim_maxPatchBytes > ert_maxArrayBytes) {
    ert_throwAllocationError(
        "void eim_encode4x4Patches( const uint8* pixelsA, int32 widthA, int32 heightA, "
        "ert_TmplArr<uint8>& codeA )",
        blocksL * eim_maxPatchBytes, 1);
  }
  // Room for the worst case is made first, so the loops below write without bound checks.
  codeA.size(static_cast<int32>(blocksL * eim_maxPatchBytes));
  uint8* toL = codeA.dataE;
  for (int32 by = 0; by < heightA; by += 4) {
    const int32 rowsL = std::min(4, heightA - by);
    for (int32 bx = 0; bx < widthA; bx += 4) {
      const int32 columnsL = std::min(4, widthA - bx);
      const uint8* blockL = pixelsA + static_cast<int64>(by) * widthA + bx;
      uint8 loL = 255, hiL = 0;
      for (int32 y = 0; y < rowsL; ++y) {
        const uint8* rowL = blockL + static_cast<int64>(y) * widthA;
        for (int32 x = 0; x < columnsL; ++x) {
          loL = std::min(loL, rowL[x]);
          hiL = std::max(hiL, rowL[x]);
        }
      }
      // A spread of 5 needs 3 bits, and a spread of 0 gives 0 bits and no pixel bytes.
      const int32 bitsL = std::bit_width(static_cast<uint32>(hiL - loL));
      *toL++ = static_cast<uint8>(bitsL);
      *toL++ = loL;
      if (bitsL == 0) continue;
      uint32 bufferL = 0;
      int32 filledL = 0;
      for (int32 y = 0; y < rowsL; ++y) {
        const uint8* rowL = blockL + static_cast<int64>(y) * widthA;
        for (int32 x = 0; x < columnsL; ++x) {
          bufferL = bufferL << bitsL | static_cast<uint32>(rowL[x] - loL);
          filledL += bitsL;
          // At most 7 bits wait from before and at most 8 are added, so one byte per pixel is
          // enough to keep up. Bits already written stay above filledL and are cut off by the
          // cast.
          if (filledL >= 8) {
            filledL -= 8;
            *toL++ = static_cast<uint8>(bufferL >> filledL);
          }
        }
      }
      if (filledL > 0) *toL++ = static_cast<uint8>(bufferL << (8 - filledL));
    }
  }
  // Trims the array to the bytes used; those already written must survive this resize.
  codeA.size(static_cast<int32>(toL - codeA.dataE), true);
}

void eim_decode4x4Patches(const uint8* codeA, int64 sizeA, int32 widthA, int32 heightA,
                          uint8* pixelsA, const char* signatureA) {
  int64 positionL = 0;
  int64 blockIndexL = 0;
  for (int32 by = 0; by < heightA; by += 4) {
    const int32 rowsL = std::min(4, heightA - by);
    for (int32 bx = 0; bx < widthA; bx += 4, ++blockIndexL) {
      const int32 columnsL = std::min(4, widthA - bx);
      if (sizeA - positionL < 2) {
        throw ert_Error("%s: the block data ends within block %" PRId64, signatureA, blockIndexL);
      }
      const int32 bitsL = codeA[positionL];
      const uint8 loL = codeA[positionL + 1];
      positionL += 2;
      // The limit also protects the loop below, where a single byte is fetched per pixel.
      if (bitsL > 8) {
        throw ert_Error("%s: block %" PRId64 " has %d bits a pixel (at most 8)", signatureA,
                        blockIndexL, bitsL);
      }
      // Rounded up to whole bytes: 3 x 4 pixels of 3 bits are 36 bits, so 5 bytes. Checking them
      // here lets the pixel loop read unchecked.
      const int64 bytesL = (static_cast<int64>(rowsL) * columnsL * bitsL + 7) / 8;
      if (sizeA - positionL < bytesL) {
        throw ert_Error("%s: the block data ends within block %" PRId64, signatureA, blockIndexL);
      }
      uint8* blockL = pixelsA + static_cast<int64>(by) * widthA + bx;
      const uint8* fromL = codeA + positionL;
      positionL += bytesL;
      uint32 bufferL = 0;
      int32 filledL = 0;
      // For a flat block the mask is 0 and no byte is fetched, so each pixel becomes loL.
      const uint32 maskL = (1u << bitsL) - 1;
      for (int32 y = 0; y < rowsL; ++y) {
        uint8* rowL = blockL + static_cast<int64>(y) * widthA;
        for (int32 x = 0; x < columnsL; ++x) {
          if (filledL < bitsL) {
            bufferL = bufferL << 8 | *fromL++;
            filledL += 8;
          }
          filledL -= bitsL;
          rowL[x] = static_cast<uint8>(loL + (bufferL >> filledL & maskL));
        }
      }
    }
  }
}
