/*
 * Stands in for the real codec module: calls store their arguments in public fields and answer
 * from other public fields. The engine reaches it through a table of four functions, which creates
 * modules and lists codecs from a fixed table. Every module enters itself in a global list while
 * it lives, which is how a test finds the one the engine made. No audio is encoded or decoded:
 * playout frames are filled with one constant, and encoded packets appear only when a test calls
 * Deliver, which passes them to the registered callbacks.
 */
#include "morva/voice_engine/testing/fake_audio_coding_module.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace morva {
namespace voe_test {

namespace {

// Guards the list below, since modules may be made, deleted and looked up on different threads.
std::mutex g_fake_acm_made_mutex;
// Plain pointers without ownership; the destructor takes each one out.
std::vector<FakeAudioCodingModule*> g_fake_acm_made;

// The red row has to stay last, because the count without RED simply stops one row earlier. Where
// a name has several rows, their order decides which one a lookup without a frequency finds.
const CodecInst kFakeAcmCodecs[] = {
    {103, "ISAC", 16000, 480, 1, 32000},
    {104, "ISAC", 32000, 960, 1, 56000},
    {107, "L16", 16000, 160, 1, 256000},
    {0, "PCMU", 8000, 160, 1, 64000},
    {9, "G722", 16000, 320, 1, 64000},
    {13, "CN", 8000, 240, 1, 0},
    {98, "CN", 16000, 480, 1, 0},
    {99, "CN", 32000, 960, 1, 0},
    {106, "telephone-event", 8000, 240, 1, 0},
    {127, "red", 8000, 0, 1, 0},
};
constexpr int kFakeAcmCodecCount = sizeof(kFakeAcmCodecs) / sizeof(kFakeAcmCodecs[0]);

AudioCodingModule* FakeAcmCreate(int32_t id) { return new FakeAudioCodingModule(id); }

uint8_t FakeAcmNumberOfCodecs() { return kFakeAcmCodecCount; }
// 10 rows give 9, so a caller walking the indices 0 to 8 never reaches the red row at 9.
uint8_t FakeAcmNumberOfCodecsWithoutRed() { return kFakeAcmCodecCount - 1; }

int32_t FakeAcmCodec(int list_id, CodecInst& codec) {
  if (list_id < 0 || list_id >= kFakeAcmCodecCount) return -1;
  codec = kFakeAcmCodecs[list_id];
  return 0;
}

// Takes the first row whose name matches in any letter case, with -1 as a wildcard for the
// frequency but not for the channels. "isac" with -1 and 1 channel gives payload type 103, and
// "CN" with 32000 gives 99. Without a match the codec gets payload type -1, an empty name and
// zeros, and its channels field is left alone.
int32_t FakeAcmCodecByName(const char* name, CodecInst& codec, int frequency, int channels) {
  for (const CodecInst& row : kFakeAcmCodecs) {
    if (strcasecmp(row.plname, name) == 0 && (frequency == -1 || row.plfreq == frequency) &&
        row.channels == channels) {
      codec = row;
      return 0;
    }
  }
  codec.pltype = -1;
  codec.plname[0] = '\0';
  codec.plfreq = codec.pacsize = codec.rate = 0;
  return -1;
}

}  // namespace

// The tables are function statics, so the reference stays good after the call; the two differ only
// in their count function.
const voe::AudioCodingFactory& FakeAudioCodingFactory(bool with_red) {
  static const voe::AudioCodingFactory kWithRed = {&FakeAcmCreate, &FakeAcmNumberOfCodecs,
                                                   &FakeAcmCodec, &FakeAcmCodecByName};
  static const voe::AudioCodingFactory kWithoutRed = {
      &FakeAcmCreate, &FakeAcmNumberOfCodecsWithoutRed, &FakeAcmCodec, &FakeAcmCodecByName};
  return with_red ? kWithRed : kWithoutRed;
}

FakeAudioCodingModule::FakeAudioCodingModule(int32_t module_id) : id(module_id) {
  std::lock_guard<std::mutex> lock(g_fake_acm_made_mutex);
  g_fake_acm_made.push_back(this);
}

FakeAudioCodingModule::~FakeAudioCodingModule() {
  std::lock_guard<std::mutex> lock(g_fake_acm_made_mutex);
  g_fake_acm_made.erase(std::remove(g_fake_acm_made.begin(), g_fake_acm_made.end(), this),
                        g_fake_acm_made.end());
}

// Returns a copy, so the caller can walk it without the lock; the pointers in it last only as long
// as their modules.
std::vector<FakeAudioCodingModule*> FakeAudioCodingModule::Made() {
  std::lock_guard<std::mutex> lock(g_fake_acm_made_mutex);
  return g_fake_acm_made;
}

// The newest module still alive, or null when there is none; once the newest is deleted, the one
// made before it is the answer again.
FakeAudioCodingModule* FakeAudioCodingModule::LastMade() {
  std::lock_guard<std::mutex> lock(g_fake_acm_made_mutex);
  return g_fake_acm_made.empty() ? nullptr : g_fake_acm_made.back();
}

int32_t FakeAudioCodingModule::ChangeUniqueId(const int32_t new_id) {
  id = new_id;
  return 0;
}

int32_t FakeAudioCodingModule::Process() { return process_result; }

int32_t FakeAudioCodingModule::InitializeSender() {
  // The codec is forgotten even when a failure is scripted, so SendCodec answers -1 until the next
  // registration.
  has_send_codec = false;
  return initialize_sender_result;
}

int32_t FakeAudioCodingModule::RegisterSendCodec(const CodecInst& codec) {
  // Recorded before the scripted result is looked at, so refused codecs are in the list too.
  registered_send_codecs.push_back(codec);
  if (register_send_result != 0) return register_send_result;
  // Comfort noise and RED are registered beside the speech codec and must not replace it: after
  // ISAC and then CN, SendCodec still answers ISAC.
  if (strcasecmp(codec.plname, "CN") != 0 && strcasecmp(codec.plname, "red") != 0) {
    send_codec = codec;
    has_send_codec = true;
  }
  return 0;
}

int32_t FakeAudioCodingModule::SendCodec(CodecInst& codec) const {
  if (!has_send_codec) return -1;
  codec = send_codec;
  return 0;
}

int32_t FakeAudioCodingModule::RegisterTransportCallback(PacketizationCallback* transport) {
  std::lock_guard<std::mutex> lock(mutex);
  packetizer = transport;
  return 0;
}

int32_t FakeAudioCodingModule::RegisterVADCallback(VADCallback* callback) {
  std::lock_guard<std::mutex> lock(mutex);
  vad_callback = callback;
  return 0;
}

int32_t FakeAudioCodingModule::Add10MsData(const AudioFrame& frame) {
  added_frames.push_back(frame);
  return add_10ms_result;
}

int32_t FakeAudioCodingModule::SetFECStatus(bool enable) {
  // A scripted failure leaves the old setting in place, so FECStatus shows that nothing changed.
  if (set_fec_result != 0) return set_fec_result;
  fec = enable;
  return 0;
}

int32_t FakeAudioCodingModule::SetVAD(bool enable_dtx, bool enable_vad, ACMVADMode mode) {
  if (set_vad_result != 0) return set_vad_result;
  dtx = enable_dtx;
  vad = enable_vad;
  vad_mode = mode;
  return 0;
}

int32_t FakeAudioCodingModule::VAD(bool& dtx_enabled, bool& vad_enabled, ACMVADMode& mode) const {
  dtx_enabled = dtx;
  vad_enabled = vad;
  mode = vad_mode;
  // Shares its result with SetVAD: a scripted failure shows up here as well, though the outputs
  // are filled either way.
  return set_vad_result;
}

int32_t FakeAudioCodingModule::IsInternalDTXReplacedWithMorva(bool& uses) {
  uses = false;
  return 0;
}

int32_t FakeAudioCodingModule::RegisterReceiveCodec(const CodecInst& codec) {
  registered_receive_codecs.push_back(codec);
  return register_receive_result;
}

int32_t FakeAudioCodingModule::UnregisterReceiveCodec(int16_t payload_type) {
  unregistered_receive_payload_types.push_back(payload_type);
  return 0;
}

int32_t FakeAudioCodingModule::ReceiveCodec(CodecInst& codec) const {
  if (receive_codec_result != 0) return receive_codec_result;
  codec = receive_codec;
  return 0;
}

// Keeps the header only; payload and length are ignored.
int32_t FakeAudioCodingModule::IncomingPacket(const uint8_t*, int32_t, const RtpHeaderInfo& header) {
  std::lock_guard<std::mutex> lock(mutex);
  incoming_headers.push_back(header);
  return incoming_packet_result;
}

int32_t FakeAudioCodingModule::SetMinimumPlayoutDelay(int32_t ms) {
  min_delay_ms = ms;
  return 0;
}

int32_t FakeAudioCodingModule::SetDtmfPlayoutStatus(bool enable) {
  dtmf_playout = enable;
  return 0;
}

int32_t FakeAudioCodingModule::SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) {
  background_noise_mode = mode;
  return 0;
}

