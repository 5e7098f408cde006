// Finds faces by sliding trained scan features over an image pyramid built
// on summed-area tables, one feature per channel (a pose family such as the
// frontal face and the profiles). `process` runs every channel with any
// feature and labels each detection with its channel; `pyramidProcess`
// runs one channel of pose features, which scans a whole roll range at once
// and labels each detection with its pose and graph. Both merge overlapping
// windows, drop those with too few hits and squash the activities into
// (−1, 1); a call reports at least one record.
#ifndef TARSEL_SCANFEATURE_VPF_PYRAMIDSATDETECTOR_H_
#define TARSEL_SCANFEATURE_VPF_PYRAMIDSATDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

class vpf_PyramidSatDetector : public ebs_Object, public vpf_ScanParams {
 public:
  vpf_PyramidSatDetector() = default;
  vpf_PyramidSatDetector(const vpf_PyramidSatDetector& detectorA)
      : ert_RefCounted(), ebs_Object(), vpf_ScanParams() {
    operator=(detectorA);
  }
  ~vpf_PyramidSatDetector() override = default;

  // Accepts a pyramid detector or a scan detector.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The scan detector's form under this class's header; reading clears
  // the scale range in use and the channels, then initialises.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { init(); }
  void freeWorkMemory() override;

  // The detector's own operations, in slot order.
  // The parameters of a scan detector (its patch size as it answers it,
  // clones of its graph and feature); the channels are built anew.
  virtual vpf_PyramidSatDetector& operator=(const vpf_SatDetector& detectorA);
  virtual vpf_PyramidSatDetector& operator=(const vpf_PyramidSatDetector& detectorA);
  // The stored size unless −1, else the feature's (a collection's first
  // element's); 0 when the feature is neither.
  virtual int32 patchWidth() const;
  virtual int32 patchHeight() const;
  // The graph of channel indexA's feature, or for channel 0 the detector's
  // own reference graph.
  virtual const egp_SpatialGraph& refGraph(int32 indexA) const;
  virtual const egp_SpatialGraph& refGraph() const;
  // Keeps the roll range when the feature handles roll (true), else 0, 0.
  virtual bool setRollRange(float rollA, float rollRangeA);
  // Every channel over the image or its region; records labelled with the
  // channel in "gdx". The number of records.
  virtual int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                        vde_DetInfoArr& infoArrA) const;
  // The scale range for face sizes (reference distances) in image pixels.
  virtual void setRange(float minDistA, float maxDistA);

  // Once until a change: the scanner's settings and the channels.
  void init() const;
  // The channels unless built: the features, a mirrored twin after each
  // pose feature that asks for one, compact forms when asked.
  void setupFeature() const;
  // Channel channelA, a pose feature, over the roll range; records with
  // pose, roll and graph index.
  int32 pyramidProcess(int32 channelA, const eim_ByteImage& imageA, const ets_IntRect& regionA,
                       vde_DetInfoArr& infoArrA) const;
  // The scale range and hit limit of a pose channel for face sizes in
  // image pixels; nothing for another channel.
  void setChannelParameter(int32 channelA, float minDistA, float maxDistA);
  // Appends the graphs of a pose channel to graphListA, numbering them.
  void setGraphId(int32 channelA, ebs_ObjectList& graphListA);

  // The record "vpf_PyramidSatDetector" (0x41C015).
  static const ebs_ClassId& staticClassId();

  mutable bool initializedE = false;
  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;
  mutable vpf_SatScanner scannerE;
  mutable vde_DetInfoArr workInfoArrE;
  mutable ebs_IntArr workIntArrE;
  mutable ebs_FloatArr workFloatArrE;
  mutable ebs_ObjectArr channelArrE;
  float rollE = 0.0f;
  float rollRangeE = 0.0f;

 private:
  // Empties the output, the lowest best record, the clamped region (empty
  // for the whole image), the scanner on its first level; the contrast
  // limit. Throws "feature missing".
  float startScan(const char* signatureA, const eim_ByteImage& imageA, const ets_IntRect& regionA,
                  ets_IntRect& clampedA, vde_DetInfo& bestA, vde_DetInfoArr& infoArrA) const;
  // Merging, the hit limit, the fallback record, the squashing and the
  // region offset; the number of records.
  int32 finishScan(bool samePoseA, const ets_IntRect& clampedA, vde_DetInfo& bestA,
                   vde_DetInfoArr& infoArrA) const;
  // The scanner's scale range, step and borders.
  void configureScanner() const;
};

#endif  // TARSEL_SCANFEATURE_VPF_PYRAMIDSATDETECTOR_H_
