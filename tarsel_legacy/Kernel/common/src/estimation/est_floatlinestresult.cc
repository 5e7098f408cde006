/*
 * Copies, compares, stores and releases the offsets and matrix of a linear estimation result.
 * Assignment and comparison take a general ebs_Object and narrow it by class id and then by
 * dynamic_cast; a foreign class makes assignment throw and comparison return false. write and read
 * follow the same sequence of base part, version line and three fields, so a change of order or
 * label has to be made in both.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_floatlinestresult.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {
constexpr int32 floatLinEstResultVersionE = 100;
}  // namespace

const ebs_ClassId& est_FloatLinEstResult::staticClassId() { return est_classIdArr[0x05]; }

ebs_Object& est_FloatLinEstResult::operator=(const ebs_Object& objectA) {
  const auto* resultL = objectA.isA(staticClassId())
                            ? dynamic_cast<const est_FloatLinEstResult*>(&objectA)
                            : nullptr;
  if (resultL == nullptr) {
    throw ert_Error(
        "ebs_Object& est_FloatLinEstResult::operator=( const ebs_Object& objectA ): cannot "
        "assign class '%s'",
        objectA.classId().nameE);
  }
  // Assigning a result to itself stops here, before a vector or the matrix is copied onto itself.
  if (resultL == this) return *this;
  inOffsetE = resultL->inOffsetE;
  outOffsetE = resultL->outOffsetE;
  matE = resultL->matE;
  errorE = resultL->errorE;
  workVecE = resultL->workVecE;
  return *this;
}

bool est_FloatLinEstResult::operator==(const ebs_Object& objectA) const {
  const auto* resultL = objectA.isA(staticClassId())
                            ? dynamic_cast<const est_FloatLinEstResult*>(&objectA)
                            : nullptr;
  // The null test must stay first, as it guards the accesses after it. errorE and workVecE take no
  // part, so results that differ only there are equal.
  return resultL != nullptr && inOffsetE.isEqual(resultL->inOffsetE) &&
         outOffsetE.isEqual(resultL->outOffsetE) && matE == resultL->matE;
}

// errorE is not reset and keeps its last value.
void est_FloatLinEstResult::free() {
  matE.free();
  inOffsetE.free();
  outOffsetE.free();
  workVecE.free();
}

esm_OutStream& est_FloatLinEstResult::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeVersionLine(outA, staticClassId(), floatLinEstResultVersionE);
  evc_writeField(outA, "in offset vector =  ", inOffsetE);
  evc_writeField(outA, "out offset vector = ", outOffsetE);
  evc_writeField(outA, "matrix =            ", matE);
  return outA;
}

esm_InStream& est_FloatLinEstResult::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readVersionLine(inA, staticClassId(), floatLinEstResultVersionE);
  evc_readField(inA, "in offset vector =", inOffsetE);
  evc_readField(inA, "out offset vector =", outOffsetE);
  evc_readField(inA, "matrix =", matE);
  return inA;
}
