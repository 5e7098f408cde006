/*
 * Packs channels into one pixel value by dropping low bits and shifting; channels have to be 0 to
 * 255, because the shifts do not mask larger values.
 */
#include "tarsel_legacy/Kernel/common/src/egr_compose.h"

uint32 egr_compose(int32 pixelTypeA, uint32 redA, uint32 greenA, uint32 blueA,
                   uint32 alphaA) {
  switch (pixelTypeA) {
    // 128, 128, 128 multiplies to exactly 0x200000 and gives 0; 129, 128, 128 gives 1.
    case 0:
      return static_cast<uint64>(redA) * greenA * blueA > 0x200000u ? 1u : 0u;
    case 1:
      return static_cast<uint32>((static_cast<uint64>(redA) + greenA + blueA) / 3);
    case 2:
      return (redA >> 3) << 10 | (greenA >> 3) << 5 | (blueA >> 3);
    case 3:
      return (redA >> 3) << 11 | (greenA >> 2) << 5 | (blueA >> 3);
    case 4:
      return redA << 16 | greenA << 8 | blueA;
    case 5:
      return alphaA << 24 | redA << 16 | greenA << 8 | blueA;
    default:
      return 0;
  }
}
