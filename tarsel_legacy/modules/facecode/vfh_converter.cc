/*
 * Turns the image patches around a face's landmarks into one comparable cue. For a carrier that is
 * not rejected, inProcess builds the frame, picks landmarks and has landmarkVector make a vector
 * of Fourier values for each; the vectors are then mapped, shortened, scaled, weighted by eer and
 * stored in the chosen encoding. The const methods work in shared member buffers (frameE, patchE,
 * spectrumE, vecArrE), so calls on one converter must not overlap, and the frame must be built
 * before landmarkVector runs. Settings are streamed by version, and reading ends in the assignment
 * operator.
 */
#include "tarsel_legacy/modules/facecode/vfh_converter.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/modules/facefinder/vfr_imagehelpers.h"
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"

namespace {

// The newest layout, the one write produces. A new field needs a higher number here and a matching
// condition in read, or streams written earlier no longer parse.
constexpr int32 converterVersion = 108;
constexpr size_t converterLabelWidth = 18;
constexpr const char* converterSignature = "void vfh_Converter::inProcess() const";
// The default upper band limit. The farthest value vfh_spectrumBand looks at is a corner, at √2 ·
// π or about 4.44, so this limit cuts nothing off.
constexpr float converterTwoPi = 6.2831855f;
constexpr float converterPi = 3.1415927f;

// The value of a per-landmark parameter (see fMin).
float converterLandmarkValue(const ebs_ObjectRef& refA, int32 indexA, float defaultA, const char* signatureA,
                             const char* fieldA) {
  // An unset parameter gives the default, a float object gives one value for all landmarks, and a
  // float array gives one value per landmark. Anything else ends in the error at the bottom, which
  // names the field.
  if (refA.empty()) return defaultA;
  const ebs_Object& objectL = *refA.ptrE;
  if (objectL.classId().isDerivedFrom(ebs_FloatObj::staticClassId())) {
    if (const auto* valueL = dynamic_cast<const ebs_FloatObj*>(&objectL)) return valueL->valueE;
  }
  if (objectL.classId().isDerivedFrom(ebs_FloatArr::staticClassId())) {
    if (const auto* arrL = dynamic_cast<const ebs_FloatArr*>(&objectL)) {
      // The element at the index is otherwise read unchecked; an index
      // beyond the array (more landmarks than values) would read past it.
      if (indexA < 0 || indexA >= arrL->sizeE) {
        throw ert_Error("%s: index %i outside %i values", signatureA, indexA, arrL->sizeE);
      }
      return arrL->dataE[indexA];
    }
  }
  throw ert_Error("%s: %s is invalid", signatureA, fieldA);
}

double converterNorm(const ets_FloatVec& vecA) {
  double sumL = 0.0;
  for (int32 i = 0; i < vecA.sizeE; ++i) sumL += static_cast<double>(vecA.dataE[i]) * vecA.dataE[i];
  return std::sqrt(sumL);
}

// |vecA| through the map, when there is one.
void converterMap(const ets_VectorMap* mapA, ets_FloatVec& vecA) {
  if (mapA == nullptr) return;
  // The map writes into the vector it is given, so it reads from a copy; otherwise it could read
  // values it has already overwritten.
  const ets_FloatVec inL(vecA);
  mapA->map(inL, vecA);
}

// Element |indexA| of the vector map collection, which must be a vector map.
const ets_VectorMap& converterElementMap(const ebs_ObjectCollection& mapsA, int32 indexA) {
  // The element at the landmark index is otherwise taken unchecked; an
  // index beyond the collection would read past it.
  const ebs_Object* mapL = indexA < mapsA.size() ? mapsA[indexA] : nullptr;
  // An index past the end, an empty element and an object of another class all become null here
  // and share the error below.
  const ets_VectorMap* vecMapL = mapL != nullptr && mapL->classId().isDerivedFrom(ets_VectorMap::staticClassId())
                                     ? dynamic_cast<const ets_VectorMap*>(mapL)
                                     : nullptr;
  if (vecMapL == nullptr) {
    throw ert_Error("%s:\nvector map arr has no vector map for landmark %i (%i elements)", converterSignature,
                    indexA, mapsA.size());
  }
  return *vecMapL;
}

template <class Type>
void converterWrite(esm_OutStream& outA, const char* labelA, const Type& valueA, size_t widthA = converterLabelWidth) {
  vfh_writeField(outA, labelA, widthA, valueA);
}

}  // namespace

