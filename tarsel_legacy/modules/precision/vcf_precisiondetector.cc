/*
 * Scans a colour image at a growing series of scales and merges overlapping hits into detections.
 * process runs init if a setting has changed, halves the source as the scale grows and hands each
 * scale to scanTile tile by tile; scanTile resamples the tile and moves a window over its integral
 * images. The channel arrays receive the detector itself, whose addCandidate collects hits and the
 * best opinion, and process then groups and averages the hits. The scan methods are const but work
 * in members such as the work images and candidate list, so one detector can't serve two calls at
 * once.
 */
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_scanimage.h"

namespace {

constexpr int32 vcfDetectorVersion = 100;
constexpr const char* vcfDetectorProcessSignature =
    "int32 vcf_PrecisionDetector::process( const eim_Image& imageA, const ets_IntRect& regionA, "
    "vde_DetInfoArr& infoArrA ) const";
constexpr const char* vcfDetectorReadSignature =
    "esm_InStream& vcf_PrecisionDetector::read( esm_InStream& inA )";

// Ties go to the even neighbour under the default rounding mode: 2.5 gives 2, 3.5 gives 4.
int32 vcfDetectorRounded(float valueA) { return static_cast<int32>(std::nearbyint(valueA)); }

// |sourceA|'s section |rectA| halved: each Y, U and V value the rounded
// mean of its 2 × 2 block.
void vcfDetectorHalve(const eim_SegmLCByteImage& sourceA, const ets_IntRect& rectA,
                      eim_SegmLCByteImage& destA) {
  // An odd last column or row is dropped: a 7 × 5 section gives 3 × 2 pixels.
  const int32 wL = (rectA.x2() - rectA.x1()) / 2;
  const int32 hL = (rectA.y2() - rectA.y1()) / 2;
  destA.exactSize(false);
  destA.size(wL, hL);
  const int32 rowL = sourceA.width();
  for (int32 y = 0; y < hL; ++y) {
    // One offset serves both planes because the chroma image has the luminance image's size, which
    // process demands of its input.
    const int64 aL = static_cast<int64>(rectA.y1() + 2 * y) * rowL + rectA.x1();
    const uint8* y0L = sourceA.yImage().dataE + aL;
    const uint8* y1L = y0L + rowL;
    const eim_UVByte* uv0L = sourceA.uvImage().dataE + aL;
    const eim_UVByte* uv1L = uv0L + rowL;
    uint8* yOutL = destA.yImage().dataE + static_cast<int64>(y) * wL;
    eim_UVByte* uvOutL = destA.uvImage().dataE + static_cast<int64>(y) * wL;
    for (int32 x = 0; x < wL; ++x) {
      const int32 i = 2 * x;
      // Adding 2 before the division rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 / 4
      // gives 11.
      yOutL[x] = static_cast<uint8>((y0L[i] + y0L[i + 1] + y1L[i] + y1L[i + 1] + 2) / 4);
      uvOutL[x].uE =
          static_cast<uint8>((uv0L[i].uE + uv0L[i + 1].uE + uv1L[i].uE + uv1L[i + 1].uE + 2) / 4);
      uvOutL[x].vE =
          static_cast<uint8>((uv0L[i].vE + uv0L[i + 1].vE + uv1L[i].vE + uv1L[i + 1].vE + 2) / 4);
    }
  }
}

}  // namespace

float vcf_PrecisionDetector::confidence(float actA) { return vlf_squashedActivity(actA); }

const ebs_ClassId& vcf_PrecisionDetector::staticClassId() { return vcf_classIdArr[0x10]; }

ebs_Object& vcf_PrecisionDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_PrecisionDetector>(
      objectA, "ebs_Object& vcf_PrecisionDetector::operator=( const ebs_Object& objectA ) : "));
}

bool vcf_PrecisionDetector::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(vde_Detector::staticClassId());
}

