/*
 * Assigns, stores, compares and transforms arrays of 2D float vectors. Assignment from a base
 * object picks the conversion by the source's class, then resizes this array and fills it element
 * by element. Stored forms begin with the base class's part, followed by the count and vectors
 * through shared templates, so writing and reading must keep the same order. Mapping works in
 * place, while rescaling fills this array from a separate source argument.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"

#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dpoints.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vecarrform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"

const ebs_ClassId& ets_Float2DVecArr::staticClassId() { return ets_classIdArr[0x0C]; }

ebs_Object& ets_Float2DVecArr::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_Float2DVecArr, ets_Int2DVecArr, ets_Float3DVecArr>(
      objectA, "ebs_Object& ets_Float2DVecArr::operator=( const ebs_Object& objectA ): ", classId(),
      [this](const auto& arrA) {
        // Assigning an array to itself leaves it untouched. The comparison goes through void
        // pointers because the lambda is also instantiated for the other array classes.
        if (static_cast<const void*>(&arrA) == this) return;
        size(arrA.sizeE);
        for (int32 i = 0; i < sizeE; ++i) {
          // The choice is made at compile time, since only 3D elements need xy(); the other branch
          // copies floats or converts integers.
          if constexpr (std::is_same_v<std::decay_t<decltype(arrA)>, ets_Float3DVecArr>) {
            dataE[i] = arrA.dataE[i].xy();
          } else {
            dataE[i] = arrA.dataE[i];
          }
        }
      });
  return *this;
}

esm_OutStream& ets_Float2DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeVecArr(outA, *this);
  return outA;
}

esm_InStream& ets_Float2DVecArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // The signature is the prefix of the error for a stored count out of range.
  ets_readVecArr(inA, *this, "esm_InStream& ets_Float2DVecArr::read( esm_InStream& inA )",
                 {"size = ", "(", ","});
  return inA;
}

bool ets_Float2DVecArr::operator==(const ets_Float2DVecArr& arrA) const {
  if (sizeE != arrA.sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    // Order matters, and a zero component matches only zero because the tolerance is relative.
    if (!(dataE[i] == arrA.dataE[i])) return false;
  }
  return true;
}

ets_Float2DVecArr& ets_Float2DVecArr::map(const ets_VectorMap2D& mapA) {
  ets_mapPoints(mapA, *this);
  return *this;
}

ets_Float2DVecArr& ets_Float2DVecArr::rescale(const ets_Float2DVecArr& sourceA,
                                              const ets_FloatRect& sectionA, int32 widthA,
                                              int32 heightA) {
  ets_rescalePoints(sourceA, sectionA, static_cast<float>(widthA), static_cast<float>(heightA),
                    *this);
  return *this;
}
