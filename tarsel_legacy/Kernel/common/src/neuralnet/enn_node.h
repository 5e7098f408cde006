// The network of one node: the interface of enn_Net plus the node's
// activity for a raw input vector. Its stored form is the header alone.
#ifndef TARSEL_NEURALNET_ENN_NODE_H_
#define TARSEL_NEURALNET_ENN_NODE_H_

#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

class enn_Node : public enn_Net {
 public:
  enn_Node() = default;
  enn_Node(const enn_Node&) = default;
  ~enn_Node() override = default;

  // Accepts nodes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  using enn_Net::activity;
  using enn_Net::operator=;
  // The node's activity for |inArrA|.
  virtual float activity(const ebs_FloatArr& inArrA) const = 0;

  // The record "enn_Node" (0xd001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_NEURALNET_ENN_NODE_H_
