/*
 * Turns public RTP/RTCP calls into calls on the channel, or the encoder, that the channel manager
 * finds by number. The usual path traces the call, takes scoped access to the manager, looks up
 * the channel, runs a small lambda on it and turns a nonzero result into -1 with an error code in
 * the shared data. Channel and encoder pointers are used only while that scoped object lives.
 * Variants of the path first require that the channel is not sending, or update the encoder after
 * a protection change. Modes and numbers are converted between public and internal types on the
 * way.
 */
#include "morva/video_engine/viertprtcpimpl.h"

#include "morva/system/trace.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

namespace {
// Accepts every int that the public enum can carry. For example 1 gives kRtcpCompound and 2 gives
// kRtcpNonCompound, while 0 and an unlisted 7 both give kRtcpOff.
RtcpMethod ViERtpRtcpModuleMode(ViERTCPMode mode) {
  switch (mode) {
    case kRtcpCompound_RFC4585:
      return kRtcpCompound;
    case kRtcpNonCompound_RFC5506:
      return kRtcpNonCompound;
    default:
      return kRtcpOff;
  }
}

// The default branch takes kViEKeyFrameRequestFirRtp, kViEKeyFrameRequestNone and unlisted numbers
// alike. So 0, 2 and 9 all select kKeyFrameReqFirRtp; there is no result here that means no
// requests.
RtpKeyFrameRequestMethod ViERtpRtcpModuleMethod(ViEKeyFrameRequestMethod m) {
  switch (m) {
    case kViEKeyFrameRequestPliRtcp:
      return kKeyFrameReqPliRtcp;
    case kViEKeyFrameRequestFirRtcp:
      return kKeyFrameReqFirRtcp;
    default:
      return kKeyFrameReqFirRtp;
  }
}
}  // namespace

// The shared data is borrowed: it is not deleted here, and the destructor still reads its instance
// id, so it must outlive this object.
ViERTP_RTCPImpl::ViERTP_RTCPImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViERTP_RTCPImpl::ViERTP_RTCPImpl() Ctor");
}

ViERTP_RTCPImpl::~ViERTP_RTCPImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViERTP_RTCPImpl::~ViERTP_RTCPImpl() Dtor");
}

// The count is a member of this object, but the shared data does the counting and produces the
// result, which is passed on as it is.
int ViERTP_RTCPImpl::Release() {
  return sharedData_->ReleaseInterface(
      refCount_, "ViERTP_RTCP::Release()",
      "ViERTP_RTCP release too many times", "ViERTP_RTCP", 12004);
}

// Looks up the channel and, when there is none, leaves both the trace and the last error, so that
// callers need only return -1. It takes |scoped| as an argument instead of creating one because
// the returned pointer is used after this method ends, while the caller's access is still held.
ViEChannel* ViERTP_RTCPImpl::ChannelOrError(
    const ViEChannelManagerScoped& scoped, int videoChannel,
    const char* function) const {
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: Channel %d doesn't exist", function, videoChannel);
    sharedData_->SetLastError(kViERtpRtcpInvalidChannelId);
  }
  return channel;
}

// Traces calls whose only logged argument is the channel. Methods that log more write their own
// line and then enter at OnChannel or another helper, so that one call does not leave two entries.
void ViERTP_RTCPImpl::ApiCall(const char* function, int videoChannel) const {
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", function, videoChannel);
}

// ApiCall followed by OnChannel, for methods that need no trace of their own. |work| takes the
// channel and returns 0 for success; |failure| becomes the last error when it returns anything
// else. As a template defined in this source file, it can be used only here.
template <class Work>
int ViERTP_RTCPImpl::WithChannel(const char* function, int videoChannel,
                                 Work work, int failure) const {
  ApiCall(function, videoChannel);
  return OnChannel(function, videoChannel, work, failure);
}

