// The image side of a local-feature face scan: a copy of the scanned
// region brought to the current scale by an integer pyramid (halving and
// doubling) and 16.16 fixed-point bilinear resampling, framed by a grey or
// softened border, with the integral images of the pixel values and their
// squares, either whole or as a band of rows that moves down the image.
// The channel and advanced detectors share it; messages name the detector
// class that runs it.
#ifndef TARSEL_FACEFINDER_VLF_SCANIMAGE_H_
#define TARSEL_FACEFINDER_VLF_SCANIMAGE_H_

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_detinfo.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

class egp_SpatialGraph;

// The stored settings that shape the scan.
struct vlf_ScanLayout {
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float scaleStepE = 0.0f;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;
  float borderSofteningE = 0.0f;
  bool useBorderInEffMaxScaleE = false;
  int32 sectionHeightE = 0;
};

// The limits of a scan layout read from a model file: "scale step must
// exceed 1", a patch of 1 … 1024 pixels a side, borders of 0 … 1024
// pixels, a border softening of 0 … 1, section heights not negative.
void vlf_checkScanLayout(const vlf_ScanLayout& layoutA, const char* signatureA);

class vlf_ScanImage {
 public:
  // |classNameA| names the detector in messages.
  explicit vlf_ScanImage(const char* classNameA) : classNameE(classNameA) {}

  // Copies |regionA| of |imageA| (a non-empty rectangle inside it) and
  // prepares the first scale |minScaleA| (positive); the largest scale
  // follows from the region's size, capped by |maxScaleA| unless it is
  // negative.
  void start(const eim_ByteImage& imageA, const ets_IntRect& regionA, float minScaleA,
             float maxScaleA, const vlf_ScanLayout& layoutA);
  // The next scale (scale step times the current one); false when it would
  // reach the largest scale.
  bool next();

  float scale() const { return scaleE; }
  float largestScale() const { return largestE; }
  int32 level() const { return levelE; }
  int32 workWidth() const { return workE.width(); }
  int32 workHeight() const { return workE.height(); }
  const eim_ByteImage& workImage() const { return workE; }
  const eim_ByteImage& copiedImage() const { return copyE; }
  // The window positions of this scale (0 when no window fits).
  int64 positions() const;
  // The first work row that the integral band holds (0 without sections),
  // and the band's tables ((work width + 1) · (rows + 1) entries each).
  int32 bandStart() const { return bandStartE; }
  const ebs_IntArr& sumTable() const { return sumE; }
  const ebs_IntArr& squareSumTable() const { return squareSumE; }

  // Makes work rows first … first + count − 1 lie in the band.
  void updateSection(int32 firstA, int32 countA);
  // |patchA| becomes the window at (xA, yA) of the work image.
  void place(vlf_Patch& patchA, int32 xA, int32 yA) const;
  // The window variance at |patchA| (placed by place()).
  float variance(const vlf_Patch& patchA) const;

 private:
  void halve();
  void twice();
  void createWorkImage();
  void fillBorder(int32 wA, int32 hA);
  void createIntImages();
  void accumulateRows(int32 firstTableRowA, int32 countA);
  // Moves the band down by 1 … its row count.
  void shiftBand(int32 dA);
  std::string signature(const char* functionA) const;

  const char* classNameE;
  vlf_ScanLayout layoutE;
  eim_ByteImage copyE;
  eim_ByteImage halfE;
  eim_ByteImage workE;
  ert_TmplArr<int16> rowBufE;
  std::vector<int32> colIndexE;
  std::vector<int32> colWeightE;
  ebs_IntArr sumE;
  ebs_IntArr squareSumE;
  int32 levelE = 0;
  float scaleE = 0.0f;
  float largestE = 0.0f;
  int32 bandStartE = 0;
  int32 bandRowsE = 0;
  float invAreaE = 0.0f;
};

