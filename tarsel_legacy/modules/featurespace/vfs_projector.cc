/*
 * Projects a vector by adding up the rows of altE, each weighted by its dot product with the
 * input. The output is sized and zeroed first, and then accumulates row by row. The rows come from
 * another projector, from a plain matrix or from a stream, which is read into a temporary so that
 * a failure leaves the current rows alone.
 */
#include "tarsel_legacy/modules/featurespace/vfs_projector.h"

#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfs_Projector::staticClassId() { return vfs_classIdArr[0x01]; }

ebs_Object& vfs_Projector::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<vfs_Projector, ets_FloatMat>(
      objectA, "ebs_Object& vfs_Projector::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        // The lambda is compiled for both source types. A matrix passed to operator= would match
        // the ebs_Object overload and come straight back here, so its rows are stored directly.
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, ets_FloatMat>) {
          altE = sourceA;
        } else {
          operator=(sourceA);
        }
      });
  return *this;
}

ets_VectorMap& vfs_Projector::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_Projector& vfs_Projector::operator=(const vfs_Projector& mapA) {
  if (&mapA == this) return *this;
  altE = mapA.altE;
  return *this;
}

esm_OutStream& vfs_Projector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "alt = ", altE);
  return outA;
}

esm_InStream& vfs_Projector::read(esm_InStream& inA) {
  vfs_Projector readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "alt =", readL.altE);
  operator=(readL);
  return inA;
}

void vfs_Projector::free() {
  altE.free();
}

const ets_VectorMap& vfs_Projector::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The output is zeroed before the input is read, so a shared vector would lose its values
  // without the temporary.
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_Projector::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const";
  const int32 widthL = altE.width();
  outVecA.size(widthL);
  float* outL = outVecA.dataE;
  for (int32 j = 0; j < widthL; ++j) outL[j] = 0.0f;
  for (int32 i = 0; i < altE.height(); ++i) {
    const ets_FloatVec& rowL = altE[i];
    // An input longer than the row is accepted; its further elements do not enter the dot product.
    vfs_checkInput(inVecA, rowL.sizeE, signatureL);
    // A row longer than row 0, which sets the output's size, would be added
    // past the output's end.
    if (rowL.sizeE > widthL) throw ert_Error("%s:\nsizes %i and %i differ", signatureL, widthL, rowL.sizeE);
    // Rows are not normalised: row (2, 0) with input (1, 5) has weight 2 and adds (4, 0), four
    // times the orthogonal projection.
    const float weightL = ets_dotProduct(rowL.dataE, inVecA.dataE, rowL.sizeE);
    const float* rL = rowL.dataE;
    for (int32 j = 0; j < rowL.sizeE; ++j) outL[j] += weightL * rL[j];
  }
  return *this;
}
