/*
 * Gives a method its starting state: FEC rates of 0, so one that leaves them alone asks for no
 * FEC.
 */
#include "morva/video_modules/video_coding/vcmprotectionmethod.h"

namespace morva {

VCMProtectionMethod::VCMProtectionMethod(VCMProtectionMethodEnum type)
    : protectionFactorK_(0),
      protectionFactorD_(0),
      scaleProtKey_(2.0f),
      maxPayloadSize_(1460),
      useUepProtectionK_(false),
      useUepProtectionD_(true),
      type_(type) {}

VCMProtectionMethod::~VCMProtectionMethod() = default;

}  // namespace morva
