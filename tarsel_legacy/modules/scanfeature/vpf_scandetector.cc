#include "tarsel_legacy/modules/scanfeature/vpf_scandetector.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"

namespace {
constexpr int32 vpfScanDetectorVersion = 100;
constexpr const char* vpfScanInitSignature = "void vpf_ScanDetector::init() const";
constexpr const char* vpfScanFullSignature =
    "int32 vpf_ScanDetector::process( const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, ebs_FloatArr& "
    "actArrA ) const";
constexpr const char* vpfScanVerifySignature =
    "int32 vpf_ScanDetector::process( const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA, "
    "ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA ) const";
}  // namespace

const ebs_ClassId& vpf_ScanDetector::staticClassId() { return vpf_classIdArr[0x06]; }

float vpf_ScanDetector::PatchCheck::activity(const vbf_Scanner&, int32 indexA) const {
  const eim_ByteImage& imageL = scannerE->scaledImage();
  const int32 xL = indexA % std::max(imageL.widthE, 1);
  const int32 yL = indexA / std::max(imageL.widthE, 1);
  // A window not wholly inside the scaled image is not rated (the bit
  // image has its size, so none should be): it would be read past the
  // image.
  if (xL + featureE->patchWidth() > imageL.widthE || yL + featureE->patchHeight() > imageL.heightE) return -1.0f;
  return vpf_halfTanh(featureE->activity(imageL.dataE + static_cast<int64>(yL) * imageL.widthE + xL, imageL.widthE));
}

ebs_Object& vpf_ScanDetector::operator=(const ebs_Object& objectA) {
  if (const auto* bitL = dynamic_cast<const vbf_ScanDetector*>(&objectA);
      bitL != nullptr && objectA.classId().isDerivedFrom(vbf_ScanDetector::staticClassId())) {
    return operator=(*bitL);
  }
  return operator=(ebs_assignable<vpf_ScanDetector>(
      objectA, "ebs_Object& vpf_ScanDetector::operator=( const ebs_Object& objectA ) : "));
}

vpf_ScanDetector& vpf_ScanDetector::operator=(const vbf_ScanDetector& detectorA) {
  patchWidthE = detectorA.patchWidth();
  patchHeightE = detectorA.patchHeight();
  minDefScaleE = detectorA.minDefScaleE;
  maxDefScaleE = detectorA.maxDefScaleE;
  scaleStepE = detectorA.scaleStepE;
  overlapThrE = detectorA.overlapThrE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  bitParamE = detectorA.bitParamE;
  bitFeatureE = detectorA.featureE;
  refGraphE = detectorA.refGraphE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  preScanStrideE = detectorA.preScanStrideE;
  preScanLevelE = detectorA.preScanLevelE;
  preFilterE = detectorA.preFilterE;
  patchFeatureE = ebs_ObjectRef();
  minScaleE = -1.0f;
  maxScaleE = -1.0f;
  initE = false;
  coreE.featuresE.clear();
  coreE.paramsE.clear();
  return *this;
}

vpf_ScanDetector& vpf_ScanDetector::operator=(const vpf_ScanDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  minDefScaleE = detectorA.minDefScaleE;
  maxDefScaleE = detectorA.maxDefScaleE;
  scaleStepE = detectorA.scaleStepE;
  overlapThrE = detectorA.overlapThrE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  bitParamE = detectorA.bitParamE;
  bitFeatureE = detectorA.bitFeatureE;
  refGraphE = detectorA.refGraphE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  preScanStrideE = detectorA.preScanStrideE;
  preScanLevelE = detectorA.preScanLevelE;
  preFilterE = detectorA.preFilterE;
  patchFeatureE = detectorA.patchFeatureE;
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  initE = false;
  coreE.featuresE.clear();
  coreE.paramsE.clear();
  return *this;
}

void vpf_ScanDetector::freeWorkMemory() {
  initE = false;
  scannerE.freeWorkMemory();
}

int32 vpf_ScanDetector::patchWidth() const { return vbf_scanPatchWidth(patchWidthE, bitFeatureE.ptrE.get()); }

int32 vpf_ScanDetector::patchHeight() const { return vbf_scanPatchHeight(patchHeightE, bitFeatureE.ptrE.get()); }

