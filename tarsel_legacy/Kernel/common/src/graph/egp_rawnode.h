// A node of a graph without positions: the caller's id and a set of group
// bits. Bit 31 is set on every node that is constructed or read.
#ifndef TARSEL_GRAPH_EGP_RAWNODE_H_
#define TARSEL_GRAPH_EGP_RAWNODE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class egp_RawNode : public ebs_Object {
 public:
  egp_RawNode() = default;
  egp_RawNode(const egp_RawNode& nodeA) : ert_RefCounted(), ebs_Object() { operator=(nodeA); }
  ~egp_RawNode() override = default;

  // Accepts nodes: copies id and groups.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_RawNode& operator=(const egp_RawNode& nodeA);
  // A node class, the same id and groups.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "<header>id = <id>\ngroup bit field = <unsigned>\n"; binary the
  // header, the id and the groups. Reading takes the header when one of a
  // node class follows, and "no groups" as 0; bit 31 is set afterwards.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "egp_RawNode" (0x700d).
  static const ebs_ClassId& staticClassId();

  int32 idE = 0;
  ebs_Flags32 groupsE = 0x80000000u;
};

#endif  // TARSEL_GRAPH_EGP_RAWNODE_H_
