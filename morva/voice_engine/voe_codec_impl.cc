/*
 * Implements the codec interface as a thin layer between the client and a channel or the coding
 * module. Each method opens an ApiCall, which traces the entry and records errors; the channel
 * methods then check that the engine is initialized, find the channel and hand the work to it.
 * Codec records are translated to the module's packet sizes on the way into SetSendCodec and back
 * again in GetCodec, GetSendCodec and GetRecCodec, while the receive payload type methods pass
 * them as they are. The first check that fails decides the error, so the order of the checks is
 * part of the behaviour.
 */
#include "morva/voice_engine/voe_codec_impl.h"

#include <strings.h>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// The packet sizes of the one codec whose clients count them at another
// rate than the coding module: (frequency, client size, module size).
struct CodecPacketSizeRow {
  int plfreq, client, module;
};
// Both sizes last equally long: 240 samples at 12000 Hz are 20 ms, as are 320 at 16000 Hz, so a
// client size is three quarters of the module size. The frequency has to match too, because 960 is
// a module size at 12000 but a client size at 24000.
constexpr CodecPacketSizeRow kCodecPacketSizes[] = {
    {12000, 240, 320}, {12000, 480, 640},  {12000, 720, 960},
    {24000, 480, 640}, {24000, 960, 1280}, {24000, 1440, 1920},
};

// Copies the record and changes at most its packet size; the frequency stays the client's. A size
// or frequency without a row passes unchanged, so 100 at 12000 stays 100 and is left for later
// checks to judge.
CodecInst TranslatePacketSize(const CodecInst& from, bool to_module) {
  CodecInst to = from;
  // Names are compared without regard to case, so "silk" is translated as well.
  if (strcasecmp(from.plname, "SILK") != 0) return to;
  for (const CodecPacketSizeRow& row : kCodecPacketSizes) {
    if (row.plfreq != from.plfreq) continue;
    if (from.pacsize == (to_module ? row.client : row.module)) {
      to.pacsize = to_module ? row.module : row.client;
      break;
    }
  }
  return to;
}

// Shared by GetSendCodec and GetRecCodec. Unlike the line GetCodec writes, this one leaves out the
// payload type.
void TraceCodecResult(const voe::ApiCall& call, const char* what, const CodecInst& codec) {
  call.Output("%s() => plname=%s, pacsize=%d, plfreq=%d, channels=%d, rate=%d", what, codec.plname,
              codec.pacsize, codec.plfreq, codec.channels, codec.rate);
}

}  // namespace

// The cast selects the codec part of the engine object, so the pointer returned may differ in
// address from the engine's. The reference taken here is the caller's to give back with Release().
VoECodec* VoECodec::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoECodecImpl*>(engine);
}

// The -1 stands where a channel id would go, as this trace belongs to no channel.
VoECodecImpl::VoECodecImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoECodecImpl() - ctor");
}

// Still reads the instance id, so the shared data must outlive this part of the engine.
VoECodecImpl::~VoECodecImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoECodecImpl() - dtor");
}

CodecInst VoECodecImpl::ToModuleCodec(const CodecInst& client) {
  return TranslatePacketSize(client, true);
}

CodecInst VoECodecImpl::ToClientCodec(const CodecInst& module) {
  return TranslatePacketSize(module, false);
}

// Asks the coding module directly, without an Initialized check, so clients can list the codecs
// before Init. Valid indexes for GetCodec run from 0 to this count less one.
int VoECodecImpl::NumOfCodecs() {
  voe::ApiCall call(shared_, "NumOfCodecs()");
  const uint8_t count = AudioCodingModule::NumberOfCodecs();
  call.Output("NumOfCodecs() => %u", count);
  return count;
}

int VoECodecImpl::GetCodec(int index, CodecInst& codec) {
  voe::ApiCall call(shared_, "GetCodec(index=%d, codec=?)", index);
  // The module fills a local record, so the caller's codec is untouched when the index is refused.
  // The result is in client form and its packet size can go straight back into SetSendCodec.
  CodecInst row;
  if (AudioCodingModule::Codec(index, row) != 0)
    return call.Fail(VE_INVALID_INDEX, "GetCodec() invalid index");
  codec = ToClientCodec(row);
  call.Output("GetCodec() => plname=%s, pacsize=%d, plfreq=%d, pltype=%d, channels=%d, rate=%d",
              codec.plname, codec.pacsize, codec.plfreq, codec.pltype, codec.channels, codec.rate);
  return 0;
}

