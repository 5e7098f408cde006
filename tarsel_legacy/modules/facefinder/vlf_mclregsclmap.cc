/*
 * Evaluates a polynomial regression on a feature vector and stores or restores its parameters. map
 * takes the raw sum from fPrd and then applies the offset, the exponential, the fixed offset and
 * the bounds, in that order. fPrd gets the coefficients as an argument, so it can run with a
 * vector other than vecE. write and read have to keep the same fields in the same order, and read
 * fills a local map that replaces this one after the pre map's class has been checked.
 */
#include "tarsel_legacy/modules/facefinder/vlf_mclregsclmap.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

namespace {

constexpr const char* vlfMclFPrdSignature =
    "float vlf_MclRegSclMap::fPrd( const ets_FloatVec& inVecA, const ets_FloatVec& refVecA ) "
    "const";

}  // namespace

const ebs_ClassId& vlf_MclRegSclMap::staticClassId() { return vlf_classIdArr[0x14]; }

ebs_Object& vlf_MclRegSclMap::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_MclRegSclMap>(
      objectA, "ebs_Object& vlf_MclRegSclMap::operator=( const ebs_Object& objectA ) : "));
}

ets_ScalarMap& vlf_MclRegSclMap::operator=(const ets_ScalarMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vlf_MclRegSclMap& vlf_MclRegSclMap::operator=(const vlf_MclRegSclMap& mapA) {
  if (&mapA == this) return *this;
  preMapE = mapA.preMapE;
  orderE = mapA.orderE;
  vecE = mapA.vecE;
  mapOffsE = mapA.mapOffsE;
  useExpE = mapA.useExpE;
  fixOffsE = mapA.fixOffsE;
  minOutE = mapA.minOutE;
  maxOutE = mapA.maxOutE;
  return *this;
}

esm_OutStream& vlf_MclRegSclMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "pre map =  ", preMapE);
  evc_writeField(outA, "order =    ", orderE);
  evc_writeField(outA, "vec =      ", vecE);
  evc_writeField(outA, "map offs = ", mapOffsE);
  evc_writeField(outA, "use exp =  ", useExpE);
  evc_writeField(outA, "fix offs = ", fixOffsE);
  evc_writeField(outA, "min out =  ", minOutE);
  evc_writeField(outA, "max out =  ", maxOutE);
  return outA;
}

esm_InStream& vlf_MclRegSclMap::read(esm_InStream& inA) {
  vlf_MclRegSclMap readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "pre map =", readL.preMapE);
  // Order and coefficient count are not compared here, because the count needed also depends on
  // the input length, which fPrd is the first to know.
  evc_readField(inA, "order =", readL.orderE);
  evc_readField(inA, "vec =", readL.vecE);
  evc_readField(inA, "map offs =", readL.mapOffsE);
  evc_readField(inA, "use exp =", readL.useExpE);
  evc_readField(inA, "fix offs =", readL.fixOffsE);
  evc_readField(inA, "min out =", readL.minOutE);
  evc_readField(inA, "max out =", readL.maxOutE);
  // The stored pre map is otherwise taken as it comes and used as a vector
  // map: another class would be cast to one.
  if (!readL.preMapE.empty() &&
      !readL.preMapE.ptrE->classId().isDerivedFrom(ets_VectorMap::staticClassId())) {
    throw ert_Error("esm_InStream& vlf_MclRegSclMap::read( esm_InStream& inA ):\ninvalid pre map (%s)",
                    readL.preMapE.ptrE->classId().nameE);
  }
  operator=(readL);
  return inA;
}

float vlf_MclRegSclMap::fPrd(const ets_FloatVec& inVecA, const ets_FloatVec& refVecA) const {
  ets_FloatVec xL = preMapE.empty() ? inVecA
                                    : static_cast<const ets_VectorMap&>(*preMapE.ptrE).map(inVecA);
  const int64 nL = xL.sizeE;
  const int64 pL = orderE;
  // The 64-bit product keeps order times length from wrapping. Three elements and order 2 need 6
  // coefficients, those of x[i] starting at i * 2.
  if (static_cast<int64>(refVecA.sizeE) != pL * nL) {
    throw ert_Error("%s:\nrefVecA has incorrect size", vlfMclFPrdSignature);
  }
  double sumL = 0.0;
  for (int64 i = 0; i < nL; ++i) {
    const double xiL = xL.dataE[i];
    double powL = 1.0;
    // There is no constant term: x = 2 with the coefficients 1, 1 adds 2 and 4. Order 0 skips the
    // loop and leaves the sum at 0.
    for (int64 j = 1; j <= pL; ++j) {
      powL *= xiL;
      sumL += static_cast<double>(refVecA.dataE[i * pL + j - 1]) * powL;
    }
  }
  return static_cast<float>(sumL);
}

float vlf_MclRegSclMap::map(const ets_FloatVec& vecA) const {
  float yL = fPrd(vecA, vecE) + mapOffsE;
  // The exponential comes before the bounds, so an overflow to infinity still ends at maxOutE if
  // fixOffsE is finite. While both bounds have their default 0, a finite result is forced to 0, so
  // they have to be set before the map is of use.
  if (useExpE) yL = std::exp(yL);
  yL = yL - fixOffsE;
  if (yL < minOutE) yL = minOutE;
  if (yL > maxOutE) yL = maxOutE;
  return yL;
}
