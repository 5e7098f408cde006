#include "tarsel_legacy/modules/vectorop/vop_lininterpsclop.h"

#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

const char* const linInterpReadSignature = "esm_InStream& vop_LinInterpSclOp::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vop_LinInterpSclOp::staticClassId() { return vop_classIdArr[0x05]; }

ebs_Object& vop_LinInterpSclOp::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vop_LinInterpSclOp>(
      objectA, "ebs_Object& vop_LinInterpSclOp::operator=( const ebs_Object& objectA ) : "));
}

ets_ScalarOperator& vop_LinInterpSclOp::operator=(const ets_ScalarOperator& opA) {
  operator=(static_cast<const ebs_Object&>(opA));
  return *this;
}

vop_LinInterpSclOp& vop_LinInterpSclOp::operator=(const vop_LinInterpSclOp& opA) {
  if (&opA == this) return *this;
  inArrE = opA.inArrE;
  outArrE = opA.outArrE;
  return *this;
}

esm_OutStream& vop_LinInterpSclOp::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  if (!outA.ascii()) {
    inArrE.write(outA);
    outArrE.write(outA);
    return outA;
  }
  evc_writeField(outA, "size = ", inArrE.sizeE);
  for (int32 i = 0; i < inArrE.sizeE; ++i) {
    outA.write(inArrE.dataE[i]);
    outA.write(" --> ");
    outA.write(i < outArrE.sizeE ? outArrE.dataE[i] : 0.0f);
    outA.write("\n");
  }
  return outA;
}

esm_InStream& vop_LinInterpSclOp::read(esm_InStream& inA) {
  vop_LinInterpSclOp readL;
  vop_readHeader(inA, readL, 100);
  if (!inA.ascii()) {
    readL.inArrE.read(inA);
    readL.outArrE.read(inA);
  } else {
    int32 countL = 0;
    evc_readField(inA, "size =", countL);
    // The count otherwise sizes both arrays unchecked; a negative one, or one
    // beyond what the stream still holds, would size them for points that
    // are not there.
    ebs_checkStoredCount(inA, countL, linInterpReadSignature);
    readL.inArrE.size(countL);
    readL.outArrE.size(countL);
    for (int32 i = 0; i < countL; ++i) {
      inA.read(readL.inArrE.dataE[i]);
      inA.check("-->");
      inA.read(readL.outArrE.dataE[i]);
    }
  }
  operator=(readL);
  return inA;
}

float vop_LinInterpSclOp::map(float valueA) const {
  // n is the number of abscissae; values fewer than those have no defined
  // result (they would be read past their end): only the points that both
  // arrays hold are used.
  const int32 nL = inArrE.sizeE < outArrE.sizeE ? inArrE.sizeE : outArrE.sizeE;
  if (nL == 0) return 0.0f;
  const float* aL = inArrE.dataE;
  const float* bL = outArrE.dataE;
  if (nL == 1) return bL[0];
  int32 cL = 2;
  while (cL <= nL - 1) cL <<= 1;
  cL >>= 1;
  int32 eL = 0;
  while (cL > 0) {
    int32 kL = eL | cL;
    if (kL >= nL - 1) kL = nL - 1;
    if (valueA >= aL[kL]) eL = kL;
    cL >>= 1;
  }
  if (eL == nL - 1 || valueA <= aL[eL]) return bL[eL];
  const float dL = aL[eL + 1] - aL[eL];
  const float gL = dL > 0.0f ? (valueA - aL[eL]) / dL : 0.0f;
  return bL[eL] * (1.0f - gL) + gL * bL[eL + 1];
}
