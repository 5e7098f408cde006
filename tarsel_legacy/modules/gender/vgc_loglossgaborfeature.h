// A gender feature as a weighted sum of Gabor magnitudes and of products
// of two, taken from the jets at fixed places of the face warped into a
// square work image.
#ifndef TARSEL_GENDER_VGC_LOGLOSSGABORFEATURE_H_
#define TARSEL_GENDER_VGC_LOGLOSSGABORFEATURE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vgc_LogLossGaborFeature : public ebs_Object {
 public:
  vgc_LogLossGaborFeature() = default;
  vgc_LogLossGaborFeature(const vgc_LogLossGaborFeature& featureA)
      : ert_RefCounted(), ebs_Object() {
    operator=(featureA);
  }
  ~vgc_LogLossGaborFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the thirteen labelled fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Prepares at once: a form that does not prepare is refused and the
  // feature kept.
  esm_InStream& read(esm_InStream& inA) override;
  // The stored fields; the copy prepares anew.
  virtual vgc_LogLossGaborFeature& operator=(const vgc_LogLossGaborFeature& featureA);

  // Checks the layout and sets up the Gabor bank (once until a field
  // changes through assignment or reading).
  void prepare() const;
  // The sum over the pairs (a, b) of weight * m[a] * (b = -1 ? 1 : m[b]),
  // times the score adjust factor.
  float score(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const;
  // The same from given magnitudes, jet after jet.
  float score(const std::vector<float>& magnitudesA) const;

  // The record "vgc_LogLossGaborFeature" (0x424004).
  static const ebs_ClassId& staticClassId();

  int32 featureDimensionE = 0;
  ets_Int2DVecArr featureIndicesE;
  ebs_FloatArr featureWeightsE;
  ege_Cluster2D gaborLocationsE;
  egp_SpatialGraph refGraphE;
  int32 levelsE = 8;
  int32 orientationsE = 8;
  float maximumE = 1.4f;
  float factorE = 0.8333f;
  float sigmaE = 4.63f;
  float precisionE = 6.0f;
  int32 workSizeE = 128;
  float scoreAdjustFactorE = 0.1f;

 private:
  mutable bool preparedE = false;
  mutable egc_GaborParam gaborParamE;
  mutable eim_ByteImage workImageE;
  mutable std::vector<float> magnitudesE;
};

#endif  // TARSEL_GENDER_VGC_LOGLOSSGABORFEATURE_H_