template <class Work>
int ViERTP_RTCPImpl::OnChannel(const char* function, int videoChannel,
                               Work work, int failure) const {
  // Held until the method returns, so the lookup and |work| run under the same access. |work| must
  // therefore not call back into a method that takes scoped access again unless the manager is
  // known to allow it.
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, function);
  if (!channel)
    return -1;
  // The channel's own code is dropped: whether it returns -1 or 5, the caller sees -1 and reads
  // |failure| as the last error. A missing channel never gets this far and keeps
  // kViERtpRtcpInvalidChannelId.
  if (work(*channel) != 0) {
    sharedData_->SetLastError(failure);
    return -1;
  }
  return 0;
}

// Shared by the NACK, FEC and hybrid setters. |work| changes the channel, and then the channel's
// encoder is told to adapt. Both steps use one scoped access, so the two pointers come from the
// same view of the manager. The API trace is left to the callers, since their arguments differ.
template <class Work>
int ViERTP_RTCPImpl::SetProtection(const char* function, int videoChannel,
                                   Work work) {
  const int32_t id = ViETraceId(sharedData_->instance_id(), videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, function);
  if (!channel)
    return -1;
  if (work(*channel) != 0) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: failed for channel %d",
               function, videoChannel);
    sharedData_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  // The encoder is looked up only after |work| has succeeded. A -1 from this branch therefore
  // means that the channel has already taken the new setting, unlike a -1 from the branches above.
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  if (!encoder) {
    Trace::Add(kTraceError, kTraceVideo, id,
               "%s: Could not get encoder for channel %d", function,
               videoChannel);
    sharedData_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  // Gets no arguments, so it cannot be told what changed; it has to come after the channel has
  // been set. Its outcome is not reported.
  encoder->UpdateProtectionMethod();
  return 0;
}

// The bool and the two payload types are promoted to int when passed as variable arguments, which
// is why plain number formats suit them.
void ViERTP_RTCPImpl::ProtectionApiCall(const char* function,
                                        int videoChannel, bool enable,
                                        unsigned char payloadTypeRED,
                                        unsigned char payloadTypeFEC) const {
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, enable: %d, payload_typeRED: %u, "
             "payloadTypeFEC: %u)",
             function, videoChannel, enable, payloadTypeRED, payloadTypeFEC);
}

// OnChannel with a condition: |work| runs only while the channel is not sending. Used for the
// start sequence number and the RTCP name. The test and |work| share one scoped access; releasing
// it between them would separate the answer from its use.
template <class Work>
int ViERTP_RTCPImpl::UnlessSending(const char* function, int videoChannel,
                                   Work work) {
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, function);
  if (!channel)
    return -1;
  if (channel->Sending()) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: Channel %d already sending.", function, videoChannel);
    sharedData_->SetLastError(kViERtpRtcpAlreadySending);
    return -1;
  }
  // The error code is fixed here, where OnChannel lets its caller choose. That leaves three
  // distinct reasons for -1: no such channel, already sending, and a refusal by the channel
  // itself.
  if (work(*channel) != 0) {
    sharedData_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  return 0;
}

int ViERTP_RTCPImpl::SetLocalSSRC(const int videoChannel,
                                  const unsigned int SSRC, const int usage,
                                  const unsigned char simulcastIdx) {
  // The name is kept in a variable because it is needed twice: in this trace and in the error
  // trace of ChannelOrError.
  const char* fn = "morva::ViERTP_RTCPImpl::SetLocalSSRC";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, SSRC: %d)", fn, videoChannel, SSRC);
  // Enters below WithChannel, since the call has been traced above together with its SSRC.
  return OnChannel(fn, videoChannel,
                     [&](ViEChannel& c) {
                       return c.SetSSRC(SSRC, usage, simulcastIdx);
                     });
}

