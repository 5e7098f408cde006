// The classifiers of one head pose for the pyramid scan: an optional cheap
// pre feature tried on a coarse grid, and main features (each with a pose,
// a landmark graph and a weight) tried at every position of a grid cell
// that passed; the roll its features are turned to.
#ifndef TARSEL_SCANFEATURE_VPF_PYRAMIDSATFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_PYRAMIDSATFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

// Mirrors a landmark graph of a |widthA|-wide patch: x becomes width − x,
// node ids 0 and 1 and ids 240 and 241 change places.
void vpf_mirrorGraphX(egp_SpatialGraph& graphA, int32 widthA);

// Reads one stored feature reference: a scan detector becomes a copy of
// its feature, a collection an array whose detectors are replaced so;
// anything else must be a window feature ("reading feature object (%s)").
void vpf_PyramidSatFeature_readFeature(esm_InStream& inA, ebs_ObjectRef& refA);

class vpf_PyramidSatFeature : public vpf_Feature {
 public:
  vpf_PyramidSatFeature() = default;
  vpf_PyramidSatFeature(const vpf_PyramidSatFeature& featureA)
      : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_PyramidSatFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.02 (labels padded to 20); reads 1.00 on (no weights before
  // 1.02), then runs init.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  // The main feature's (a collection's first element); "main feature
  // missing" without one.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  bool handlesRoll() const override;
  using vpf_Feature::activity;
  // Throws "function is not implemented": the feature is only scanned.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  void mirrorX() override;
  virtual vpf_PyramidSatFeature& operator=(const vpf_PyramidSatFeature& featureA);

  void init() const;
  void rotate(int32 quartersA, float rollDegA);
  void compactFeatures();
  void setGraphId(ebs_ObjectList& graphListA);
  // Appends a record for every window where a main feature answers 0 or
  // more; bestA follows the strongest unweighted answer, negative ones
  // included.
  void scan(vpf_SatScanner& scannerA, float contrastLimitA, vde_DetInfoArr& infoArrA,
            vde_DetInfo& bestA) const;
  // The features scan evaluates at every window of a level: the main
  // features without a pre scan, 0 with one.
  int32 everyWindowFeatures() const;

  // The record "vpf_PyramidSatFeature" (0x41C013).
  static const ebs_ClassId& staticClassId();

  int32 preScanStrideE = 1;
  float preScanActivityE = 0.0f;
  ebs_ObjectRef preFeatureRefE;
  ebs_ObjectRef mainFeatureRefE;
  ets_Float3DVecArr mainPoseListE;
  ebs_ObjectList mainGraphListE;
  mutable ebs_FloatArr mainWeightArrE;
  mutable ebs_ObjectArr preFeatureArrE;
  mutable ebs_ObjectArr mainFeatureArrE;
  mutable bool initializedE = false;
  float rollDegE = 0.0f;
  ebs_IntArr graphIdArrE;

 private:
  // The main features at every window of a row that forEachWindowRow
  // gives, four windows at a time through vpf_quietWindows; the records
  // and the best one window by window.
  void scanRow(const vpf_SatScanner& scannerA, int32 yA, int32 x1A, int32 countA, const float* invDevA,
               const uint32* tableA, int32 tableWidthA, float rollA, vde_DetInfoArr& infoArrA,
               vde_DetInfo& bestA) const;
  void scanWindow(vpf_SatScanner& scannerA, float contrastLimitA, float rollA,
                  vde_DetInfoArr& infoArrA, vde_DetInfo& bestA) const;
};

#endif  // TARSEL_SCANFEATURE_VPF_PYRAMIDSATFEATURE_H_
