// The parameters of preparing training data for a network graph: the
// training image size, the map kinds of the ground truth and of the
// graph placement, the kernel of the placement's radial-basis map, a
// scale factor and the Gabor bank. Stored, compared and copied only.
#ifndef TARSEL_GABORCUE_EGC_TRAINDATAPARAM_H_
#define TARSEL_GABORCUE_EGC_TRAINDATAPARAM_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbftype.h"

class egc_TrainDataParam : public ebs_Object {
 public:
  egc_TrainDataParam() = default;
  egc_TrainDataParam(const egc_TrainDataParam& paramA) : ert_RefCounted(), ebs_Object() {
    operator=(paramA);
  }
  ~egc_TrainDataParam() override = default;

  // This class (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class and every field equal (floats exactly).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00 and the seven labelled fields; the three kinds by
  // name in text, as int32 in binary (unknown values are refused).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual egc_TrainDataParam& operator=(const egc_TrainDataParam& paramA);

  // The record "egc_TrainDataParam" (0x1601E).
  static const ebs_ClassId& staticClassId();

  int32 imageWidthE = 128;
  int32 imageHeightE = 128;
  ets_AltType gtAltTypeE = ets_RIGID_MIRROR;
  ets_AltType pgAltTypeE = ets_RIGID_MIRROR;
  ege_RBFType pgRbfTypeE = ege_RBF_LINEAR;
  float scaleFactorE = 1.0f;
  egc_GaborParam gaborParamE;
};

#endif  // TARSEL_GABORCUE_EGC_TRAINDATAPARAM_H_
