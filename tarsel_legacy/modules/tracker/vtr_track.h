// One tracked object: its graph, confidence and id. Every operation of the
// base throws "function is not implemented in <class>".
#ifndef TARSEL_TRACKER_VTR_TRACK_H_
#define TARSEL_TRACKER_VTR_TRACK_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_trackinfo.h"

class vtr_Track : public ebs_Object {
 public:
  vtr_Track() = default;
  vtr_Track(const vtr_Track&) : ert_RefCounted(), ebs_Object() {}
  ~vtr_Track() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vtr_Track& operator=(const vtr_Track&) { return *this; }

  virtual const egp_SpatialGraph& graph() const;
  virtual float confidence() const;
  virtual int32 trackId() const;
  virtual vde_TrackInfo trackInfo() const;
  virtual void quality(float qualityA);
  virtual void smoothness(float smoothnessA);
  // Starts the track on a graph (the detector is borrowed).
  virtual void init(vde_Detector* detectorPtrA, const eim_Image& imageA,
                    const egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA);
  // One frame; the new confidence.
  virtual float process(const eim_Image& imageA, double timeA);
  // Offers an outside measurement (a matched detection).
  virtual void inject(const eim_Image& imageA, const egp_SpatialGraph& graphA, float confidenceA,
                      double timeA);

  // The record "vtr_Track" (0x42900C).
  static const ebs_ClassId& staticClassId();

 private:
  [[noreturn]] void notImplemented(const char* signatureA) const;
};

#endif  // TARSEL_TRACKER_VTR_TRACK_H_
