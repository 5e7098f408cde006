/*
 * Scores a face as a weighted sum over Gabor magnitudes and products of two of them, with no
 * sigmoid, so the result has no fixed bounds. The image overload gathers the magnitudes at
 * gaborLocationsE and hands them to the vector overload, which does the sum. Both call prepare
 * first, which checks the stored fields against each other and sets up the bank. Only assignment,
 * which read also uses, clears preparedE, so direct changes to the public fields belong before the
 * first use.
 */
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"

namespace {

constexpr const char* vgcLogLossPrepareSignature = "void vgc_LogLossGaborFeature::prepare() const";
// Bounds of what a stored feature may size: the work image and the bank.
// Their sizes are otherwise taken as they come: a side below 1 sizes
// nothing to warp into, and a huge side or bank asks for more memory than
// there is.
constexpr int32 vgcLogLossMaxWorkSize = 1024;
constexpr int32 vgcLogLossMaxBank = 32;

}  // namespace

const ebs_ClassId& vgc_LogLossGaborFeature::staticClassId() { return vgc_classIdArr[0x04]; }

ebs_Object& vgc_LogLossGaborFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vgc_LogLossGaborFeature>(
      objectA, "ebs_Object& vgc_LogLossGaborFeature::operator=( const ebs_Object& objectA ) : "));
}

vgc_LogLossGaborFeature& vgc_LogLossGaborFeature::operator=(
    const vgc_LogLossGaborFeature& featureA) {
  if (&featureA == this) return *this;
  featureDimensionE = featureA.featureDimensionE;
  featureIndicesE = featureA.featureIndicesE;
  featureWeightsE = featureA.featureWeightsE;
  gaborLocationsE = featureA.gaborLocationsE;
  refGraphE = featureA.refGraphE;
  levelsE = featureA.levelsE;
  orientationsE = featureA.orientationsE;
  maximumE = featureA.maximumE;
  factorE = featureA.factorE;
  sigmaE = featureA.sigmaE;
  precisionE = featureA.precisionE;
  workSizeE = featureA.workSizeE;
  scoreAdjustFactorE = featureA.scoreAdjustFactorE;
  // The bank and the work image still belong to the old fields and the new pairs are unchecked
  // here, so the next use has to prepare again.
  preparedE = false;
  return *this;
}

esm_OutStream& vgc_LogLossGaborFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "feature dimension = ", featureDimensionE);
  evc_writeField(outA, "feature indices = ", featureIndicesE);
  evc_writeField(outA, "feature weights = ", featureWeightsE);
  evc_writeField(outA, "gabor locations = ", gaborLocationsE);
  evc_writeField(outA, "ref graph = ", refGraphE);
  evc_writeField(outA, "levels = ", levelsE);
  evc_writeField(outA, "orientations = ", orientationsE);
  evc_writeField(outA, "maximum = ", maximumE);
  evc_writeField(outA, "factor = ", factorE);
  evc_writeField(outA, "sigma = ", sigmaE);
  evc_writeField(outA, "precision = ", precisionE);
  evc_writeField(outA, "work size = ", workSizeE);
  evc_writeField(outA, "score adjust factor = ", scoreAdjustFactorE);
  return outA;
}

esm_InStream& vgc_LogLossGaborFeature::read(esm_InStream& inA) {
  vgc_LogLossGaborFeature readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "feature dimension =", readL.featureDimensionE);
  evc_readField(inA, "feature indices =", readL.featureIndicesE);
  evc_readField(inA, "feature weights =", readL.featureWeightsE);
  evc_readField(inA, "gabor locations =", readL.gaborLocationsE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "levels =", readL.levelsE);
  evc_readField(inA, "orientations =", readL.orientationsE);
  evc_readField(inA, "maximum =", readL.maximumE);
  evc_readField(inA, "factor =", readL.factorE);
  evc_readField(inA, "sigma =", readL.sigmaE);
  evc_readField(inA, "precision =", readL.precisionE);
  evc_readField(inA, "work size =", readL.workSizeE);
  evc_readField(inA, "score adjust factor =", readL.scoreAdjustFactorE);
  // Checked on the local object first, so a refused form never reaches this one. The second
  // prepare then sizes this object's own image and bank.
  readL.prepare();
  operator=(readL);
  prepare();
  return inA;
}

