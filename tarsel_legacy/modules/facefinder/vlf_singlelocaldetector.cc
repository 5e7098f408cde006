/*
 * Scans a transformed image with one feature over rising scales and averages the weighted scores
 * into one position, scale and confidence, at which a reference graph is placed. process checks
 * the stored parts, lets the image transform fill the work image, then calls setScale for each
 * scale, which halves that image as needed and resamples the rest. Halving cannot be undone, so
 * scales should rise and the halving count must restart with each new work image. The const
 * methods share mutable images and buffers, so one detector cannot run two calls at once.
 */
#include "tarsel_legacy/modules/facefinder/vlf_singlelocaldetector.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalaroperator.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphmerger.h"
#include "tarsel_legacy/modules/detector/vde_imagetrafo.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

namespace {

constexpr int32 vlfSingleVersion = 100;
constexpr int32 vlfSingleMaxScales = 1024;
// The largest scaled image (scales below 1 enlarge the work image).
constexpr int64 vlfSingleMaxPixels = int64{1} << 24;

// The scales are otherwise taken as stored, while the scale loop ends only
// for a positive start and a step above 1 (a start of 0 or a step of 1 at
// most would never end), and a huge ratio of max to min over a step just
// above 1 would scan for practically ever: at most 1024 scales.
void vlfSingleCheckScales(float minA, float maxA, float stepA, const char* signatureA) {
  // An empty range passes whatever the step is, because the scan then does nothing; a NaN bound
  // returns here too and ends the scale loop just as quickly.
  if (!(minA < maxA)) return;
  if (!(minA > 0.0f)) throw ert_Error("%s:\nmin scale must be positive", signatureA);
  if (!(stepA > 1.0f)) throw ert_Error("%s:\nscale step must exceed 1", signatureA);
  // A stored model bounds its own scan: at most this many scales.
  if (std::log(static_cast<double>(maxA) / minA) / std::log(static_cast<double>(stepA)) >
      vlfSingleMaxScales) {
    // The quotient is the rough number of scales: 1 to 2 in steps of 1.0001 gives about 6932 and
    // is refused, while a step of 1.19 gives 3.98, hence 4 scales.
    throw ert_Error("%s:\nmore than %i scales", signatureA, vlfSingleMaxScales);
  }
}

}  // namespace

const ebs_ClassId& vlf_SingleLocalDetector::staticClassId() { return vlf_classIdArr[0x17]; }

ebs_Object& vlf_SingleLocalDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_SingleLocalDetector>(
      objectA, "ebs_Object& vlf_SingleLocalDetector::operator=( const ebs_Object& objectA ) : "));
}

vde_LocalDetector& vlf_SingleLocalDetector::operator=(const vde_LocalDetector& detectorA) {
  return operator=(ebs_assignable<vlf_SingleLocalDetector>(
      detectorA,
      "vde_LocalDetector& vlf_SingleLocalDetector::operator=( const vde_LocalDetector& "
      "detectorA ) : "));
}

// Copies the stored fields only; the work state stays, since process sets it anew. A new stored
// field belongs here as well as in write and read, because read starts from a copy made by this
// operator and commits through it.
vlf_SingleLocalDetector& vlf_SingleLocalDetector::operator=(
    const vlf_SingleLocalDetector& detectorA) {
  if (&detectorA == this) return *this;
  imageTrafoE = detectorA.imageTrafoE;
  featureE = detectorA.featureE;
  stageBaseE = detectorA.stageBaseE;
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  scaleStepE = detectorA.scaleStepE;
  strideE = detectorA.strideE;
  denseStageDropE = detectorA.denseStageDropE;
  refGraphE = detectorA.refGraphE;
  confMapE = detectorA.confMapE;
  graphMergerE = detectorA.graphMergerE;
  return *this;
}

// The order of the fields is the format: read takes them in this same sequence, with the graph
// merger before the confidence map.
esm_OutStream& vlf_SingleLocalDetector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfSingleVersion);
  evc_writeField(outA, "image trafo = ", imageTrafoE);
  evc_writeField(outA, "feature =     ", featureE);
  evc_writeField(outA, "stage base =  ", stageBaseE);
  evc_writeField(outA, "min scale =   ", minScaleE);
  evc_writeField(outA, "max scale =   ", maxScaleE);
  evc_writeField(outA, "scale step =  ", scaleStepE);
  evc_writeField(outA, "stride =      ", strideE);
  evc_writeField(outA, "dense stage drop = ", denseStageDropE);
  evc_writeField(outA, "ref graph =    ", refGraphE);
  evc_writeField(outA, "graph merger = ", graphMergerE);
  evc_writeField(outA, "conf map =     ", confMapE);
  return outA;
}