int32_t FakeAudioCodingModule::BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) {
  mode = background_noise_mode;
  return 0;
}

int32_t FakeAudioCodingModule::PlayoutTimestamp(uint32_t& timestamp) {
  // Written even when the scripted result is a failure.
  timestamp = playout_timestamp;
  return playout_timestamp_result;
}

int32_t FakeAudioCodingModule::SetPlayoutMode(AudioPlayoutMode mode) {
  playout_mode = mode;
  return 0;
}

// Fills 10 ms with playout_value. A desired rate of -1 means playout_frequency, so 8000 gives 80
// samples per channel; 16000 with two channels gives 160 per channel and 320 in all. A scripted
// failure is still counted but leaves the frame untouched.
int32_t FakeAudioCodingModule::PlayoutData10Ms(int32_t desired_hz, AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex);
  ++playout_calls;
  if (playout_result != 0) return playout_result;
  const int rate = desired_hz == -1 ? playout_frequency : desired_hz;
  const int n = rate / 100;
  std::vector<int16_t> samples(static_cast<size_t>(n) * playout_channels, playout_value);
  frame.UpdateFrame(id, 0, samples.data(), n, rate, playout_speech_type, playout_vad,
                    playout_channels);
  return 0;
}

int32_t FakeAudioCodingModule::SetISACMaxRate(uint32_t rate) {
  isac_max_rates.push_back(rate);
  return isac_result;
}