const ebs_ClassId& vfh_Converter::staticClassId() { return vfh_classIdArr[0x01]; }

void vfh_checkPatchWidth(int32 patchWidthA) {
  // Testing the minimum first also keeps out 0, which the power-of-two test would let through. In
  // that test 16 & 15 is 0 and passes, while 12 & 11 is 8 and is refused.
  if (patchWidthA < 8) throw ert_NotImplementedError("transformXXX : image width < 8: not implemented");
  if ((patchWidthA & (patchWidthA - 1)) != 0) {
    throw ert_RangeError("width : width is not a power of 2 : %d", patchWidthA);
  }
}

// Collects the values of the upper half of the spectrum whose frequency lies in [loA, hiA), each
// multiplied by its distance from the point (halfA, halfA). Distance halfA corresponds to π: with
// halfA 4, row 0 and column 4 are at distance 4 and frequency π, so four times that value is
// stored. The spectrum must have at least halfA rows and 2 · halfA columns.
void vfh_spectrumBand(const eim_FloatImage& spectrumA, int32 halfA, float loA, float hiA, ets_FloatVec& vecA) {
  const int32 widthL = 2 * halfA;
  // Sized for the case that every value lies in the band, so the loop can store without checking;
  // the length is cut to the real count at the end.
  vecA.size(widthL * halfA);
  int32 countL = 0;
  for (int32 j = 0; j < halfA; ++j) {
    const float* rowL = spectrumA.dataE + static_cast<int64>(j) * spectrumA.widthE;
    // Runs from halfA down to 1 and is never 0, so the centre itself, at distance 0, is not
    // visited.
    const float vL = static_cast<float>(halfA - j);
    for (int32 c = 0; c < widthL; ++c) {
      const float uL = static_cast<float>(halfA - c);
      const float dL = std::sqrt(uL * uL + vL * vL);
      const float fL = dL / static_cast<float>(halfA) * converterPi;
      // Which values are kept depends on the width and the limits, not on the image, so the same
      // landmark gives equally long vectors for every face. With the upper limit excluded,
      // adjoining bands share no value.
      if (loA <= fL && fL < hiA) vecA.dataE[countL++] = dL * rowL[c];
    }
  }
  vecA.size(countL, true);
}

float vfh_Converter::fMin(int32 indexA) const {
  return converterLandmarkValue(fMinE, indexA, 0.0f, "float vfh_Converter::fMin( int32 indexA ) const", "fMinE");
}

float vfh_Converter::fMax(int32 indexA) const {
  return converterLandmarkValue(fMaxE, indexA, converterTwoPi, "float vfh_Converter::fMax( int32 indexA ) const",
                                "fMaxE");
}

float vfh_Converter::thr(int32 indexA) const {
  return converterLandmarkValue(thrE, indexA, 0.0f, "float vfh_Converter::thr( int32 indexA ) const", "thrE");
}

// Unset means 0, which inProcess turns into weight 1 and selectLandmarks sorts ahead of positive
// values.
float vfh_Converter::eer(int32 indexA) const {
  return converterLandmarkValue(eerE, indexA, 0.0f, "float vfh_Converter::eer( int32 indexA ) const", "eerE");
}

ebs_Object& vfh_Converter::operator=(const ebs_Object& objectA) {
  const vfh_Converter& sourceL =
      ebs_assignable<vfh_Converter>(objectA, "ebs_Object& vfh_Converter::operator=( const ebs_Object& objectA ) : ");
  // The frame, patch, spectrum and vector buffers are left out because inProcess fills them anew.
  // A new setting must be added here as well: read hands over its result through this operator, so
  // a field missing here would be lost on reading.
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  lmRefE = sourceL.lmRefE;
  refGraphE = sourceL.refGraphE;
  eyeDistanceE = sourceL.eyeDistanceE;
  patchWidthE = sourceL.patchWidthE;
  patchBitE = sourceL.patchBitE;
  warpImageE = sourceL.warpImageE;
  fMinE = sourceL.fMinE;
  fMaxE = sourceL.fMaxE;
  uniMapE = sourceL.uniMapE;
  vectorMapArrE = sourceL.vectorMapArrE;
  eerE = sourceL.eerE;
  thrE = sourceL.thrE;
  regionAnalyzerE = sourceL.regionAnalyzerE;
  subDimE = sourceL.subDimE;
  cueVectorsE = sourceL.cueVectorsE;
  zeroAvgE = sourceL.zeroAvgE;
  normalizeE = sourceL.normalizeE;
  cueBitsE = sourceL.cueBitsE;
  cueFormatIdE = sourceL.cueFormatIdE;
  fermiCenterE = sourceL.fermiCenterE;
  fermiFactorE = sourceL.fermiFactorE;
  minEyeDistanceE = sourceL.minEyeDistanceE;
  minConfidenceE = sourceL.minConfidenceE;
  createBitVecArrCueE = sourceL.createBitVecArrCueE;
  return *this;
}

