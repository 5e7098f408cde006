/*
 * Gives the 2×2 matrix its class table entry and its stored form, handing the elements to the
 * shared matrix writer and reader.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dmat.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

const ebs_ClassId& ets_Double2DMat::staticClassId() { return ets_classIdArr[0x05]; }

const ebs_ClassId& ets_Double2DMat::classId() const { return staticClassId(); }

esm_OutStream& ets_Double2DMat::write(esm_OutStream& outA) const {
  // The same row by row order as in read(); changing one alone would transpose or mix up stored
  // matrices.
  const double valuesL[] = {a11E, a12E, a21E, a22E};
  ets_writeMatrix(outA, 2, 2, valuesL);
  return outA;
}

esm_InStream& ets_Double2DMat::read(esm_InStream& inA) {
  double* const elementsL[] = {&a11E, &a12E, &a21E, &a22E};
  ets_readMatrix(inA, 2, 2, elementsL, ets_lightMatrixLabels);
  return inA;
}