vcf_PrecisionDetector& vcf_PrecisionDetector::operator=(const vcf_PrecisionDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  minDistanceE = detectorA.minDistanceE;
  maxDistanceE = detectorA.maxDistanceE;
  minRollE = detectorA.minRollE;
  maxRollE = detectorA.maxRollE;
  internalSensitivityE = detectorA.internalSensitivityE;
  externalSensitivityE = detectorA.externalSensitivityE;
  minVarianceE = detectorA.minVarianceE;
  scaleStepE = detectorA.scaleStepE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  splitSizeE = detectorA.splitSizeE;
  downscaleExpE = detectorA.downscaleExpE;
  borderSofteningE = detectorA.borderSofteningE;
  overlapThrE = detectorA.overlapThrE;
  outlierRollDevE = detectorA.outlierRollDevE;
  outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  outlierCenterDevE = detectorA.outlierCenterDevE;
  refGraphE = detectorA.refGraphE;
  refDistanceE = detectorA.refDistanceE;
  preChannelsE = detectorA.preChannelsE;
  mainChannelsE = detectorA.mainChannelsE;
  panMapE = detectorA.panMapE;
  tiltMapE = detectorA.tiltMapE;
  // The scale range and hit limit that init derives aren't copied, so the copy works them out anew
  // on its next process call.
  initializedE = false;
  return *this;
}

esm_OutStream& vcf_PrecisionDetector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfDetectorVersion);
  // read asks for the same labels in this order, so a field added here needs its counterpart
  // there.
  evc_writeField(outA, "patch size =                  ", patchSizeE);
  evc_writeField(outA, "min distance =                ", minDistanceE);
  evc_writeField(outA, "max distance =                ", maxDistanceE);
  evc_writeField(outA, "min roll =                    ", minRollE);
  evc_writeField(outA, "max roll =                    ", maxRollE);
  evc_writeField(outA, "internal sensitivity =        ", internalSensitivityE);
  evc_writeField(outA, "external sensitivity =        ", externalSensitivityE);
  evc_writeField(outA, "min variance =                ", minVarianceE);
  evc_writeField(outA, "scale step =                  ", scaleStepE);
  evc_writeField(outA, "border width =                ", borderWidthE);
  evc_writeField(outA, "border height =               ", borderHeightE);
  evc_writeField(outA, "split size =                  ", splitSizeE);
  evc_writeField(outA, "downscale exp =               ", downscaleExpE);
  evc_writeField(outA, "border softening =            ", borderSofteningE);
  evc_writeField(outA, "overlap thr =                 ", overlapThrE);
  evc_writeField(outA, "outlier roll dev =            ", outlierRollDevE);
  evc_writeField(outA, "outlier log scale dev =       ", outlierLogScaleDevE);
  evc_writeField(outA, "outlier center dev =          ", outlierCenterDevE);
  evc_writeField(outA, "ref graph =                   ", refGraphE);
  evc_writeField(outA, "ref distance =                ", refDistanceE);
  evc_writeField(outA, "pre channels =                ", preChannelsE);
  evc_writeField(outA, "main channels =               ", mainChannelsE);
  evc_writeField(outA, "pan map =                     ", panMapE);
  evc_writeField(outA, "tilt map =                    ", tiltMapE);
  return outA;
}