// Fills |indicesA| with the landmarks to use. When fewer are wanted than exist, they come in order
// of rising eer, not in landmark order.
void vfh_Converter::selectLandmarks(int32 countA, std::vector<int32>& indicesA) const {
  indicesA.resize(static_cast<size_t>(countA));
  for (int32 i = 0; i < countA; ++i) indicesA[static_cast<size_t>(i)] = i;
  // With -1, or a number that covers all landmarks, the natural order stays and no eer is read.
  if (cueVectorsE == -1 || cueVectorsE >= countA) return;
  std::vector<float> eersL(static_cast<size_t>(countA));
  for (int32 i = 0; i < countA; ++i) eersL[static_cast<size_t>(i)] = eer(i);
  // Stable, so equal values keep their landmark order and the choice is repeatable: eers 0.2, 0.1,
  // 0.1 with two vectors wanted give landmarks 1 and 2.
  std::stable_sort(indicesA.begin(), indicesA.end(), [&](int32 aA, int32 bA) {
    return eersL[static_cast<size_t>(aA)] < eersL[static_cast<size_t>(bA)];
  });
  // A negative number other than -1 selects no landmarks, just as 0 does.
  indicesA.resize(static_cast<size_t>(std::max(cueVectorsE, 0)));
}

void vfh_Converter::landmarkVector(int32 indexA, ets_FloatVec& vecA) const {
  // The patch width is otherwise taken to be one the transform accepts. An
  // odd width cuts a patch of width - 1, which the transform may accept,
  // and the band would then take the values of a column beyond the
  // patch's rows: such widths are refused, with the transform's texts.
  vfh_checkPatchWidth(patchWidthE);
  const int32 halfL = patchWidthE >> 1;
  // Cuts from the frame that inProcess built last. The following steps change patchE in place, so
  // the standardising sees the masked patch and the transform sees the result of both.
  frameE.patch(indexA, halfL, patchE);
  softCircleMask(patchE);
  standardizeImage(patchE);
  fftE.forwardTrafo(patchE, spectrumE);
  vfh_spectrumBand(spectrumE, halfL, fMin(indexA), fMax(indexA), vecA);
  // The mean goes first: subtracting it after the scaling would change the length that normalize
  // has just set.
  if (zeroAvgE) vfh_subtractMean(vecA);
  if (normalizeE) vecA.normalize();
}

