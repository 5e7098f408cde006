/*
 * Turns receiver feedback into VP8 encode flags, one frame at a time. EncodedKeyFrame and
 * EncodeFlags record the id of the last long-term reference sent, and a matching ReceivedRPSI
 * makes that buffer the established one and turns the next update to the other. ReceivedSLI only
 * says whether a refresh is due; it changes no flags itself. SetRtt paces both refreshes and
 * long-term updates.
 */
#include "morva/video_modules/video_coding/referencepictureselection.h"

#include <algorithm>

#include "vpk/vpk_codec.h"

namespace morva {

ReferencePictureSelection::ReferencePictureSelection() { Init(); }

void ReferencePictureSelection::Init() {
  updateGoldenNext_ = true;
  establishedGolden_ = false;
  receivedAck_ = false;
  lastSentRefPictureId_ = 0;
  lastSentRefUpdateTime_ = 0;
  establishedRefPictureId_ = 0;
  lastRefreshTime_ = 0;
  rtt_ = 0;
}

void ReferencePictureSelection::SetRtt(int rttMs) {
  rtt_ = static_cast<uint32_t>(rttMs) * 90;
}

void ReferencePictureSelection::EncodedKeyFrame(int pictureId) {
  lastSentRefPictureId_ = pictureId;
  receivedAck_ = false;
}

void ReferencePictureSelection::ReceivedRPSI(int pictureId) {
  // Both ids are masked, so an acknowledgement of 0x0005 matches a sent 0x4005.
  if ((pictureId & 0x3FFF) != (lastSentRefPictureId_ & 0x3FFF)) return;
  establishedGolden_ = updateGoldenNext_;
  receivedAck_ = true;
  updateGoldenNext_ = !updateGoldenNext_;
  establishedRefPictureId_ = lastSentRefPictureId_;
}

bool ReferencePictureSelection::ReceivedSLI(uint32_t now) {
  if (now - lastRefreshTime_ <= rtt_) return false;
  lastRefreshTime_ = now;
  return true;
}

int ReferencePictureSelection::EncodeFlags(int pictureId, bool sendRefresh,
                                           uint32_t now) {
  int flags = 0;
  if (sendRefresh && receivedAck_) {
    // Predict only from the acknowledged reference.
    flags = establishedGolden_
                ? VP8_ENC_NO_REF_LAST | VP8_ENC_NO_REF_ALTREF
                : VP8_ENC_NO_REF_LAST | VP8_ENC_NO_REF_GOLDEN;
  }
  // Waits 1.33 round trips but at least 900 ticks (10 ms): 100 ms is 9000 ticks and gives 11970.
  const uint32_t interval = std::max<uint32_t>(
      900, static_cast<uint32_t>(rtt_ * kRttFactor));
  if (!receivedAck_ || now - lastSentRefUpdateTime_ <= interval) {
    // Refresh only the last buffer and keep away from the long-term buffer
    // that is not acknowledged.
    flags |= VP8_ENC_NO_UPDATE_GOLDEN | VP8_ENC_NO_UPDATE_ALTREF |
             (establishedGolden_ ? VP8_ENC_NO_REF_ALTREF
                                 : VP8_ENC_NO_REF_GOLDEN);
    return flags;
  }
  // A new long-term reference, coded from the acknowledged one.
  lastSentRefPictureId_ = pictureId;
  lastSentRefUpdateTime_ = now;
  // After an acknowledgement updateGoldenNext_ is the opposite of establishedGolden_, so the
  // acknowledged buffer is never the one overwritten here.
  if (updateGoldenNext_) {
    flags |= VP8_ENC_FORCE_GOLDEN | VP8_ENC_NO_UPDATE_ALTREF |
             VP8_ENC_NO_REF_LAST | VP8_ENC_NO_REF_GOLDEN;
  } else {
    flags |= VP8_ENC_FORCE_ALTREF | VP8_ENC_NO_UPDATE_GOLDEN |
             VP8_ENC_NO_REF_LAST | VP8_ENC_NO_REF_ALTREF;
  }
  return flags;
}

}  // namespace morva
