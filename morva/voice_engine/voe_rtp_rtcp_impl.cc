/*
 * Puts the engine's RTP/RTCP interface on top of its channels, keeping no RTP state at this level.
 * A call builds an ApiCall from the shared data and its own arguments, asks it whether the engine
 * is initialised, looks the channel up through it, and then hands the arguments to the method on
 * voe::Channel. The order matters: the first step that fails returns -1, before the channel is
 * reached and before an output argument is written. Past that point the channel's own result goes
 * back to the caller, and the channel pointer is not kept after the method returns.
 */
#include "morva/voice_engine/voe_rtp_rtcp_impl.h"

#include <cstdint>

#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// The ids a one-byte RTP header extension can carry.
constexpr unsigned char kRtpMinExtensionId = 1;
// The id field of a one-byte extension header is four bits wide, so it could hold 0..15, but RTP
// uses 0 for padding and reserves 15. That leaves 1..14, both ends included.
constexpr unsigned char kRtpMaxExtensionId = 14;

// Narrows an address to the unsigned int that %x expects. Where pointers are 64 bits wide only the
// low 32 bits survive, so 0x7f1234567890 becomes 0x34567890. The value is good for log text only:
// it can't be turned back into a pointer, and two objects may share it.
unsigned RtpPointerText(const void* pointer) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

// Takes a reference on the engine and returns the same object seen through this interface, so no
// separate object is created. The caller owes one Release for each non-null result. The cast goes
// by way of VoERTP_RTCPImpl because the engine is built from several such parts, and the pointer
// may have to be adjusted to reach this one.
VoERTP_RTCP* VoERTP_RTCP::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoERTP_RTCPImpl*>(engine);
}

// The pointer is dereferenced at once for the instance id, so |shared| must be non-null and
// already able to give that id when the engine constructs this part.
VoERTP_RTCPImpl::VoERTP_RTCPImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoERTP_RTCPImpl::VoERTP_RTCPImpl() - ctor");
}

// Still reads the instance id, so the shared data has to outlive this part of the engine.
VoERTP_RTCPImpl::~VoERTP_RTCPImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoERTP_RTCPImpl::~VoERTP_RTCPImpl() - dtor");
}

// The observer comes by reference, so there is no null case to handle. Its shortened address is
// put in the call's text to let a log reader match registrations to observers.
int VoERTP_RTCPImpl::RegisterRTPObserver(int channel, RTPObserver& observer) {
  voe::ApiCall call(shared_, "RegisterRTPObserver(channel=%d observer=0x%x)", channel,
                    RtpPointerText(&observer));
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "RegisterRTPObserver() failed to locate channel");
  return found == nullptr ? -1 : found->RegisterRTPObserver(observer);
}

