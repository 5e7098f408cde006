// The module that places the landmarks of a face whose rough position a
// finder left in the carrier: the reference graph of a set of local
// features is warped onto the finder's graph, every landmark is searched
// near its predicted place with its own feature, the graph is repaired from
// the most confident landmarks and optionally pulled onto a shape model;
// the result is the carrier's main and toolkit graph with a confidence.
// It works on the image as given or on a normalised square copy.
#ifndef TARSEL_PROCESSING_EPI_RFLANDMARKER_H_
#define TARSEL_PROCESSING_EPI_RFLANDMARKER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class erf_LocalFeatureSet;

class epi_RFLandmarker : public epi_Module {
 public:
  epi_RFLandmarker() = default;
  epi_RFLandmarker(const epi_RFLandmarker& landmarkerA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(landmarkerA));
  }
  ~epi_RFLandmarker() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.03, the eight labelled fields; reads 1.00
  // to 1.02 with the fields of their time. A shape model whose matrix, mean
  // and mean shape disagree in size is refused ("shape model sizes differ").
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override;
  // Without a feature set: "no local feature set attached". Always
  // approves the carrier; the confidence is clamped to [0, 1].
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The landmarks' confidence of a run: 0 when none of the n activities is
  // positive, else m / n, with |softA| plus (Σ max(4 c, 0.99) / m − 1) / n
  // over the m positive ones; clamped to [0, 1].
  static float confidence(const ebs_FloatArr& activitiesA, bool softA);
  // The number of best landmarks the repair uses: m when m > n / 2, else
  // n / 2 (integer half).
  static int32 repairCount(int32 positiveA, int32 countA);

  // The record "epi_RFLandmarker" (0xB024).
  static const ebs_ClassId& staticClassId();

  // An erf_LocalFeatureSet.
  ebs_ObjectRef featureRefE;
  // An ebs_ObjectSet: 0x203 the matrix P, 0x204 the mean, 2 the mean shape.
  ebs_ObjectRef pcaMapRefE;
  int32 dimPcaSubSpaceE = 6;
  ebs_ObjectRef outGraphRefE;
  ebs_ObjectRef sdkGraphRefE;
  int32 workWidthE = -1;
  float workEyeDistanceE = -1.0f;
  bool softConfidenceE = false;

 private:
  const erf_LocalFeatureSet& featureSet() const;
  // L into |graphA| from the search on the table; the confidence.
  float localise(const erf_LocalFeatureSet& setA, const egp_SpatialGraph& inGraphA,
                 egp_SpatialGraph& graphA) const;
  void regularise(egp_SpatialGraph& graphA) const;
  // The template of |refA| (or L itself) carried onto L, then by the back
  // transform when normalised, under |idA|.
  void writeGraph(const ebs_ObjectRef& refA, const egp_SpatialGraph& graphA, uint32 idA) const;

  mutable eim_ByteImage workImageE;
  mutable eim_IntImage satE;
  mutable ets_Float2DAlt backAltE;
  mutable ebs_FloatArr activitiesE;
};

#endif  // TARSEL_PROCESSING_EPI_RFLANDMARKER_H_
