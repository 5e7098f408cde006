// Start-up of the bitmap and drawing library (egr): its factory, its
// registration step and its run-once initialiser (after the geometry
// library's).
#ifndef TARSEL_GRAPHICS_EGR_STARTUP_H_
#define TARSEL_GRAPHICS_EGR_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates none of the library's classes: its records serve class
// identification only (ebs_refuseCreate's texts).
ebs_Object* egr_create(uint32 classIdA);
void egr_register();
void egr_init();

#endif  // TARSEL_GRAPHICS_EGR_STARTUP_H_
