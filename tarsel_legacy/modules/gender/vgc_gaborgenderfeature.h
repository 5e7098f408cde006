// A gender feature that arranges the Gabor magnitudes of a grid over the
// face (warped into a square work image) into a small byte patch, level
// by orientation, and rates the patch with a trained scan feature.
#ifndef TARSEL_GENDER_VGC_GABORGENDERFEATURE_H_
#define TARSEL_GENDER_VGC_GABORGENDERFEATURE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vgc_GaborGenderFeature : public ebs_Object {
 public:
  vgc_GaborGenderFeature() = default;
  vgc_GaborGenderFeature(const vgc_GaborGenderFeature& featureA) : ert_RefCounted(), ebs_Object() {
    operator=(featureA);
  }
  ~vgc_GaborGenderFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, the six labelled fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Prepares at once: a form that does not prepare is refused and the
  // feature kept.
  esm_InStream& read(esm_InStream& inA) override;
  // The stored fields; the copy prepares anew.
  virtual vgc_GaborGenderFeature& operator=(const vgc_GaborGenderFeature& featureA);

  // The patch needs a width that is a multiple of the levels, as many
  // orientations as levels and a height of at least the width ("invalid
  // patch layout"), and a first scan feature that fits it ("feature
  // missing").
  void prepare() const;
  // tanh(0.005 a) of the first feature's activity a on the magnitude patch.
  float score(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const;
  // The magnitude patch from the magnitudes of the grid's jets, jet after
  // jet (byte 255 m, at most 255).
  void fillPatch(const std::vector<float>& magnitudesA) const;

  const ebs_ByteArr& magnitudePatch() const { return patchE; }
  const ege_Cluster2D& gridPoints() const { return gridE; }

  // The record "vgc_GaborGenderFeature" (0x424003).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  int32 patchWidthE = 32;
  int32 patchHeightE = 32;
  egp_SpatialGraph refGraphE;
  int32 levelsE = 8;
  int32 orientationsE = 8;

 private:
  mutable bool preparedE = false;
  mutable ebs_ByteArr patchE;
  int32 workSizeE = 128;
  mutable int32 cellSizeE = 0;
  mutable ege_Cluster2D gridE;
  mutable eim_ByteImage workImageE;
  mutable egc_GaborParam gaborParamE;
  mutable std::vector<float> magnitudesE;
};

#endif  // TARSEL_GENDER_VGC_GABORGENDERFEATURE_H_
