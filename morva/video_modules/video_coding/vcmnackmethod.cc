/*
 * Leaves both protection factors at the base's 0 and reports each update as successful.
 */
#include "morva/video_modules/video_coding/vcmnackmethod.h"

namespace morva {

VCMNackMethod::VCMNackMethod() : VCMProtectionMethod(kNack) {}

bool VCMNackMethod::UpdateParameters(const VCMProtectionParameters*) {
  return true;
}

}  // namespace morva