esm_InStream& vcf_PrecisionDetector::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, vcfDetectorVersion);
  // Everything goes into a temporary, so a stream that throws leaves this detector's settings
  // alone; the closing assignment also clears initializedE.
  vcf_PrecisionDetector readL;
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "min distance =", readL.minDistanceE);
  evc_readField(inA, "max distance =", readL.maxDistanceE);
  evc_readField(inA, "min roll =", readL.minRollE);
  evc_readField(inA, "max roll =", readL.maxRollE);
  evc_readField(inA, "internal sensitivity =", readL.internalSensitivityE);
  evc_readField(inA, "external sensitivity =", readL.externalSensitivityE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "scale step =", readL.scaleStepE);
  evc_readField(inA, "border width =", readL.borderWidthE);
  evc_readField(inA, "border height =", readL.borderHeightE);
  evc_readField(inA, "split size =", readL.splitSizeE);
  evc_readField(inA, "downscale exp =", readL.downscaleExpE);
  evc_readField(inA, "border softening =", readL.borderSofteningE);
  evc_readField(inA, "overlap thr =", readL.overlapThrE);
  evc_readField(inA, "outlier roll dev =", readL.outlierRollDevE);
  evc_readField(inA, "outlier log scale dev =", readL.outlierLogScaleDevE);
  evc_readField(inA, "outlier center dev =", readL.outlierCenterDevE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  // templateGraph and createGraph cast this reference without a class test of their own, so its
  // class has to be settled here.
  vlf_checkStoredRef(readL.refGraphE, egp_SpatialGraph::staticClassId(), "ref graph",
                     vcfDetectorReadSignature);
  evc_readField(inA, "ref distance =", readL.refDistanceE);
  evc_readField(inA, "pre channels =", readL.preChannelsE);
  evc_readField(inA, "main channels =", readL.mainChannelsE);
  evc_readField(inA, "pan map =", readL.panMapE);
  vlf_checkStoredRef(readL.panMapE, vcf_AngleMap::staticClassId(), "pan map",
                     vcfDetectorReadSignature);
  evc_readField(inA, "tilt map =", readL.tiltMapE);
  vlf_checkStoredRef(readL.tiltMapE, vcf_AngleMap::staticClassId(), "tilt map",
                     vcfDetectorReadSignature);
  operator=(readL);
  return inA;
}

const egp_SpatialGraph& vcf_PrecisionDetector::templateGraph() const {
  // The shared empty graph lets a reference be returned when none is stored; being static, it
  // outlives the call.
  static const egp_SpatialGraph emptyL;
  const ebs_Object* objectL = refGraphE.ptrE.get();
  return objectL == nullptr ? emptyL : static_cast<const egp_SpatialGraph&>(*objectL);
}

const vcf_AngleMap* vcf_PrecisionDetector::angleMap(const ebs_ObjectRef& refA) {
  const ebs_Object* objectL = refA.ptrE.get();
  // An empty reference or an object of another class gives null, and process then leaves the angle
  // as merged.
  if (objectL == nullptr || !objectL->classId().isDerivedFrom(vcf_AngleMap::staticClassId())) {
    return nullptr;
  }
  return static_cast<const vcf_AngleMap*>(objectL);
}

void vcf_PrecisionDetector::setRange(float minDistA, float maxDistA) {
  // Changes of up to 0.1 are ignored and cost no new init: with 10 … 100 stored, 10.05 … 100
  // changes nothing, while 10.5 … 100 replaces both limits.
  if (std::fabs(minDistanceE - minDistA) > 0.1f || std::fabs(maxDistanceE - maxDistA) > 0.1f) {
    minDistanceE = minDistA;
    maxDistanceE = maxDistA;
    initializedE = false;
  }
}

bool vcf_PrecisionDetector::setRollRange(float rollStartA, float rollRangeA) {
  // The range is a width, not an end: start −15 and range 30 are stored as −15 … 15.
  if (std::fabs(minRollE - rollStartA) > 0.1f ||
      std::fabs((maxRollE - minRollE) - rollRangeA) > 0.1f) {
    minRollE = rollStartA;
    maxRollE = rollStartA + rollRangeA;
    initializedE = false;
  }
  return true;
}

bool vcf_PrecisionDetector::setSensitivity(float sensitivityA) {
  const float roundedL = std::nearbyint(sensitivityA);
  // Beyond ±2^20 stages no model differs; converting a float beyond int32
  // is undefined, so the rounded value is clamped first.
  const int32 valueL = static_cast<int32>(std::clamp(roundedL, -1048576.0f, 1048576.0f));
  // init folds the sensitivity into the hit limit and the main channels, so a changed value has to
  // make it run again.
  if (valueL != externalSensitivityE) {
    externalSensitivityE = valueL;
    initializedE = false;
  }
  return true;
}

bool vcf_PrecisionDetector::attachObject(const ebs_Object& regionA) {
  // The region is otherwise kept as it comes and read as an ets_IntRect by
  // every scan: another object would be cast to one.
  if (!regionA.classId().isDerivedFrom(ets_IntRect::staticClassId())) {
    throw ert_Error(
        "bool vcf_PrecisionDetector::addExcludedRegion( const ebs_Object& regionA ):\n"
        "excluded region must be ets_IntRect, not %s",
        regionA.classId().nameE);
  }
  // Regions add up over calls until reset. scanTile reads the list afresh for each tile, so init
  // need not run again.
  excludedRegionListE.append().assign(regionA);
  return true;
}

