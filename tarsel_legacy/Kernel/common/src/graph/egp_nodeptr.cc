/*
 * Creates a node from a class record, testing the record before anything is made and the finished
 * object before the pointer adopts it.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_nodeptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

egp_NodePtr& egp_NodePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(egp_RawNode::staticClassId())) {
    throw ert_Error(
        "egp_NodePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' "
        "that is not derived from egp_RawNode",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  ebs_Object* objectL = classIdA.create();
  if (objectL != nullptr && dynamic_cast<egp_RawNode*>(objectL) == nullptr) {
    // Nothing owns the object until adoptNew, so it has to be deleted before the throw.
    delete objectL;
    throw ert_Error(
        "egp_NodePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' "
        "that is not derived from egp_RawNode",
        classIdA.nameE);
  }
  adoptNew(objectL);
  return *this;
}
