#include "tarsel_legacy/modules/cascadefeature/erf_localcascadefeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

namespace {
constexpr int32 erfLocalCascadeVersion = 100;
}  // namespace

const erf_Feature& erf_stage(const ebs_ObjectArr& featureArrA, int32 iA) {
  const ebs_Object* objectL = featureArrA[iA];
  const erf_Feature* featureL =
      objectL != nullptr && objectL->classId().isDerivedFrom(erf_Feature::staticClassId())
          ? dynamic_cast<const erf_Feature*>(objectL)
          : nullptr;
  // Called as a feature unchecked otherwise; another object would be used
  // as one.
  if (featureL == nullptr) throw ert_Error("erf cascade: stage %i is no feature", iA);
  return *featureL;
}

void erf_paintStages(const ebs_ObjectArr& featureArrA, int32 patchWidthA, int32 patchHeightA,
                     eim_FloatImage& imageA) {
  const int32 nL = featureArrA.size();
  const int32 colsL = static_cast<int32>(std::floor(std::sqrt(static_cast<double>(nL)))) + 1;
  int32 rowsL = nL / colsL;
  if (colsL * rowsL < nL) ++rowsL;
  const int32 gapL = patchWidthA < 8 ? 1 : patchWidthA / 8;
  // The stored patch size is otherwise taken as it is; a negative one has
  // no image to paint, and a huge one would overflow the int32 grid size
  // (or take gigabytes): refused beyond 2^28 pixels.
  const int64 widthL = static_cast<int64>(colsL) * (static_cast<int64>(patchWidthA) + gapL);
  const int64 heightL = static_cast<int64>(rowsL) * (static_cast<int64>(patchHeightA) + gapL);
  if (patchWidthA < 0 || patchHeightA < 0 || widthL > (int64{1} << 28) / (heightL > 0 ? heightL : 1)) {
    throw ert_Error("void erf_paintStages(): a grid of %lld x %lld pixels cannot be painted",
                    static_cast<long long>(widthL), static_cast<long long>(heightL));
  }
  imageA.size(static_cast<int32>(widthL), static_cast<int32>(heightL));
  imageA.fill(0);
  eim_FloatImage tileL;
  for (int32 i = 0; i < nL; ++i) {
    erf_stage(featureArrA, i).paint(tileL);
    const int32 x0L = (i % colsL) * (patchWidthA + gapL);
    const int32 y0L = (i / colsL) * (patchHeightA + gapL);
    // A stage's painting larger than the patch is cut at the image's edge
    // rather than written past it.
    for (int32 y = 0; y < tileL.heightE && y0L + y < imageA.heightE; ++y) {
      for (int32 x = 0; x < tileL.widthE && x0L + x < imageA.widthE; ++x) {
        imageA.row(y0L + y)[x0L + x] = tileL.row(y)[x];
      }
    }
  }
}

const ebs_ClassId& erf_LocalCascadeFeature::staticClassId() { return erf_classIdArr[0x05]; }

ebs_Object& erf_LocalCascadeFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_LocalCascadeFeature>(
      objectA, "ebs_Object& erf_LocalCascadeFeature::operator=( const ebs_Object& objectA ) : "));
}

erf_LocalCascadeFeature& erf_LocalCascadeFeature::operator=(
    const erf_LocalCascadeFeature& cascadeA) {
  if (&cascadeA == this) return *this;
  featureArrE = cascadeA.featureArrE;
  thrArrE = cascadeA.thrArrE;
  patchWidthE = cascadeA.patchWidthE;
  patchHeightE = cascadeA.patchHeightE;
  stageScaleE = erf_stageScale(featureArrE.size());
  return *this;
}

esm_OutStream& erf_LocalCascadeFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfLocalCascadeVersion, false);
  erf_writeField(outA, "feature arr =  ", featureArrE);
  erf_writeField(outA, "thr arr =      ", thrArrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  return outA;
}

esm_InStream& erf_LocalCascadeFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, erfLocalCascadeVersion, false);
  erf_readField(inA, "feature arr =", featureArrE);
  erf_readField(inA, "thr arr =", thrArrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  stageScaleE = erf_stageScale(featureArrE.size());
  return inA;
}

void erf_LocalCascadeFeature::paint(eim_FloatImage& imageA) const {
  erf_paintStages(featureArrE, patchWidthE, patchHeightE, imageA);
}

float erf_LocalCascadeFeature::activity(const eim_IntImage& imageA, int32 xA, int32 yA,
                                        float scaleA) const {
  // One threshold per stage is otherwise taken unchecked; the stages
  // beyond a shorter threshold array are not evaluated rather than read
  // past its end.
  const int32 nL = featureArrE.size() < thrArrE.sizeE ? featureArrE.size() : thrArrE.sizeE;
  return erf_cascadeRule(nL, thrArrE.dataE, stageScaleE, [&](int32 iA) {
    return erf_stage(featureArrE, iA).activity(imageA, xA, yA, scaleA);
  });
}
