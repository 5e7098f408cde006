/*
 * Turns a face image and its landmark graph into a vector of grey levels. process() copies and
 * scales the stored reference graph, centres it in the square work image, warps the face onto it,
 * and flattens the result into a vector that is then freed of its mean, optionally normalised and
 * mapped. The work graph, map and image are mutable members overwritten by each call, so
 * concurrent process() calls on one object would share them. write() and read() must keep the same
 * labels in the same order.
 */
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"

namespace {

// read() compares the stored number with 100; a stream of version 100 has no symmetric-halves
// field, and the object then keeps the value it had.
constexpr int32 directCreatorVersion = 101;
constexpr const char* directCreatorSignature =
    "float vfr_DirectFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";

void directCreatorWrite(esm_OutStream& outA, const char* labelA, size_t widthA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, widthA).c_str(), valueA);
}

}  // namespace

const ebs_ClassId& vfr_DirectFeatureVectorCreator::staticClassId() { return vfr_classIdArr[0x23]; }

// With halves, a four-pixel row 1 2 3 4 puts 1 2 in the first block and 4 3 in the second. Entry i
// and entry i + halfL * hL are therefore mirror pixels of the same row.
void vfr_pixelVector(const eim_ByteImage& imageA, bool halvesA, ets_FloatVec& vecA,
                     const char* signatureA) {
  const int32 wL = imageA.width();
  const int32 hL = imageA.height();
  vecA.size(wL * hL);
  int32 posL = 0;
  if (!halvesA) {
    for (int32 y = 0; y < hL; ++y) {
      for (int32 x = 0; x < wL; ++x) vecA[posL++] = static_cast<float>(imageA.row(y)[x]);
    }
    return;
  }
  // A width of 5 would give blocks of 2 and 3 columns, and mirrored entries would lose their fixed
  // offset.
  if (wL % 2 != 0) {
    throw ert_Error("%s:\nwidth of working image (imageWidthE) must be even", signatureA);
  }
  const int32 halfL = wL / 2;
  for (int32 y = 0; y < hL; ++y) {
    for (int32 x = 0; x < halfL; ++x) vecA[posL++] = static_cast<float>(imageA.row(y)[x]);
  }
  for (int32 y = 0; y < hL; ++y) {
    for (int32 x = wL - 1; x >= halfL; --x) vecA[posL++] = static_cast<float>(imageA.row(y)[x]);
  }
}

ebs_Object& vfr_DirectFeatureVectorCreator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_DirectFeatureVectorCreator>(
      objectA, "ebs_Object& vfr_DirectFeatureVectorCreator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The work graph, map and image are not copied, because process() builds them anew from these
// fields.
vfr_DirectFeatureVectorCreator& vfr_DirectFeatureVectorCreator::operator=(
    const vfr_DirectFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  imageWidthE = creatorA.imageWidthE;
  normalizeLandmarksE = creatorA.normalizeLandmarksE;
  separateSymmetricHalvesE = creatorA.separateSymmetricHalvesE;
  normalizeVectorE = creatorA.normalizeVectorE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

float vfr_DirectFeatureVectorCreator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                              ets_FloatVec& vecA) const {
  vfr_byteImage(imageA, directCreatorSignature);
  vfr_normalizeReference(refGraphE, eyeDistanceE, workRefGraphE, directCreatorSignature);
  vfr_centerGraph(workRefGraphE, imageWidthE);
  if (normalizeLandmarksE) {
    // The map leads from the reference to the face, hence the inverse warp; the rigid transform
    // below leads from the face to the reference, hence the swapped graphs and the forward warp.
    egp_setRBFMap2D(workRefGraphE, graphA, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    workImageE.warpInverse(imageA, rbfMapE, imageWidthE, imageWidthE);
  } else {
    const ets_Float2DAlt altL = egp_float2DAlt(graphA, workRefGraphE, ets_RIGID_MIRROR);
    workImageE.warp(imageA, altL, imageWidthE, imageWidthE);
  }
  vfr_pixelVector(workImageE, separateSymmetricHalvesE, vecA, directCreatorSignature);
  // An empty vector (a work width of 0) is reported by the mean and stays
  // empty.
  const float meanL = vecA.mean();
  for (int32 i = 0; i < vecA.size(); ++i) vecA[i] -= meanL;
  // Scaling follows the removal of the mean, so a constant added to all grey levels does not
  // change the length divided by.
  vfr_normalizeIf(vecA, normalizeVectorE);
  vfr_applyVectorMap(vecA, vectorMapE);
  return 1.0f;
}

esm_OutStream& vfr_DirectFeatureVectorCreator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, directCreatorVersion);
  directCreatorWrite(outA, "ref graph =", 22, refGraphE);
  directCreatorWrite(outA, "eye distance =", 22, eyeDistanceE);
  directCreatorWrite(outA, "image width =", 22, imageWidthE);
  directCreatorWrite(outA, "normalize landmarks =", 22, normalizeLandmarksE);
  directCreatorWrite(outA, "separate symmetric halves =", 28, separateSymmetricHalvesE);
  directCreatorWrite(outA, "normalize vector =", 25, normalizeVectorE);
  directCreatorWrite(outA, "vector map =", 25, vectorMapE);
  return outA;
}

// Fields go into a copy first, so a stream that throws midway leaves this object as it was.
esm_InStream& vfr_DirectFeatureVectorCreator::read(esm_InStream& inA) {
  vfr_DirectFeatureVectorCreator readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, directCreatorVersion);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "image width =", readL.imageWidthE);
  evc_readField(inA, "normalize landmarks =", readL.normalizeLandmarksE);
  if (versionL > 100) {
    evc_readField(inA, "separate symmetric halves =", readL.separateSymmetricHalvesE);
  }
  evc_readField(inA, "normalize vector =", readL.normalizeVectorE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  operator=(readL);
  return inA;
}
