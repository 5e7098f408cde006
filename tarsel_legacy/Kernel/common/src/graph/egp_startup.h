// Start-up of the graph library (egp): its factory, its registration step
// and its run-once initialiser (after the cluster library's).
#ifndef TARSEL_GRAPH_EGP_STARTUP_H_
#define TARSEL_GRAPH_EGP_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new raw, spatial or object graph or node, or the standard graph
// metric; the refusals of ebs_refuseCreate for the other ids.
ebs_Object* egp_create(uint32 classIdA);
void egp_register();
void egp_init();

#endif  // TARSEL_GRAPH_EGP_STARTUP_H_