int VoERTP_RTCPImpl::DeRegisterRTPObserver(int channel) {
  voe::ApiCall call(shared_, "DeRegisterRTPObserver(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "DeRegisterRTPObserver() failed to locate channel");
  return found == nullptr ? -1 : found->DeRegisterRTPObserver();
}

int VoERTP_RTCPImpl::RegisterRTCPObserver(int channel, RTCPObserver& observer) {
  voe::ApiCall call(shared_, "RegisterRTCPObserver(channel=%d observer=0x%x)", channel,
                    RtpPointerText(&observer));
  if (!call.Initialized()) return -1;
  // The lookup gets no message text here, unlike in RegisterRTPObserver; a missing channel still
  // ends in -1.
  voe::Channel* found = call.GetChannel(channel, nullptr);
  return found == nullptr ? -1 : found->RegisterRTCPObserver(observer);
}

int VoERTP_RTCPImpl::DeRegisterRTCPObserver(int channel) {
  voe::ApiCall call(shared_, "DeRegisterRTCPObserver(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "DeRegisterRTCPObserver() failed to locate channel");
  return found == nullptr ? -1 : found->DeRegisterRTCPObserver();
}

int VoERTP_RTCPImpl::SetLocalSSRC(int channel, unsigned int ssrc) {
  // The cast matches the %lu in the format. On platforms where long is wider than int, passing the
  // plain unsigned int would not fit the conversion.
  voe::ApiCall call(shared_, "SetLocalSSRC(channel=%d, %lu)", channel,
                    static_cast<unsigned long>(ssrc));
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetLocalSSRC() failed to locate channel");
  return found == nullptr ? -1 : found->SetLocalSSRC(ssrc);
}

// |ssrc| is written by the channel alone, so it keeps its old value when the engine is not
// initialised or the channel is not found. The "ssrc=?" in the text marks an output that has no
// value yet.
int VoERTP_RTCPImpl::GetLocalSSRC(int channel, unsigned int& ssrc) {
  voe::ApiCall call(shared_, "GetLocalSSRC(channel=%d, ssrc=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetLocalSSRC() failed to locate channel");
  return found == nullptr ? -1 : found->GetLocalSSRC(ssrc);
}

int VoERTP_RTCPImpl::GetRemoteSSRC(int channel, unsigned int& ssrc) {
  voe::ApiCall call(shared_, "GetRemoteSSRC(channel=%d, ssrc=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRemoteSSRC() failed to locate channel");
  return found == nullptr ? -1 : found->GetRemoteSSRC(ssrc);
}

// The one method here that checks an argument itself before going to the channel. The id must be
// in range even when |enable| is false, so switching the indication off with id 0 is refused as
// well.
int VoERTP_RTCPImpl::SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID) {
  voe::ApiCall call(shared_, "SetRTPAudioLevelIndicationStatus(channel=%d, enable=%d, ID=%u)",
                    channel, enable, ID);
  if (!call.Initialized()) return -1;
  // Runs before the lookup, so a bad id on an unknown channel is reported as VE_BAD_ARGUMENT and
  // not as a channel error. Ids 1 and 14 pass; 0 and 15 return -1. The unit test relies on this
  // order.
  if (!call.Check(ID >= kRtpMinExtensionId && ID <= kRtpMaxExtensionId, VE_BAD_ARGUMENT,
                  "SetRTPAudioLevelIndicationStatus() invalid ID parameter")) {
    return -1;
  }
  voe::Channel* found =
      call.GetChannel(channel, "SetRTPAudioLevelIndicationStatus() failed to locate channel");
  return found == nullptr ? -1 : found->SetRTPAudioLevelIndicationStatus(enable, ID);
}

int VoERTP_RTCPImpl::GetRTPAudioLevelIndicationStatus(int channel, bool& enabled,
                                                      unsigned char& ID) {
  voe::ApiCall call(shared_, "GetRTPAudioLevelIndicationStatus(channel=%d, enable=?, ID=?)",
                    channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "GetRTPAudioLevelIndicationStatus() failed to locate channel");
  return found == nullptr ? -1 : found->GetRTPAudioLevelIndicationStatus(enabled, ID);
}

// The 15 in the parameter is not enforced by the language, since an array parameter is just a
// pointer. The caller must supply room for 15 entries, the most that the four-bit CSRC count of an
// RTP header can announce.
int VoERTP_RTCPImpl::GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) {
  voe::ApiCall call(shared_, "GetRemoteCSRCs(channel=%d, arrCSRC=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRemoteCSRCs() failed to locate channel");
  return found == nullptr ? -1 : found->GetRemoteCSRCs(arrCSRC);
}

int VoERTP_RTCPImpl::SetRTCPStatus(int channel, bool enable) {
  voe::ApiCall call(shared_, "SetRTCPStatus(channel=%d, enable=%d)", channel, enable);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetRTCPStatus() failed to locate channel");
  return found == nullptr ? -1 : found->SetRTCPStatus(enable);
}

int VoERTP_RTCPImpl::GetRTCPStatus(int channel, bool& enabled) {
  voe::ApiCall call(shared_, "GetRTCPStatus(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRTCPStatus() failed to locate channel");
  return found == nullptr ? -1 : found->GetRTCPStatus(enabled);
}

// |cName| reaches the channel exactly as given, null included. The 256 in the signature is not
// checked by the compiler or in this method.
int VoERTP_RTCPImpl::SetRTCP_CNAME(int channel, const char cName[256]) {
  // The empty string stands in for null only in this text, because formatting a null pointer with
  // %s is undefined behaviour.
  voe::ApiCall call(shared_, "SetRTCP_CNAME(channel=%d, cName=%s)", channel,
                    cName != nullptr ? cName : "");
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetRTCP_CNAME() failed to locate channel");
  return found == nullptr ? -1 : found->SetRTCP_CNAME(cName);
}

// The caller provides the buffer and must make it 256 bytes long; only a pointer is passed on, so
// the channel can't learn the real size from it.
int VoERTP_RTCPImpl::GetRTCP_CNAME(int channel, char cName[256]) {
  voe::ApiCall call(shared_, "GetRTCP_CNAME(channel=%d, cName=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRTCP_CNAME() failed to locate channel");
  return found == nullptr ? -1 : found->GetRTCP_CNAME(cName);
}

int VoERTP_RTCPImpl::GetRemoteRTCP_CNAME(int channel, char cName[256]) {
  voe::ApiCall call(shared_, "GetRemoteRTCP_CNAME(channel=%d, cName=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRemoteRTCP_CNAME() failed to locate channel");
  return found == nullptr ? -1 : found->GetRemoteRTCP_CNAME(cName);
}

