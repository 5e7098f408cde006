/*
 * Gives the one-node network its own assignment, storage and drawing defaults. Storage goes
 * straight to ebs_Object and bypasses enn_Net, so a stored node holds no network version number;
 * write() and read() must keep skipping it together.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_node.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& enn_Node::staticClassId() { return enn_classIdArr[0x01]; }

ebs_Object& enn_Node::operator=(const ebs_Object& objectA) {
  // The qualified call runs the enn_Net overload without virtual dispatch.
  enn_Net::operator=(ebs_assignable<enn_Node>(
      objectA, "ebs_Object& enn_Node::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& enn_Node::write(esm_OutStream& outA) const { return ebs_Object::write(outA); }

esm_InStream& enn_Node::read(esm_InStream& inA) { return ebs_Object::read(inA); }

void enn_Node::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_Error("enn_Node::paint( const egr_Graphics&, int32, int32, int32, int32 ): not "
                  "implemented");
}

void enn_Node::paint(const egr_Graphics&, int32, int32) const {
  throw ert_Error("enn_Node::paint( const egr_Graphics&, int32, int32 ): not implemented");
}
