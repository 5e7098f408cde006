// The revisor that runs a face detector restricted to a box around the
// current graph, a scale band around its size and a roll and pan band
// around its pose, and takes the best detection.
#ifndef TARSEL_TRACKER_VTR_SCANREVISOR_H_
#define TARSEL_TRACKER_VTR_SCANREVISOR_H_

#include "tarsel_legacy/modules/detector/vde_detectormodule.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/tracker/vtr_revisor.h"

class vtr_ScanRevisor : public vtr_Revisor {
 public:
  vtr_ScanRevisor() = default;
  vtr_ScanRevisor(const vtr_ScanRevisor& revisorA) : ert_RefCounted(), vtr_Revisor() {
    operator=(revisorA);
  }
  ~vtr_ScanRevisor() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, "region =", "ref distance =", "size ratio =",
  // "roll range =", "pan range =", "sensitivity =" (labels padded to 15);
  // a 1.00 form has no reference distance.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vtr_Revisor& operator=(const vtr_Revisor& revisorA) override {
    operator=(static_cast<const ebs_Object&>(revisorA));
    return *this;
  }

  bool usesDetector() const override { return true; }
  void setDetector(vde_Detector* detectorA) override { detectorE = detectorA; }
  vde_Detector* detector() const override { return detectorE; }
  // 0 without a detection, -1 when the first is below 0, else the best
  // detection's confidence with its graph in |outGraphA|. Without a
  // detector: "no detector specified".
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  bool setSensitivity(float sensitivityA) override {
    sensitivityE = sensitivityA;
    return true;
  }
  virtual vtr_ScanRevisor& operator=(const vtr_ScanRevisor& revisorA);

  // The record "vtr_ScanRevisor" (0x42900A).
  static const ebs_ClassId& staticClassId();

  vde_BoxParam regionE;
  vde_RefDistance refDistanceE;
  float sizeRatioE = 0.0f;
  float rollRangeE = 0.0f;
  float panRangeE = 0.0f;
  float sensitivityE = 0.0f;

 private:
  vde_Detector* detectorE = nullptr;
  mutable vde_DetInfoArr detectionsE;
};

#endif  // TARSEL_TRACKER_VTR_SCANREVISOR_H_
