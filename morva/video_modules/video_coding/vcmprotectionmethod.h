// A loss protection method of the send side: from the channel's figures it
// computes the FEC rates of key and delta frames that the RTP layer is
// asked for.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPROTECTIONMETHOD_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPROTECTIONMETHOD_H_

#include <cstdint>

namespace morva {

enum VCMProtectionMethodEnum : int {
  kNack = 0,
  kFec = 1,
  kNackFec = 2,
  kNone = 3,
};

// What a method is updated with.
struct VCMProtectionParameters {
  uint32_t rtt = 0;      // ms
  float lossPr = 0.0f;   // 0..1
  float bitRate = 0.0f;  // kbit/s
  float packetsPerFrame = 0.0f;
  float packetsPerFrameKey = 0.0f;
  float frameRate = 0.0f;
  uint16_t codecWidth = 0;
  uint16_t codecHeight = 0;
  int numLayers = 1;
};

class VCMProtectionMethod {
 public:
  virtual ~VCMProtectionMethod();
  // True when the factors were updated.
  virtual bool UpdateParameters(const VCMProtectionParameters* parameters) = 0;
  // FEC rates on a 0..255 scale.
  virtual uint8_t RequiredProtectionFactorK() { return protectionFactorK_; }
  virtual uint8_t RequiredProtectionFactorD() { return protectionFactorD_; }
  virtual bool RequiredUepProtectionK() { return useUepProtectionK_; }
  virtual bool RequiredUepProtectionD() { return useUepProtectionD_; }
  virtual int MaxFramesFec() const { return 1; }

  VCMProtectionMethodEnum Type() const { return type_; }
  // The registered payload size that packets are counted in.
  void SetMaxPayloadSize(uint16_t bytes) { maxPayloadSize_ = bytes; }

 protected:
  explicit VCMProtectionMethod(VCMProtectionMethodEnum type);

  uint8_t protectionFactorK_;
  uint8_t protectionFactorD_;
  float scaleProtKey_;
  uint16_t maxPayloadSize_;
  bool useUepProtectionK_;
  bool useUepProtectionD_;
  VCMProtectionMethodEnum type_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPROTECTIONMETHOD_H_
