// A stand-in for the jitter buffer's signal-processing half: it keeps the
// account of a speech history (end time stamp, unplayed samples, the mode of
// the last call) without any audio, reports it to the controller every 10 ms
// and carries out the answer: payloads are "decoded" by the decoder record's
// functions (which count samples), expand fills the history up to one call,
// accelerate removes and preemptive expand adds 5 ms (short of 30 ms they
// borrow from the history, as the signal half does), comfort noise, events
// and the playout-off forms give one call.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBSIGNALDOUBLE_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBSIGNALDOUBLE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "morva/audio_coding/jitbuf/jitbuf_exchange.h"
#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"

namespace jitbuf_testing {

class JbSignalDouble {
 public:
  // Points |mcu| at the double's shared buffer.
  explicit JbSignalDouble(MorvaJitBuf_McuInst* mcu);

  // One 10 ms call; the controller's result (the double then reports mode
  // 16 next time), or -2003 for an underrun, or -1001 for an unknown
  // operation; else 0.
  int Step();

  // Flags added to every report (kJitBufReportMasterOrSlave, ...).
  void set_report_flags(int16_t flags) { report_flags_ = flags; }

  const MorvaJitBuf_Answer& answer() const { return shared_.answer; }
  uint16_t operation() const { return shared_.answer.instruction & kJitBufOpMask; }
  // The payloads of the last answer.
  const std::vector<MorvaJitBuf_ListedPayload>& payloads() const { return payloads_; }
  int mode() const { return mode_; }
  int sample_rate() const { return fs_; }
  uint32_t end_timestamp() const { return end_timestamp_; }
  uint32_t playout_timestamp() const { return playout_timestamp_; }
  // Samples between the play and end positions.
  int32_t unplayed() const { return unplayed_; }
  MorvaJitBuf_DspStats* stats() { return &stats_; }
  // Calls that ended in each mode (index: mode 0..16).
  const std::array<int, 17>& mode_calls() const { return mode_calls_; }
  int decoder_resets() const { return decoder_resets_; }

 private:
  void Init(int frequency);

  MorvaJitBuf_McuInst* mcu_;
  MorvaJitBuf_SharedMem shared_ = {};
  MorvaJitBuf_DecoderRecord decoder_ = {};
  std::vector<MorvaJitBuf_ListedPayload> payloads_;
  std::vector<int16_t> scratch_;
  MorvaJitBuf_DspStats stats_ = {};
  std::array<int, 17> mode_calls_ = {};
  int16_t report_flags_ = 0;
  int fs_ = 8000;
  int fs_mult_ = 1;
  int samples_per_call_ = 80;
  int overlap_ = 5;
  int32_t unplayed_ = 5;
  int mode_ = kJitBufModeNormal;
  int frame_length_ = 240;
  uint32_t end_timestamp_ = 0;
  uint32_t playout_timestamp_ = 0;
  int decoder_resets_ = 0;
};

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBSIGNALDOUBLE_H_
