// The bipolar sigmoid tanh(x / 2), and the Gabor magnitudes of a face
// warped into a square work image, which the gender features share.
#ifndef TARSEL_GENDER_VGC_BIPOLARSIGMOID_H_
#define TARSEL_GENDER_VGC_BIPOLARSIGMOID_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

// (1 - e^-x) / (1 + e^-x) for x > 0, (e^x - 1) / (e^x + 1) otherwise: no
// exponential overflows, and |x| large gives +-1.
float vgc_bipolarSigmoid(float xA);

// Warps |imageA| by the rigid map of |graphA| onto |refGraphA| into the
// |sideA| x |sideA| |workA|, and appends to |magnitudesA| the magnitudes of
// the jets of |paramA| at |pointsA|, jet after jet.
void vgc_gaborMagnitudes(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                         const egp_SpatialGraph& refGraphA, int32 sideA,
                         const egc_GaborParam& paramA, const ege_Cluster2D& pointsA,
                         eim_ByteImage& workA, std::vector<float>& magnitudesA);

#endif  // TARSEL_GENDER_VGC_BIPOLARSIGMOID_H_
