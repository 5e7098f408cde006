// The 3D linear map between two corresponding point arrays.
#ifndef TARSEL_GRAPH_EGP_TRANSFORMMAT_H_
#define TARSEL_GRAPH_EGP_TRANSFORMMAT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"

// M = T S⁻¹ of the centred points a of |aA| and b of |bA| (S the sum of
// a aᵀ, T of b aᵀ), the zero matrix when S is singular. With |completeA|
// and targets in a plane z = const (a zero third row) the third row is
// completed from the first two so that M becomes a scaled rotation; a
// completion that has no finite solution leaves the row zero. The
// translation is not part of the result. Arrays of different sizes throw.
ets_Float3DMat& egp_transformMat(ets_Float3DMat& matA, const ets_Float3DVecArr& aA,
                                 const ets_Float3DVecArr& bA, bool completeA);

#endif  // TARSEL_GRAPH_EGP_TRANSFORMMAT_H_