int ViERTP_RTCPImpl::GetLocalSSRC(const int videoChannel,
                                  unsigned int& SSRC) const {
  return WithChannel("morva::ViERTP_RTCPImpl::GetLocalSSRC", videoChannel,
                     [&](ViEChannel& c) {
                       // The channel fills a uint32_t, which need not be the same type as unsigned
                       // int, so the caller's reference is not handed over directly. The copy is
                       // made whatever |r| is: if the channel fails without writing, the caller
                       // gets 0.
                       uint32_t ssrc = 0;
                       const int r = c.GetLocalSSRC(ssrc);
                       SSRC = ssrc;
                       return r;
                     });
}

int ViERTP_RTCPImpl::SetRemoteSSRCType(const int videoChannel, const int usage,
                                       const unsigned int SSRC) const {
  const char* fn = "morva::ViERTP_RTCPImpl::SetRemoteSSRCType";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, SSRC: %d)", fn, videoChannel, SSRC);
  // The lambda may capture by reference because OnChannel runs it before returning and does not
  // store it.
  return OnChannel(fn, videoChannel,
                     [&](ViEChannel& c) {
                       return c.SetRemoteSSRCType(usage, SSRC);
                     });
}

int ViERTP_RTCPImpl::GetRemoteSSRC(const int videoChannel,
                                   unsigned int& SSRC) const {
  return WithChannel("morva::ViERTP_RTCPImpl::GetRemoteSSRC", videoChannel,
                     [&](ViEChannel& c) {
                       // Same conversion as in GetLocalSSRC, including the 0 when the channel
                       // writes nothing.
                       uint32_t ssrc = 0;
                       const int r = c.GetRemoteSSRC(ssrc);
                       SSRC = ssrc;
                       return r;
                     });
}

int ViERTP_RTCPImpl::GetRemoteCSRCs(const int videoChannel,
                                    unsigned int CSRCs[15]) const {
  // The caller's array goes to the channel without a copy, so it must really have room for 15
  // values. How many were filled in is not returned.
  return WithChannel("morva::ViERTP_RTCPImpl::GetRemoteCSRCs", videoChannel,
                     [&](ViEChannel& c) { return c.GetRemoteCSRC(CSRCs); });
}

int ViERTP_RTCPImpl::SetStartSequenceNumber(const int videoChannel,
                                            unsigned short sequenceNumber) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetStartSequenceNumber";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, sequence_number: %u)", fn, videoChannel,
             sequenceNumber);
  // An RTP sequence number has 16 bits, so every unsigned short is a possible start and no range
  // check is needed.
  return UnlessSending(fn, videoChannel, [&](ViEChannel& c) {
    return c.SetStartSequenceNumber(sequenceNumber);
  });
}

int ViERTP_RTCPImpl::SetRTCPStatus(const int videoChannel,
                                   const ViERTCPMode rtcpMode) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetRTCPStatus";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, mode: %d)", fn, videoChannel,
             static_cast<int>(rtcpMode));
  // The mode is converted inside the lambda, so the channel sees only the three internal values,
  // whatever int the application passed.
  return OnChannel(fn, videoChannel,
                     [&](ViEChannel& c) {
                       return c.SetRTCPMode(ViERtpRtcpModuleMode(rtcpMode));
                     });
}

// Written out instead of using WithChannel because it also traces a failed read. |rtcpMode| is
// assigned only at the end, so on each -1 the caller's value is left as it was.
int ViERTP_RTCPImpl::GetRTCPStatus(const int videoChannel,
                                   ViERTCPMode& rtcpMode) const {
  const char* fn = "morva::ViERTP_RTCPImpl::GetRTCPStatus";
  ApiCall(fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  RtcpMethod mode = kRtcpOff;
  if (channel->GetRTCPMode(mode) != 0) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: could not get current RTCP mode", fn);
    sharedData_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  // The reverse of ViERtpRtcpModuleMode. A mode set as 1 is stored as kRtcpCompound and read back
  // as 1, but an unlisted 7 was stored as kRtcpOff and reads back as 0.
  rtcpMode = mode == kRtcpCompound      ? kRtcpCompound_RFC4585
             : mode == kRtcpNonCompound ? kRtcpNonCompound_RFC5506
                                        : kRtcpNone;
  return 0;
}

int ViERTP_RTCPImpl::SetRTCPCName(const int videoChannel,
                                  const char rtcpCName[256]) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetRTCPCName";
  // Formatting a null with %s is undefined, so a null name is traced as empty text. That is for
  // the trace only: the channel below still receives the null.
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, name: %s)", fn, videoChannel,
             rtcpCName ? rtcpCName : "");
  return UnlessSending(fn, videoChannel, [&](ViEChannel& c) {
    return c.SetRTCPCName(rtcpCName);
  });
}

