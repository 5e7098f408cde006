// The interface of a layer of nodes: input and output counts and the
// recall of all node activities for one input. A layer is no network;
// its stored form is the header alone.
#ifndef TARSEL_NEURALNET_ENN_LAYER_H_
#define TARSEL_NEURALNET_ENN_LAYER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

class egr_Graphics;

class enn_Layer : public ebs_Object {
 public:
  enn_Layer() = default;
  enn_Layer(const enn_Layer&) = default;
  ~enn_Layer() override = default;

  // Accepts layers.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  virtual int32 inNodes() const = 0;
  virtual int32 outNodes() const = 0;
  // Diagnostic drawing; not implemented here.
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual const ebs_FloatArr& recall(const ebs_FloatArr& inArrA) const = 0;
  virtual enn_Layer& operator=(const enn_Layer&) { return *this; }

  // The record "enn_Layer" (0xd002).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_NEURALNET_ENN_LAYER_H_
