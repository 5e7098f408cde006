/*
 * Runs a list of detectors one after another, each on the graph the previous one placed, and
 * answers with the last graph and the mean confidence. The output graph is written after the whole
 * list has run, so an exception midway leaves it unchanged. The mean pose skips elements of other
 * classes, while process throws on them.
 */
#include "tarsel_legacy/modules/detector/vde_localdetectorsequence.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorprlarr.h"

namespace {

constexpr int32 localDetectorSequenceVersion = 100;

}  // namespace

const ebs_ClassId& vde_LocalDetectorSequence::staticClassId() { return vde_classIdArr[0x06]; }

ebs_Object& vde_LocalDetectorSequence::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_LocalDetectorSequence>(
      objectA, "ebs_Object& vde_LocalDetectorSequence::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vde_LocalDetector& vde_LocalDetectorSequence::operator=(const vde_LocalDetector& detectorA) {
  // The cast selects the class-checking overload; without it this function would call itself.
  operator=(static_cast<const ebs_Object&>(detectorA));
  return *this;
}

vde_LocalDetectorSequence& vde_LocalDetectorSequence::operator=(
    const vde_LocalDetectorSequence& detectorA) {
  if (this != &detectorA) sequenceE = detectorA.sequenceE;
  return *this;
}

bool vde_LocalDetectorSequence::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  return sequenceE.operator==(static_cast<const ebs_Object&>(
      static_cast<const vde_LocalDetectorSequence&>(objectA).sequenceE));
}

esm_OutStream& vde_LocalDetectorSequence::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, localDetectorSequenceVersion);
  evc_writeField(outA, "sequence = ", sequenceE);
  return outA;
}

esm_InStream& vde_LocalDetectorSequence::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, localDetectorSequenceVersion);
  // Read into a local list first, so an exception while reading keeps the present sequence.
  ebs_ObjectList readL;
  evc_readField(inA, "sequence =", readL);
  sequenceE = readL;
  return inA;
}

ets_Float2DVec vde_LocalDetectorSequence::pose() const { return vde_meanPose(&sequenceE); }

float vde_LocalDetectorSequence::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                         egp_SpatialGraph& outGraphA) const {
  // Starting from a copy leaves the input untouched and makes an empty sequence return it.
  egp_SpatialGraph workL(inGraphA);
  double sumL = 0.0;
  const int32 sizeL = sequenceE.size();
  for (int32 i = 0; i < sizeL; ++i) {
    const ebs_Object* objectL = sequenceE[i];
    const vde_LocalDetector* detectorL = vde_asLocalDetector(objectL);
    if (detectorL == nullptr) {
      throw ert_Error(
          "float vde_LocalDetectorSequence::process( const eim_Image& imageA, const "
          "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\nsequence contains "
          "wrong detector object (%s)",
          objectL != nullptr ? objectL->classId().nameE : "ebs_NoClass");
    }
    // A fresh graph for each step keeps a detector's input and output apart.
    egp_SpatialGraph placedL;
    // A negative confidence neither ends the run nor drops the graph; it lowers the mean: 0.6 and
    // -0.2 give 0.2.
    sumL += detectorL->process(imageA, workL, placedL);
    workL = placedL;
  }
  outGraphA = workL;
  return sizeL > 0 ? static_cast<float>(sumL / sizeL) : 0.0f;
}