int VoECodecImpl::SetSendCodec(int channel, const CodecInst& codec) {
  voe::ApiCall call(shared_, "SetSendCodec(channel=%d, codec)", channel);
  // Traced before any check and before translation, so the trace shows what the client passed even
  // when the call is refused.
  Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
             "codec: plname=%s, pacsize=%d, plfreq=%d, pltype=%d, channels=%d, rate=%d",
             codec.plname, codec.pacsize, codec.plfreq, codec.pltype, codec.channels, codec.rate);
  if (!call.Initialized()) return -1;
  const CodecInst module = ToModuleCodec(codec);
  // Each condition states what must hold, and the chain stops at the first that does not, so one
  // error is recorded. These checks need no channel and come before the lookup: a bad record for
  // an unknown channel gives VE_BAD_ARGUMENT. For L16 the limit is exclusive, so 320 passes and
  // 960 is refused.
  if (!call.Check(strcasecmp(module.plname, "L16") != 0 || module.pacsize < 960, VE_BAD_ARGUMENT,
                  "SetSendCodec() invalid L16 packet size") ||
      !call.Check(strcasecmp(module.plname, "CN") != 0 &&
                      strcasecmp(module.plname, "TELEPHONE-EVENT") != 0 &&
                      strcasecmp(module.plname, "RED") != 0,
                  VE_BAD_ARGUMENT, "SetSendCodec() invalid codec name") ||
      !call.Check(module.channels == 1 || module.channels == 2, VE_BAD_ARGUMENT,
                  "SetSendCodec() invalid number of channels")) {
    return -1;
  }
  voe::Channel* found = call.GetChannel(channel, nullptr);
  if (found == nullptr) return -1;
  // The translated record is the one validated, since the module knows only its own sizes: 240 at
  // 12000 is judged as 320. This follows the lookup, so an unknown channel is reported before an
  // unknown codec.
  if (!call.Check(AudioCodingModule::IsCodecValid(module), VE_BAD_ARGUMENT,
                  "SetSendCodec() invalid codec")) {
    return -1;
  }
  if (found->SetSendCodec(module) != 0)
    return call.Fail(VE_SET_SEND_CODEC_FAILED, "SetSendCodec() failed to set send codec");
  return 0;
}

int VoECodecImpl::GetSendCodec(int channel, CodecInst& codec) {
  voe::ApiCall call(shared_, "GetSendCodec(channel=%d, codec=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetSendCodec() failed to locate channel");
  if (found == nullptr) return -1;
  // Read into a local first, so the caller's record changes only on success and never holds a
  // module packet size.
  CodecInst module;
  if (found->GetSendCodec(module) != 0)
    return call.Fail(VE_GET_SEND_CODEC_FAILED, "GetSendCodec() failed to get send codec");
  codec = ToClientCodec(module);
  TraceCodecResult(call, "GetSendCodec", codec);
  return 0;
}

int VoECodecImpl::GetRecCodec(int channel, CodecInst& codec) {
  voe::ApiCall call(shared_, "GetRecCodec(channel=%d, codec=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRecCodec() failed to locate channel");
  if (found == nullptr) return -1;
  CodecInst module;
  if (found->GetRecCodec(module) != 0)
    return call.Fail(VE_GET_RECEIVE_CODEC_FAILED, "GetRecCodec() failed to get received codec");
  // As in GetSendCodec, translated so that the client sees the packet sizes it counts in.
  codec = ToClientCodec(module);
  TraceCodecResult(call, "GetRecCodec", codec);
  return 0;
}

int VoECodecImpl::SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) {
  voe::ApiCall call(shared_, "SetISACInitTargetRate(channel=%d, rateBps=%d, useFixedFrameSize=%d)",
                    channel, rateBps, useFixedFrameSize);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "SetISACInitTargetRate() failed to locate channel");
  // No range check is made here; the rate goes to the channel as given and the channel's result is
  // returned as is. The two methods below work the same way.
  return found == nullptr ? -1 : found->SetISACInitTargetRate(rateBps, useFixedFrameSize);
}

int VoECodecImpl::SetISACMaxRate(int channel, int rateBps) {
  voe::ApiCall call(shared_, "SetISACMaxRate(channel=%d, rateBps=%d)", channel, rateBps);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetISACMaxRate() failed to locate channel");
  return found == nullptr ? -1 : found->SetISACMaxRate(rateBps);
}

int VoECodecImpl::SetISACMaxPayloadSize(int channel, int sizeBytes) {
  voe::ApiCall call(shared_, "SetISACMaxPayloadSize(channel=%d, sizeBytes=%d)", channel, sizeBytes);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "SetISACMaxPayloadSize() failed to locate channel");
  return found == nullptr ? -1 : found->SetISACMaxPayloadSize(sizeBytes);
}

int VoECodecImpl::SetRecPayloadType(int channel, const CodecInst& codec) {
  voe::ApiCall call(shared_, "SetRecPayloadType(channel=%d, codec)", channel);
  Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
             "codec: plname=%s, plfreq=%d, pltype=%d, channels=%u, pacsize=%d, rate=%d",
             codec.plname, codec.plfreq, codec.pltype, static_cast<unsigned>(codec.channels),
             codec.pacsize, codec.rate);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  // The record is passed on without ToModuleCodec, so the channel sees the client's packet size.
  return found == nullptr ? -1 : found->SetRecPayloadType(codec);
}