int ViERTP_RTCPImpl::GetRTCPCName(const int videoChannel,
                                  char rtcpCName[256]) const {
  // The buffer is passed on without its size, so it must hold the full 256 bytes.
  return WithChannel("morva::ViERTP_RTCPImpl::GetRTCPCName", videoChannel,
                     [&](ViEChannel& c) { return c.GetRTCPCName(rtcpCName); });
}

int ViERTP_RTCPImpl::GetRemoteRTCPCName(const int videoChannel,
                                        char rtcpCName[256]) const {
  // Differs from GetRTCPCName only in asking for the other side's name; the same buffer rule
  // applies.
  return WithChannel("morva::ViERTP_RTCPImpl::GetRemoteRTCPCName",
                     videoChannel, [&](ViEChannel& c) {
                       return c.GetRemoteRTCPCName(rtcpCName);
                     });
}

// Checks in a fixed order: the channel exists, it is sending, RTCP is on. The first failure
// decides the error code, so a channel that is idle and has RTCP off reports
// kViERtpRtcpNotSending. All checks and the send run under one scoped access.
int ViERTP_RTCPImpl::SendApplicationDefinedRTCPPacket(
    const int videoChannel, const unsigned char subType, unsigned int name,
    const char* data, unsigned short dataLengthInBytes) {
  const char* fn = "morva::ViERTP_RTCPImpl::SendApplicationDefinedRTCPPacket";
  const int32_t id = ViETraceId(sharedData_->instance_id(), videoChannel);
  // The payload is not logged; the x in the format is literal text, and only the length is shown.
  Trace::Add(kTraceApiCall, kTraceVideo, id,
             "%s(channel: %d, sub_type: %c, name: %d, data: x, length: %u)", fn,
             videoChannel, subType, name, dataLengthInBytes);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  if (!channel->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: Channel %d not sending", fn,
               videoChannel);
    sharedData_->SetLastError(kViERtpRtcpNotSending);
    return -1;
  }
  RtcpMethod mode = kRtcpOff;
  // A mode that cannot be read counts as RTCP off, so nothing is sent in a doubtful state. This
  // gives kViERtpRtcpRtcpDisabled, where GetRTCPStatus reports a failed read as
  // kViERtpRtcpUnknownError.
  if (channel->GetRTCPMode(mode) != 0 || mode == kRtcpOff) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: RTCP disabled on channel %d.",
               fn, videoChannel);
    sharedData_->SetLastError(kViERtpRtcpRtcpDisabled);
    return -1;
  }
  // The cast only changes how the bytes are typed, from char to uint8_t; nothing is copied or
  // converted.
  if (channel->SendApplicationDefinedRTCPPacket(
          subType, name, reinterpret_cast<const uint8_t*>(data),
          dataLengthInBytes) != 0) {
    sharedData_->SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  return 0;
}

int ViERTP_RTCPImpl::SetNACKStatus(const int videoChannel, const bool enable) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetNACKStatus";
  ApiCall(fn, videoChannel);
  // Goes through SetProtection and not OnChannel because the encoder must also learn of the
  // change.
  return SetProtection(fn, videoChannel,
                       [&](ViEChannel& c) { return c.SetNACKStatus(enable); });
}