bool vcf_PrecisionDetector::reset() {
  // Only the excluded regions go; the settings and what init derived from them stay.
  excludedRegionListE.free();
  return true;
}

void vcf_PrecisionDetector::init() const {
  const char* signatureL = "void vcf_PrecisionDetector::init() const";
  // The stored values are otherwise taken as they come. A scale step of 1
  // or less, and a scan step below 1 (checked last), never end the scan; a
  // reference distance of 0 or less gives no scale range (a division by
  // zero); a split size below 1 divides the tiles by zero; a patch below 1
  // x 1 places windows of negative size; a negative border turns the scan
  // rectangle inside out; and a patch, border or exponent beyond the bounds
  // overflows the int32 rectangles at large scales or asks the work image
  // for more than its 128 source pixels per output pixel, where its sums
  // leave 32 bits (a very low exponent would halve without end).
  if (!(scaleStepE > 1.0f)) throw ert_Error("%s:\nscale step must exceed 1", signatureL);
  if (!(refDistanceE > 0.0f)) throw ert_Error("%s:\nref distance must be positive", signatureL);
  if (splitSizeE < 1) throw ert_Error("%s:\nsplit size must be at least 1", signatureL);
  if (patchWidth() < 1 || patchHeight() < 1 || patchWidth() > 1024 || patchHeight() > 1024) {
    throw ert_Error("%s:\npatch size %i x %i out of range 1 ... 1024", signatureL, patchWidth(),
                    patchHeight());
  }
  if (borderWidthE < 0 || borderWidthE > 1024 || borderHeightE < 0 || borderHeightE > 1024) {
    throw ert_Error("%s:\nborder %i x %i out of range 0 ... 1024", signatureL, borderWidthE,
                    borderHeightE);
  }
  if (downscaleExpE < -8 || downscaleExpE > 7) {
    throw ert_Error("%s:\ndownscale exp %i out of range -8 ... 7", signatureL, downscaleExpE);
  }
  // Stays false until the very end, so a throw from here on makes the next process call start
  // over.
  initializedE = false;
  // With reference distance 50, distances 20 … 200 give scales 0.4 … 4. A minimum above the
  // maximum is pulled down to it, and neither falls below 0.2, that is, five work pixels per input
  // pixel.
  minScaleE = minDistanceE / refDistanceE;
  maxScaleE = maxDistanceE / refDistanceE;
  minScaleE = std::min(minScaleE, maxScaleE);
  minScaleE = std::max(minScaleE, 0.2f);
  maxScaleE = std::max(maxScaleE, 0.2f);
  const int64 sensitivityL = static_cast<int64>(internalSensitivityE) + externalSensitivityE;
  // One sum steers two limits: at −3 a group needs 1 + 3 = 4 hits and the main channels get 0; at
  // 2 a single hit is enough and the channels get 2. int64 keeps the sum from overflowing.
  minHitsE = static_cast<int32>(std::clamp<int64>(1 - sensitivityL, 1, INT32_MAX));
  rollStartE = minRollE;
  rollRangeE = std::max(0.0f, maxRollE - minRollE);
  preChannelsE.init(rollStartE, rollRangeE, patchWidth(), patchHeight());
  mainChannelsE.init(rollStartE, rollRangeE, patchWidth(), patchHeight());
  mainChannelsE.adjustSensitivity(
      static_cast<int32>(std::clamp<int64>(sensitivityL, 0, INT32_MAX)));
  // Empty arrays pass, as they have no feature 0 to ask. The others must agree with the detector's
  // own patch size, by which scanTile bounds and places its windows.
  const auto sizeMatchesL = [&](const vcf_ChannelArr& arrA) {
    return arrA.channels() == 0 || (arrA.feature(0).patchWidth() == patchWidth() &&
                                    arrA.feature(0).patchHeight() == patchHeight());
  };
  if (!sizeMatchesL(preChannelsE) || !sizeMatchesL(mainChannelsE)) {
    throw ert_Error("%s:\npatch size mismatch", signatureL);
  }
  // The array that walks the grid sets the step: the pre channels when there are some, else the
  // main ones, as in process.
  const vcf_ChannelArr& scanArrL = preChannelsE.channels() > 0 ? preChannelsE : mainChannelsE;
  if (scanArrL.channels() > 0 && scanArrL.channel(0).step() < 1) {
    throw ert_Error("%s:\nscan step must be at least 1", signatureL);
  }
  initializedE = true;
}