const egp_SpatialGraph& vpf_ScanDetector::refGraph() const {
  static const egp_SpatialGraph emptyL;
  // A stored object of another class (or none) gives the empty graph: it
  // would otherwise be cast to a graph.
  const ebs_Object* objectL = refGraphE.ptrE.get();
  if (objectL != nullptr && objectL->classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    return static_cast<const egp_SpatialGraph&>(*objectL);
  }
  return emptyL;
}

void vpf_ScanDetector::setRange(float minDistA, float maxDistA) {
  // A distance of 0 is refused with the missing ones: the scales would
  // divide by it.
  const float dL = vde_nodeDistance(refGraph(), refId1E, refId2E);
  if (!(dL > 0.0f)) {
    vpf_throw("void vpf_ScanDetector::setRange( float minDistA, float maxDistA )",
              "Could not determine reference distance in reference graph");
  }
  minScaleE = std::max(1.0f, std::min(minDistA, maxDistA) / dL);
  maxScaleE = maxDistA / dL;
  initE = false;
}

// The flag is set once init has succeeded, not first: a failed init runs
// (and fails) again rather than leaving half-built lists in use.
void vpf_ScanDetector::init() const {
  if (initE) return;
  const int32 wL = patchWidth();
  const int32 hL = patchHeight();
  vbf_checkScanSetup(vpfScanInitSignature, scaleStepE, wL, hL);
  vbf_ScanCore coreL;
  vbf_scanChain(vpfScanInitSignature, bitFeatureE.ptrE.get(), bitParamE.ptrE.get(), wL, hL, coreL);
  // The stored patch feature is otherwise taken as it comes: another class
  // would be cast to a feature, and one larger than the window would read
  // past the scaled image.
  const vpf_Feature* patchL = nullptr;
  if (!patchFeatureE.empty()) {
    patchL = dynamic_cast<const vpf_Feature*>(patchFeatureE.ptrE.get());
    if (patchL == nullptr) {
      vpf_throw(vpfScanInitSignature, "patch feature is no vpf_Feature (%s)", patchFeatureE.ptrE->classId().nameE);
    }
    // The patch feature reads the window of the scaled image.
    if (patchL->patchWidth() > wL || patchL->patchHeight() > hL) {
      vpf_throw(vpfScanInitSignature, "patch feature exceeds the patch");
    }
  }
  if (minScaleE == -1.0f) minScaleE = minDefScaleE;
  if (maxScaleE == -1.0f) maxScaleE = maxDefScaleE;
  scannerE.borderWidthE = borderWidthE;
  scannerE.borderHeightE = borderHeightE;
  scannerE.minScaleE = minScaleE;
  scannerE.maxScaleE = maxScaleE;
  scannerE.scaleStepE = scaleStepE;
  scannerE.preFilterE = preFilterE;
  scannerE.patchWidthE = wL;
  scannerE.patchHeightE = hL;
  coreE.featuresE = std::move(coreL.featuresE);
  coreE.paramsE = std::move(coreL.paramsE);
  coreE.overlapThrE = overlapThrE;
  coreE.preScanStrideE = preScanStrideE;
  coreE.preScanLevelE = preScanLevelE;
  coreE.rawFallbackE = true;
  checkE.featureE = patchL;
  checkE.scannerE = &scannerE;
  coreE.finalCheckE = patchL != nullptr ? &checkE : nullptr;
  initE = true;
}

int32 vpf_ScanDetector::process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                                ebs_FloatArr& actArrA) const {
  init();
  // Without a bit feature there is no first feature to scan with (it would
  // be read from an empty list).
  if (coreE.featuresE.empty()) vpf_throw(vpfScanFullSignature, "no bit feature attached");
  // Every full scan starts at the working minimum: the scanner's is
  // otherwise left at the first scale of the last verification. Scales
  // below 1 are refused as the summed-area scanner refuses them.
  scannerE.minScaleE = minScaleE;
  if (!(scannerE.minScaleE >= 1.0f)) {
    vpf_throw(vpfScanFullSignature, "minScaleE == %f < 1.0 is not allowed", static_cast<double>(minScaleE));
  }
  return coreE.fullScan(scannerE, imageA, ulsArrA, actArrA);
}

