// The interface of the graphs of the graph library: node and edge counts,
// the node class a graph creates, drawing, and an object reference that
// the graph classes copy and release but never read.
#ifndef TARSEL_GRAPH_EGP_GRAPH_H_
#define TARSEL_GRAPH_EGP_GRAPH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"

class egr_Graphics;
class ets_IntRect;

class egp_Graph : public ebs_Object {
 public:
  egp_Graph() = default;
  egp_Graph(const egp_Graph& graphA) : ert_RefCounted(), ebs_Object(), objectE(graphA.objectE) {}
  ~egp_Graph() override = default;

  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Throws ert_NotImplementedError.
  void free() override;

  // The interface's own operations, in slot order.
  // Copies the object reference.
  virtual egp_Graph& operator=(const egp_Graph& graphA);
  virtual const ebs_ClassId& nodeClassId() const = 0;
  // 102 for every graph class.
  virtual int32 typeNumber() const { return 102; }
  virtual int32 size() const = 0;
  virtual int32 edgeSize() const = 0;
  // paint(graphics, x1, y1, x2 - x1, y2 - y1).
  virtual void paint(egr_Graphics& graphicsA, const ets_IntRect& rectA) const;
  // Here it throws "... cannot be displayed".
  virtual void paint(egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual void paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const;
  virtual void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const;

  using ebs_Object::operator=;

  // The record "egp_Graph" (0x7004).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectPtr objectE;
};

#endif  // TARSEL_GRAPH_EGP_GRAPH_H_
