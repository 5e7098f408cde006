/*
 * Runs the member creators on the same image and graph and joins their vectors in array order,
 * with a length-weighted mean as the confidence. Access to a member goes through creator(), which
 * checks its class, both in process() and when a stored array is read. process() keeps its scratch
 * vector and last length in mutable members, so one object cannot serve two calls at once. Nested
 * arrays work because every array has its own scratch.
 */
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreatorarr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 creatorArrVersion = 101;

// The longest label, "weight by confidence =", has 22 characters; a width of 23 leaves it one
// blank and lines the values up.
void creatorArrWrite(esm_OutStream& outA, const char* labelA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, 23).c_str(), valueA);
}

}  // namespace

const ebs_ClassId& vfr_FeatureVectorCreatorArr::staticClassId() { return vfr_classIdArr[0x24]; }

ebs_Object& vfr_FeatureVectorCreatorArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_FeatureVectorCreatorArr>(
      objectA, "ebs_Object& vfr_FeatureVectorCreatorArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfr_FeatureVectorCreatorArr& vfr_FeatureVectorCreatorArr::operator=(
    const vfr_FeatureVectorCreatorArr& creatorA) {
  // The scratch vector and the last length are left out of the copy: they only serve process() and
  // carry no setting.
  if (&creatorA == this) return *this;
  arrE = creatorA.arrE;
  weightByConfidenceE = creatorA.weightByConfidenceE;
  normalizeVectorE = creatorA.normalizeVectorE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

// The elements are otherwise taken as creators unchecked; one of another
// class (or an empty one) would be run as a creator it is not.
const vfr_FeatureVectorCreator& vfr_FeatureVectorCreatorArr::creator(int32 indexA) const {
  // An index out of range is turned into a null pointer, so it ends in the same error as an empty
  // slot.
  const ebs_Object* objectL = indexA >= 0 && indexA < arrE.size() ? arrE[indexA] : nullptr;
  if (objectL == nullptr || !objectL->classId().isDerivedFrom(vfr_FeatureVectorCreator::staticClassId())) {
    throw ert_Error(
        "const vfr_FeatureVectorCreator& vfr_FeatureVectorCreatorArr::creator( int32 indexA ) "
        "const:\nno feature vector creator at index %i of %i",
        indexA, arrE.size());
  }
  return dynamic_cast<const vfr_FeatureVectorCreator&>(*objectL);
}

float vfr_FeatureVectorCreatorArr::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                           ets_FloatVec& vecA) const {
  // Room for the previous call's length, then empty.
  vecA.size(lastSizeE);
  vecA.size(0);
  double weightedL = 0.0;
  double lengthL = 0.0;
  for (int32 i = 0; i < arrE.size(); ++i) {
    const float confidenceL = creator(i).process(imageA, graphA, partE);
    // Lengths 80 and 64 with confidences 1 and 0.5 give (80 + 32) / 144, about 0.78. The sums are
    // independent of the weighting below, which changes values but not lengths.
    weightedL += static_cast<double>(confidenceL) * partE.size();
    lengthL += partE.size();
    if (weightByConfidenceE) partE *= confidenceL;
    vecA.append(partE);
  }
  // Noted before the map, whose image may have another length. The map's result is not normalised
  // again.
  lastSizeE = vecA.size();
  vfr_normalizeIf(vecA, normalizeVectorE);
  vfr_applyVectorMap(vecA, vectorMapE);
  return lengthL > 0.0 ? static_cast<float>(weightedL / lengthL) : 0.0f;
}

esm_OutStream& vfr_FeatureVectorCreatorArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, creatorArrVersion);
  creatorArrWrite(outA, "arr =", arrE);
  creatorArrWrite(outA, "weight by confidence =", weightByConfidenceE);
  creatorArrWrite(outA, "normalize vector =", normalizeVectorE);
  creatorArrWrite(outA, "vector map =", vectorMapE);
  return outA;
}

esm_InStream& vfr_FeatureVectorCreatorArr::read(esm_InStream& inA) {
  // Starting from a copy of this object means that a text of version 1.00 leaves the current
  // confidence weighting as it is, not reset to false.
  vfr_FeatureVectorCreatorArr readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, creatorArrVersion);
  evc_readField(inA, "arr =", readL.arrE);
  if (versionL > 100) evc_readField(inA, "weight by confidence =", readL.weightByConfidenceE);
  evc_readField(inA, "normalize vector =", readL.normalizeVectorE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  // Called only for its check; a throw here comes before the assignment and leaves this object
  // unchanged.
  for (int32 i = 0; i < readL.arrE.size(); ++i) readL.creator(i);
  operator=(readL);
  return inA;
}