void vfh_Converter::inProcess() const {
  vfh_runLandmarker(*this, lmRefE, converterSignature);
  // A rejected carrier ends the run here, before this method stores a cue.
  if (vfh_rejectCarrier(*this, minConfidenceE, minEyeDistanceE)) return;
  // Both map settings are resolved before any patch is cut, so one of the wrong class fails before
  // the costly work.
  const auto* uniMapL = vfh_optionalRef<ets_VectorMap>(uniMapE, "uni map", converterSignature);
  const ebs_ObjectCollection* mapsL = nullptr;
  if (!vectorMapArrE.empty()) {
    mapsL = dynamic_cast<const ebs_ObjectCollection*>(vectorMapArrE.ptrE.get());
    if (mapsL == nullptr) vfh_throwFieldError(converterSignature, "vector map arr", vectorMapArrE);
  }
  frameE.build(dcrE, {&refGraphE, eyeDistanceE, patchWidthE, patchBitE, warpImageE}, converterSignature);

  std::vector<int32> indicesL;
  selectLandmarks(frameE.positionsE.sizeE, indicesL);
  const size_t countL = indicesL.size();
  vecArrE.resize(countL);
  for (size_t k = 0; k < countL; ++k) {
    // Two numberings run side by side: k is the place in the selection and indexes the vectors and
    // weights, iL is the landmark and indexes bands, maps, eer and thr. Mixing them up goes
    // unnoticed until cue vectors reorders the landmarks.
    const int32 iL = indicesL[k];
    ets_FloatVec& vecL = vecArrE[k];
    landmarkVector(iL, vecL);
    // The common map runs before the landmark's own, so each element of the collection must accept
    // the output of the common map when one is set.
    converterMap(uniMapL, vecL);
    if (mapsL != nullptr) converterMap(&converterElementMap(*mapsL, iL), vecL);
    // A sub dim at or beyond the vector's length keeps it whole (there are
    // no more elements to keep), and so does a negative one other than -1
    // (a negative length).
    if (subDimE != -1 && subDimE >= 0 && subDimE < vecL.sizeE) vecL.size(subDimE, true);
    // Needed again although landmarkVector has normalized already, because the maps and the
    // shortening can change the length.
    if (normalizeE) vecL.normalize();
  }
  // Without normalizing, one factor for all vectors brings their mean length to 1 and keeps their
  // proportions: lengths 1 and 3 get the factor 2 / 4 and become 0.5 and 1.5.
  if (!normalizeE) {
    double sumL = 0.0;
    for (const ets_FloatVec& vecL : vecArrE) sumL += converterNorm(vecL);
    // The vectors are otherwise scaled by n / s unchecked; with every vector
    // zero s is 0 (a division by zero), and they stay zero.
    if (sumL > 0.0) {
      const float factorL = static_cast<float>(static_cast<double>(countL) / sumL);
      for (ets_FloatVec& vecL : vecArrE) vecL *= factorL;
    }
  }
  ebs_FloatArr weightsL;
  weightsL.size(static_cast<int32>(countL));
  double weightSumL = 0.0;
  for (size_t k = 0; k < countL; ++k) {
    const float eL = eer(indicesL[k]);
    // A lower eer weighs more: 0.1 gives 0.16 / 0.09, about 1.78, while 0.5 gives 0. An eer of 0
    // or less gets weight 1, which avoids dividing by zero.
    const float wL = eL > 0.0f ? (0.5f - eL) * (0.5f - eL) / (eL * (1.0f - eL)) : 1.0f;
    weightsL.dataE[k] = wL;
    weightSumL += wL;
  }
  // Every weight is otherwise divided by their sum unchecked; when that is
  // 0 (every eer 0.5) they would all be NaN (0 / 0), so they stay 0.
  if (weightSumL != 0.0) {
    // Makes the weights add up to 1: 1.78 and 1 become about 0.64 and 0.36.
    for (size_t k = 0; k < countL; ++k) weightsL.dataE[k] = static_cast<float>(weightsL.dataE[k] / weightSumL);
  }
  // A set region analyzer is streamed and copied like any other field, but processing stops here
  // before a cue is stored.
  if (!regionAnalyzerE.empty()) throw ert_Error("%s:\nregion analyzer is no int32er supported", converterSignature);

  vfr_SivCue cueL;
  cueL.idE = cueFormatIdE;
  for (size_t k = 0; k < countL; ++k) {
    const ets_FloatVec& vecL = vecArrE[k];
    // 32 bits keep the floats as they are and 1 bit goes through binarize; other numbers are
    // passed on to ets_CompactVec.
    if (cueBitsE == 32) {
      cueL.vecArrE.append().assign(vecL);
    } else if (cueBitsE == 1) {
      vfh_BitCue bitsL;
      bitsL.binarize(vecL.dataE, vecL.sizeE);
      cueL.vecArrE.append().assign(bitsL);
    } else {
      cueL.vecArrE.append().assign(ets_CompactVec(vecL, cueBitsE));
    }
    // Appended in the same loop as the vector, so threshold k belongs to vector k; the weights
    // follow the same order.
    cueL.thrArrE.append(thr(indicesL[k]));
  }
  cueL.wgtArrE = weightsL;
  cueL.fermiCenterE = fermiCenterE;
  cueL.fermiFactorE = fermiFactorE;
  if (createBitVecArrCueE) {
    // Converted from the finished cue, so the vectors, weights and fermi values must all be set
    // before this point.
    vfh_storeCue(*this, vfh_BitVecArrCue(cueL));
  } else {
    vfh_storeCue(*this, cueL);
  }
}

