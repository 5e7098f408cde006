// The counted pointer to a node of the graph library: an object pointer
// that only creates node classes.
#ifndef TARSEL_GRAPH_EGP_NODEPTR_H_
#define TARSEL_GRAPH_EGP_NODEPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawnode.h"

class egp_NodePtr : public ebs_ObjectPtr {
 public:
  egp_NodePtr() = default;
  egp_NodePtr(const egp_NodePtr&) = default;
  ~egp_NodePtr() override = default;
  egp_NodePtr& operator=(const egp_NodePtr&) = default;

  // A new node of |classIdA|, which must derive from egp_RawNode; this
  // pointer is its only owner.
  egp_NodePtr& create(const ebs_ClassId& classIdA);

  egp_RawNode* node() const { return static_cast<egp_RawNode*>(get()); }
  egp_RawNode* operator->() const { return node(); }
  egp_RawNode& operator*() const { return *node(); }
};

#endif  // TARSEL_GRAPH_EGP_NODEPTR_H_
