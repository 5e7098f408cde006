/*
 * Assigns, fills, compares and stores arrays of doubles. Assignment from a base reference tests
 * the source's class step by step: float, byte and integer arrays are converted element by
 * element, complex and magnitude/phase arrays give their magnitudes, and anything else has to pass
 * as a double array. The stored form comes from the shared numeric-array helpers.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_arrconvert.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"

const ebs_ClassId& ebs_DoubleArr::staticClassId() { return ebs_classIdArr[0x06]; }

ebs_Object& ebs_DoubleArr::operator=(const ebs_Object& objectA) {
  auto plainL = [](auto valueL) { return static_cast<double>(valueL); };
  if (objectA.isA(ebs_FloatArr::staticClassId())) {
    ebs_convertArr(*this, dynamic_cast<const ebs_FloatArr&>(objectA), plainL);
  } else if (objectA.isA(ebs_ByteArr::staticClassId())) {
    ebs_convertArr(*this, dynamic_cast<const ebs_ByteArr&>(objectA), plainL);
  } else if (objectA.isA(ebs_IntArr::staticClassId())) {
    ebs_convertArr(*this, dynamic_cast<const ebs_IntArr&>(objectA), plainL);
  } else if (objectA.isA(ebs_ComplexArr::staticClassId())) {
    // Only the magnitude survives: 3 + i4 becomes 5.
    ebs_convertArr(*this, dynamic_cast<const ebs_ComplexArr&>(objectA),
                     ebs_magnitude);
  } else if (objectA.isA(ebs_AbsPhaseArr::staticClassId())) {
    ebs_convertArr(*this, dynamic_cast<const ebs_AbsPhaseArr&>(objectA),
                     [](const ebs_AbsPhase& valueL) {
                       return static_cast<double>(valueL.absE);
                     });
  } else {
    // Double arrays themselves also arrive here and are copied by the typed operator=.
    operator=(ebs_assignable<ebs_DoubleArr>(
        objectA, "ebs_Object& ebs_DoubleArr::operator=( const ebs_Object& objectA ) : "));
  }
  return *this;
}

esm_OutStream& ebs_DoubleArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeNumArr<double>(outA, *this);
  return outA;
}

esm_InStream& ebs_DoubleArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readNumArr<double>(inA, *this,
                         "esm_InStream& ebs_DoubleArr::read( esm_InStream& inA )");
  return inA;
}

void ebs_DoubleArr::fill(double valueA) {
  // Sets the existing elements only; the size stays as it is.
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = valueA;
}

bool ebs_DoubleArr::equal(const ebs_DoubleArr& arrA) const {
  if (sizeE != arrA.sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    double aL = std::fabs(dataE[i]);
    double bL = std::fabs(arrA.dataE[i]);
    // For 1.0 and 1.00005 the limit is 0.000100005, above the difference of 0.00005, so they
    // match. Two zeros give a limit of 0 and still match because the test below includes equality.
    double limitL = (aL > bL ? aL : bL) * 0.0001;
    // Negated so that NaN counts as a mismatch: each comparison with NaN is false. Two equal
    // infinities also differ here, as their difference is NaN.
    if (!(std::fabs(dataE[i] - arrA.dataE[i]) <= limitL)) return false;
  }
  return true;
}
