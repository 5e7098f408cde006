// The signal half and the whole instance in memory of their own, for the
// tests of the jitter buffer's signal processing, with the test signals
// they play: tones, harmonic voiced sounds and white noise.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBSIGNALS_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBSIGNALS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/audio_coding/jitbuf/jitbuf.h"
#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"
#include "morva/audio_coding/jitbuf/jitbuf_instance.h"

namespace jitbuf_testing {

// |n| samples of a sine of |hz| at |fs|.
std::vector<int16_t> JbTone(int fs, double hz, double amplitude, int n);
// |n| samples of a sum of the first harmonics (below 3.5 kHz) of |f0|, the
// k-th at 1 / k.
std::vector<int16_t> JbVoiced(int fs, double f0, double amplitude, int n);
// |n| samples of Gaussian noise of deviation |rms|.
std::vector<int16_t> JbWhiteNoise(int n, double rms, uint32_t seed);
double JbRms(const int16_t* x, int n);
inline double JbRms(const std::vector<int16_t>& x) { return JbRms(x.data(), static_cast<int>(x.size())); }

// A signal half at |fs| with a pair's block (role none), its history
// holding what a signal gives.
class JbDsp {
 public:
  explicit JbDsp(int fs);
  MorvaJitBuf_DspInst* dsp() { return inst_.get(); }
  MorvaJitBuf_MasterSlaveInfo* ms() { return &ms_; }
  int fs_mult() const { return inst_->fs_mult; }
  // The history's last samples := |signal|'s last (zeros before).
  void SetHistory(const std::vector<int16_t>& signal);
  // One concealment block (noise only when asked, |length| wanted then).
  std::vector<int16_t> Expand(bool noise_only = false, int16_t length = 0);

 private:
  std::unique_ptr<MorvaJitBuf_DspInst> inst_;
  MorvaJitBuf_MasterSlaveInfo ms_ = {};
};

// A whole instance in memory of its own with a packet buffer for
// |decoder_types| (eight times one network's need), initialised at |fs|.
class JbInstance {
 public:
  JbInstance(const std::vector<int16_t>& decoder_types, int fs);
  void* inst() { return inst_; }
  MorvaJitBuf_Inst* record() { return reinterpret_cast<MorvaJitBuf_Inst*>(memory_.data()); }
  int Add(const MorvaJitBuf_CodecDef& def) { return MorvaJitBuf_CodecDbAdd(inst_, &def); }
  // One payload, arrived at |arrival| samples.
  int Push(uint8_t payload_type, uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t>& payload,
           uint32_t arrival, uint32_t ssrc = 0x1234);
  // One call's output; its result in |*result| when asked.
  std::vector<int16_t> Pull(int* result = nullptr);
  int error() { return MorvaJitBuf_GetErrorCode(inst_); }

 private:
  std::vector<uint64_t> memory_;
  std::vector<uint64_t> packet_memory_;
  void* inst_ = nullptr;
};

// L16 bytes (most significant first) of |samples|.
std::vector<uint8_t> JbL16Payload(const int16_t* samples, int n);

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBSIGNALS_H_
