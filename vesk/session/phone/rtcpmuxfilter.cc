/*
 * Runs the negotiation as a state machine: each setter first asks ExpectOffer or ExpectAnswer
 * whether the step fits state_, and DemuxRtcp reads the resulting state for each packet. An offer
 * must come first, and its answer from the opposite side. A refused step logs and changes neither
 * state_ nor offer_enable_, so negotiation can go on from where it stood.
 */
#include "vesk/session/phone/rtcpmuxfilter.h"

#include "vesk/base/logging.h"

namespace phone {

// The side with an offer pending may replace it, but the other side may not offer across it. Once
// active, a new offer must repeat the agreed setting.
bool RtcpMuxFilter::ExpectOffer(bool offer_enable, Source source) const {
  return state_ == ST_INIT ||
         (state_ == ST_ACTIVE && offer_enable == offer_enable_) ||
         (state_ == ST_SENTOFFER && source == SrtpFilter::CS_LOCAL) ||
         (state_ == ST_RECEIVEDOFFER && source == SrtpFilter::CS_REMOTE);
}

bool RtcpMuxFilter::ExpectAnswer(Source source) const {
  return ((state_ == ST_SENTOFFER || state_ == ST_RECEIVEDPRANSWER) &&
          source == SrtpFilter::CS_REMOTE) ||
         ((state_ == ST_RECEIVEDOFFER || state_ == ST_SENTPRANSWER) &&
          source == SrtpFilter::CS_LOCAL);
}

bool RtcpMuxFilter::SetOffer(bool offer_enable, Source source) {
  if (!ExpectOffer(offer_enable, source)) {
    LOG(LS_ERROR) << "Invalid state for change of RTCP mux offer";
    return false;
  }
  offer_enable_ = offer_enable;
  state_ = source == SrtpFilter::CS_LOCAL ? ST_SENTOFFER : ST_RECEIVEDOFFER;
  return true;
}

bool RtcpMuxFilter::SetProvisionalAnswer(bool answer_enable, Source source) {
  if (!ExpectAnswer(source)) {
    LOG(LS_ERROR) << "Invalid state for RTCP mux provisional answer";
    return false;
  }
  if (offer_enable_) {
    if (answer_enable) {
      state_ = source == SrtpFilter::CS_REMOTE ? ST_RECEIVEDPRANSWER
                                               : ST_SENTPRANSWER;
    } else {
      // Back to the offer, to wait for the next answer.
      state_ = source == SrtpFilter::CS_REMOTE ? ST_SENTOFFER
                                               : ST_RECEIVEDOFFER;
    }
  } else if (answer_enable) {
    LOG(LS_WARNING) << "Invalid parameters in RTCP mux provisional answer";
    return false;
  }
  return true;
}

bool RtcpMuxFilter::SetAnswer(bool answer_enable, Source source) {
  if (!ExpectAnswer(source)) {
    LOG(LS_ERROR) << "Invalid state for RTCP mux answer";
    return false;
  }
  // Muxing needs both sides to enable it. A declining answer ends in ST_INIT, from which either
  // side may offer again.
  if (offer_enable_ && answer_enable) {
    state_ = ST_ACTIVE;
  } else if (answer_enable) {
    LOG(LS_WARNING) << "Invalid parameters in RTCP mux answer";
    return false;
  } else {
    state_ = ST_INIT;
  }
  return true;
}

bool RtcpMuxFilter::DemuxRtcp(const char* data, size_t len) const {
  // Muxed RTCP is recognised as soon as this side has offered.
  if (!offer_enable_ ||
      (state_ != ST_SENTOFFER && state_ != ST_SENTPRANSWER &&
       state_ != ST_RECEIVEDPRANSWER && state_ != ST_ACTIVE)) {
    return false;
  }
  if (!data || len < 2) return false;
  // RTCP packet types 192..223 leave 64..95 in the low 7 bits.
  const int type = static_cast<unsigned char>(data[1]) & 0x7F;
  // 200 masks to 72 and is RTCP; 224 masks to 96 and is RTP.
  return type >= 64 && type < 96;
}

}  // namespace phone
