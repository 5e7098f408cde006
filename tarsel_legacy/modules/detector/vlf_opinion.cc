/*
 * Copies, stores and scores a classifier verdict. The stored form is a fixed sequence of labelled
 * values, so write and read must keep the same order. Reading fills a fresh object and assigns it
 * last, so a read that throws leaves the old verdict whole.
 */
#include "tarsel_legacy/modules/detector/vlf_opinion.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 opinionVersion = 100;

}  // namespace

const ebs_ClassId& vlf_Opinion::staticClassId() { return vlf_classIdArr[0x03]; }

ebs_Object& vlf_Opinion::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vlf_Opinion>(
      objectA, "ebs_Object& vlf_Opinion::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The copy constructor and read both go through this assignment, so a new field left out here
// would be lost in each of them.
vlf_Opinion& vlf_Opinion::operator=(const vlf_Opinion& opinionA) {
  activityE = opinionA.activityE;
  stageE = opinionA.stageE;
  stagesE = opinionA.stagesE;
  statusE = opinionA.statusE;
  confidenceE = opinionA.confidenceE;
  hitE = opinionA.hitE;
  return *this;
}

esm_OutStream& vlf_Opinion::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, opinionVersion);
  evc_writeField(outA, "activity =   ", activityE);
  evc_writeField(outA, "stage =      ", stageE);
  evc_writeField(outA, "stages =     ", stagesE);
  evc_writeField(outA, "status =     ", statusE);
  evc_writeField(outA, "confidence = ", confidenceE);
  evc_writeField(outA, "hit = ", hitE);
  return outA;
}

esm_InStream& vlf_Opinion::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, opinionVersion);
  vlf_Opinion readL;
  evc_readField(inA, "activity =", readL.activityE);
  evc_readField(inA, "stage =", readL.stageE);
  evc_readField(inA, "stages =", readL.stagesE);
  evc_readField(inA, "status =", readL.statusE);
  evc_readField(inA, "confidence =", readL.confidenceE);
  evc_readField(inA, "hit =", readL.hitE);
  operator=(readL);
  return inA;
}

// A new object has status 0, not −1, but value treats both as below 1 and gives 0.5 after a reset.
void vlf_Opinion::reset() {
  activityE = 0.0f;
  stageE = 0;
  stagesE = 0;
  confidenceE = 0.0f;
  statusE = -1;
}

float vlf_Opinion::value() const {
  const float baseL = static_cast<float>(statusE >= 1 ? stagesE : stageE);
  const float tL = 0.001f * confidenceE;
  // (tanh(t / 2) + 1) / 2 equals 1 / (1 + e^−t) with no exponential to overflow. Confidence 2000
  // gives t = 2 and about 0.881; a very large one rounds to 1, the next whole number.
  return baseL + (std::tanh(tL / 2.0f) + 1.0f) / 2.0f;
}