int ViERTP_RTCPImpl::SetFECStatus(const int videoChannel, const bool enable,
                                  const unsigned char payloadTypeRED,
                                  const unsigned char payloadTypeFEC) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetFECStatus";
  ProtectionApiCall(fn, videoChannel, enable, payloadTypeRED, payloadTypeFEC);
  // The payload types are passed on unchecked, even when |enable| is false; judging them is left
  // to the channel.
  return SetProtection(fn, videoChannel,
                       [&](ViEChannel& c) {
                         return c.SetFECStatus(enable, payloadTypeRED,
                                               payloadTypeFEC);
                       });
}

int ViERTP_RTCPImpl::SetHybridNACKFECStatus(const int videoChannel,
                                            const bool enable,
                                            const unsigned char payloadTypeRED,
                                            const unsigned char payloadTypeFEC) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetHybridNACKFECStatus";
  ProtectionApiCall(fn, videoChannel, enable, payloadTypeRED, payloadTypeFEC);
  // Sets both protections through a single channel call, so the encoder is updated once for the
  // pair and not once for each.
  return SetProtection(fn,
                       videoChannel, [&](ViEChannel& c) {
                         return c.SetHybridNACKFECStatus(enable, payloadTypeRED,
                                                         payloadTypeFEC);
                       });
}

int ViERTP_RTCPImpl::SetKeyFrameRequestMethod(
    const int videoChannel, const ViEKeyFrameRequestMethod method) {
  const char* fn = "morva::ViERTP_RTCPImpl::SetKeyFrameRequestMethod";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, method: %d)", fn, videoChannel,
             static_cast<int>(method));
  // The raw number is in the trace above, while the channel gets the converted method. With 0
  // passed in, the trace shows 0 and the channel receives kKeyFrameReqFirRtp.
  return OnChannel(fn,
                     videoChannel, [&](ViEChannel& c) {
                       return c.SetKeyFrameRequestMethod(
                           ViERtpRtcpModuleMethod(method));
                     });
}

int ViERTP_RTCPImpl::SetTMMBRStatus(const int videoChannel, const bool enable) {
  // The trace carries only the channel, so the value of |enable| does not appear in it. The
  // encoder is not informed here, in contrast to the protection setters.
  return WithChannel("morva::ViERTP_RTCPImpl::SetTMMBRStatus", videoChannel,
                     [&](ViEChannel& c) { return c.EnableTMMBR(enable); });
}

// The manager's answer has the opposite sense to the channel calls: nonzero is success there and
// becomes 0 here.
int ViERTP_RTCPImpl::SetRembStatus(int videoChannel, bool sender,
                                   bool receiver) {
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "ViERTP_RTCPImpl::SetRembStatus(%d, %d, %d)", videoChannel, sender,
             receiver);
  // The channel manager takes its own locks: no scoped access here.
  return sharedData_->channel_manager()->SetRembStatus(videoChannel, sender,
                                                       receiver)
             ? 0
             : -1;
}

int ViERTP_RTCPImpl::GetReceivedRTCPStatistics(const int videoChannel,
                                               unsigned short& fractionLost,
                                               unsigned int& cumulativeLost,
                                               unsigned int& extendedMax,
                                               unsigned int& jitter,
                                               int& rttMs) const {
  // |fractionLost| goes to the channel directly, while the other values pass through locals of
  // fixed width. If the channel fails without writing, those four become 0 but |fractionLost|
  // keeps its old value. With no such channel, all five are left alone.
  return WithChannel("morva::ViERTP_RTCPImpl::GetReceivedRTCPStatistics",
                     videoChannel, [&](ViEChannel& c) {
                       uint32_t lost = 0, max = 0, jit = 0;
                       int32_t rtt = 0;
                       const int r = c.GetReceivedRtcpStatistics(
                           fractionLost, lost, max, jit, rtt);
                       cumulativeLost = lost;
                       extendedMax = max;
                       jitter = jit;
                       rttMs = rtt;
                       return r;
                     });
}