int32 vcf_PrecisionDetector::process(const eim_Image& imageA, const ets_IntRect& regionA,
                                     vde_DetInfoArr& infoArrA) const {
  if (!initializedE) init();
  if (!imageA.classId().isDerivedFrom(eim_SegmLCByteImage::staticClassId())) {
    throw ert_Error("%s:\nColor image required.\nInput image (%s) must be eim_SegmLCByteImage",
                    vcfDetectorProcessSignature, imageA.classId().nameE);
  }
  const eim_SegmLCByteImage& imageL = vcf_fullChroma(imageA, vcfDetectorProcessSignature);

  ets_IntRect regionL;
  regionL.intersect(regionA, imageL.rect());
  // A region without area, or one that misses the image, means the whole image rather than an
  // empty scan.
  if (regionL.x2() - regionL.x1() <= 0 || regionL.y2() - regionL.y1() <= 0) regionL = imageL.rect();

  const eim_SegmLCByteImage* sourceL = &imageL;
  ets_IntRect srcRectL = regionL;
  downscaleCountE = 0;
  int32 oxL = 0, oyL = 0;
  scaleE = minScaleE;

  const int32 pwL = patchWidth();
  const int32 phL = patchHeight();
  // The border may hang over the region's edge on both sides, so it is taken off the patch: 32
  // wide with border 4 counts as 25, and a region 200 wide then allows scales up to 8. At least
  // half the patch is counted.
  const int32 effWL = std::max(pwL - 2 * borderWidthE + 1, pwL / 2);
  const int32 effHL = std::max(phL - 2 * borderHeightE + 1, phL / 2);
  const float fitL =
      std::min(static_cast<float>(regionL.x2() - regionL.x1()) / static_cast<float>(effWL),
               static_cast<float>(regionL.y2() - regionL.y1()) / static_cast<float>(effHL));
  const float maxScaleL = maxScaleE >= 0.0f ? std::min(fitL, maxScaleE) : fitL;

  candidateArrE.size(0);
  // A call that evaluates no patch returns a record of this call, the
  // default one, not one left from an earlier call.
  bestInfoE = vde_DetInfo();
  bestInfoE.actE = -FLT_MAX;
  windowCountE = 0;
  stageCountE = 0;

  if (mainChannelsE.channels() == 0) {
    throw ert_Error("%s:\nno active channels", vcfDetectorProcessSignature);
  }
  const bool twoStageL = preChannelsE.channels() > 0;
  const int32 colorFormatL = mainChannelsE.channel(0).specs().colorFormatE;
  const int32 stepL = (twoStageL ? preChannelsE : mainChannelsE).channel(0).step();

  // The upper limit itself is left out: from 1 with step 2 and limit 4, scales 1 and 2 are
  // scanned.
  while (maxScaleL > scaleE) {
    // With downscale exp 1 and scale 3, 2 < 3 halves once and 4 < 3 stops. The halved image is
    // kept for the larger scales that follow, so no halving is repeated within a call.
    while (std::ldexp(1.0f, downscaleExpE + downscaleCountE) < scaleE) {
      // Two buffers take turns, because the source may be the one filled last and must not be
      // overwritten while it is read.
      eim_SegmLCByteImage& destL = workImageArrE[1 - workImageIndexE];
      vcfDetectorHalve(*sourceL, srcRectL, destL);
      workImageIndexE = 1 - workImageIndexE;
      // Only the first halving cuts out the region; later ones take the whole buffer, so pixel (0,
      // 0) stays at the region's corner.
      oxL = regionL.x1();
      oyL = regionL.y1();
      sourceL = &destL;
      srcRectL = destL.rect();
      ++downscaleCountE;
    }
    // The border is given in patch pixels and grows with the scale: 4 at scale 2 widens the scan
    // by 8 input pixels on each side.
    const int32 bwL = vcfDetectorRounded(static_cast<float>(borderWidthE) * scaleE);
    const int32 bhL = vcfDetectorRounded(static_cast<float>(borderHeightE) * scaleE);
    const ets_IntRect scanL(regionL.x1() - bwL, regionL.y1() - bhL, regionL.x2() + bwL,
                            regionL.y2() + bhL);
    const int32 swL = scanL.x2() - scanL.x1();
    const int32 shL = scanL.y2() - scanL.y1();
    const float tileL = static_cast<float>(splitSizeE) * scaleE;
    // At least one tile: an empty scan rectangle would give none, and its
    // width would be divided by zero tiles.
    const int32 colsL = std::max(1, static_cast<int32>(std::ceil(static_cast<float>(swL) / tileL)));
    const int32 rowsL = std::max(1, static_cast<int32>(std::ceil(static_cast<float>(shL) / tileL)));
    // Half a scaled patch on each side of a seam makes neighbouring tiles overlap by a full patch,
    // so a window across the seam fits into one of them. For 32 pixels at scale 2 the pad is 32
    // input pixels.
    const int32 padXL = static_cast<int32>(std::ceil(static_cast<float>(pwL) * scaleE * 0.5f));
    const int32 padYL = static_cast<int32>(std::ceil(static_cast<float>(phL) * scaleE * 0.5f));
    for (int32 r = 0; r < rowsL; ++r) {
      const int32 y1L = scanL.y1() + (shL / rowsL) * r + std::min(r, shL % rowsL);
      const int32 y2L = y1L + shL / rowsL + (r < shL % rowsL ? 1 : 0);
      for (int32 c = 0; c < colsL; ++c) {
        // The first tiles take one pixel each of the remainder: 103 pixels in 4 columns start at
        // 0, 26, 52 and 78, with widths 26, 26, 26 and 25, leaving no gap.
        const int32 x1L = scanL.x1() + (swL / colsL) * c + std::min(c, swL % colsL);
        const int32 x2L = x1L + swL / colsL + (c < swL % colsL ? 1 : 0);
        const ets_IntRect tileRectL(c > 0 ? x1L - padXL : x1L, r > 0 ? y1L - padYL : y1L,
                                    c + 1 < colsL ? x2L + padXL : x2L,
                                    r + 1 < rowsL ? y2L + padYL : y2L);
        scanTile(*sourceL, oxL, oyL, tileRectL, colorFormatL, stepL);
      }
    }
    const float nextL = scaleE * scaleStepE;
    // A step so close to 1 that the float does not move ends the scan.
    if (!(nextL > scaleE)) break;
    scaleE = nextL;
  }

  infoArrA.size(0);
  if (candidateArrE.sizeE > 0) {
    // orderArrE lists the candidates group after group, and groupSizeArrE holds the length of each
    // group.
    const int32 groupsL = candidateArrE.group(overlapThrE, pwL, phL, orderArrE, groupSizeArrE);
    int32 offsetL = 0;
    const vcf_AngleMap* panMapL = angleMap(panMapE);
    const vcf_AngleMap* tiltMapL = angleMap(tiltMapE);
    for (int32 k = 0; k < groupsL; ++k) {
      const int32 sizeL = groupSizeArrE[k];
      if (sizeL >= minHitsE) {
        vde_DetInfo dL = weightedAverage(candidateArrE, orderArrE, offsetL, sizeL);
        // The hits are merged with their activities as evaluated; squashing and the angle maps
        // apply to the merged result.
        dL.actE = confidence(dL.actE);
        if (panMapL != nullptr) dL.panE = panMapL->map(dL.panE);
        if (tiltMapL != nullptr) dL.tiltE = tiltMapL->map(dL.tiltE);
        infoArrA.append(dL);
      }
      // Groups with too few hits still move the offset: sizes 3, 1 and 2 start at 0, 3 and 4.
      offsetL += sizeL;
    }
  }
  // Without a group that passes, the best opinion seen, or the default record, is returned with
  // activity −1. A count of 1 alone therefore doesn't mean a find.
  if (infoArrA.sizeE == 0) {
    bestInfoE.actE = -1.0f;
    infoArrA.append(bestInfoE);
  }
  return infoArrA.sizeE;
}