// The labels and their order must match read, which takes the fields one after another.
esm_OutStream& vfh_Converter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), converterVersion, true);
  converterWrite(outA, "lm ref =", lmRefE);
  converterWrite(outA, "ref graph =", refGraphE);
  converterWrite(outA, "eye distance =", eyeDistanceE);
  converterWrite(outA, "patch width =", patchWidthE);
  converterWrite(outA, "patch bit =", patchBitE);
  converterWrite(outA, "warp image =", warpImageE);
  converterWrite(outA, "f min =", fMinE);
  converterWrite(outA, "f max =", fMaxE);
  converterWrite(outA, "uni map =", uniMapE);
  converterWrite(outA, "vector map arr =", vectorMapArrE);
  converterWrite(outA, "eer =", eerE);
  converterWrite(outA, "thr =", thrE);
  converterWrite(outA, "region analyzer =", regionAnalyzerE);
  converterWrite(outA, "sub dim =", subDimE);
  converterWrite(outA, "cue vectors =", cueVectorsE);
  converterWrite(outA, "zero avg =", zeroAvgE);
  converterWrite(outA, "normalize =", normalizeE);
  converterWrite(outA, "cue bits =", cueBitsE);
  converterWrite(outA, "cue format id =", cueFormatIdE);
  converterWrite(outA, "fermi center =", fermiCenterE);
  converterWrite(outA, "fermi factor =", fermiFactorE);
  // The label has 18 characters, as many as the default width, so it gets one more; the
  // 24-character label of the last field likewise gets 25.
  converterWrite(outA, "min eye distance =", minEyeDistanceE, 19);
  converterWrite(outA, "min confidence =", minConfidenceE, 25);
  converterWrite(outA, "create bit vec arr cue =", createBitVecArrCueE, 25);
  return outA;
}

esm_InStream& vfh_Converter::read(esm_InStream& inA) {
  // Everything goes into a local converter first, so a stream that fails halfway leaves this one
  // unchanged.
  vfh_Converter readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), converterVersion, true);
  evc_readField(inA, "lm ref =", readL.lmRefE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch bit =", readL.patchBitE);
  // A field the stream's version lacks is not looked for and keeps the value of a newly
  // constructed converter. A version 103 stream, for example, has the uni map and zero avg but no
  // sub dim.
  if (versionL >= 101) evc_readField(inA, "warp image =", readL.warpImageE);
  evc_readField(inA, "f min =", readL.fMinE);
  evc_readField(inA, "f max =", readL.fMaxE);
  if (versionL >= 102) evc_readField(inA, "uni map =", readL.uniMapE);
  evc_readField(inA, "vector map arr =", readL.vectorMapArrE);
  evc_readField(inA, "eer =", readL.eerE);
  evc_readField(inA, "thr =", readL.thrE);
  if (versionL >= 105) evc_readField(inA, "region analyzer =", readL.regionAnalyzerE);
  if (versionL >= 104) evc_readField(inA, "sub dim =", readL.subDimE);
  if (versionL >= 107) evc_readField(inA, "cue vectors =", readL.cueVectorsE);
  if (versionL >= 103) {
    evc_readField(inA, "zero avg =", readL.zeroAvgE);
    evc_readField(inA, "normalize =", readL.normalizeE);
  }
  evc_readField(inA, "cue bits =", readL.cueBitsE);
  evc_readField(inA, "cue format id =", readL.cueFormatIdE);
  // Tests for 104 a second time because these fields come after the cue format id in the stream,
  // away from sub dim; the conditions follow stream order, not version order.
  if (versionL >= 104) {
    evc_readField(inA, "fermi center =", readL.fermiCenterE);
    evc_readField(inA, "fermi factor =", readL.fermiFactorE);
  }
  if (versionL >= 106) evc_readField(inA, "min eye distance =", readL.minEyeDistanceE);
  if (versionL >= 108) {
    evc_readField(inA, "min confidence =", readL.minConfidenceE);
    evc_readField(inA, "create bit vec arr cue =", readL.createBitVecArrCueE);
  }
  // The cast selects the field-by-field operator defined above.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
