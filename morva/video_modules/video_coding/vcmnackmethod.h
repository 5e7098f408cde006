// Retransmissions alone: no FEC is asked for.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNACKMETHOD_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNACKMETHOD_H_

#include "morva/video_modules/video_coding/vcmprotectionmethod.h"

namespace morva {

class VCMNackMethod : public VCMProtectionMethod {
 public:
  VCMNackMethod();
  bool UpdateParameters(const VCMProtectionParameters* parameters) override;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMNACKMETHOD_H_