int32_t FakeAudioCodingModule::SetISACMaxPayloadSize(uint16_t bytes) {
  isac_max_payloads.push_back(bytes);
  return isac_result;
}

int32_t FakeAudioCodingModule::ConfigISACBandwidthEstimator(uint8_t frame_size_ms, int32_t rate,
                                                            bool enforce) {
  bwe_configs.push_back({frame_size_ms, rate, enforce});
  return isac_result;
}

int32_t FakeAudioCodingModule::NetworkStatistics(ACMNetworkStatistics& statistics) const {
  statistics = network_statistics;
  return 0;
}

// Calls the packet callback first and then the VAD callback, skipping one that is null. The size
// is passed on as 16 bits, so a payload must not exceed 65535 bytes.
void FakeAudioCodingModule::Deliver(FrameType frame_type, uint8_t payload_type,
                                    uint32_t timestamp, const std::vector<uint8_t>& payload,
                                    int16_t vad_frame_type) {
  PacketizationCallback* p;
  VADCallback* v;
  {
    // Both pointers are copied and the lock released before the calls. A callback that came back
    // into this module, say through IncomingPacket on a looped packet, would otherwise block on
    // the mutex its own thread holds.
    std::lock_guard<std::mutex> lock(mutex);
    p = packetizer;
    v = vad_callback;
  }
  if (p != nullptr) {
    p->SendData(frame_type, payload_type, timestamp, payload.data(),
                static_cast<uint16_t>(payload.size()), nullptr);
  }
  if (v != nullptr) v->InFrameType(vad_frame_type);
}

}  // namespace voe_test
}  // namespace morva