void vcf_PrecisionDetector::scanTile(const eim_SegmLCByteImage& sourceA, int32 oxA, int32 oyA,
                                     const ets_IntRect& tileA, int32 colorFormatA,
                                     int32 stepA) const {
  // Sets the origin and scale by which addCandidate turns patch positions back into input
  // coordinates, so it has to come before any evaluation.
  image3COriginE = image3CE.create(sourceA, downscaleCountE, oxA, oyA, tileA, scaleE, colorFormatA,
                                   borderSofteningE, workIntArrE);
  const int32 pwL = patchWidth();
  const int32 phL = patchHeight();
  const float x0L = image3COriginE.xE;
  const float y0L = image3COriginE.yE;
  const float sL = image3COriginE.zE;
  excludedRectArrE.clear();
  for (int32 i = 0; i < excludedRegionListE.size(); ++i) {
    const auto& rL = static_cast<const ets_IntRect&>(*excludedRegionListE[i]);
    ets_IntRect cutL;
    // The cut only decides whether the region matters to this tile; the whole region is converted
    // below.
    cutL.intersect(rL, tileA);
    if (cutL.x2() - cutL.x1() <= 0 || cutL.y2() - cutL.y1() <= 0) continue;
    // The left and top edges move out by one patch, since a window starting there can still reach
    // in. A region 100 … 140 with origin 20, scale 2 and a 32-wide patch lies at 40 … 60 and
    // covers start positions 8 to 59.
    excludedRectArrE.emplace_back(
        vcfDetectorRounded((static_cast<float>(rL.x1()) - x0L) / sL - static_cast<float>(pwL)),
        vcfDetectorRounded((static_cast<float>(rL.y1()) - y0L) / sL - static_cast<float>(phL)),
        vcfDetectorRounded((static_cast<float>(rL.x2()) - x0L) / sL),
        vcfDetectorRounded((static_cast<float>(rL.y2()) - y0L) / sL));
  }
  image3CE.integralImages(sumImageE, sqrSumImageE);
  image3CWidthE = image3CE.widthE;
  image3CHeightE = image3CE.heightE;
  if (image3CWidthE <= pwL || image3CHeightE <= phL) return;

  const int32 halfL = stepA / 2;
  // Leaves room for the search around a grid point: with width 50, patch 32 and step 4, x is held
  // to 2 … 16, and a shift of ±2 to 0 … 18, the last place where the patch fits.
  const int32 xMaxL = image3CWidthE - halfL - pwL;
  const int32 yMaxL = image3CHeightE - halfL - phL;
  // Has to follow integralImages, because patchE keeps pointers into both tables and they are
  // refilled for each tile.
  patchE.init(pwL, phL, sumImageE, sqrSumImageE);
  const bool twoStageL = preChannelsE.channels() > 0;
  for (int32 y = halfL; y <= yMaxL; y += stepA) {
    if (!twoStageL) {
      for (int32 x = halfL; x <= xMaxL; x += stepA) {
        patchE.moveTo(x, y);
        ++windowCountE;
        mainChannelsE.evaluateAll(patchE, *this);
      }
      continue;
    }
    // Holds the x limits of the regions crossing this row as flat pairs, so the loop below tests x
    // alone.
    rowIntervalArrE.size(0);
    for (const ets_IntRect& eL : excludedRectArrE) {
      if (eL.y1() <= y && y < eL.y2()) {
        rowIntervalArrE.append(eL.x1());
        rowIntervalArrE.append(eL.x2());
      }
    }
    for (int32 x = halfL; x <= xMaxL; x += stepA) {
      bool excludedL = false;
      for (int32 k = 0; k + 1 < rowIntervalArrE.sizeE && !excludedL; k += 2) {
        excludedL = rowIntervalArrE[k] <= x && x < rowIntervalArrE[k + 1];
      }
      if (excludedL) continue;
      patchE.moveTo(x, y);
      ++windowCountE;
      // The pre channels act as a filter, and a result of 0 or less ends the work on this window.
      // activate is given their state right after this evaluation and ahead of evaluateActive, so
      // the order must stay.
      if (preChannelsE.evaluate(patchE, minVarianceE) <= 0) continue;
      mainChannelsE.activate(preChannelsE);
      // Tries every position around a grid point that passed. Step 3 gives 0 … 2 and 3 … 5, which
      // meet without overlap; with step 4, 0 … 4 and 4 … 8 share a line.
      for (int32 yy = y - halfL; yy <= y + halfL; ++yy) {
        for (int32 xx = x - halfL; xx <= x + halfL; ++xx) {
          patchE.moveTo(xx, yy);
          mainChannelsE.evaluateActive(patchE, *this);
        }
      }
    }
  }
}

