/*
 * Turns a face image and its graph into a feature vector and a confidence. process places the
 * normalised reference graph in a work image, warps the face into it, and takes one patch spectrum
 * per selected node; the same pass over a spectrum fills the node's part of the vector and the
 * radial sums behind the confidence. The vector is sized beforehand from vfr_ringCount, so that
 * function and the loops in process must visit the same pixels. Work images and graphs are mutable
 * members rewritten by each process call, so calls on one object share them.
 */
#include "tarsel_legacy/modules/facefinder/vfr_highresfeaturevectorcreator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/facefinder/vfr_imagehelpers.h"

namespace {

// Stored as 1.02; read compares against 101 and 102 to decide which fields a form holds.
constexpr int32 highResVersion = 102;
constexpr const char* highResSignature =
    "float vfr_HighResFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
constexpr double highResInvPi = 0.3183098861837907;

void highResWrite(esm_OutStream& outA, const char* labelA, size_t widthA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, widthA).c_str(), valueA);
}

// The ring's bounds in spectrum pixels.
struct HighResRing {
  double lowE;
  double highE;
  // The upper bound is excluded, so two rings that meet at a frequency share no pixel.
  bool contains(double rhoA) const { return lowE <= rhoA && rhoA < highE; }
};

// A frequency of π radians per pixel lies at the half side of the spectrum, so f maps to half * f
// / π. For a half side of 16, 0.5 and 1.5 become about 2.55 and 7.64.
HighResRing highResRing(int32 halfA, float fMinA, float fMaxA) {
  return {halfA * static_cast<double>(fMinA) * highResInvPi, halfA * static_cast<double>(fMaxA) * highResInvPi};
}

}  // namespace

const ebs_ClassId& vfr_HighResFeatureVectorCreator::staticClassId() { return vfr_classIdArr[0x25]; }

int32 vfr_ringCount(int32 patchWidthA, float fMinA, float fMaxA) {
  if (patchWidthA < 2) return 0;
  const int32 hL = patchWidthA / 2;
  const HighResRing ringL = highResRing(hL, fMinA, fMaxA);
  int64 countL = 0;
  // Half the plane is enough because a real patch has the same magnitude at (x, y) and (-x, -y).
  // Example for width 16 and frequencies 0.5 to 1.5: the ring is 1.27 to 3.82, and rows 1, 2 and 3
  // give 6 + 7 + 5 = 18 pixels.
  for (int32 y = 1; y <= hL; ++y) {
    for (int32 x = hL - patchWidthA + 1; x <= hL; ++x) {
      if (ringL.contains(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y))) ++countL;
    }
  }
  // At most h × pw pairs; the widths the creator accepts (pw × pw within
  // int32) keep the count within int32.
  return static_cast<int32>(countL);
}

ets_IntRect vfr_patchSection(const ets_Float2DVec& centerA, int32 halfA) {
  // Rounded half to even (the default rounding mode). The rounded position
  // is otherwise converted as it is; far positions are held inside the
  // int32 range, where the plain conversion would be undefined.
  const auto roundL = [](float vA) {
    // The limit of 1e9 also leaves room for adding and subtracting the half side afterwards.
    return static_cast<int32>(std::clamp(std::nearbyint(vA), -1.0e9f, 1.0e9f));
  };
  const int32 xL = roundL(centerA.xE);
  const int32 yL = roundL(centerA.yE);
  return ets_IntRect(xL - halfA, yL - halfA, xL + halfA, yL + halfA);
}

int32 vfr_profileBin(double rhoA, int32 binsA, int32 halfA) {
  // Rounded half to even, as the patch centre.
  const double binL = std::nearbyint(rhoA * binsA / halfA);
  // Corner radii exceed the half side and would run past the last bin. With 4 bins and half side
  // 8, a radius of 11.3 gives 5.65, rounds to 6 and is held at 3.
  return static_cast<int32>(std::clamp(binL, 0.0, static_cast<double>(binsA - 1)));
}

