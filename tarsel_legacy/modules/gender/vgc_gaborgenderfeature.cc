/*
 * Rates a face by rearranging Gabor magnitudes into a byte patch that a trained scan feature reads
 * like a small image. score fits the reference graph to the work image, collects the magnitudes at
 * the grid points, has fillPatch lay them out and squashes the activity. prepare derives grid,
 * cell size, bank and blank patch from the stored fields and keeps them until an assignment clears
 * preparedE, so the public fields have to be set before the first use. Const calls write these
 * shared buffers, so one object serves one thread at a time.
 */
#include "tarsel_legacy/modules/gender/vgc_gaborgenderfeature.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

namespace {

constexpr const char* vgcGaborPrepareSignature = "void vgc_GaborGenderFeature::prepare() const";
constexpr int32 vgcGaborMaxPatch = 1024;

}  // namespace

const ebs_ClassId& vgc_GaborGenderFeature::staticClassId() { return vgc_classIdArr[0x03]; }

ebs_Object& vgc_GaborGenderFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vgc_GaborGenderFeature>(
      objectA, "ebs_Object& vgc_GaborGenderFeature::operator=( const ebs_Object& objectA ) : "));
}

// workSizeE is neither copied nor written, as no method changes it from 128. Patch, grid and bank
// follow from the copied fields, so clearing preparedE is enough to have them rebuilt.
vgc_GaborGenderFeature& vgc_GaborGenderFeature::operator=(const vgc_GaborGenderFeature& featureA) {
  if (&featureA == this) return *this;
  featureArrE = featureA.featureArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  refGraphE = featureA.refGraphE;
  levelsE = featureA.levelsE;
  orientationsE = featureA.orientationsE;
  preparedE = false;
  return *this;
}

esm_OutStream& vgc_GaborGenderFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 101);
  evc_writeField(outA, "feature arr = ", featureArrE);
  evc_writeField(outA, "patch width = ", patchWidthE);
  evc_writeField(outA, "patch height = ", patchHeightE);
  evc_writeField(outA, "ref graph = ", refGraphE);
  evc_writeField(outA, "levels = ", levelsE);
  evc_writeField(outA, "orientations = ", orientationsE);
  return outA;
}

esm_InStream& vgc_GaborGenderFeature::read(esm_InStream& inA) {
  vgc_GaborGenderFeature readL;
  evc_readHeader(inA, readL, 101);
  evc_readField(inA, "feature arr =", readL.featureArrE);
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "levels =", readL.levelsE);
  evc_readField(inA, "orientations =", readL.orientationsE);
  readL.prepare();
  // Only a form that passed prepare gets here. The assignment clears preparedE, so this object
  // then prepares its own buffers.
  operator=(readL);
  prepare();
  return inA;
}

void vgc_GaborGenderFeature::prepare() const {
  if (preparedE) return;
  // The layout below writes level by orientation blocks of g x g bytes
  // (g = width / levels) into a width x height patch: a layout that does not
  // fit would write past it, and sides beyond 1024 would overflow its int32
  // size.
  if (levelsE < 1 || orientationsE != levelsE || patchWidthE < levelsE ||
      patchWidthE % levelsE != 0 || patchWidthE > vgcGaborMaxPatch ||
      patchHeightE < patchWidthE || patchHeightE > vgcGaborMaxPatch ||
      workSizeE / (patchWidthE / levelsE) < 1) {
    // The tests stop at the first that holds, so levelsE is at least 1 before it divides. The last
    // one keeps cellSizeE, by which fillPatch divides, at 1 or more.
    throw ert_Error("%s:\ninvalid patch layout", vgcGaborPrepareSignature);
  }
  const auto* featureL =
      featureArrE.size() > 0 ? dynamic_cast<const vpf_Feature*>(featureArrE[0]) : nullptr;
  if (featureL == nullptr) throw ert_Error("%s:\nfeature missing", vgcGaborPrepareSignature);
  // A feature larger than the patch would read past it.
  if (featureL->patchWidth() > patchWidthE || featureL->patchHeight() > patchHeightE) {
    throw ert_Error("%s:\ninvalid patch layout", vgcGaborPrepareSignature);
  }
  patchE.size(patchWidthE * patchHeightE);
  // The blocks fill only as many rows as the patch is wide: in a 32 x 40 patch with 8 levels, rows
  // 32 to 39 keep this 0.
  for (int32 i = 0; i < patchE.sizeE; ++i) patchE.dataE[i] = 0;
  if (workImageE.width() != workSizeE || workImageE.height() != workSizeE) {
    workImageE.size(workSizeE, workSizeE);
  }
  const int32 gL = patchWidthE / levelsE;
  cellSizeE = workSizeE / gL;
  gridE.size(gL * gL);
  for (int32 y = 0; y < gL; ++y) {
    for (int32 x = 0; x < gL; ++x) {
      // Each point is the middle of its cell: width 32 and 8 levels give 4 x 4 cells of 32 pixels,
      // with centres at 16, 48, 80 and 112.
      gridE.dataE[x + y * gL] = ets_Float2DVec(static_cast<float>(x * cellSizeE + cellSizeE / 2),
                                               static_cast<float>(y * cellSizeE + cellSizeE / 2));
    }
  }
  gaborParamE.init(levelsE, orientationsE, 1.4, 0.8333, 4.63, 6.0);
  // Set last, so that after a throw above the next call checks everything again.
  preparedE = true;
}

