// Start-up of the neural-network library (enn): its factory, its
// registration step and its run-once initialiser (after the geometry
// library's).
#ifndef TARSEL_NEURALNET_ENN_STARTUP_H_
#define TARSEL_NEURALNET_ENN_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// A new perceptron node, layer, network or learning parameters, fast
// perceptron, training parameters, activity scheme, boosted classifier or
// boosting parameters; the refusals of ebs_refuseCreate ("%u") for the
// other ids.
ebs_Object* enn_create(uint32 classIdA);
void enn_register();
void enn_init();

#endif  // TARSEL_NEURALNET_ENN_STARTUP_H_
