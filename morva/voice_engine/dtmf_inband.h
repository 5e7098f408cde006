// The in-band tone generator: a pair of fixed-point sine oscillators per
// tone (rows 697/770/852/941 Hz, columns 1209/1336/1477/1633 Hz) at 8, 16 or
// 32 kHz, attenuated by 0..36 dB, with the high tone 3 dB above the low one.
// Tones are timed (whole 10 ms frames) or run until stopped.
#ifndef MORVA_VOICE_ENGINE_DTMF_INBAND_H_
#define MORVA_VOICE_ENGINE_DTMF_INBAND_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class DtmfInband {
 public:
  // Samples of one 10 ms frame at the highest rate.
  static constexpr int kMaxFrameSamples = 320;

  explicit DtmfInband(int32_t id);
  virtual ~DtmfInband();

  DtmfInband(const DtmfInband&) = delete;
  DtmfInband& operator=(const DtmfInband&) = delete;

  // 0 for 8000, 16000 or 32000 Hz; else -1 and the rate stays.
  int SetSampleRate(uint16_t frequency);
  int GetSampleRate(uint16_t& frequency);

  // Clears the tone and the oscillators; the time since the last tone
  // becomes 1000 ms.
  void Init();

  // A tone of |length_ms| (event 0..15, attenuation 0..36 dB, else -1); a
  // tone in progress is replaced, with a warning.
  int AddTone(uint8_t event_code, int32_t length_ms, int32_t attenuation_db);
  // Restarts the timed tone after a rate change.
  int ResetTone();
  // A tone until StopTone; -1 on bad arguments or while a tone plays.
  int StartTone(uint8_t event_code, int32_t attenuation_db);
  int StopTone();
  bool IsAddingTone();

  // The next 10 ms of the tone into |output| (room for kMaxFrameSamples);
  // -1 when the rate has no tables.
  int Get10msTone(int16_t output[kMaxFrameSamples], uint16_t& output_size_in_samples);
  // The same at |frequency|: a new rate is set first and the tone restarted
  // on it.
  int Get10msToneAtRate(int frequency, int16_t output[kMaxFrameSamples],
                        uint16_t& output_size_in_samples);

  // 10 ms more since the last tone frame; past 2^30 it goes back to 1000.
  void UpdateDelaySinceLastTone();
  int32_t DelaySinceLastTone() const {
    return delay_since_last_tone_.load(std::memory_order_relaxed);
  }

 private:
  int GenerateTone(int16_t* output, int length);

  std::unique_ptr<CriticalSectionWrapper> lock_;
  const int32_t id_;
  uint16_t sample_rate_hz_ = 8000;
  int16_t old_low_ = 0;
  int16_t new_low_ = 0;
  int16_t old_high_ = 0;
  int16_t new_high_ = 0;
  int16_t frame_length_samples_ = 80;
  int32_t remaining_samples_ = 0;
  int16_t event_code_ = 0;
  int16_t attenuation_db_ = 0;
  int32_t length_ms_ = 0;
  bool reinit_ = true;
  bool playing_ = false;
  std::atomic<int32_t> delay_since_last_tone_{1000};
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_DTMF_INBAND_H_