int VoECodecImpl::GetRecPayloadType(int channel, CodecInst& codec) {
  voe::ApiCall call(shared_, "GetRecPayloadType(channel=%d, codec)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetRecPayloadType() failed to locate channel");
  // The channel works directly on the caller's record, with no local copy and no translation
  // afterwards.
  return found == nullptr ? -1 : found->GetRecPayloadType(codec);
}

int VoECodecImpl::SetSendCNPayloadType(int channel, int type, PayloadFrequencies frequency) {
  voe::ApiCall call(shared_, "SetSendCNPayloadType(channel=%d, type=%d, frequency=%d)", channel,
                    type, frequency);
  if (!call.Initialized()) return -1;
  // 96 to 127 is the range RTP leaves for dynamic payload types. 8000 Hz is in the enum but
  // refused here; RTP gives comfort noise at that rate the fixed type 13.
  if (!call.Check(type >= 96 && type <= 127, VE_INVALID_PAYLOAD_TYPE,
                  "SetSendCNPayloadType() invalid payload type") ||
      !call.Check(frequency == kFreq16000Hz || frequency == kFreq32000Hz,
                  VE_INVALID_PAYLOAD_FREQUENCY,
                  "SetSendCNPayloadType() invalid payload frequency")) {
    return -1;
  }
  voe::Channel* found = call.GetChannel(channel, "SetSendCNPayloadType() failed to locate channel");
  if (found == nullptr) return -1;
  // Needs the channel, so it comes after the lookup. A client has to stop sending before it
  // changes the type.
  if (!call.Check(!found->Sending(), VE_NOT_ALLOWED_WHILE_SENDING,
                  "SetSendCNPayloadType unable so set payload type while sending")) {
    return -1;
  }
  return found->SetSendCNPayloadType(type, frequency);
}

int VoECodecImpl::SetVADStatus(int channel, bool enable, VadModes mode, bool disableDTX) {
  voe::ApiCall call(shared_, "SetVADStatus(channel=%i, enable=%i, mode=%i, disableDTX=%i)", channel,
                    enable, mode, disableDTX);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetVADStatus failed to locate channel");
  if (found == nullptr) return -1;
  // Modes 1 to 3 are cast by value, so both enums must number them alike. Anything else, such as
  // 0, 7 or -1, becomes kVadNormal and is not an error.
  const ACMVADMode acm_mode = mode >= kVadAggressiveLow && mode <= kVadAggressiveHigh
                                  ? static_cast<ACMVADMode>(mode)
                                  : kVadNormal;
  return found->SetVADStatus(enable, acm_mode, disableDTX);
}

int VoECodecImpl::GetVADStatus(int channel, bool& enabled, VadModes& mode, bool& disabledDTX) {
  voe::ApiCall call(shared_, "GetVADStatus(channel=%i)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetVADStatus failed to locate channel");
  if (found == nullptr) return -1;
  ACMVADMode acm_mode = kVadNormal;
  if (found->GetVADStatus(enabled, acm_mode, disabledDTX) != 0)
    return call.Fail(VE_WRONG_STATE, "GetVADStatus failed to get VAD mode");
  // The reverse cast, again by value: kVadNormal has to equal kVadConventional for mode 0 to read
  // back as 0. On failure the caller's mode is left alone.
  mode = static_cast<VadModes>(acm_mode);
  return 0;
}

int VoECodecImpl::SetAMREncFormat(int channel, int mode) {
  voe::ApiCall call(shared_, "SetAMREncFormat(channel=%d, mode=%d)", channel, mode);
  // Refused before any look at the engine state or the channel, so the error is the same before
  // and after Init. The ApiCall is still needed to trace the entry and record the error.
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "SetAMREncFormat() AMR codec is not supported");
}

int VoECodecImpl::SetAMRDecFormat(int channel, int mode) {
  voe::ApiCall call(shared_, "SetAMRDecFormat(channel=%i, mode=%i)", channel, mode);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "SetAMRDecFormat() AMR codec is not supported");
}

int VoECodecImpl::SetAMRWbEncFormat(int channel, int mode) {
  voe::ApiCall call(shared_, "SetAMRWbEncFormat(channel=%d, mode=%d)", channel, mode);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "SetAMRWbEncFormat() AMR-wb codec is not supported");
}

// Like the other three AMR methods, uses its arguments only for the trace.
int VoECodecImpl::SetAMRWbDecFormat(int channel, int mode) {
  voe::ApiCall call(shared_, "SetAMRWbDecFormat(channel=%i, mode=%i)", channel, mode);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "SetAMRWbDecFormat() AMR-wb codec is not supported");
}

}  // namespace morva