int32 vpf_ScanDetector::process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
                                ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA) const {
  init();
  // No window to verify: nothing to output, with or without features; with
  // windows, no bit feature to verify them with (it would be read from an
  // empty list).
  if (inUlsArrA.size() > 0 && coreE.featuresE.empty()) {
    vpf_throw(vpfScanVerifySignature, "no bit feature attached");
  }
  if (inUlsArrA.size() > 0 && !(inUlsArrA[0].zE >= 1.0f)) {
    vpf_throw(vpfScanVerifySignature, "minScaleE == %f < 1.0 is not allowed", static_cast<double>(inUlsArrA[0].zE));
  }
  coreE.verifySignatureE = vpfScanVerifySignature;
  return coreE.verify(scannerE, imageA, inUlsArrA, outUlsArrA, actArrA);
}

int32 vpf_ScanDetector::process(const eim_ByteImage&, const ets_IntRect&, vde_DetInfoArr&) const {
  vpf_throw("int32 vpf_ScanDetector::process( const eim_ByteImage& imageA, const ets_IntRect& regionA, "
            "vde_DetInfoArr& infoArrA ) const",
            "function is not implemented in %s", classId().nameE);
}

esm_OutStream& vpf_ScanDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfScanDetectorVersion, false);
  erf_writeField(outA, "patch width =   ", patchWidthE);
  erf_writeField(outA, "patch height =  ", patchHeightE);
  erf_writeField(outA, "min def scale = ", minDefScaleE);
  erf_writeField(outA, "max def scale = ", maxDefScaleE);
  erf_writeField(outA, "scale step =    ", scaleStepE);
  erf_writeField(outA, "overlap thr =   ", overlapThrE);
  erf_writeField(outA, "border width =  ", borderWidthE);
  erf_writeField(outA, "border height = ", borderHeightE);
  erf_writeField(outA, "bit param =     ", bitParamE);
  erf_writeField(outA, "bit feature =   ", bitFeatureE);
  erf_writeField(outA, "ref graph = ", refGraphE);
  erf_writeField(outA, "ref id 1 =  ", refId1E);
  erf_writeField(outA, "ref id 2 =  ", refId2E);
  erf_writeField(outA, "pre scan stride = ", preScanStrideE);
  erf_writeField(outA, "pre scan level =  ", preScanLevelE);
  erf_writeField(outA, "pre filter = ", preFilterE);
  erf_writeField(outA, "patch feature = ", patchFeatureE);
  return outA;
}

void vpf_ScanDetector::readForm(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfScanDetectorVersion, false);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "min def scale =", minDefScaleE);
  erf_readField(inA, "max def scale =", maxDefScaleE);
  erf_readField(inA, "scale step =", scaleStepE);
  erf_readField(inA, "overlap thr =", overlapThrE);
  erf_readField(inA, "border width =", borderWidthE);
  erf_readField(inA, "border height =", borderHeightE);
  erf_readField(inA, "bit param =", bitParamE);
  erf_readField(inA, "bit feature =", bitFeatureE);
  erf_readField(inA, "ref graph =", refGraphE);
  erf_readField(inA, "ref id 1 =", refId1E);
  erf_readField(inA, "ref id 2 =", refId2E);
  erf_readField(inA, "pre scan stride =", preScanStrideE);
  erf_readField(inA, "pre scan level =", preScanLevelE);
  erf_readField(inA, "pre filter =", preFilterE);
  erf_readField(inA, "patch feature =", patchFeatureE);
}

esm_InStream& vpf_ScanDetector::read(esm_InStream& inA) {
  // Read apart, so that a failure keeps this detector; init runs at the
  // next scan.
  vpf_ScanDetector readL(*this);
  readL.readForm(inA);
  readL.minScaleE = -1.0f;
  readL.maxScaleE = -1.0f;
  readL.initE = false;
  // The stored borders are otherwise taken as they come, while they size
  // the scaled and bit images: a negative one sizes them below their
  // content, a huge width overflows their int32 width.
  if (readL.borderWidthE < 0 || readL.borderWidthE > vbf_maxPatchWidth || readL.borderHeightE < 0) {
    vpf_inconsistent("esm_InStream& vpf_ScanDetector::read( esm_InStream& inA )", "border");
  }
  operator=(readL);
  // The defaults are taken at the next scan.
  minScaleE = -1.0f;
  maxScaleE = -1.0f;
  return inA;
}