// The four references must be bound to real variables, while |jitter| and |fractionLost| are
// pointers handed on without being looked at here. Any rule for null in those two is therefore the
// channel's.
int VoERTP_RTCPImpl::GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                                       unsigned int& timestamp, unsigned int& playoutTimestamp,
                                       unsigned int* jitter, unsigned short* fractionLost) {
  voe::ApiCall call(shared_, "GetRemoteRTCPData(channel=%d,...)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  return found == nullptr ? -1
                          : found->GetRemoteRTCPData(NTPHigh, NTPLow, timestamp, playoutTimestamp,
                                                     jitter, fractionLost);
}

int VoERTP_RTCPImpl::GetRTPStatistics(int channel, unsigned int& averageJitterMs,
                                      unsigned int& maxJitterMs, unsigned int& discardedPackets) {
  voe::ApiCall call(shared_, "GetRTPStatistics(channel=%d,....)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRTPStatistics() failed to locate channel");
  return found == nullptr ? -1
                          : found->GetRTPStatistics(averageJitterMs, maxJitterMs, discardedPackets);
}

int VoERTP_RTCPImpl::GetRTCPStatistics(int channel, RTCPStatistics& stats) {
  voe::ApiCall call(shared_, "GetRTCPStatistics(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  // The channel uses the name GetRTPStatistics for this too; the RTCPStatistics argument selects a
  // different overload from the one that takes three counters.
  return found == nullptr ? -1 : found->GetRTPStatistics(stats);
}

// The text shows the payload only as "data=?" with its length, so the bytes stay out of it. The
// channel applies its own conditions: one that is not sending answers -1 with VE_NOT_SENDING.
int VoERTP_RTCPImpl::SendApplicationDefinedRTCPPacket(int channel, unsigned char subType,
                                                      unsigned int name, const char* data,
                                                      unsigned short dataLengthInBytes) {
  voe::ApiCall call(shared_,
                    "SendApplicationDefinedRTCPPacket(channel=%d, subType=%u,name=%u, data=?, "
                    "dataLengthInBytes=%u)",
                    channel, subType, name, dataLengthInBytes);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "SendApplicationDefinedRTCPPacket() failed to locate channel");
  return found == nullptr
             ? -1
             : found->SendApplicationDefinedRTCPPacket(subType, name, data, dataLengthInBytes);
}

// The payload type is passed on as given whether |enable| is true or false, so limits on it are
// the channel's to apply.
int VoERTP_RTCPImpl::SetFECStatus(int channel, bool enable, int redPayloadtype) {
  voe::ApiCall call(shared_, "SetFECStatus(channel=%d, enable=%d, redPayloadtype=%d)", channel,
                    enable, redPayloadtype);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetFECStatus() failed to locate channel");
  return found == nullptr ? -1 : found->SetFECStatus(enable, redPayloadtype);
}

int VoERTP_RTCPImpl::GetFECStatus(int channel, bool& enabled, int& redPayloadtype) {
  voe::ApiCall call(shared_, "GetFECStatus(channel=%d, enabled=?, redPayloadtype=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetFECStatus() failed to locate channel");
  return found == nullptr ? -1 : found->GetFECStatus(enabled, redPayloadtype);
}

// As with SetRTCP_CNAME, a null name is replaced only in the call's text, and the channel receives
// the original pointer.
int VoERTP_RTCPImpl::StartRTPDump(int channel, const char fileNameUTF8[1024], int direction) {
  voe::ApiCall call(shared_, "StartRTPDump(channel=%d, fileNameUTF8=%s, direction=%d)", channel,
                    fileNameUTF8 != nullptr ? fileNameUTF8 : "", direction);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StartRTPDump() failed to locate channel");
  return found == nullptr ? -1 : found->StartRTPDump(fileNameUTF8, direction);
}

int VoERTP_RTCPImpl::StopRTPDump(int channel, int direction) {
  voe::ApiCall call(shared_, "StopRTPDump(channel=%d, direction=%d)", channel, direction);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "StopRTPDump() failed to locate channel");
  return found == nullptr ? -1 : found->StopRTPDump(direction);
}

// Has three results: 1 for a running dump, 0 for none, and -1 when the engine is not initialised
// or the channel is missing. Compare with 1, since -1 also counts as true in a condition.
int VoERTP_RTCPImpl::RTPDumpIsActive(int channel, int direction) {
  voe::ApiCall call(shared_, "RTPDumpIsActive(channel=%d, direction=%d)", channel, direction);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  // The conditionals group to the right, so the channel's answer is mapped to 1 or 0 only once the
  // channel is known to exist.
  return found == nullptr ? -1 : found->RTPDumpIsActive(direction) ? 1 : 0;
}

// The text carries the payload's size but not its bytes. |payloadSize| must describe |payloadData|
// correctly, because nothing at this level compares the two.
int VoERTP_RTCPImpl::InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                                          const char* payloadData, unsigned short payloadSize) {
  voe::ApiCall call(
      shared_, "InsertExtraRTPPacket(channel=%d, payloadType=%u, markerBit=%u, payloadSize=%u)",
      channel, payloadType, markerBit, payloadSize);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  return found == nullptr
             ? -1
             : found->InsertExtraRTPPacket(payloadType, markerBit, payloadData, payloadSize);
}

}  // namespace morva