ebs_Object& vfr_HighResFeatureVectorCreator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_HighResFeatureVectorCreator>(
      objectA, "ebs_Object& vfr_HighResFeatureVectorCreator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// Copies the stored settings only. The work members stay as they are, so workImage() and profile()
// of the target still show its own last process.
vfr_HighResFeatureVectorCreator& vfr_HighResFeatureVectorCreator::operator=(
    const vfr_HighResFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  patchWidthE = creatorA.patchWidthE;
  patchBitE = creatorA.patchBitE;
  warpImageE = creatorA.warpImageE;
  fMinE = creatorA.fMinE;
  fMaxE = creatorA.fMaxE;
  normalizeVectorE = creatorA.normalizeVectorE;
  vectorMapE = creatorA.vectorMapE;
  frqProfileVecE = creatorA.frqProfileVecE;
  confFermiFactorE = creatorA.confFermiFactorE;
  return *this;
}

float vfr_HighResFeatureVectorCreator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                               ets_FloatVec& vecA) const {
  vfr_byteImage(imageA, highResSignature);
  // The reference is written anew into the work graph on each call, so the shifts below do not add
  // up and the stored graph stays unchanged.
  vfr_normalizeReference(refGraphE, eyeDistanceE, workRefGraphE, highResSignature);
  const int32 pwL = patchWidthE;
  // The patch width otherwise sizes the patch and the vector unchecked; a
  // negative one, or one whose pw x pw pixels leave int32, would size them
  // wrongly, so it is refused.
  if (pwL < 0 || static_cast<int64>(pwL) * pwL > INT32_MAX) {
    throw ert_Error("%s:\npatch width %i out of range", highResSignature, pwL);
  }
  const ebs_Flags32 groupsL(vfr_groupMask(patchBitE));
  const ets_FloatRect boxL = workRefGraphE.boundingBox(groupsL);
  // Half a patch of margin on each side of the box: a 40 x 32 box with width 16 gives 56 x 48.
  int32 wL = pwL + static_cast<int32>(boxL.width());
  int32 hL = pwL + static_cast<int32>(boxL.height());
  if (warpImageE) {
    const ets_Float3DVec centerL = workRefGraphE.center();
    workRefGraphE.translate(ets_Float2DVec(static_cast<float>(wL / 2) - centerL.xE,
                                           static_cast<float>(hL / 2) - centerL.yE));
    // The map leads from reference positions to face positions, which is the direction an inverse
    // warp needs: each work pixel looks up its source. The face's nodes thereby land on the
    // reference nodes, and these can serve as patch centres unchanged.
    egp_setRBFMap2D(workRefGraphE, graphA, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    workImageE.warpInverse(imageA, rbfMapE, wL, hL);
  } else {
    // The rigid alignment leaves nodes off their reference positions, so each side gets another
    // quarter patch. With width 16 the 40 x 32 box gives 64 x 56 and its corner goes to 12.
    wL += pwL / 2;
    hL += pwL / 2;
    const float cornerL = static_cast<float>(pwL + pwL / 2) * 0.5f;
    workRefGraphE.translate(ets_Float2DVec(cornerL - boxL.xMin(), cornerL - boxL.yMin()));
    const ets_Float2DAlt altL = egp_float2DAlt(graphA, workRefGraphE, ets_RIGID_MIRROR);
    workImageE.warp(imageA, altL, wL, hL);
    // The face graph is carried into the work image, then the reference nodes are moved onto it,
    // so patches are cut where the face's nodes really are. The alignment must be computed before
    // the reference is mapped, as it fits to the unmoved one.
    inputGraphE = graphA;
    inputGraphE.map(altL);
    egp_setRBFMap2D(workRefGraphE, inputGraphE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    workRefGraphE.map(rbfMapE);
  }
  const ege_Cluster2D nodesL = vfr_selectedPositions(workRefGraphE, patchBitE);
  const int32 nL = frqProfileVecE.size();
  std::vector<double> sumsL(static_cast<size_t>(nL), 0.0);
  std::vector<int32> countsL(static_cast<size_t>(nL), 0);
  const int32 ringCountL = vfr_ringCount(pwL, fMinE, fMaxE);
  const int64 sizeL = static_cast<int64>(nodesL.size()) * ringCountL;
  // The nodes' parts would not fit an int32-sized vector.
  if (sizeL > INT32_MAX) throw ert_Error("%s:\nvector of %lld values too large", highResSignature, static_cast<long long>(sizeL));
  vecA.size(static_cast<int32>(sizeL));
  const int32 halfL = pwL / 2;
  const HighResRing ringL = highResRing(halfL, fMinE, fMaxE);
  ets_FloatVec partL;
  int32 posL = 0;
  for (int32 s = 0; s < nodesL.size(); ++s) {
    patchE.copy(workImageE, vfr_patchSection(nodesL.dataE[s], halfL));
    softCircleMask(patchE);
    standardizeImage(patchE);
    fftE.forwardTrafo(patchE, spectrumE);
    // The part starts afresh for each node, while the radial sums run on over all nodes.
    partL.size(0);
    // Y runs from h down to 1 and X from h down to h - pw + 1, the set counted by vfr_ringCount.
    // Row halfL, which holds the zero frequency, is not visited.
    for (int32 k = 0; k < halfL; ++k) {
      const int32 bigYL = halfL - k;
      for (int32 l = 0; l < pwL; ++l) {
        const int32 bigXL = halfL - l;
        const double rhoL = std::sqrt(static_cast<double>(bigXL) * bigXL + static_cast<double>(bigYL) * bigYL);
        const double zL = rhoL * spectrumE.dataE[static_cast<int64>(k) * pwL + l];
        if (ringL.contains(rhoL)) partL.append(static_cast<float>(zL));
        // The profile takes in every visited pixel, not just those inside the ring.
        if (nL > 0) {
          const auto binL = static_cast<size_t>(vfr_profileBin(rhoL, nL, halfL));
          sumsL[binL] += zL;
          countsL[binL] += 1;
        }
      }
    }
    // Unit length per node gives each patch equal weight; three nodes make a vector of norm √3
    // before the final normalisation.
    partL.normalize();
    if (posL + partL.size() > vecA.size()) throw ert_Error("%s:\nvector size error", highResSignature);
    for (int32 i = 0; i < partL.size(); ++i) vecA[posL++] = partL[i];
  }
  if (posL != vecA.size()) throw ert_Error("%s:\nvector size error", highResSignature);
  float confidenceL = 1.0f;
  profileE.size(0);
  if (nL > 0) {
    profileE.size(nL);
    for (int32 b = 0; b < nL; ++b) {
      // A bin can stay empty if the profile has more bins than there are distinct radii, or if no
      // node was selected.
      profileE[b] = countsL[static_cast<size_t>(b)] < 1
                        ? 0.0f
                        : static_cast<float>(sumsL[static_cast<size_t>(b)] / countsL[static_cast<size_t>(b)]);
    }
    profileE.normalize();
    double dotL = 0.0;
    double normL = 0.0;
    for (int32 b = 0; b < nL; ++b) {
      dotL += static_cast<double>(profileE[b]) * frqProfileVecE[b];
      normL += static_cast<double>(frqProfileVecE[b]) * frqProfileVecE[b];
    }
    // The similarity divides by the stored profile's norm; 0 for an all-zero
    // profile (a division by zero).
    const double simL = normL > 0.0 ? dotL / std::sqrt(normL) : 0.0;
    // A logistic curve of the cosine: similarity 0 gives 0.5, and similarity 1 gives about 0.73
    // with factor 1 and 0.92 with factor 2.5.
    confidenceL = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(confFermiFactorE) * simL)));
  }
  // The map is applied last and so sees the normalised vector.
  vfr_normalizeIf(vecA, normalizeVectorE);
  vfr_applyVectorMap(vecA, vectorMapE);
  return confidenceL;
}

