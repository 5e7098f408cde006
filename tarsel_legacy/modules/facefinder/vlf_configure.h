// Text commands that turn one trained local feature into the variant a
// channel needs (mirrored, rolled, fewer stages, another pose), and the
// left/right pairs of a node registry for mirrored face models.
#ifndef TARSEL_FACEFINDER_VLF_CONFIGURE_H_
#define TARSEL_FACEFINDER_VLF_CONFIGURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

// Applies the ";"-terminated sub-commands of |commandA| (blanks and tabs
// ignored) in order: "mirrorhor", "mirrorver", "roll<angle>",
// "activestages=all", "activestages=<n>", "clipstages=<n>" and
// "specs{pan,tilt,roll}=<angle>". An empty command does nothing; one without
// the final ";" is refused before anything changes; an unknown sub-command
// throws after the ones before it were applied.
void vlf_configure(vlf_Feature& featureA, const ebs_String& commandA);

// The (left id, right id) pairs of the registry's names that differ only by
// "Left" and "Right", in registry order of the left names. A left name
// holding "####" throws; so does a right name already paired with another.
ebs_IntArr vlf_leftRightIdMap(const ebs_IntAssoc& assocA);

#endif  // TARSEL_FACEFINDER_VLF_CONFIGURE_H_
