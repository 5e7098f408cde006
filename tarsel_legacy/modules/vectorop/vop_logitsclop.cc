#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vop_LogitSclOp::staticClassId() { return vop_classIdArr[0x06]; }

ebs_Object& vop_LogitSclOp::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vop_LogitSclOp>(
      objectA, "ebs_Object& vop_LogitSclOp::operator=( const ebs_Object& objectA ) : "));
}

ets_ScalarOperator& vop_LogitSclOp::operator=(const ets_ScalarOperator& opA) {
  operator=(static_cast<const ebs_Object&>(opA));
  return *this;
}

vop_LogitSclOp& vop_LogitSclOp::operator=(const vop_LogitSclOp& opA) {
  factorE = opA.factorE;
  offsetE = opA.offsetE;
  minOutE = opA.minOutE;
  maxOutE = opA.maxOutE;
  return *this;
}

esm_OutStream& vop_LogitSclOp::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "factor =  ", factorE);
  evc_writeField(outA, "offset =  ", offsetE);
  evc_writeField(outA, "min out = ", minOutE);
  evc_writeField(outA, "max out = ", maxOutE);
  return outA;
}

esm_InStream& vop_LogitSclOp::read(esm_InStream& inA) {
  vop_LogitSclOp readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "factor =", readL.factorE);
  evc_readField(inA, "offset =", readL.offsetE);
  evc_readField(inA, "min out =", readL.minOutE);
  evc_readField(inA, "max out =", readL.maxOutE);
  operator=(readL);
  return inA;
}

float vop_LogitSclOp::map(float valueA) const {
  const double zL = static_cast<double>(factorE) * valueA + offsetE;
  return static_cast<float>(minOutE + (static_cast<double>(maxOutE) - minOutE) *
                                          (1.0 + std::tanh(zL / 2.0)) / 2.0);
}
