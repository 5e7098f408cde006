/*
 * Sorts incoming packets by SSRC against a list of streams. RTP is decided by the lookup alone,
 * while RTCP goes by packet type first and then by sender SSRC.
 */
#include "vesk/session/phone/ssrcmuxfilter.h"

#include "vesk/base/logging.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {

namespace {
// Receiver reports of a sender that has no stream of its own.
constexpr uint32_t kSsrcMuxAlwaysPassed = 1;
}  // namespace

bool SsrcMuxFilter::AddStream(const StreamParams& stream) {
  // The lookup covers all SSRCs of the held streams: with {10, 11} held, a new stream starting
  // with 11 is refused.
  if (GetStreamBySsrc(streams_, stream.first_ssrc(), nullptr)) {
    LOG(LS_WARNING) << "Stream already added to filter";
    return false;
  }
  streams_.push_back(stream);
  return true;
}

bool SsrcMuxFilter::RemoveStream(uint32_t ssrc) {
  return RemoveStreamBySsrc(&streams_, ssrc);
}

bool SsrcMuxFilter::FindStream(uint32_t ssrc) const {
  return GetStreamBySsrc(streams_, ssrc, nullptr);
}

bool SsrcMuxFilter::DemuxPacket(const char* data, size_t len,
                                bool rtcp) const {
  uint32_t ssrc = 0;
  if (!rtcp) {
    ReadRtpSsrc(data, len, &ssrc);
    return FindStream(ssrc);
  }
  int type = 0;
  if (!ReadRtcpType(data, len, &type)) return false;
  // Accepted before any SSRC is read, so an SDES packet too short to hold one still passes.
  if (type == kRtcpTypeSdes) {
    LOG(LS_INFO) << "SDES packet received for demux.";
    return true;
  }
  if (!ReadRtcpSsrc(data, len, &ssrc)) return false;
  return ssrc == kSsrcMuxAlwaysPassed || FindStream(ssrc);
}

}  // namespace phone
