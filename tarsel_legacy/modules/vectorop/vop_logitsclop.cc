/*
 * Maps a float through a logistic curve scaled to an output range, and stores its four parameters.
 * Assignment through either base class ends in the typed operator, which copies the parameters;
 * read finishes with that operator too, once all its input has been taken.
 */
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

#include <cmath>

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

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
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "factor =  ", factorE);
  evc_writeField(outA, "offset =  ", offsetE);
  evc_writeField(outA, "min out = ", minOutE);
  evc_writeField(outA, "max out = ", maxOutE);
  return outA;
}

esm_InStream& vop_LogitSclOp::read(esm_InStream& inA) {
  // Starting from a copy lets fields left out of the text keep their present values, and a read
  // that throws midway leaves this object untouched.
  vop_LogitSclOp readL(*this);
  vop_readHeader(inA, readL, 100);
  // In text each field may be left out: it keeps its value.
  const char* const labelsL[] = {"factor =", "offset =", "min out =", "max out ="};
  // Must stay in the order of the labels and of write, since binary data has no labels to tell the
  // fields apart.
  float* const fieldsL[] = {&readL.factorE, &readL.offsetE, &readL.minOutE, &readL.maxOutE};
  for (int32 i = 0; i < 4; ++i) {
    if (!inA.ascii() || inA.match(labelsL[i])) inA.read(*fieldsL[i]);
  }
  operator=(readL);
  return inA;
}

float vop_LogitSclOp::map(float valueA) const {
  const double zL = static_cast<double>(factorE) * valueA + offsetE;
  // tanh(z / 2) as the bipolar sigmoid, through e^-|z|.
  const double eL = std::exp(-std::fabs(zL));
  // The exponential stays within 0..1, so a huge input cannot overflow: it becomes 0 and the
  // result is -1 or 1. With the default parameters, 2 gives about 0.7616 here and 0.8808 after
  // scaling.
  const float sL = static_cast<float>(zL < 0.0 ? (eL - 1.0) / (1.0 + eL) : (1.0 - eL) / (1.0 + eL));
  return static_cast<float>(minOutE + (static_cast<double>(sL) + 1.0) *
                                          (static_cast<double>(maxOutE) - minOutE) * 0.5);
}