int ViERTP_RTCPImpl::GetSentRTCPStatistics(const int videoChannel,
                                           unsigned short& fractionLost,
                                           unsigned int& cumulativeLost,
                                           unsigned int& extendedMax,
                                           unsigned int& jitter,
                                           int& rttMs) const {
  // The same pattern as GetReceivedRTCPStatistics, over the channel's statistics for the sending
  // side. The order of the last three arguments matters, since |lost|, |max| and |jit| have one
  // type and a swap would compile.
  return WithChannel("morva::ViERTP_RTCPImpl::GetSentRTCPStatistics",
                     videoChannel, [&](ViEChannel& c) {
                       uint32_t lost = 0, max = 0, jit = 0;
                       int32_t rtt = 0;
                       const int r = c.GetSendRtcpStatistics(fractionLost, lost,
                                                             max, jit, rtt);
                       cumulativeLost = lost;
                       extendedMax = max;
                       jitter = jit;
                       rttMs = rtt;
                       return r;
                     });
}

int ViERTP_RTCPImpl::GetRTPStatistics(const int videoChannel,
                                      unsigned int& bytesSent,
                                      unsigned int& packetsSent,
                                      unsigned int& bytesReceived,
                                      unsigned int& packetsReceived) const {
  return WithChannel("morva::ViERTP_RTCPImpl::GetRTPStatistics", videoChannel,
                     [&](ViEChannel& c) {
                       // Four locals of one type: the compiler will not notice a mix-up, so keep
                       // the order of bytes then packets, sent then received. They are copied out
                       // even when |r| reports a failure.
                       uint32_t bs = 0, ps = 0, br = 0, pr = 0;
                       const int r = c.GetRtpStatistics(bs, ps, br, pr);
                       bytesSent = bs;
                       packetsSent = ps;
                       bytesReceived = br;
                       packetsReceived = pr;
                       return r;
                     });
}

int ViERTP_RTCPImpl::GetBandwidthUsage(const int videoChannel,
                                       unsigned int& totalBitrateSent,
                                       unsigned int& videoBitrateSent,
                                       unsigned int& fecBitrateSent,
                                       unsigned int& nackBitrateSent) const {
  return WithChannel("morva::ViERTP_RTCPImpl::GetBandwidthUsage", videoChannel,
                     [&](ViEChannel& c) {
                       uint32_t t = 0, v = 0, f = 0, n = 0;
                       // No result is taken from this call, so the lambda returns a constant 0 and
                       // the method can fail only when the channel does not exist.
                       c.GetBandwidthUsage(t, v, f, n);
                       totalBitrateSent = t;
                       videoBitrateSent = v;
                       fecBitrateSent = f;
                       nackBitrateSent = n;
                       return 0;
                     });
}

// The estimate belongs to the encoder, so the lookup is by encoder and ChannelOrError does not
// fit. A missing encoder is reported as kViERtpRtcpInvalidChannelId, whereas SetProtection uses
// kViERtpRtcpUnknownError for the same case.
int ViERTP_RTCPImpl::GetEstimatedSendBandwidth(
    const int videoChannel, unsigned int* estimatedBandwidth) const {
  const char* fn = "morva::ViERTP_RTCPImpl::GetEstimatedSendBandwidth";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  if (!encoder) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: Could not get encoder for channel %d", fn, videoChannel);
    sharedData_->SetLastError(kViERtpRtcpInvalidChannelId);
    return -1;
  }
  uint32_t estimate = 0;
  // Returned to the caller unchanged. A failure here is not reduced to -1 and sets no last error,
  // unlike the work done through OnChannel.
  const int result = encoder->EstimatedSendBandwidth(&estimate);
  // Written whatever |result| is, so after a failed query the caller may find the initial 0; test
  // the return value before using it.
  if (estimatedBandwidth)
    *estimatedBandwidth = estimate;
  return result;
}

