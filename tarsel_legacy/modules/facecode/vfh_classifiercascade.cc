#include "tarsel_legacy/modules/facecode/vfh_classifiercascade.h"

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

namespace {

constexpr const char* cascadeMapSignature = "float vfh_ClassifierCascade::map( const ets_FloatVec& vecA ) const";

// The thresholds are otherwise read one per stage unchecked; shorter arrays
// would be read past their end.
void cascadeCheckThresholds(const vfh_ClassifierCascade& mapA, const char* signatureA) {
  if (mapA.utArrE.size() < mapA.clArrE.size() || mapA.ltArrE.size() < mapA.clArrE.size()) {
    throw ert_Error("%s:\n%i stages with %i upper and %i lower thresholds", signatureA, mapA.clArrE.size(),
                    mapA.utArrE.size(), mapA.ltArrE.size());
  }
}

// The value of stage |indexA| for |vecA|.
float cascadeStage(const ebs_Object* stageA, int32 indexA, const ets_FloatVec& vecA) {
  if (const auto* linearL = dynamic_cast<const ets_FloatVec*>(stageA)) {
    // The product runs over the stage vector's length unchecked; a stage
    // longer than the input would read past the input's end.
    if (linearL->size() > vecA.size()) {
      throw ert_Error("%s:\nstage %i has %i values for a vector of %i", cascadeMapSignature, indexA, linearL->size(),
                      vecA.size());
    }
    float sumL = 0.0f;
    for (int32 i = 0; i < linearL->size(); ++i) sumL += (*linearL)[i] * vecA[i];
    return sumL;
  }
  if (const auto* mapL = dynamic_cast<const ets_ScalarMap*>(stageA)) return mapL->map(vecA);
  // A stage of another class would otherwise be used as a scalar map.
  throw ert_Error("%s:\nstage %i (%s) is neither a vector nor a scalar map", cascadeMapSignature, indexA,
                  stageA != nullptr ? stageA->classId().nameE : "NULL");
}

}  // namespace

const ebs_ClassId& vfh_ClassifierCascade::staticClassId() { return vfh_classIdArr[0x0d]; }

ebs_Object& vfh_ClassifierCascade::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_ClassifierCascade>(
      objectA, "ebs_Object& vfh_ClassifierCascade::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarMap& vfh_ClassifierCascade::operator=(const ets_ScalarMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfh_ClassifierCascade& vfh_ClassifierCascade::operator=(const vfh_ClassifierCascade& mapA) {
  if (&mapA == this) return *this;
  clArrE = mapA.clArrE;
  utArrE = mapA.utArrE;
  ltArrE = mapA.ltArrE;
  return *this;
}

esm_OutStream& vfh_ClassifierCascade::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "cl arr = ", clArrE);
  evc_writeField(outA, "ut arr = ", utArrE);
  evc_writeField(outA, "lt arr = ", ltArrE);
  return outA;
}

esm_InStream& vfh_ClassifierCascade::read(esm_InStream& inA) {
  vfh_ClassifierCascade readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "cl arr =", readL.clArrE);
  evc_readField(inA, "ut arr =", readL.utArrE);
  evc_readField(inA, "lt arr =", readL.ltArrE);
  operator=(readL);
  return inA;
}

float vfh_ClassifierCascade::map(const ets_FloatVec& vecA) const {
  const int32 countL = clArrE.size();
  if (countL == 0) return 0.0f;
  cascadeCheckThresholds(*this, cascadeMapSignature);
  float sumL = 0.0f;
  for (int32 i = 0; i < countL; ++i) {
    const float aL = cascadeStage(clArrE[i], i, vecA);
    const float loL = ltArrE[i];
    const float hiL = utArrE[i];
    if (aL < loL) return (aL - loL) * 0.25f - 0.5f;
    if (aL > hiL) return (aL - hiL) * 0.25f + 0.5f;
    // Equal thresholds would divide by zero: such a stage adds nothing.
    if (hiL != loL) sumL += (aL - loL) / (hiL - loL);
  }
  return sumL / static_cast<float>(countL) - 0.5f;
}
