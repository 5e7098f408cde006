// Filters the reported packet loss and keeps the figures the selected
// protection method is updated with.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMLOSSPROTECTIONLOGIC_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMLOSSPROTECTIONLOGIC_H_

#include <cstdint>
#include <memory>

#include "morva/video_modules/video_coding/vcmexpfilter.h"
#include "morva/video_modules/video_coding/vcmprotectionmethod.h"

namespace morva {

enum VCMLossFilterMode : int {
  kNoFilter = 0,
  kAvgFilter = 1,
  kMaxFilter = 2,
};

class VCMLossProtectionLogic {
 public:
  static constexpr int kLossPrHistorySize = 10;

  explicit VCMLossProtectionLogic(int64_t nowMs);
  ~VCMLossProtectionLogic();

  VCMLossProtectionLogic(const VCMLossProtectionLogic&) = delete;
  VCMLossProtectionLogic& operator=(const VCMLossProtectionLogic&) = delete;

  // False when the selected method has |type| already or |type| is none.
  bool SetMethod(VCMProtectionMethodEnum type);
  // False only without a selected method.
  bool RemoveMethod(VCMProtectionMethodEnum type);
  VCMProtectionMethod* SelectedMethod() const { return selectedMethod_.get(); }
  VCMProtectionMethodEnum SelectedType() const;

  void UpdateRtt(uint32_t rttMs) { rtt_ = rttMs; }
  // The loss (0..255) as |mode| filters it at |nowMs|.
  uint8_t FilteredLoss(int64_t nowMs, VCMLossFilterMode mode,
                       uint8_t lossPr255);
  void UpdateFilteredLossPr(float packetLossEnc) { lossPr_ = packetLossEnc; }
  void UpdateBitRate(float bitRate) { bitRate_ = bitRate; }
  void UpdatePacketsPerFrame(float nPackets, int64_t nowMs);
  void UpdatePacketsPerFrameKey(float nPackets, int64_t nowMs);
  void UpdateKeyFrameSize(float keyFrameSize) { keyFrameSize_ = keyFrameSize; }
  void UpdateFrameRate(float frameRate) { frameRate_ = frameRate; }
  void UpdateFrameSize(uint16_t width, uint16_t height);
  void UpdateNumLayers(int numLayers) {
    numLayers_ = numLayers < 1 ? 1 : numLayers;
  }
  void UpdateMaxPayloadSize(uint16_t bytes);
  // The selected method takes the current figures; false without one.
  bool UpdateMethod();
  void Reset(int64_t nowMs);

  float FilteredLossPr() const { return lossPr_; }
  float KeyFrameSize() const { return keyFrameSize_; }

 private:
  struct LossPrHistory {
    uint8_t lossPr255 = 0;
    int64_t timeMs = -1;
  };

  void UpdateMaxLossHistory(uint8_t lossPr255, int64_t nowMs);
  uint8_t MaxFilteredLossPr(int64_t nowMs) const;

  std::unique_ptr<VCMProtectionMethod> selectedMethod_;
  VCMProtectionParameters currentParameters_;
  uint32_t rtt_;
  float lossPr_;
  float bitRate_;
  float frameRate_;
  float keyFrameSize_;
  int64_t lastPrUpdateT_;
  int64_t lastPacketPerFrameUpdateT_;
  int64_t lastPacketPerFrameUpdateTKey_;
  VCMExpFilter lossPr255_;
  LossPrHistory lossPrHistory_[kLossPrHistorySize];
  uint8_t shortMaxLossPr255_;
  VCMExpFilter packetsPerFrame_;
  VCMExpFilter packetsPerFrameKey_;
  uint16_t codecWidth_;
  uint16_t codecHeight_;
  int numLayers_;
  uint16_t maxPayloadSize_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMLOSSPROTECTIONLOGIC_H_
