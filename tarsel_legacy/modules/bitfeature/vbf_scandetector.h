// The face detector of the bit-feature library: a trained bit feature
// (usually a cascade) or a chain of them, each with its own bit parameters,
// evaluated at every position and scale of an image. The first feature
// scans every position (or a coarse grid with its first stages, refined
// around the hits); the later ones rate the survivors, whose activity is
// the running mean. Surviving windows are thinned per scale and over all
// scales. Without a detection one entry tells how close the best window
// came (activity 0 or less).
#ifndef TARSEL_BITFEATURE_VBF_SCANDETECTOR_H_
#define TARSEL_BITFEATURE_VBF_SCANDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/bitfeature/vbf_detector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"

// The smallest scale step a detector accepts.
inline constexpr float vbf_minScaleStep = 1.001f;

// A last check of the candidates that survive the chain in a full scan.
class vbf_CandidateCheck {
 public:
  virtual ~vbf_CandidateCheck() = default;
  // The activity of the window with index |indexA| on the whole bit image
  // at the scanner's current scale.
  virtual float activity(const vbf_Scanner& scannerA, int32 indexA) const = 0;
};

// The scan of a chain of bit features over the scales of a scanner, shared
// by the detectors that own a bit-image scanner.
class vbf_ScanCore {
 public:
  // The chain: feature k is evaluated on the bit image of parameters k.
  std::vector<const vbf_Feature*> featuresE;
  std::vector<const vbf_BitParam*> paramsE;
  float overlapThrE = 0.25f;
  int32 preScanStrideE = 1;
  int32 preScanLevelE = 0;
  // Run on the survivors of a full scan's chain when set: a positive
  // activity keeps a candidate with the mean of both activities.
  const vbf_CandidateCheck* finalCheckE = nullptr;
  // The near miss of a full scan: the best activity of the last check that
  // ran at the scale (set), or how far along the chain the best window got.
  bool rawFallbackE = false;
  // The signature of the verification's errors (the bit-feature scan
  // detector's when null).
  const char* verifySignatureE = nullptr;

  // The full scan of |imageA| from the scanner's min scale on.
  int32 fullScan(const vbf_Scanner& scannerA, const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                 ebs_FloatArr& actArrA) const;
  // The given windows (scales not falling) that hold the object.
  int32 verify(vbf_Scanner& scannerA, const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
               ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA) const;

 private:
  struct Best {
    float scoreE = -1.0f;
    ets_Float3DVec ulsE;
  };
  // Stage 0 over the whole bit image, into the candidates.
  void firstStage(const vbf_Scanner& scannerA, float& bestA, ets_Float3DVec& bestUlsA) const;
  // Stages |fromA| .. n − 1 on the candidates; the best stage rejected at
  // goes into |bestA| when none is left, else the outputs grow.
  void laterStages(const vbf_Scanner& scannerA, int32 fromA, bool fullScanA, float bestActA,
                   const ets_Float3DVec& bestUlsA, Best& bestA, ets_Float3DVecArr& ulsArrA,
                   ebs_FloatArr& actArrA) const;

  mutable ebs_IntArr idxE;
  mutable ebs_FloatArr actE;
};

// The patch size of a scan detector: the stored one unless −1, else the
// feature's (a collection's first element's), else 0.
int32 vbf_scanPatchWidth(int32 storedA, const ebs_Object* featureA);
int32 vbf_scanPatchHeight(int32 storedA, const ebs_Object* featureA);
// The checks of a scan detector's setup under |signatureA|: "scale step
// must exceed 1" (and "too close to 1"), "patch width (height) not
// specified".
void vbf_checkScanSetup(const char* signatureA, float scaleStepA, int32 widthA, int32 heightA);
// The chain of |featureA| (a bit feature, or a collection of them) with
// |paramA| (bit parameters, or a collection of as many) for patches of
// |widthA| x |heightA| into |coreA|. Throws "Incorrect bit parameter
// attached", "cannot use feature object" and "patch width (height)
// inconsistent" for a feature larger than the patch.
void vbf_scanChain(const char* signatureA, const ebs_Object* featureA, const ebs_Object* paramA, int32 widthA,
                   int32 heightA, vbf_ScanCore& coreA);

class vbf_ScanDetector : public vbf_Detector {
 public:
  vbf_ScanDetector() = default;
  vbf_ScanDetector(const vbf_ScanDetector& detectorA) : ert_RefCounted(), vbf_Detector() { operator=(detectorA); }
  ~vbf_ScanDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vbf_Detector& operator=(const vbf_Detector& detectorA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.04 without label; reads 1.00 .. 1.04 (absent fields keep
  // their values). A form that fails to read leaves the detector as it
  // was; after a read the scale range is unset and the detector is
  // initialised by the next process call.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;

  // The stored size, else the feature's (a collection's first element's),
  // else 0.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return refGraph(); }
  // The reference graph (an empty one when none is set).
  using vde_Detector::refGraph;
  const egp_SpatialGraph& refGraph() const;
  // The scale range from the smallest and largest distance of the two
  // reference nodes in image pixels.
  void setRange(float minDistA, float maxDistA) override;
  using vbf_Detector::process;
  int32 process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA, ets_Float3DVecArr& outUlsArrA,
                ebs_FloatArr& actArrA) const override;
  int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA) const override;
  virtual vbf_ScanDetector& operator=(const vbf_ScanDetector& detectorA);

  // Once until a change: the scale range, the scanner's settings and the
  // feature chain. Throws "scale step must exceed 1" (and "too close to 1"
  // below vbf_minScaleStep), "patch width (height) not specified" and
  // "patch width (height) inconsistent" (a feature larger than the patch).
  void init() const;
  const vbf_Scanner& scanner() const { return scannerE; }

  // The record "vbf_ScanDetector" (0x416006).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = -1;
  int32 patchHeightE = -1;
  float minDefScaleE = 1.0f;
  float maxDefScaleE = -1.0f;
  float scaleStepE = 1.07177f;
  float overlapThrE = 0.25f;
  int32 borderWidthE = 6;
  int32 borderHeightE = 8;
  ebs_ObjectRef bitParamE;
  ebs_ObjectRef featureE;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  int32 preScanStrideE = 1;
  int32 preScanLevelE = 0;
  bool preFilterE = false;

  // The working scale range, −1 while unset.
  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;

 private:
  void readForm(esm_InStream& inA);

  mutable bool initE = false;
  mutable vbf_Scanner scannerE;
  mutable vbf_ScanCore coreE;
};

#endif  // TARSEL_BITFEATURE_VBF_SCANDETECTOR_H_
