/*
 * Turns a vector into a byte patch, sums it into an integral image and lets the feature rate it at
 * (0, 0) with scale 1. The patch's shape comes from the feature, so the vector carries values
 * only. The assignment overloads lead to the one for the class itself, which copies the feature
 * and leaves out the work images, as map() refills them.
 */
#include "tarsel_legacy/modules/facecode/vfh_rfscalarmap.h"

#include <cmath>

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"

namespace {

constexpr const char* rfScalarMapSignature = "float vfh_RFScalarMap::map( const ets_FloatVec& vecA ) const";

}  // namespace

const ebs_ClassId& vfh_RFScalarMap::staticClassId() { return vfh_classIdArr[0x0e]; }

ebs_Object& vfh_RFScalarMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_RFScalarMap>(
      objectA, "ebs_Object& vfh_RFScalarMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarMap& vfh_RFScalarMap::operator=(const ets_ScalarMap& mapA) {
  // The cast selects the overload that checks the class, so a scalar map of another kind is
  // refused there.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfh_RFScalarMap& vfh_RFScalarMap::operator=(const vfh_RFScalarMap& mapA) {
  if (&mapA != this) featureE = mapA.featureE;
  return *this;
}

esm_OutStream& vfh_RFScalarMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "feature = ", featureE);
  return outA;
}

esm_InStream& vfh_RFScalarMap::read(esm_InStream& inA) {
  // A failure while reading leaves the present feature in place, since the assignment comes last.
  vfh_RFScalarMap readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "feature =", readL.featureE);
  operator=(readL);
  return inA;
}

float vfh_RFScalarMap::map(const ets_FloatVec& vecA) const {
  const erf_Feature& featureL = vfh_requiredRef<erf_Feature>(featureE, "feature", rfScalarMapSignature);
  const int32 widthL = featureL.patchWidth();
  const int32 heightL = featureL.patchHeight();
  // The product is formed in 64 bits so that large sides cannot wrap to a matching size. Two
  // negative sides can still match, -2 by -2 giving 4, and are left for the patch image to refuse.
  if (static_cast<int64>(widthL) * heightL != vecA.size()) {
    throw ert_Error("%s:\nvector size differs from feature size", rfScalarMapSignature);
  }
  patchE.size(widthL, heightL);
  for (int32 i = 0; i < vecA.size(); ++i) {
    const float valueL = vecA[i] * 255.0f;
    // NaN has no byte value (its conversion would be undefined): it counts
    // as 0.
    patchE.dataE[i] = valueL > 0.0f ? static_cast<uint8>(std::nearbyint(std::fmin(valueL, 255.0f))) : 0;
  }
  eim_integralImage(patchE, integralE);
  return featureL.activity(integralE, 0, 0, 1.0f);
}
