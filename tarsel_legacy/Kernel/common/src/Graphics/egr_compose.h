// Pixel values of the bitmap pixel types split into and built from 8-bit
// channels.
#ifndef TARSEL_GRAPHICS_EGR_COMPOSE_H_
#define TARSEL_GRAPHICS_EGR_COMPOSE_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_pixeltype.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Red, green, blue and alpha of |pixelA|: a mask bit gives 0 or 255 in
// each colour, the 5- and 6-bit fields are shifted up without filling their
// low bits, alpha is 255 for every type but egr_LONG_ARGB. Another type
// throws ert_Error.
void egr_decompose(egr_PixelType pixelTypeA, uint32 pixelA, uint8& redA, uint8& greenA,
                   uint8& blueA, uint8& alphaA);
// The pixel value of the channels: a mask bit is set above 128³ for
// red × green × blue, grey is the integer mean of the three colours; alpha
// counts only for egr_LONG_ARGB. Another type gives 0.
uint32 egr_compose(egr_PixelType pixelTypeA, uint8 redA, uint8 greenA, uint8 blueA, uint8 alphaA);

#endif  // TARSEL_GRAPHICS_EGR_COMPOSE_H_
