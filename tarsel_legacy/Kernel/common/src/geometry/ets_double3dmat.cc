/*
 * Gives the 3×3 matrix its class table entry, stored form and tolerant comparison. Writing and
 * comparing take the elements from elements(), while reading needs their addresses.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double3dmat.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

const ebs_ClassId& ets_Double3DMat::staticClassId() { return ets_classIdArr[0x07]; }

const ebs_ClassId& ets_Double3DMat::classId() const { return staticClassId(); }

esm_OutStream& ets_Double3DMat::write(esm_OutStream& outA) const {
  // The temporary array lives until the call ends, so the pointer stays valid for the writer.
  ets_writeMatrix(outA, 3, 3, elements().data());
  return outA;
}

esm_InStream& ets_Double3DMat::read(esm_InStream& inA) {
  // Must list the elements in the order of elements(), or a matrix would not read back as written.
  double* const elementsL[] = {&a11E, &a12E, &a13E, &a21E, &a22E, &a23E, &a31E, &a32E, &a33E};
  ets_readMatrix(inA, 3, 3, elementsL, ets_lightMatrixLabels);
  return inA;
}

bool ets_Double3DMat::operator==(const ets_Double3DMat& matA) const {
  return ets_allEqual(elements(), matA.elements());
}
