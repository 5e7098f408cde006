// Reference choice in feedback mode: one acknowledged long-term reference
// (golden or alt-ref, alternating), each new long-term reference coded only
// from the acknowledged one, and a reported picture loss answered with a
// frame that predicts only from the acknowledged reference. Times are
// 90 kHz ticks compared by unsigned subtraction.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_REFERENCEPICTURESELECTION_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_REFERENCEPICTURESELECTION_H_

#include <cstdint>

namespace morva {

class ReferencePictureSelection {
 public:
  ReferencePictureSelection();

  void Init();
  void SetRtt(int rttMs);
  // A key frame went out: it is the last reference sent, not acknowledged.
  void EncodedKeyFrame(int pictureId);
  // The peer decoded reference |pictureId|; ignored unless its low 14 bits
  // are those of the last reference sent.
  void ReceivedRPSI(int pictureId);
  // A reported loss at |now|: true when a refresh is to be sent, at most
  // once per round trip.
  bool ReceivedSLI(uint32_t now);
  // The encode flags of the next frame.
  int EncodeFlags(int pictureId, bool sendRefresh, uint32_t now);

 private:
  static constexpr double kRttFactor = 1.33;
  bool updateGoldenNext_;
  bool establishedGolden_;
  bool receivedAck_;
  int lastSentRefPictureId_;
  uint32_t lastSentRefUpdateTime_;
  int establishedRefPictureId_;
  uint32_t lastRefreshTime_;
  uint32_t rtt_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_REFERENCEPICTURESELECTION_H_