esm_OutStream& vfr_HighResFeatureVectorCreator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, highResVersion);
  // The order of the fields is part of the form: read asks for the same labels in the same order.
  highResWrite(outA, "ref graph =", 15, refGraphE);
  highResWrite(outA, "eye distance =", 15, eyeDistanceE);
  highResWrite(outA, "patch width =", 15, patchWidthE);
  highResWrite(outA, "patch bit =", 15, patchBitE);
  highResWrite(outA, "warp image =", 15, warpImageE);
  highResWrite(outA, "f min =", 15, fMinE);
  highResWrite(outA, "f max =", 15, fMaxE);
  highResWrite(outA, "normalize vector =", 19, normalizeVectorE);
  highResWrite(outA, "vector map =", 19, vectorMapE);
  highResWrite(outA, "frq profile vec =", 20, frqProfileVecE);
  highResWrite(outA, "conf fermi factor =", 20, confFermiFactorE);
  return outA;
}

esm_InStream& vfr_HighResFeatureVectorCreator::read(esm_InStream& inA) {
  // Reading fills a copy, so an error part way leaves this object as it was. Fields an older form
  // lacks keep this object's present values, which are the defaults only for a fresh object.
  vfr_HighResFeatureVectorCreator readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, highResVersion);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch bit =", readL.patchBitE);
  if (versionL > 101) evc_readField(inA, "warp image =", readL.warpImageE);
  evc_readField(inA, "f min =", readL.fMinE);
  evc_readField(inA, "f max =", readL.fMaxE);
  evc_readField(inA, "normalize vector =", readL.normalizeVectorE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  if (versionL >= 101) {
    evc_readField(inA, "frq profile vec =", readL.frqProfileVecE);
    evc_readField(inA, "conf fermi factor =", readL.confFermiFactorE);
  }
  operator=(readL);
  return inA;
}