// The merge of the group orderA[offsetA …] of |sizeA| hits into one
// record: members whose roll, log scale or centre lie farther from the
// most active member's than the limits are left out, the others weighted
// by their activity (equally when those activities sum to 0 or less);
// scale and roll are averaged as logarithm and roll difference; act and
// hit are summed, gdx the most frequent one. "offset + size out of range"
// after |signatureA| for a run beyond the order.
vde_DetInfo vlf_mergeHits(const vde_DetInfoArr& arrA, const ebs_IntArr& orderA, int32 offsetA,
                          int32 sizeA, int32 patchWidthA, int32 patchHeightA, float rollDevA,
                          float logScaleDevA, float centerDevA, const char* signatureA);

// (1 − e^(−x)) / (1 + e^(−x)) with x = 0.0001 · act, without overflow.
float vlf_squashedActivity(float actA);

// The angle brought into [−180, 180] by whole turns.
float vlf_wrappedRoll(float angleA);

// |graphA| becomes |templateA| turned by the record's pose about the patch
// centre, scaled by its scale and moved to its corner; the pose matrix
// becomes the graph's principal matrix.
void vlf_placeTemplateGraph(const egp_SpatialGraph& templateA, const vde_DetInfo& infoA,
                            int32 patchWidthA, int32 patchHeightA, egp_SpatialGraph& graphA);

// The feature's opinion of the window of |infoA| (image coordinates) turned
// by |angleA| degrees about its centre, sampled from |imageA| by a bilinear
// warp into |patchImageA|.
vlf_Opinion vlf_rolledOpinion(const eim_ByteImage& imageA, const vlf_Feature& featureA,
                              const vde_DetInfo& infoA, float angleA, int32 patchWidthA,
                              int32 patchHeightA, eim_ByteImage& patchImageA,
                              ert_TmplArr<uint8>& warpBufA, ebs_IntArr& sumA, ebs_IntArr& sqSumA);

// The record with its roll moved by the best of −2 … 2 steps of 0.4 times
// the feature's roll deviation (the largest opinion value wins).
vde_DetInfo vlf_refineRoll(const eim_ByteImage& imageA, const vlf_Feature& featureA,
                           const vde_DetInfo& infoA, int32 patchWidthA, int32 patchHeightA,
                           eim_ByteImage& patchImageA, ert_TmplArr<uint8>& warpBufA,
                           ebs_IntArr& sumA, ebs_IntArr& sqSumA);

// What turns the raw hits of a pass into records, with its work buffers:
// groups of overlapping hits with enough members are merged
// (vlf_mergeHits), their roll refined on the image when asked, their act
// squashed; merged records and the fallback (the best window, act −1, when
// no group qualifies) alike are moved by the scan region's corner and get
// the angle maps.
class vlf_HitMerger {
 public:
  struct Settings {
    int32 patchWidthE = 0;
    int32 patchHeightE = 0;
    int32 hitLimitE = 1;
    float overlapThrE = 0.0f;
    float outlierRollDevE = 0.0f;
    float outlierLogScaleDevE = 0.0f;
    float outlierCenterDevE = 0.0f;
    bool rollRefinementE = false;
    const ebs_Object* panMapE = nullptr;
    const ebs_Object* tiltMapE = nullptr;
    const char* mergeSignatureE = "";
  };
  // |featureOfA|(gdx) is the main feature of the channel gdx.
  template <class FeatureOf>
  void finish(const eim_ByteImage& imageA, const ets_IntRect& regionA, const vde_DetInfoArr& hitsA,
              const vde_DetInfo& bestA, const Settings& settingsA, FeatureOf featureOfA,
              vde_DetInfoArr& infoArrA) const {
    infoArrA.size(0);
    if (hitsA.sizeE > 0) {
      const int32 groupsL = hitsA.group(settingsA.overlapThrE, settingsA.patchWidthE,
                                        settingsA.patchHeightE, orderE, groupSizeE);
      int32 offsetL = 0;
      for (int32 g = 0; g < groupsL; ++g) {
        const int32 sizeL = groupSizeE[g];
        if (sizeL >= settingsA.hitLimitE) {
          vde_DetInfo mergedL = merge(hitsA, offsetL, sizeL, settingsA);
          if (settingsA.rollRefinementE) {
            mergedL = refine(imageA, regionA, featureOfA(mergedL.gdxE), mergedL, settingsA);
          }
          mergedL.actE = vlf_squashedActivity(mergedL.actE);
          place(regionA, settingsA, mergedL);
          infoArrA.append(mergedL);
        }
        offsetL += sizeL;
      }
    }
    if (infoArrA.sizeE == 0) {
      // The best window is reported like any record: in image coordinates
      // and with mapped angles, so that a caller places its box, graph and
      // pose where the window was.
      vde_DetInfo bestL = bestA;
      bestL.actE = -1.0f;
      place(regionA, settingsA, bestL);
      infoArrA.append(bestL);
    }
  }

