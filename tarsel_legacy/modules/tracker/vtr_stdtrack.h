// One followed object: a flow moves its graph from frame to frame, a
// revisor re-locates it at the revision interval (or when the flow fails),
// an optional filter smooths it.
#ifndef TARSEL_TRACKER_VTR_STDTRACK_H_
#define TARSEL_TRACKER_VTR_STDTRACK_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"
#include "tarsel_legacy/modules/tracker/vtr_flow.h"
#include "tarsel_legacy/modules/tracker/vtr_range.h"
#include "tarsel_legacy/modules/tracker/vtr_revisor.h"
#include "tarsel_legacy/modules/tracker/vtr_track.h"

// The negative of the largest float: "never" for the trackers' times.
inline constexpr double vtr_never = -3.4028234663852886e38;

class vtr_StdTrack : public vtr_Track {
 public:
  vtr_StdTrack() = default;
  vtr_StdTrack(const vtr_StdTrack& trackA) : ert_RefCounted(), vtr_Track() { operator=(trackA); }
  ~vtr_StdTrack() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, "revisor =", "flow =", "filter =", "graph sim
  // thr =", "revision interval =", "quality =", "smoothness =" (labels
  // padded to 20); a binary 1.00 form carries a second version number.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vtr_Track& operator=(const vtr_Track& trackA) override {
    operator=(static_cast<const ebs_Object&>(trackA));
    return *this;
  }

  const egp_SpatialGraph& graph() const override { return graphE; }
  float confidence() const override { return confidenceE; }
  int32 trackId() const override { return trackIdE; }
  vde_TrackInfo trackInfo() const override { return vde_TrackInfo(graphE, trackIdE, confidenceE); }
  void quality(float qualityA) override { qualityE = qualityA; }
  // Also the filter's smoothness.
  void smoothness(float smoothnessA) override;
  // Without a revisor: "no revisor"; without a flow: "no flow".
  void init(vde_Detector* detectorPtrA, const eim_Image& imageA, const egp_SpatialGraph& graphA,
            float confidenceA, double timeA, int32 idA) override;
  // Flow, revision when due or when the flow failed, filter; the new
  // confidence. Without a detector pointer: "no detector pointer set".
  float process(const eim_Image& imageA, double timeA) override;
  // Taken when the confidence is below 0 or the graphs differ more than
  // the similarity threshold: the graph jumps, the flow restarts.
  void inject(const eim_Image& imageA, const egp_SpatialGraph& graphA, float confidenceA,
              double timeA) override;
  virtual vtr_StdTrack& operator=(const vtr_StdTrack& trackA);

  // The record "vtr_StdTrack" (0x42900E).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef revisorE;
  ebs_ObjectRef flowE;
  ebs_ObjectRef filterE;
  vtr_Range graphSimThrE;
  vtr_Range revisionIntervalE;
  float qualityE = 0.5f;
  float smoothnessE = 0.1f;

 private:
  vtr_Flow& flow(const char* signatureA) const;
  vtr_Filter* filter() const;

  double lastRevisionTimeE = vtr_never;
  vde_Detector* detectorE = nullptr;
  egp_SpatialGraph graphE;
  float revisionConfidenceE = 0.0f;
  float confidenceE = 0.0f;
  int32 trackIdE = 0;
};

#endif  // TARSEL_TRACKER_VTR_STDTRACK_H_
