#include "tarsel_legacy/modules/pretemplate/vpt_jpvparam.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

const ebs_ClassId& vpt_JpvParam::staticClassId() { return vpt_classIdArr[0x003]; }

ebs_Object& vpt_JpvParam::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpt_JpvParam>(
      objectA, "ebs_Object& vpt_JpvParam::operator=( const ebs_Object& objectA ) : "));
}

bool vpt_JpvParam::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

vpt_JpvParam& vpt_JpvParam::operator=(const vpt_JpvParam& paramA) {
  floorE = paramA.floorE;
  factorE = paramA.factorE;
  baseE = paramA.baseE;
  radiusE = paramA.radiusE;
  outDownExpE = paramA.outDownExpE;
  return *this;
}

esm_OutStream& vpt_JpvParam::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "floor =  ", floorE);
  evc_writeField(outA, "factor = ", factorE);
  evc_writeField(outA, "base =   ", baseE);
  evc_writeField(outA, "radius = ", radiusE);
  evc_writeField(outA, "out down exp = ", outDownExpE);
  return outA;
}

esm_InStream& vpt_JpvParam::read(esm_InStream& inA) {
  vpt_JpvParam readL;
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "floor =", readL.floorE);
  evc_readField(inA, "factor =", readL.factorE);
  evc_readField(inA, "base =", readL.baseE);
  evc_readField(inA, "radius =", readL.radiusE);
  evc_readField(inA, "out down exp =", readL.outDownExpE);
  operator=(readL);
  return inA;
}

void vpt_JpvParam::tables(int32 stepA[64], int32 reciprocalA[64]) const {
  // The radius and the shift are otherwise taken as they stand: a radius
  // beyond a hundred image widths would overflow the ellipse test, and a
  // shift below 0 or beyond 15 is no shift of the steps (or overflows them).
  if (radiusE < -10000 || radiusE > 10000 || outDownExpE < 0 || outDownExpE > 15) {
    throw ert_Error("void vpt_JpvParam::tables( int32* stepA, int32* reciprocalA ) const:\nradius %i "
                    "or out down exp %i outside -10000 ... 10000 and 0 ... 15",
                    radiusE, outDownExpE);
  }
  for (int32 p = 0; p < 64; ++p) {
    const double stepL = p == 0 ? static_cast<double>(baseE) + floorE
                                : static_cast<double>((p >> 3) + (p & 7)) * factorE + floorE;
    // The steps must be positive (a step of 0 has no reciprocal); they are
    // bounded so that every quantised level keeps to 16 bits and the step
    // has an integer.
    if (!(stepL >= 0.5 && stepL < 65536.0)) {
      throw ert_Error("void vpt_JpvParam::tables( int32* stepA, int32* reciprocalA ) const:\nquantisation "
                      "step %g of coefficient %i outside 1 ... 65535",
                      stepL, p);
    }
    stepA[p] = static_cast<int32>(std::lround(stepL));
    reciprocalA[p] = 65536 / stepA[p];
  }
}

vpt_JpvParam vpt_JpvParam::scaled(float scaleA) const {
  vpt_JpvParam paramL(*this);
  paramL.factorE *= scaleA;
  paramL.baseE *= scaleA;
  return paramL;
}
