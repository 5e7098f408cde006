// Packs colour channels into a pixel of a bitmap pixel type.
#ifndef TARSEL_COMMON_EGR_COMPOSE_H_
#define TARSEL_COMMON_EGR_COMPOSE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Types: 0 one-bit mask, 1 grey, 2 5-5-5, 3 5-6-5, 4 RGB, 5 ARGB; others 0.
uint32 egr_compose(int32 pixelTypeA, uint32 redA, uint32 greenA, uint32 blueA,
                   uint32 alphaA);

#endif  // TARSEL_COMMON_EGR_COMPOSE_H_