esm_InStream& vlf_SingleLocalDetector::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, vlfSingleVersion);
  // Starting from the current values lets a missing optional label keep its value, and a throw
  // before the final assignment leaves the stored fields alone.
  vlf_SingleLocalDetector readL(*this);
  evc_readField(inA, "image trafo =", readL.imageTrafoE);
  evc_readField(inA, "feature =", readL.featureE);
  evc_readField(inA, "stage base =", readL.stageBaseE);
  evc_readField(inA, "min scale =", readL.minScaleE);
  evc_readField(inA, "max scale =", readL.maxScaleE);
  evc_readField(inA, "scale step =", readL.scaleStepE);
  evc_readField(inA, "stride =", readL.strideE);
  if (!inA.ascii() || inA.match("dense stage drop =")) inA.read(readL.denseStageDropE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  if (!inA.ascii() || inA.match("graph merger =")) readL.graphMergerE.read(inA);
  evc_readField(inA, "conf map =", readL.confMapE);
  vlfSingleCheckScales(readL.minScaleE, readL.maxScaleE, readL.scaleStepE,
                       "esm_InStream& vlf_SingleLocalDetector::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

// Averages each 2 x 2 block, rounded to nearest, and raises the count by which rescaleImage knows
// how much of the scale is already done. An odd last column or row is dropped; a side of 1 becomes
// 0, for which rescaleImage gives an empty scaled image.
void vlf_SingleLocalDetector::halveWorkImage() const {
  const int32 wL = workImageE.width() / 2;
  const int32 hL = workImageE.height() / 2;
  const int32 srcWL = workImageE.width();
  // In place: output row y reads rows 2y and 2y + 1, which lie at or after it.
  for (int32 y = 0; y < hL; ++y) {
    const uint8* r0L = workImageE.dataE + static_cast<int64>(2 * y) * srcWL;
    const uint8* r1L = r0L + srcWL;
    uint8* outL = workImageE.dataE + static_cast<int64>(y) * wL;
    for (int32 x = 0; x < wL; ++x) {
      outL[x] = static_cast<uint8>(
          (r0L[2 * x] + r0L[2 * x + 1] + r1L[2 * x] + r1L[2 * x + 1] + 2) >> 2);
    }
  }
  eim_ByteImage halvedL;
  halvedL.size(wL, hL);
  std::copy(workImageE.dataE, workImageE.dataE + static_cast<int64>(wL) * hL, halvedL.dataE);
  workImageE = halvedL;
  ++downscaleCountE;
}

// Resamples bilinearly in 16.16 fixed point by the part of the scale the halvings have left: scale
// 2.5 after one halving leaves 1.25, a step of 81920.
void vlf_SingleLocalDetector::rescaleImage() const {
  const int32 wL = workImageE.width();
  const int32 hL = workImageE.height();
  const uint32 stepL = static_cast<uint32>(
      static_cast<double>(scaleE) / std::ldexp(1.0, downscaleCountE) * 65536.0);
  // A step of 0 would divide the scaled size by zero; an empty work image
  // has nothing to sample.
  if (stepL == 0 || wL == 0 || hL == 0) {
    scaledImageE.size(0, 0);
    return;
  }
  // The largest k with k · step < extent · 65536.
  const auto countL = [stepL](int32 extentA) {
    const uint64 limitL = static_cast<uint64>(extentA) << 16;
    return static_cast<int32>((limitL - 1) / stepL);
  };
  const uint64 swBigL = (((static_cast<uint64>(wL) << 16) - 1) / stepL);
  const uint64 shBigL = (((static_cast<uint64>(hL) << 16) - 1) / stepL);
  // Scales below 1 enlarge the work image, which is otherwise sized as the
  // scale asks: a tiny stored scale would ask for more memory than there is.
  if (swBigL * shBigL > static_cast<uint64>(vlfSingleMaxPixels)) {
    throw ert_Error(
        "void vlf_SingleLocalDetector::rescaleImage() const:\nscale %g enlarges the %i x %i work "
        "image too much",
        static_cast<double>(scaleE), wL, hL);
  }
  // Even scale 1 loses a pixel in each dimension: 64 gives (64 * 65536 - 1) / 65536 = 63.
  const int32 swL = countL(wL);
  const int32 shL = countL(hL);
  scaledImageE.size(swL, shL);
  rowBufferE.size(wL);
  uint32* qL = rowBufferE.dataE;
  for (int32 j = 0; j < shL; ++j) {
    const uint64 gL = static_cast<uint64>(j) * stepL;
    const int32 rL = static_cast<int32>(gL >> 16);
    const uint32 fL = static_cast<uint32>(gL & 0xFFFF);
    // Rows and columns past the source (scales below 1) repeat its last.
    const uint8* p0L = workImageE.dataE + static_cast<int64>(std::min(rL, hL - 1)) * wL;
    const uint8* p1L = workImageE.dataE + static_cast<int64>(std::min(rL + 1, hL - 1)) * wL;
    // Keeps 6 fraction bits, so a pixel is held times 64; the largest sum, 255 * 65536, fits into
    // 32 bits.
    for (int32 x = 0; x < wL; ++x) qL[x] = (p0L[x] * (65536u - fL) + p1L[x] * fL) >> 10;
    uint8* outL = scaledImageE.dataE + static_cast<int64>(j) * swL;
    for (int32 i = 0; i < swL; ++i) {
      const uint64 giL = static_cast<uint64>(i) * stepL;
      const int32 cL = std::min(static_cast<int32>(giL >> 16), wL - 1);
      const int32 c1L = std::min(cL + 1, wL - 1);
      const uint64 hfL = giL & 0xFFFF;
      // The shift drops 16 weight bits and the 6 fraction bits, rounding down. At step 98304 the
      // second pixel lies halfway between columns 1 and 2: values 2 and 10, held as 128 and 640,
      // give (768 * 32768) >> 22 = 6.
      outL[i] = static_cast<uint8>((qL[c1L] * hfL + qL[cL] * (65536u - hfL)) >> 22);
    }
  }
}

void vlf_SingleLocalDetector::setScale(float scaleA) const {
  while (std::ldexp(1.0, downscaleCountE + 1) < scaleA) {
    halveWorkImage();
  }
  scaleE = scaleA;
  rescaleImage();
}

float vlf_SingleLocalDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                       egp_SpatialGraph& outGraphA) const {
  const char* signatureL =
      "float vlf_SingleLocalDetector::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "inGraphA, egp_SpatialGraph& outGraphA ) const";
  if (imageTrafoE.empty() ||
      !imageTrafoE.ptrE->classId().isDerivedFrom(vde_ImageTrafo::staticClassId())) {
    throw ert_Error("%s:\nmissing or invalid image trafo", signatureL);
  }
  if (featureE.empty() || !featureE.ptrE->classId().isDerivedFrom(vlf_Feature::staticClassId())) {
    throw ert_Error("%s:\nmissing or invalid feature", signatureL);
  }
  if (!confMapE.empty() &&
      !confMapE.ptrE->classId().isDerivedFrom(ets_ScalarOperator::staticClassId())) {
    throw ert_Error("%s:\ninvalid confidence map", signatureL);
  }
  // The stored merger and reference graph are otherwise taken as they come:
  // another class would be cast to a merger or a graph.
  if (!graphMergerE.empty() &&
      !graphMergerE.ptrE->classId().isDerivedFrom(egp_GraphMerger::staticClassId())) {
    throw ert_Error("%s:\ninvalid graph merger (%s)", signatureL,
                    graphMergerE.ptrE->classId().nameE);
  }
  if (!refGraphE.empty() &&
      !refGraphE.ptrE->classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    throw ert_Error("%s:\nwrong ref graph (%s)", signatureL, refGraphE.ptrE->classId().nameE);
  }
  vlfSingleCheckScales(minScaleE, maxScaleE, scaleStepE, signatureL);
  const vde_ImageTrafo& trafoL = static_cast<const vde_ImageTrafo&>(*imageTrafoE.ptrE);
  const vlf_Feature& featureL = static_cast<const vlf_Feature&>(*featureE.ptrE);

  egp_SpatialGraph trafoGraphL;
  trafoL.process(imageA, inGraphA, workImageE, trafoGraphL);
  // The found graph is built in work image coordinates and goes through this map at the end.
  const ets_Float2DAlt rL = egp_float2DAlt(trafoGraphL, inGraphA, ets_RIGID);

  scaleE = 1.0f;
  // The transform has just refilled the work image; a count left from an earlier call would make
  // the resampling step too small.
  downscaleCountE = 0;
  const int32 pwL = featureL.patchWidth();
  const int32 phL = featureL.patchHeight();
  const int32 aL = featureL.activeStages();
  // Margin kept at the borders. From stride 2 on it is at least 1, the room the dense search needs
  // for its shifts of one pixel; stride 1 has neither margin nor dense search.
  const int32 halfL = strideE / 2;
  // A stride of 0 or less would never advance the scan: it steps by 1.
  const int32 strideL = std::max(strideE, 1);
  // stage base ^ drop for the drops 0 ... active stages; others computed.
  double penaltyArrL[33];
  const int32 tabledL = std::clamp(aL, 0, 32);
  for (int32 k = 0; k <= tabledL; ++k) penaltyArrL[k] = std::pow(static_cast<double>(stageBaseE), k);
  double totalL = 0.0, logL = 0.0, dxL = 0.0, dyL = 0.0;
  int64 countL = 0;
  vlf_Opinion opinionL;
  for (float s = minScaleE; s < maxScaleE; s *= scaleStepE) {
    setScale(s);
    // Last position that fits with its margin: width 63, patch width 8 and stride 2 give 54, so x
    // takes 1, 3 ... 53, which is 27 positions.
    const int32 xmaxL = scaledImageE.width() - halfL - pwL;
    const int32 ymaxL = scaledImageE.height() - halfL - phL;
    if (xmaxL < halfL || ymaxL < halfL) continue;
    vlf_Patch baseL;
    baseL.init(scaledImageE, sumE, sqSumE);
    baseL.widthE = pwL;
    baseL.heightE = phL;
    double kL = 0.0, cxL = 0.0, cyL = 0.0;
    // Scores one patch into the sums of this scale. The weight is the confidence times the stage
    // base to the power of the missing stages: base 0.5, 2 active stages and confidence 100 at
    // stage 1 weigh 50. The returned drop decides on the dense search.
    const auto scoreL = [&](const vlf_Patch& patchA) {
      opinionL.reset();
      featureL.evaluate(patchA, opinionL);
      const int32 dropL = aL - static_cast<int32>(opinionL.stageE);
      const double wL = (dropL >= 0 && dropL <= tabledL
                             ? penaltyArrL[dropL]
                             : std::pow(static_cast<double>(stageBaseE), dropL)) *
                        opinionL.confidenceE;
      kL += wL;
      // Multiplying the patch centre by the full scale, halvings included, gives a position in the
      // work image before any halving, so centres from different scales can be summed.
      cxL += wL * (patchA.xE + pwL / 2) * s;
      cyL += wL * (patchA.yE + phL / 2) * s;
      ++countL;
      return dropL;
    };
    for (int32 y = halfL; y <= ymaxL; y += strideL) {
      for (int32 x = halfL; x <= xmaxL; x += strideL) {
        vlf_Patch patchL = baseL;
        patchL.move(x, y);
        const int32 dropL = scoreL(patchL);
        if (halfL > 0 && dropL <= denseStageDropE) {
          vlf_Patch denseL = patchL;
          denseL.move(-1, -1);
          // Walks the ring from (-1, -1) round to (-1, 0), leaving out the centre, which is
          // already scored. At stride 2 neighbouring rings overlap, and a shared position counts
          // once per ring.
          static constexpr int32 stepArrL[8][2] = {{1, 0}, {1, 0}, {0, 1}, {0, 1},
                                                  {-1, 0}, {-1, 0}, {0, -1}, {0, -1}};
          for (int32 i = 0; i < 8; ++i) {
            scoreL(denseL);
            denseL.move(stepArrL[i][0], stepArrL[i][1]);
          }
        }
      }
    }
    totalL += kL;
    dxL += cxL;
    dyL += cyL;
    // Scales are averaged by their logarithms: equal weights at 1 and 4 give 2, not 2.5.
    logL += std::log(static_cast<double>(s)) * kL;
  }
  // With nothing scored the sums are 0, so the factor 1 yields scale 1 and centre 0.
  const double gL = totalL > 0.0 ? 1.0 / totalL : 1.0;
  const float sigmaL = static_cast<float>(std::exp(gL * logL));
  const float mxL = static_cast<float>(dxL * gL);
  const float myL = static_cast<float>(dyL * gL);

  // Without a reference graph the found graph is empty: an empty
  // reference would otherwise be dereferenced.
  egp_SpatialGraph foundL;
  if (!refGraphE.empty()) foundL = static_cast<const egp_SpatialGraph&>(*refGraphE.ptrE);
  foundL.scale(sigmaL, ets_Float3DVec(0.0f, 0.0f, 0.0f));
  // Moves the scaled patch's middle onto the mean centre: centre 50, scale 2 and patch width 8 put
  // the graph's origin at 42, and its point at x = 4 lands on 50.
  foundL.translate(ets_Float3DVec(mxL - sigmaL * static_cast<float>(pwL) / 2.0f,
                                  myL - sigmaL * static_cast<float>(phL) / 2.0f, 0.0f));
  foundL.map(rL);
  if (!graphMergerE.empty()) {
    outGraphA = static_cast<egp_GraphMerger&>(*graphMergerE.ptrE).merge(inGraphA, foundL);
  } else {
    outGraphA = foundL;
  }
  // Mean weight of all scored patches, dense ones included. An empty scan gives 0, which still
  // passes through a confidence map.
  const float confidenceL =
      static_cast<float>(totalL / static_cast<double>(countL > 0 ? countL : 1));
  if (confMapE.empty()) return confidenceL;
  return static_cast<const ets_ScalarOperator&>(*confMapE.ptrE).map(confidenceL);
}