 private:
  vde_DetInfo merge(const vde_DetInfoArr& hitsA, int32 offsetA, int32 sizeA,
                    const Settings& settingsA) const;
  // The roll refined on the window in image coordinates.
  vde_DetInfo refine(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                     const vlf_Feature& featureA, const vde_DetInfo& infoA,
                     const Settings& settingsA) const;
  static void place(const ets_IntRect& regionA, const Settings& settingsA, vde_DetInfo& infoA);

  mutable ebs_IntArr orderE;
  mutable ebs_IntArr groupSizeE;
  mutable eim_ByteImage rollPatchE;
  mutable ert_TmplArr<uint8> warpBufE;
  mutable ebs_IntArr rollSumE;
  mutable ebs_IntArr rollSqSumE;
};

// The scan layout and merge settings of a detector with the stored fields
// of the channel and advanced detectors.
template <class Detector>
vlf_ScanLayout vlf_scanLayoutOf(const Detector& detectorA) {
  vlf_ScanLayout layoutL;
  layoutL.patchWidthE = detectorA.patchWidth();
  layoutL.patchHeightE = detectorA.patchHeight();
  layoutL.scaleStepE = detectorA.scaleStepE;
  layoutL.borderWidthE = detectorA.borderWidthE;
  layoutL.borderHeightE = detectorA.borderHeightE;
  layoutL.borderSofteningE = detectorA.borderSofteningE;
  layoutL.useBorderInEffMaxScaleE = detectorA.useBorderInEffMaxScaleE;
  layoutL.sectionHeightE = detectorA.sectionHeightE;
  return layoutL;
}

template <class Detector>
vlf_HitMerger::Settings vlf_mergeSettingsOf(const Detector& detectorA, int32 hitLimitA,
                                            const char* signatureA) {
  vlf_HitMerger::Settings settingsL;
  settingsL.patchWidthE = detectorA.patchWidth();
  settingsL.patchHeightE = detectorA.patchHeight();
  settingsL.hitLimitE = hitLimitA;
  settingsL.overlapThrE = detectorA.overlapThrE;
  settingsL.outlierRollDevE = detectorA.outlierRollDevE;
  settingsL.outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  settingsL.outlierCenterDevE = detectorA.outlierCenterDevE;
  settingsL.rollRefinementE = detectorA.rollRefinementE;
  settingsL.panMapE = detectorA.panMapE.ptrE.get();
  settingsL.tiltMapE = detectorA.tiltMapE.ptrE.get();
  settingsL.mergeSignatureE = signatureA;
  return settingsL;
}

// |regionA| clipped to the image; the whole image when that is empty.
ets_IntRect vlf_scanRegion(const eim_ByteImage& imageA, const ets_IntRect& regionA);

// The graph held by |refA|; an empty graph when there is none.
const egp_SpatialGraph& vlf_templateGraphOf(const ebs_ObjectRef& refA);

// A stored reference that holds an object not of |cidA| throws
// "<signatureA>:\n<whatA> must be <class>, not <class>". The stored
// reference is otherwise taken as it comes and used as |cidA|'s class:
// another object would be cast to it.
void vlf_checkStoredRef(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* whatA,
                        const char* signatureA);

#endif  // TARSEL_FACEFINDER_VLF_SCANIMAGE_H_
