// Audio through the jitter buffer's front over a packet trace, as the
// tools and benchmarks play it: the audio cut into 20 ms packets (the
// trace's line n carries the n-th 20 ms, the audio repeated when the trace
// is longer), encoded with the landed µ-law or L16 encoder (stereo: each
// channel on its own, the left first), handed to ACMJitBuf::RecIn at the
// trace's arrival times on a stepped engine clock, and ACMJitBuf::RecOut
// every 10 ms with the landed decoders.
#ifndef MORVA_AUDIO_CODING_TESTING_ACMTRACEPLAYER_H_
#define MORVA_AUDIO_CODING_TESTING_ACMTRACEPLAYER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morva/audio_coding/acmjitbuf.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"
#include "morva/audio_processing/audio_frame.h"

namespace acm_testing {

struct AcmTraceOptions {
  bool l16 = true;
  int rate = 8000;
  bool stereo = false;
  int bgn_mode = morva::kAcmBgnOn;
  int playout_mode = morva::kAcmPlayoutVoice;
};

// One 10 ms call.
struct AcmTraceCall {
  int index = 0;
  int ms = 0;
  uint32_t played = 0;  // the played time stamp less the first packet's
  bool ok = true;
};

struct AcmTraceSummary {
  int packets = 0;
  int fastest_ms = 0;  // transit of the trace's fastest packet
  double mean_delay_ms = 0;  // of the played audio, beyond the fastest transit
  double p95_delay_ms = 0;
  // Means over the seconds before the last arrival, in percent.
  double loss = 0, discard = 0, expand = 0, accelerate = 0, preemptive = 0, buffer_ms = 0;
  int seconds = 0;
  int failures = 0;
  int speech_types[5] = {};
  int vad_activities[3] = {};
};

class AcmTracePlayer {
 public:
  explicit AcmTracePlayer(const AcmTraceOptions& options);
  ~AcmTracePlayer();

  // False when the front could not be set up.
  bool ok() const { return ok_; }
  morva::ACMJitBuf& front() { return *jb_; }

  // Plays |frames| frames of interleaved |audio| (the options' channels)
  // over |trace|, to 200 ms past its last arrival. |on_call| sees every
  // frame played, |on_second| each second's statistics.
  AcmTraceSummary Play(const jitbuf_testing::JbTraceFile& trace, const int16_t* audio, size_t frames,
                       const std::function<void(const morva::AudioFrame&, const AcmTraceCall&)>& on_call,
                       const std::function<void(int, const morva::ACMNetworkStatistics&)>& on_second);

 private:
  AcmTraceOptions options_;
  std::unique_ptr<morva::ACMJitBuf> jb_;
  int16_t payload_type_ = 0;
  bool ok_ = false;
};

}  // namespace acm_testing

#endif  // MORVA_AUDIO_CODING_TESTING_ACMTRACEPLAYER_H_
