// The network interface of the neural-network library: input and output
// counts, recall of all outputs or of the first, online learning towards
// a target activity or vector, and weighted batch learning over a sample
// set. A node is itself a network. Recall and activity may change work
// members of the network (one thread per object).
#ifndef TARSEL_NEURALNET_ENN_NET_H_
#define TARSEL_NEURALNET_ENN_NET_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"

class egr_Graphics;
class enn_LearnParam;

class enn_Net : public ebs_Object {
 public:
  enn_Net() = default;
  enn_Net(const enn_Net&) = default;
  ~enn_Net() override = default;

  // Accepts networks and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The header and the bare version 1.01; reading accepts 1.00 with its
  // tag string (dropped) and refuses newer versions.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The network's own operations, in slot order.
  virtual int32 inNodes() const = 0;
  virtual int32 outNodes() const = 0;
  // Diagnostic drawing; not implemented here.
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  // All output activities for one input; not available here.
  virtual const ebs_FloatArr& recall(const ebs_Object& inObjA) const;
  // The first output activity.
  virtual float activity(const ebs_Object& inObjA) const;
  // One step towards one target activity; the activity before the step.
  virtual float learn(const ebs_Object& inObjA, float refActivityA,
                      const enn_LearnParam& learnParamA);
  // One step towards a target vector; the outputs before the step.
  virtual const ebs_FloatArr& learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                                    const enn_LearnParam& learnParamA);
  // Weighted training over the samples (the elements of |inObjA|).
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                           const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA);
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                           const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA);
  // The same with every sample weighing 1/n.
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                           const enn_LearnParam& learnParamA);
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                           const enn_LearnParam& learnParamA);
  virtual enn_Net& operator=(const enn_Net&) { return *this; }

  // The record "enn_Net" (0xd003).
  static const ebs_ClassId& staticClassId();
};

// n weights of 1/n.
ebs_FloatArr enn_uniformWeights(int32 countA);

#endif  // TARSEL_NEURALNET_ENN_NET_H_