void vgc_GaborGenderFeature::fillPatch(const std::vector<float>& magnitudesA) const {
  prepare();
  const int32 gL = workSizeE / cellSizeE;
  const int32 vL = patchWidthE / orientationsE;
  const int32 kernelsL = levelsE * orientationsE;
  // Fewer magnitudes than grid points times kernels would be read past
  // their end.
  if (static_cast<int64>(magnitudesA.size()) < static_cast<int64>(gL) * gL * kernelsL) {
    throw ert_Error("void vgc_GaborGenderFeature::fillPatch( ... ) const:\n%i magnitudes for %i",
                    static_cast<int32>(magnitudesA.size()), gL * gL * kernelsL);
  }
  for (int32 levelL = 0; levelL < levelsE; ++levelL) {
    for (int32 o = 0; o < orientationsE; ++o) {
      // Within a jet the level runs fastest: level 2 of orientation 3 is kernel 26 of 64. For grid
      // point (1, 0) it is read at 64 + 26 = 90 and written to row 12, column 9, byte 393 of a
      // patch 32 wide.
      const int32 kL = o * levelsE + levelL;
      for (int32 y = 0; y < gL; ++y) {
        for (int32 x = 0; x < gL; ++x) {
          const float mL = magnitudesA[static_cast<size_t>((x + y * gL) * kernelsL + kL)];
          const float byteL = 255.0f * mL;
          // The negated test also turns NaN into 0, so it is never converted. A magnitude of 0.5
          // gives 127.5 and is cut to 127.
          const uint8 valueL =
              !(byteL > 0.0f) ? 0 : (byteL >= 255.0f ? 255 : static_cast<uint8>(byteL));
          patchE.dataE[(o * vL + y) * patchWidthE + levelL * vL + x] = valueL;
        }
      }
    }
  }
}

float vgc_GaborGenderFeature::score(const eim_ByteImage& imageA,
                                    const egp_SpatialGraph& graphA) const {
  prepare();
  // Works on a copy, so the stored graph is not scaled again by the next score. With the factor
  // 128 / 32 = 4 and the new centre (64, 64), a point 3 right of the old centre lands at x = 76.
  egp_SpatialGraph refL = refGraphE;
  const ets_Float3DVec centerL = refL.center();
  refL.translate(ets_Float3DVec(-centerL.xE, -centerL.yE, -centerL.zE));
  refL.scale(static_cast<float>(workSizeE) / static_cast<float>(patchWidthE),
             ets_Float3DVec(0.0f, 0.0f, 0.0f));
  const float halfL = static_cast<float>(workSizeE / 2);
  refL.translate(ets_Float2DVec(halfL, halfL));
  magnitudesE.clear();
  vgc_gaborMagnitudes(imageA, graphA, refL, workSizeE, gaborParamE, gridE, workImageE, magnitudesE);
  fillPatch(magnitudesE);
  const auto& featureL = dynamic_cast<const vpf_Feature&>(*featureArrE[0]);
  const float aL = featureL.activity(patchE.dataE, patchWidthE);
  return vgc_bipolarSigmoid(0.01f * aL);
}
