/*
 * Applies, stores and converts a banded matrix whose rows are compact vectors with a start offset
 * each. The members are public, so the rows can be changed from outside; reading, mapping and
 * converting therefore first pass through one check of row classes, counts and spans. After that
 * check the loops use rows and offsets without further tests. The dense form is reached by way of
 * the sparse one.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactmat.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_bandform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsemat.h"

namespace {

constexpr int32 compactMatVersionE = 100;

// The row as a compact vector; null for an empty element or another
// class.
const ets_CompactVec* compactMatRow(const ets_CompactMat& matA, int32 indexA) {
  return dynamic_cast<const ets_CompactVec*>(matA.vecArrE[indexA]);
}

// The matrix's invariant: rows that are compact vectors, with spans inside
// the width (ets_checkBand).
void compactMatCheck(const ets_CompactMat& matA, const char* signatureA) {
  const int32 countL = matA.vecArrE.size();
  // Looks only at rows that both counts cover. If the counts differ, ets_checkBand reports it, and
  // it does so before it asks for a row size, so the lambda below never dereferences a null row.
  for (int32 i = 0; i < countL && i < matA.heightE; ++i) {
    if (compactMatRow(matA, i) == nullptr) {
      throw ert_Error("%s: vec arr element %i is of class '%s', not ets_CompactVec", signatureA,
                      i, matA.vecArrE.classId(i).nameE);
    }
  }
  ets_checkBand(
      matA.widthE, matA.heightE, countL, matA.offsArrE,
      [&](int32 iA) { return compactMatRow(matA, iA)->sizeE; }, signatureA);
}

}  // namespace

const ebs_ClassId& ets_CompactMat::staticClassId() { return ets_classIdArr[0x27]; }

ebs_Object& ets_CompactMat::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_CompactMat>(
      objectA, "ebs_Object& ets_CompactMat::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& ets_CompactMat::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_CompactMat& ets_CompactMat::operator=(const ets_CompactMat& matA) {
  ets_copyBand(*this, matA);
  return *this;
}

esm_OutStream& ets_CompactMat::write(esm_OutStream& outA) const {
  ets_writeBandObject(outA, *this, compactMatVersionE);
  return outA;
}

esm_InStream& ets_CompactMat::read(esm_InStream& inA) {
  // The band fields go into a local matrix and are taken over only after the check, so a bad
  // record leaves the fields of this one unchanged.
  ets_CompactMat readL;
  ets_readBandObject(inA, *this, compactMatVersionE, readL);
  compactMatCheck(readL, "esm_InStream& ets_CompactMat::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

const ets_VectorMap& ets_CompactMat::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  constexpr const char* signatureL =
      "const ets_VectorMap& ets_CompactMat::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const";
  if (inVecA.sizeE != widthE) {
    throw ert_Error("%s:\ninVecA has wrong size %i - it should be %i", signatureL, inVecA.sizeE,
                    widthE);
  }
  // The rows and offsets are the caller's: their spans are checked first.
  compactMatCheck(*this, signatureL);
  // Filled apart from outVecA, so the caller may pass the same vector as input and output.
  ets_FloatVec outL;
  outL.size(heightE);
  for (int32 i = 0; i < heightE; ++i) {
    // Reads as many input elements as the row has codes, starting at its offset. A row of 3 codes
    // at offset 2 reads elements 2, 3 and 4, which the check allows from width 5 upwards.
    outL.dataE[i] = compactMatRow(*this, i)->dotProduct(inVecA.dataE + offsArrE.dataE[i]);
  }
  outVecA = outL;
  return *this;
}

// Does no check of its own: the index must be in range and the element a compact vector, as
// toSparse makes sure beforehand.
const ets_CompactVec& ets_CompactMat::row(int32 indexA) const {
  return *compactMatRow(*this, indexA);
}

void ets_CompactMat::toSparse(ets_SparseMat& matA) const {
  compactMatCheck(*this, "void ets_CompactMat::toSparse( ets_SparseMat& matA ) const");
  // Must come before the loop, which expands each row into an element of matA.vecArrE.
  matA.size(widthE, heightE);
  matA.offsArrE = offsArrE;
  for (int32 i = 0; i < heightE; ++i) row(i).expand(matA.vecArrE[i]);
}

void ets_CompactMat::toDense(ets_FloatMat& matA) const {
  ets_SparseMat sparseL;
  toSparse(sparseL);
  sparseL.toDense(matA);
}
