/*
 * Keeps a matrix as one trimmed span per row plus the column where the span starts, and multiplies
 * vectors using the spans alone. size() must set the dimensions before row() can store anything;
 * fromDense() makes these calls in that order. The span array and the offset array both hold one
 * entry for each row, and map() and denseRow() rely on each span ending within the width.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsemat.h"

#include <cmath>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_bandform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

namespace {
constexpr int32 sparseMatVersionE = 100;
}  // namespace

const ebs_ClassId& ets_SparseMat::staticClassId() { return ets_classIdArr[0x24]; }

ebs_Object& ets_SparseMat::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_SparseMat, ets_FloatMat>(
      objectA, "ebs_Object& ets_SparseMat::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, ets_SparseMat>) {
          operator=(sourceA);
        } else {
          fromDense(sourceA);
        }
      });
  return *this;
}

ets_VectorMap& ets_SparseMat::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_SparseMat& ets_SparseMat::operator=(const ets_SparseMat& matA) {
  ets_copyBand(*this, matA);
  return *this;
}

esm_OutStream& ets_SparseMat::write(esm_OutStream& outA) const {
  ets_writeBandObject(outA, *this, sparseMatVersionE);
  return outA;
}

esm_InStream& ets_SparseMat::read(esm_InStream& inA) {
  // The data goes into a scratch matrix and is assigned only after the band check, so a rejected
  // stream leaves this matrix intact.
  ets_SparseMat readL;
  ets_readBandObject(inA, *this, sparseMatVersionE, readL);
  ets_checkBand(
      readL.widthE, readL.heightE, readL.vecArrE.size(), readL.offsArrE,
      [&](int32 iA) { return readL.vecArrE[iA].sizeE; },
      "esm_InStream& ets_SparseMat::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

void ets_SparseMat::free() {
  widthE = 0;
  heightE = 0;
  vecArrE.free();
  offsArrE.free();
}

const ets_VectorMap& ets_SparseMat::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (inVecA.sizeE != widthE) {
    throw ert_Error(
        "const ets_VectorMap& ets_SparseMat::map( const ets_FloatVec& inVecA, ets_FloatVec& "
        "outVecA ) const:\ninVecA has wrong size");
  }
  // The result is built apart from outVecA, so outVecA may be the same vector as inVecA.
  ets_FloatVec outL;
  outL.size(heightE);
  for (int32 i = 0; i < heightE; ++i) {
    const ets_FloatVec& rowL = vecArrE[i];
    // The offset lines the span up with its input columns; nothing here checks that it stays
    // inside inVecA. An empty span gives 0.
    outL.dataE[i] = ets_dotProduct(inVecA.dataE + offsArrE.dataE[i], rowL.dataE, rowL.sizeE);
  }
  outVecA = outL;
  return *this;
}

void ets_SparseMat::size(int32 widthA, int32 heightA) {
  widthE = widthA;
  heightE = heightA;
  vecArrE.arrE.size(heightA);
  offsArrE.size(heightA);
  // Rows that held values before are emptied too, so a resize keeps no old content.
  for (int32 i = 0; i < heightA; ++i) {
    vecArrE[i].size(0);
    offsArrE.dataE[i] = 0;
  }
}

void ets_SparseMat::row(int32 indexA, const ets_FloatVec& vecA) {
  constexpr const char* signatureL =
      "ets_FloatVec ets_SparseMat::row( int32 indexA, const ets_FloatVec& vecA )";
  if (indexA < 0 || indexA >= heightE) throw ert_Error("%s:\nindexA is out of range", signatureL);
  if (vecA.sizeE != widthE) throw ert_Error("%s:\nvecA has wrong size", signatureL);
  const int32 nL = vecA.sizeE;
  const float normL = std::sqrt(ets_dotProduct(vecA.dataE, vecA.dataE, nL));
  // This is 1 / root mean square, which makes the threshold independent of the row's magnitude.
  // For {0, 1e-7, 1, 1e-7, 1, 0} it is sqrt(6) / sqrt(2), about 1.73. A zero row gets 0 instead of
  // a division by zero.
  const float scaleL = normL != 0 ? std::sqrt(static_cast<float>(nL)) / normL : 0;
  // The negated comparison counts NaN as significant, so a row with a NaN is kept whole instead of
  // being trimmed away.
  auto significantL = [&](int32 iA) { return !(std::fabs(scaleL * vecA.dataE[iA]) < 1e-5f); };
  int32 firstL = 0;
  while (firstL < nL && !significantL(firstL)) ++firstL;
  ets_FloatVec& rowL = vecArrE[indexA];
  if (firstL == nL) {
    rowL.size(0);
    offsArrE.dataE[indexA] = 0;
    return;
  }
  // The backward scan needs no lower bound, since it stops at firstL at the latest.
  int32 lastL = nL - 1;
  while (!significantL(lastL)) --lastL;
  rowL = vecA.subVec(lastL - firstL + 1, firstL);
  offsArrE.dataE[indexA] = firstL;
}

ets_FloatVec ets_SparseMat::denseRow(int32 indexA) const {
  ets_FloatVec denseL;
  denseL.size(widthE);
  // Only the span is written below, so the other columns need their zeros first. With width 5,
  // span {3, 4} at offset 2 gives {0, 0, 3, 4, 0}.
  denseL.fill(0);
  const ets_FloatVec& rowL = vecArrE[indexA];
  for (int32 i = 0; i < rowL.sizeE; ++i) denseL.dataE[offsArrE.dataE[indexA] + i] = rowL.dataE[i];
  return denseL;
}

void ets_SparseMat::fromDense(const ets_FloatMat& matA) {
  size(matA.width(), matA.height());
  for (int32 i = 0; i < heightE; ++i) row(i, matA[i]);
}

void ets_SparseMat::toDense(ets_FloatMat& matA) const {
  matA.size(widthE, heightE);
  for (int32 i = 0; i < heightE; ++i) matA[i] = denseRow(i);
}
