/*
 * Stores a 2×2 matrix row by row, as bracketed text or as four bare doubles.
 */
#include "tarsel_legacy/Kernel/common/src/ets_double2dmat.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_Double2DMat::classId() const { return ets_classIdArr[0x05]; }

esm_OutStream& ets_Double2DMat::write(esm_OutStream& outA) const {
  // Text i precedes value i and the fifth closes the matrix.
  const char* textsL[] = {"( ( ", ", ", " ), ( ", ", ", " ) )"};
  const double valuesL[] = {aE, bE, cE, dE};
  for (int32 i = 0; i < 4; ++i) {
    if (outA.ascii()) outA.write(textsL[i]);
    outA.write(valuesL[i]);
  }
  if (outA.ascii()) outA.write(textsL[4]);
  return outA;
}

esm_InStream& ets_Double2DMat::read(esm_InStream& inA) {
  // These are the texts of write without their outer blanks; the order of the pointers must match
  // valuesL there.
  const char* checksL[] = {"( (", ",", "), (", ",", ") )"};
  double* valuesL[] = {&aE, &bE, &cE, &dE};
  for (int32 i = 0; i < 4; ++i) {
    if (inA.ascii()) inA.check(checksL[i]);
    inA.read(*valuesL[i]);
  }
  if (inA.ascii()) inA.check(checksL[4]);
  return inA;
}
