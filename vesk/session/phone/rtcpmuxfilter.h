// Follows the offer/answer of RTCP multiplexing on the RTP transport and,
// while it is offered or agreed, tells RTCP packets from RTP packets that
// arrive on the same transport.

#ifndef VESK_SESSION_PHONE_RTCPMUXFILTER_H_
#define VESK_SESSION_PHONE_RTCPMUXFILTER_H_

#include <cstddef>

#include "vesk/session/phone/srtpfilter.h"

namespace phone {

class RtcpMuxFilter {
 public:
  enum State {
    ST_INIT = 0,
    ST_RECEIVEDOFFER = 1,
    ST_SENTOFFER = 2,
    ST_SENTPRANSWER = 3,
    ST_RECEIVEDPRANSWER = 4,
    ST_ACTIVE = 5,
  };
  typedef SrtpFilter::Source Source;

  bool IsActive() const {
    return state_ == ST_SENTPRANSWER || state_ == ST_RECEIVEDPRANSWER ||
           state_ == ST_ACTIVE;
  }
  State state() const { return state_; }

  bool SetOffer(bool offer_enable, Source source);
  bool SetProvisionalAnswer(bool answer_enable, Source source);
  bool SetAnswer(bool answer_enable, Source source);
  // True when the packet is RTCP that came on the RTP transport.
  bool DemuxRtcp(const char* data, size_t len) const;

 private:
  bool ExpectOffer(bool offer_enable, Source source) const;
  bool ExpectAnswer(Source source) const;

  State state_ = ST_INIT;
  bool offer_enable_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_RTCPMUXFILTER_H_
