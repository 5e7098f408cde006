// The factory, registration step and initialiser of the cue searchers'
// library.
#ifndef TARSEL_SEARCH_VCS_STARTUP_H_
#define TARSEL_SEARCH_VCS_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the exhaustive and the clustered searcher; other ids are refused
// ("not registred" beyond the table, otherwise "disabled or not
// implemented").
ebs_Object* vcs_create(uint32 classIdA);
void vcs_register();
// Brings up the cue library, then registers this one (once).
void vcs_init();

#endif  // TARSEL_SEARCH_VCS_STARTUP_H_
