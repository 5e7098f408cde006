/*
 * Connects the graph library to the class system: the factory turns a class id into a
 * default-constructed object, and the initialiser brings up the cluster library before registering
 * this one.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_objgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_stdgraphmetric.h"

// Allocation does not throw, so a caller can get null for a known id when memory runs out. Such a
// null is returned directly and does not reach the refusal at the end.
ebs_Object* egp_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x7007:
      return new (std::nothrow) egp_ObjGraph;
    case 0x7008:
      return new (std::nothrow) egp_ObjNode;
    case 0x700c:
      return new (std::nothrow) egp_RawGraph;
    case 0x700d:
      return new (std::nothrow) egp_RawNode;
    case 0x700e:
      return new (std::nothrow) egp_SpatialGraph;
    case 0x700f:
      return new (std::nothrow) egp_SpatialNode;
    case 0x7015:
      return new (std::nothrow) egp_StdGraphMetric;
    default:
      break;
  }
  ebs_refuseCreate("egp", true, egp_classIdArr, egp_classCount, classIdA);
}

EBS_REGISTRATION_STEP(egp, ebs_registerLib)

void egp_init() {
  EBS_RUN_ONCE();
  ege_init();
  egp_register();
}
