// The module that judges over a run of video frames whether a face is
// live: per frame the unit vector of Gabor magnitudes at the normalised
// reference landmarks is projected by two vector maps, the projections of
// the last frames are kept in two ring buffers, and once they are full the
// difference of their spreads gives a liveness probability in the
// carrier's confidence (0 before).
#ifndef TARSEL_FACEFINDER_VFR_LIVECHECKMODULE_H_
#define TARSEL_FACEFINDER_VFR_LIVECHECKMODULE_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_LiveCheckModule : public epi_Module {
 public:
  vfr_LiveCheckModule() = default;
  vfr_LiveCheckModule(const vfr_LiveCheckModule& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vfr_LiveCheckModule() override = default;
  vfr_LiveCheckModule& operator=(const vfr_LiveCheckModule& moduleA) {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // This class and derived ones only; the module fields and the stored
  // fields (the buffers are sized again at the next run).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Equal class ids.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.01, the eight labelled fields; 1.00 lacks
  // "fermi factor =". A buffer size below 2 is refused ("buf size must be
  // at least 2").
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void inProcess() const override;
  // "reset": the count restarts (the buffers fill again); a null result.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  bool canExecute(const ebs_String& commandA) const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // The frame count restarts.
  void invalidate() const { frameCountE = 0; }
  // Frames since the last reset (kept below two buffers' worth once the
  // buffers are full).
  int32 frameCount() const { return frameCountE; }
  // The unit jet-magnitude vector of the last frame, and the ring buffer
  // of the projections by map 0 (|indexA| 0) or map 1 (1).
  const ets_FloatVec& featureVector() const { return featureVecE; }
  const ets_FloatVecArr& buffer(int32 indexA) const { return indexA == 0 ? buffer1E : buffer2E; }

  // The record "vfr_LiveCheckModule" (0x401016).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float scaleFactorE = 1.0f;
  int32 workWidthE = 128;
  bool histEqualizationE = true;
  egc_GaborParam gaborParamE;
  // An ebs_ObjectSet with the two ets_VectorMaps under ids 0 and 1.
  ebs_ObjectRef analyzerE;
  int32 bufSizeE = 10;
  float fermiFactorE = 500.0f;

 private:
  mutable bool initializedE = false;
  mutable int32 frameCountE = 0;
  mutable egp_SpatialGraph graphE;
  mutable egp_SpatialGraph refWorkE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_HistEqualization histEqualizationWorkE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable ege_Cluster2D positionsE;
  mutable ets_FloatVec featureVecE;
  mutable ets_FloatVecArr buffer1E;
  mutable ets_FloatVecArr buffer2E;
};

// The spread of the first |countA| rows: Σ |row − mean|² / (N − 1); N must
// be at least 2 and the rows of one size.
float vfr_rowSpread(const ets_FloatVecArr& rowsA, int32 countA);

#endif  // TARSEL_FACEFINDER_VFR_LIVECHECKMODULE_H_