void vcf_PrecisionDetector::addCandidate(const vcf_Patch& patchA, const vcf_Opinion& opinionA,
                                         const vcf_Specs& specsA, int32 channelA) const {
  // Counted ahead of the return so that patches without a hit are included: status −1 at stage 3
  // adds 4, another status there adds 3.
  stageCountE += static_cast<int64>(opinionA.stageE) + (opinionA.statusE == -1 ? 1 : 0);
  // A patch without a hit matters only if it beats the best record so far.
  if (opinionA.statusE == -1 && opinionA.confidenceE <= bestInfoE.actE) return;
  const float sL = image3COriginE.zE;
  // With origin 10 and scale 2, patch x 5 lies at input 20.
  const vde_DetInfo dL(ets_Float3DVec(image3COriginE.xE + static_cast<float>(patchA.xE) * sL,
                                      image3COriginE.yE + static_cast<float>(patchA.yE) * sL, sL),
                       opinionA.confidenceE, specsA.tiltE, specsA.panE, specsA.rollE, channelA, 1);
  if (opinionA.statusE != -1) candidateArrE.append(dL);
  if (opinionA.confidenceE > bestInfoE.actE) bestInfoE = dL;
}

vde_DetInfo vcf_PrecisionDetector::weightedAverage(const vde_DetInfoArr& arrA,
                                                   const ebs_IntArr& orderA, int32 offsetA,
                                                   int32 sizeA) const {
  // The group is the run of sizeA entries in orderA from offsetA on; the detector adds its patch
  // size and outlier limits.
  return vlf_mergeHits(arrA, orderA, offsetA, sizeA, patchWidth(), patchHeight(), outlierRollDevE,
                       outlierLogScaleDevE, outlierCenterDevE,
                       "vde_DetInfo vcf_PrecisionDetector::weightedAverage( const vde_DetInfoArr& "
                       "arrA, const ebs_IntArr& orderA, int32 offsetA, int32 sizeA ) const");
}

bool vcf_PrecisionDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  const ebs_Object* objectL = refGraphE.ptrE.get();
  // Without a stored graph the caller's graph stays untouched.
  if (objectL == nullptr) return false;
  graphA = static_cast<const egp_SpatialGraph&>(*objectL);
  const ets_Float3DMat poseL =
      vde_poseMat(ets_Float3DVec(infoA.tiltE, infoA.panE, infoA.rollE), vde_EULER_ROLL_PAN_TILT);
  graphA.mapNodes(poseL, ets_Float3DVec(static_cast<float>(patchWidth()) / 2.0f,
                                        static_cast<float>(patchHeight()) / 2.0f, 0.0f));
  // Scaling about the origin comes before the shift, or the position would be scaled too: at scale
  // 2 and position 100, a node at x = 16 goes to 32 and then to 132.
  graphA.scale(infoA.ulsE.zE, ets_Float3DVec(0.0f, 0.0f, 0.0f));
  graphA.translate(ets_Float3DVec(infoA.ulsE.xE, infoA.ulsE.yE, 0.0f));
  graphA.principalMatE = poseL;
  return true;
}
