// The pointer to a graph of the graph library. Only the class record is
// needed here: what it is given is checked against "egp_Graph".
#ifndef TARSEL_GRAPH_EGP_GRAPHPTR_H_
#define TARSEL_GRAPH_EGP_GRAPHPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class egp_GraphPtr : public ebs_ObjectPtr {
 public:
  egp_GraphPtr() = default;
  egp_GraphPtr(const egp_GraphPtr&) = default;
  ~egp_GraphPtr() override = default;
  egp_GraphPtr& operator=(const egp_GraphPtr&) = default;
  // Null releases; a graph is shared; any other class throws.
  egp_GraphPtr& operator=(const ebs_ObjectPtr& objectPtrA);
  // Text: a graph when the next word names a graph class, else nothing is
  // consumed. Binary: a bool, then the graph when it is true.
  esm_InStream& read(esm_InStream& inA);
  // The form read reads: binary a bool, then the graph when one is held;
  // text the graph alone, or nothing for an empty pointer.
  esm_OutStream& write(esm_OutStream& outA) const;

  // The record of class "egp_Graph" (0x7004).
  static const ebs_ClassId& graphClassId();
};

#endif  // TARSEL_GRAPH_EGP_GRAPHPTR_H_
