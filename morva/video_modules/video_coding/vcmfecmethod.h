// FEC alone: rates from the packet loss and the bits per frame, key frames
// protected at least twice as much as delta frames.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMFECMETHOD_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMFECMETHOD_H_

#include <cstdint>

#include "morva/video_modules/video_coding/vcmprotectionmethod.h"

namespace morva {

class VCMFecMethod : public VCMProtectionMethod {
 public:
  VCMFecMethod();
  bool UpdateParameters(const VCMProtectionParameters* parameters) override;

  // Both factors on the table's scale; 0 without loss, frame rate or
  // picture.
  bool ProtectionFactor(const VCMProtectionParameters* parameters);
  // kbit per frame of the base temporal layer; 0 without frame rate.
  int BitsPerFrame(const VCMProtectionParameters* parameters) const;
  // A rate against all packets as one against the source packets only.
  static uint8_t ConvertFECRate(uint8_t codeRate);
  // The table rows of delta and key frames for an effective rate (kbit per
  // frame scaled to the picture size) and the key frames' size ratio.
  static int DeltaRateIndex(int64_t effectiveRate);
  static int KeyRateIndex(int64_t effectiveRate, int64_t keyBoost);

 protected:
  explicit VCMFecMethod(VCMProtectionMethodEnum type);
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMFECMETHOD_H_
