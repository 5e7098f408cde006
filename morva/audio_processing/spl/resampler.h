// Fixed-ratio sample-rate conversion of 16-bit audio. The two rates are
// reduced to a small ratio, and each supported ratio (a mode) is served by a
// chain of the signal-processing library's converters: up- and down-by-two
// stages over the whole signal and block converters between 16, 32, 44 and
// 48 kHz. Stage states persist across calls, so a signal pushed in pieces is
// converted as one. Stereo goes through two mono resamplers.
#ifndef MORVA_AUDIO_PROCESSING_SPL_RESAMPLER_H_
#define MORVA_AUDIO_PROCESSING_SPL_RESAMPLER_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace morva {

class Resampler {
 public:
  enum ResamplerType {
    kSynchronousMono = 0x10,
    kSynchronousStereo = 0x20,
  };
  // The type of a resampler without a supported ratio; Push refuses it.
  static constexpr int kTypeNotSet = 255;
  // The modes; each has one row in the table of resampler.cc.
  enum Mode {
    kMode1To1 = 0,
    kMode1To2,
    kMode1To3,
    kMode1To4,
    kMode1To6,
    kMode1To12,
    kMode2To3,
    kMode2To11,
    kMode4To11,
    kMode8To11,
    kMode11To16,
    kMode11To32,
    kMode2To1,
    kMode3To1,
    kMode4To1,
    kMode6To1,
    kMode12To1,
    kMode3To2,
    kMode11To2,
    kMode11To4,
    kMode11To8,
    kModeCount,
  };

  Resampler();
  Resampler(int in_freq_hz, int out_freq_hz, int type);
  virtual ~Resampler();

  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // 0, or -1 for a ratio outside the table (the resampler is then unset).
  int Reset(int in_freq_hz, int out_freq_hz, int type);
  // 0 without a reset while both rates in kHz and the type stay as they
  // are; else the result of Reset.
  int ResetIfNeeded(int in_freq_hz, int out_freq_hz, int type);

  // Converts |length_in| samples (interleaved for stereo) into |samples_out|,
  // which has room for |max_len| samples; |out_len| takes the output length.
  // 0, or -1 (output untouched) for an unset or unsupported type, a length
  // off the mode's multiple or too little room.
  int Push(const int16_t* samples_in, int length_in, int16_t* samples_out, int max_len,
           int& out_len);

  // The mode, or -1 while unset.
  int mode() const { return type_ == kTypeNotSet ? -1 : mode_; }
  int type() const { return type_; }

 private:
  int PushMono(const int16_t* samples_in, int length_in, int16_t* samples_out, int max_len,
               int& out_len);
  int PushStereo(const int16_t* samples_in, int length_in, int16_t* samples_out,
                 int max_len, int& out_len);
  // Grows the temporaries for |length_in| input samples; a no-op for a
  // length no larger than before.
  void ReserveFor(int length_in);

  int in_freq_khz_ = 0;
  int out_freq_khz_ = 0;
  int mode_ = kMode1To1;
  int type_ = kTypeNotSet;

  // One state per stage of the chain, and the scratch area of its block
  // converter.
  std::vector<int32_t> states_[3];
  std::vector<int32_t> scratch_;
  // Intermediate signals between the stages (and, for stereo, the split
  // and converted halves).
  std::vector<int16_t> temp_a_;
  std::vector<int16_t> temp_b_;
  int reserved_length_ = 0;

  std::unique_ptr<Resampler> slave_left_;
  std::unique_ptr<Resampler> slave_right_;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_SPL_RESAMPLER_H_
