/*
 * Makes 16-bit test signals and runs them through the jitter buffer, either its signal half alone
 * or a whole instance. JbDsp zeroes and initialises a signal-half record, takes a signal as its
 * history and returns concealment blocks from it. JbInstance sizes and assigns memory of its own
 * before it initialises the buffer; after that payloads are pushed in and output is pulled call by
 * call. JbL16Payload turns samples into bytes that Push can carry.
 */
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_coding/jitbuf/expand.h"
#include "morva/audio_coding/jitbuf/jitbuf_instance.h"

namespace jitbuf_testing {

namespace {

int16_t JbClip(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

std::vector<int16_t> JbTone(int fs, double hz, double amplitude, int n) {
  std::vector<int16_t> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = JbClip(amplitude * std::sin(2 * M_PI * hz * i / fs));
  return x;
}

// The phase offset of k radians keeps the harmonics from all starting at phase zero. |f0| must be
// above zero, as the loop over k has no other bound; 1000 Hz gives k = 1, 2 and 3.
std::vector<int16_t> JbVoiced(int fs, double f0, double amplitude, int n) {
  std::vector<int16_t> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double v = 0;
    for (int k = 1; k * f0 < 3500; ++k) v += std::sin(2 * M_PI * k * f0 * i / fs + k) / k;
    x[static_cast<size_t>(i)] = JbClip(amplitude * v);
  }
  return x;
}

std::vector<int16_t> JbWhiteNoise(int n, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, rms);
  std::vector<int16_t> x(static_cast<size_t>(n));
  for (int16_t& v : x) v = JbClip(gauss(rng));
  return x;
}

double JbRms(const int16_t* x, int n) {
  if (n <= 0) return 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / n);
}

JbDsp::JbDsp(int fs) : inst_(std::make_unique<MorvaJitBuf_DspInst>()) {
  std::memset(inst_.get(), 0, sizeof(MorvaJitBuf_DspInst));
  MorvaJitBuf_AddressInit(inst_.get(), nullptr, nullptr, nullptr);
  MorvaJitBuf_DSPInit(inst_.get(), fs);
  // Accelerate and preemptive expand return an error while ms_info is null. It points into this
  // object, which must therefore stay in place while the record is used.
  inst_->ms_info = &ms_;
}

void JbDsp::SetHistory(const std::vector<int16_t>& signal) {
  const int end = inst_->end_position;
  std::memset(inst_->history, 0, sizeof(inst_->history));
  // A longer signal gives its tail, a shorter one ends right at end_position: with an end of 565
  // and 400 samples, indices 165 to 564 are filled.
  const int n = std::min<int>(end, static_cast<int>(signal.size()));
  std::memcpy(inst_->history + end - n, signal.data() + signal.size() - n, sizeof(int16_t) * static_cast<size_t>(n));
}

std::vector<int16_t> JbDsp::Expand(bool noise_only, int16_t length) {
  std::vector<int16_t> out(kJitBufExpandNoise);
  // Goes in as the wanted length and comes back as the length produced; a negative one gives an
  // empty block.
  int16_t produced = length;
  MorvaJitBuf_Expand(inst_.get(), out.data(), &produced, noise_only ? 1 : 0);
  out.resize(static_cast<size_t>(std::max<int16_t>(produced, 0)));
  return out;
}

JbInstance::JbInstance(const std::vector<int16_t>& decoder_types, int fs) {
  int size = 0;
  MorvaJitBuf_AssignSize(&size);
  // 64-bit words align the record to 8 bytes, and the extra word covers the division's remainder:
  // 20 bytes take 3 words.
  memory_.assign(static_cast<size_t>(size) / 8 + 1, 0);
  MorvaJitBuf_Assign(&inst_, memory_.data());
  int slots = 0;
  int bytes = 0;
  MorvaJitBuf_GetRecommendedBufferSize(inst_, decoder_types.data(), static_cast<int>(decoder_types.size()), 3,
                                       &slots, &bytes);
  packet_memory_.assign(static_cast<size_t>(bytes) / 8 + 1, 0);
  MorvaJitBuf_AssignBuffer(inst_, slots, packet_memory_.data(), bytes);
  MorvaJitBuf_Init(inst_, fs);
}

int JbInstance::Push(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                     const std::vector<uint8_t>& payload, uint32_t arrival, uint32_t ssrc) {
  MorvaJitBuf_RTPInfo info;
  info.payload_type = payload_type;
  info.sequence_number = sequence;
  info.timestamp = timestamp;
  info.ssrc = ssrc;
  return MorvaJitBuf_RecInRTPStruct(inst_, &info, payload.data(), static_cast<int>(payload.size()), arrival);
}

std::vector<int16_t> JbInstance::Pull(int* result) {
  std::vector<int16_t> out(320 * 2);
  int16_t length = 0;
  const int got = MorvaJitBuf_RecOut(inst_, out.data(), &length);
  if (result != nullptr) *result = got;
  out.resize(static_cast<size_t>(std::max<int16_t>(length, 0)));
  return out;
}

std::vector<uint8_t> JbL16Payload(const int16_t* samples, int n) {
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(n));
  MorvaPcm16b_Encode(samples, static_cast<int16_t>(n), bytes.data());
  return bytes;
}

}  // namespace jitbuf_testing