// The receiving counterpart, which asks the channel. It does its own lookup because OnChannel
// would replace a nonzero result with -1 and set a last error, while this method passes the result
// through.
int ViERTP_RTCPImpl::GetEstimatedReceiveBandwidth(
    const int videoChannel, unsigned int* estimatedBandwidth) const {
  const char* fn = "morva::ViERTP_RTCPImpl::GetEstimatedReceiveBandwidth";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: Could not get channel %d", fn, videoChannel);
    sharedData_->SetLastError(kViERtpRtcpInvalidChannelId);
    return -1;
  }
  uint32_t estimate = 0;
  const int result = channel->GetEstimatedReceiveBandwidth(&estimate);
  // A null pointer is allowed, for a caller that wants only the result.
  if (estimatedBandwidth)
    *estimatedBandwidth = estimate;
  return result;
}

int ViERTP_RTCPImpl::StartRTPDump(const int videoChannel,
                                  const char fileNameUTF8[1024],
                                  RTPDirections direction) {
  const char* fn = "morva::ViERTP_RTCPImpl::StartRTPDump";
  // As with the RTCP name, the null test protects only the formatting; a null file name still
  // reaches the channel.
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, file_name: %s, direction: %d)", fn, videoChannel,
             fileNameUTF8 ? fileNameUTF8 : "", static_cast<int>(direction));
  // |direction| is forwarded unchecked and can be any int, so the channel has to deal with values
  // other than 0 and 1.
  return OnChannel(fn, videoChannel,
                     [&](ViEChannel& c) {
                       return c.StartRTPDump(fileNameUTF8, direction);
                     });
}

int ViERTP_RTCPImpl::StopRTPDump(const int videoChannel,
                                 RTPDirections direction) {
  const char* fn = "morva::ViERTP_RTCPImpl::StopRTPDump";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, direction: %d)", fn, videoChannel,
             static_cast<int>(direction));
  // Stops the dump of one direction only; a dump of the other direction needs its own call.
  return OnChannel(fn, videoChannel,
                     [&](ViEChannel& c) { return c.StopRTPDump(direction); });
}

int ViERTP_RTCPImpl::RegisterRTPObserver(const int videoChannel,
                                         ViERTPObserver& observer) {
  // The reference rules out a null observer, which matters because the same channel method treats
  // null as removal. A refusal by the channel is reported as kViERtpRtcpObserverAlreadyRegistered,
  // whatever its actual cause.
  return WithChannel("morva::ViERTP_RTCPImpl::RegisterRTPObserver", videoChannel,
                     [&](ViEChannel& c) { return c.RegisterRtpObserver(&observer); }, kViERtpRtcpObserverAlreadyRegistered);
}

int ViERTP_RTCPImpl::DeregisterRTPObserver(const int videoChannel) {
  // Removal is a registration of null. A nonzero result therefore means something else than above,
  // and the error code says that no observer was registered.
  return WithChannel("morva::ViERTP_RTCPImpl::DeregisterRTPObserver", videoChannel,
                     [&](ViEChannel& c) { return c.RegisterRtpObserver(nullptr); }, kViERtpRtcpObserverNotRegistered);
}

int ViERTP_RTCPImpl::RegisterRTCPObserver(const int videoChannel,
                                          ViERTCPObserver& observer) {
  // Independent of the RTP observer: it goes to a separate channel method, so each kind is
  // registered and removed by itself.
  return WithChannel("morva::ViERTP_RTCPImpl::RegisterRTCPObserver", videoChannel,
                     [&](ViEChannel& c) { return c.RegisterRtcpObserver(&observer); }, kViERtpRtcpObserverAlreadyRegistered);
}

int ViERTP_RTCPImpl::DeregisterRTCPObserver(const int videoChannel) {
  // Null again means removal, with the matching error code in place of the one used for
  // registering.
  return WithChannel("morva::ViERTP_RTCPImpl::DeregisterRTCPObserver", videoChannel,
                     [&](ViEChannel& c) { return c.RegisterRtcpObserver(nullptr); }, kViERtpRtcpObserverNotRegistered);
}

}  // namespace morva
