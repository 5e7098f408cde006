// The parameters of building a network graph from training data: the data
// preparation, the activity scheme, the training and learning parameters
// and the raw node network every node starts from. Stored, compared and
// copied only.
#ifndef TARSEL_GABORCUE_EGC_NETGRAPHTRAINPARAM_H_
#define TARSEL_GABORCUE_EGC_NETGRAPHTRAINPARAM_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_traindataparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_graphtrainparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_activityscheme.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplearnparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_trainparam.h"

class egc_NetGraphTrainParam : public evc_GraphTrainParam {
 public:
  egc_NetGraphTrainParam() = default;
  egc_NetGraphTrainParam(const egc_NetGraphTrainParam& paramA)
      : ert_RefCounted(), evc_GraphTrainParam() {
    operator=(paramA);
  }
  ~egc_NetGraphTrainParam() override = default;

  // This class (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class and the five members equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00 and the five labelled members.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_GraphTrainParam& operator=(const evc_GraphTrainParam& paramA) override;
  virtual egc_NetGraphTrainParam& operator=(const egc_NetGraphTrainParam& paramA);

  // The record "egc_NetGraphTrainParam" (0x1601F).
  static const ebs_ClassId& staticClassId();

  egc_TrainDataParam trainDataParamE;
  enn_ActivityScheme activitySchemeE;
  enn_TrainParam trainParamE;
  enn_MlpLearnParam learnParamE;
  enn_MlpNet rawNodeNetE;
};

#endif  // TARSEL_GABORCUE_EGC_NETGRAPHTRAINPARAM_H_
