// Knows the remote streams of a channel and tells which incoming RTP and
// RTCP packets belong to one of them.

#ifndef VESK_SESSION_PHONE_SSRCMUXFILTER_H_
#define VESK_SESSION_PHONE_SSRCMUXFILTER_H_

#include <cstddef>
#include <cstdint>

#include "vesk/session/phone/streamparams.h"

namespace phone {

class SsrcMuxFilter {
 public:
  bool IsActive() const { return !streams_.empty(); }
  // False (and a warning) when a stream already holds its first SSRC.
  bool AddStream(const StreamParams& stream);
  bool RemoveStream(uint32_t ssrc);
  // True: pass the packet on.
  bool DemuxPacket(const char* data, size_t len, bool rtcp) const;
  bool FindStream(uint32_t ssrc) const;

 private:
  StreamParamsVec streams_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_SSRCMUXFILTER_H_
