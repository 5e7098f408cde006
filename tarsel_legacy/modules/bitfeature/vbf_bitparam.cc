/*
 * Assigns, compares and stores a pair of radii. Writing uses the current version only, while
 * reading also accepts older forms with fewer fields. A read fills a local copy and assigns it to
 * the object as its last step, so an exception on the way leaves both radii as they were.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

namespace {
constexpr int32 vbfBitParamVersion = 101;
}  // namespace

const ebs_ClassId& vbf_BitParam::staticClassId() { return vbf_classIdArr[0x04]; }

ebs_Object& vbf_BitParam::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_BitParam>(
      objectA, "ebs_Object& vbf_BitParam::operator=( const ebs_Object& objectA ) : "));
}

vbf_BitParam& vbf_BitParam::operator=(const vbf_BitParam& paramA) {
  outerRadiusE = paramA.outerRadiusE;
  innerRadiusE = paramA.innerRadiusE;
  return *this;
}

bool vbf_BitParam::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto* paramL = dynamic_cast<const vbf_BitParam*>(&objectA);
  return paramL != nullptr && paramL->outerRadiusE == outerRadiusE &&
         paramL->innerRadiusE == innerRadiusE;
}

esm_OutStream& vbf_BitParam::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfBitParamVersion, true);
  erf_writeField(outA, "outer radius = ", outerRadiusE);
  erf_writeField(outA, "inner radius = ", innerRadiusE);
  return outA;
}

esm_InStream& vbf_BitParam::read(esm_InStream& inA) {
  // Starting from the object's own values decides what an older form leaves behind: a text form
  // 1.00 with radius 5, read into radii (3, 1), gives (5, 1).
  vbf_BitParam copyL(*this);
  const int32 versionL = erf_readHeader(inA, copyL, vbfBitParamVersion, true);
  if (versionL >= 101) {
    erf_readField(inA, "outer radius =", copyL.outerRadiusE);
    erf_readField(inA, "inner radius =", copyL.innerRadiusE);
  } else if (!inA.ascii()) {
    inA.read(copyL.outerRadiusE);
  } else if (versionL == 100) {
    erf_readField(inA, "radius =", copyL.outerRadiusE);
  }
  *this = copyL;
  return inA;
}