void vgc_LogLossGaborFeature::prepare() const {
  if (preparedE) return;
  if (workSizeE < 1 || workSizeE > vgcLogLossMaxWorkSize || levelsE < 1 ||
      levelsE > vgcLogLossMaxBank || orientationsE < 1 || orientationsE > vgcLogLossMaxBank) {
    throw ert_Error("%s:\ninvalid patch layout", vgcLogLossPrepareSignature);
  }
  // Reached only with a side of 1 to 1024. An image that already has the size is kept.
  if (workImageE.width() != workSizeE || workImageE.height() != workSizeE) {
    workImageE.size(workSizeE, workSizeE);
  }
  gaborParamE.init(levelsE, orientationsE, maximumE, factorE, sigmaE, precisionE);
  // Each location yields a jet of orientationsE * levelsE values: 10 locations with 8 x 8 kernels
  // need a dimension of 640. The product is taken in 64 bits, so a long list of locations cannot
  // wrap round to a match, and a negative dimension never matches.
  if (static_cast<int64>(gaborLocationsE.sizeE) * orientationsE * levelsE != featureDimensionE) {
    throw ert_Error("%s:\nvgc_LogLossGaborFeature:: parameters dimension do not match\n",
                    vgcLogLossPrepareSignature);
  }
  // score walks both arrays with one index, so each pair needs its weight.
  if (featureIndicesE.sizeE != featureWeightsE.sizeE) {
    throw ert_Error(
        "%s:\nvgc_LogLossGaborFeature:: featureIndicesE.size() != featureWeightsE.size() \n",
        vgcLogLossPrepareSignature);
  }
  for (int32 i = 0; i < featureIndicesE.sizeE; ++i) {
    const ets_Int2DVec& pairL = featureIndicesE.dataE[i];
    // Only the second index may be -1, the mark for a magnitude that stands alone. score relies on
    // this check and indexes the magnitudes without another.
    if (pairL.xE < 0 || pairL.xE >= featureDimensionE || pairL.yE < -1 ||
        pairL.yE >= featureDimensionE) {
      throw ert_Error("%s:\nvgc_LogLossGaborFeature:: featureIndicesE contains invalid index\n",
                      vgcLogLossPrepareSignature);
    }
  }
  preparedE = true;
}

float vgc_LogLossGaborFeature::score(const std::vector<float>& magnitudesA) const {
  prepare();
  // Fewer magnitudes than the dimension would be read past their end.
  if (static_cast<int64>(magnitudesA.size()) < featureDimensionE) {
    throw ert_Error("float vgc_LogLossGaborFeature::score( ... ) const:\n%i magnitudes for %i",
                    static_cast<int32>(magnitudesA.size()), featureDimensionE);
  }
  // For m[3] = 0.4 and m[7] = 0.5, pair (3, -1) with weight 0.5 adds 0.2 and pair (3, 7) with
  // weight 2 adds 0.4. A score adjust factor of 0.1 turns the sum 0.6 into 0.06. Without pairs the
  // score is 0.
  double sumL = 0.0;
  for (int32 i = 0; i < featureIndicesE.sizeE; ++i) {
    const ets_Int2DVec& pairL = featureIndicesE.dataE[i];
    const float secondL = pairL.yE == -1 ? 1.0f : magnitudesA[static_cast<size_t>(pairL.yE)];
    sumL += static_cast<double>(featureWeightsE.dataE[i]) *
            magnitudesA[static_cast<size_t>(pairL.xE)] * secondL;
  }
  return static_cast<float>(sumL) * scoreAdjustFactorE;
}

float vgc_LogLossGaborFeature::score(const eim_ByteImage& imageA,
                                     const egp_SpatialGraph& graphA) const {
  prepare();
  magnitudesE.clear();
  // refGraphE goes in as stored, neither centred nor scaled, so it and gaborLocationsE have to be
  // in work image pixels already.
  vgc_gaborMagnitudes(imageA, graphA, refGraphE, workSizeE, gaborParamE, gaborLocationsE,
                      workImageE, magnitudesE);
  return score(magnitudesE);
}
