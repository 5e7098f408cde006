/*
 * Generates two-tone signals in 10 ms frames with a pair of integer recursions. AddTone, StartTone
 * and ResetTone only record what to play and set reinit_; the next Get10msTone has GenerateTone
 * load the start values and compute the samples. From then on the oscillator state carries over
 * from frame to frame, so the phase runs on without a break. Methods call one another with lock_
 * held, so the lock has to let its owner enter again.
 */
#include "morva/voice_engine/dtmf_inband.h"

#include <algorithm>

#include "morva/system/trace.h"

namespace morva {

namespace {

// 2 cos(2 pi f / fs) and sin(2 pi f / fs) in Q14 for 697, 770, 852, 941,
// 1209, 1336, 1477 and 1633 Hz.
struct DtmfRateTables {
  uint16_t rate;
  int16_t coefficients[8];
  int16_t start_values[8];
};
constexpr DtmfRateTables kDtmfRateTables[] = {
    {8000,
     {27978, 26956, 25701, 24219, 19073, 16325, 13085, 9314},
     {8527, 9315, 10163, 11036, 13322, 14206, 15021, 15708}},
    {16000,
     {31548, 31281, 30951, 30556, 29144, 28361, 27409, 26258},
     {4429, 4879, 5380, 5918, 7490, 8207, 8979, 9801}},
    {32000,
     {32462, 32394, 32311, 32210, 31849, 31647, 31400, 31098},
     {2235, 2468, 2728, 3010, 3853, 4249, 4685, 5164}},
};

// Amplitudes in Q14 by attenuation 0..36 dB.
constexpr int16_t kDtmfAmplitudes[37] = {
    16141, 14386, 12821, 11427, 10184, 9077, 8090, 7210, 6426, 5727, 5104, 4549, 4054,
    3614,  3221,  2870,  2558,  2280,  2032, 1811, 1614, 1439, 1282, 1143, 1018, 908,
    809,   721,   643,   573,   510,   455,  405,  361,  322,  287,  256};

// Row (0..3) and column (4..7) of each event 0..15 in the tables above.
constexpr int8_t kDtmfRow[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
// Indexes 4..7 reach the column half of the same eight-entry arrays. Event 5 has row 1 and column
// 5, which gives 770 and 1336 Hz.
constexpr int8_t kDtmfColumn[16] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6, 7, 7, 7, 7};

// The last index of kDtmfAmplitudes. kDtmfMaxEvent is likewise the last index of the row and
// column tables, so arguments that pass the check stay inside them.
constexpr int kDtmfMaxAttenuation = 36;
constexpr uint8_t kDtmfMaxEvent = 15;
constexpr int32_t kDtmfDelayWrap = 1 << 30;

const DtmfRateTables* DtmfTablesFor(uint16_t rate) {
  for (const DtmfRateTables& tables : kDtmfRateTables) {
    if (tables.rate == rate) return &tables;
  }
  return nullptr;
}

bool DtmfArgumentsValid(uint8_t event_code, int32_t attenuation_db) {
  return event_code <= kDtmfMaxEvent && attenuation_db >= 0 &&
         attenuation_db <= kDtmfMaxAttenuation;
}

// Samples of a timed tone of |length_ms|.
int32_t DtmfToneSamples(int32_t length_ms, uint16_t rate) {
  // The product is formed in 64 bits and clamped, so a huge length cannot wrap to a negative
  // count. 100 ms at 8000 Hz is 100 x 8 = 800 samples; a length of 0 or less gives no tone.
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{length_ms} * (rate / 1000), INT32_MIN, INT32_MAX));
}

// One step of an oscillator: y = 2 cos(w) x newer - older, in Q14.
int16_t DtmfOscillatorStep(int16_t coefficient, int16_t& older, int16_t& newer) {
  // Started with older = sin(w) and newer = 0, the recursion yields -sin(w), -sin(2w) and so on.
  // For 697 Hz at 8000 Hz that is -8527, then (27978 x -8527 + 8192) >> 14 = -14561.
  const int16_t y =
      static_cast<int16_t>(((int32_t{coefficient} * newer + 8192) >> 14) - older);
  older = newer;
  newer = y;
  return y;
}

}  // namespace

DtmfInband::DtmfInband(int32_t id)
    : lock_(CriticalSectionWrapper::CreateCriticalSection()), id_(id) {}

DtmfInband::~DtmfInband() = default;

// Stores the rate alone. The frame length keeps its old value until Init, ResetTone, AddTone or
// StartTone derives it again, so a change during a tone needs ResetTone after it.
int DtmfInband::SetSampleRate(uint16_t frequency) {
  if (DtmfTablesFor(frequency) == nullptr) return -1;
  CriticalSectionScoped lock(lock_.get());
  sample_rate_hz_ = frequency;
  return 0;
}

int DtmfInband::GetSampleRate(uint16_t& frequency) {
  CriticalSectionScoped lock(lock_.get());
  frequency = sample_rate_hz_;
  return 0;
}

void DtmfInband::Init() {
  CriticalSectionScoped lock(lock_.get());
  remaining_samples_ = 0;
  playing_ = false;
  event_code_ = 0;
  attenuation_db_ = 0;
  length_ms_ = 0;
  frame_length_samples_ = static_cast<int16_t>(sample_rate_hz_ / 100);
  old_low_ = new_low_ = old_high_ = new_high_ = 0;
  reinit_ = true;
  delay_since_last_tone_.store(1000, std::memory_order_relaxed);
}

int DtmfInband::AddTone(uint8_t event_code, int32_t length_ms, int32_t attenuation_db) {
  CriticalSectionScoped lock(lock_.get());
  if (!DtmfArgumentsValid(event_code, attenuation_db)) return -1;
  if (IsAddingTone()) {
    Trace::Add(kTraceWarning, kTraceVoice, id_,
               "DtmfInband::AddTone() new tone interrupts ongoing tone");
  }
  reinit_ = true;
  frame_length_samples_ = static_cast<int16_t>(sample_rate_hz_ / 100);
  event_code_ = event_code;
  attenuation_db_ = static_cast<int16_t>(attenuation_db);
  length_ms_ = length_ms;
  remaining_samples_ = DtmfToneSamples(length_ms, sample_rate_hz_);
  // It replaces a continuous tone too: with the continuous flag left set,
  // the timed tone would never end, as a continuous one never does.
  playing_ = false;
  return 0;
}

int DtmfInband::ResetTone() {
  CriticalSectionScoped lock(lock_.get());
  reinit_ = true;
  frame_length_samples_ = static_cast<int16_t>(sample_rate_hz_ / 100);
  remaining_samples_ = DtmfToneSamples(length_ms_, sample_rate_hz_);
  return 0;
}

int DtmfInband::StartTone(uint8_t event_code, int32_t attenuation_db) {
  CriticalSectionScoped lock(lock_.get());
  // Unlike AddTone, this refuses to interrupt. Past this check remaining_samples_ is 0 or less,
  // and playing_ alone keeps the tone going.
  if (!DtmfArgumentsValid(event_code, attenuation_db) || IsAddingTone()) return -1;
  reinit_ = true;
  frame_length_samples_ = static_cast<int16_t>(sample_rate_hz_ / 100);
  event_code_ = event_code;
  attenuation_db_ = static_cast<int16_t>(attenuation_db);
  playing_ = true;
  return 0;
}

// Ends a continuous tone; a timed one is counted in remaining_samples_ and runs on.
int DtmfInband::StopTone() {
  CriticalSectionScoped lock(lock_.get());
  playing_ = false;
  return 0;
}

int DtmfInband::Get10msToneAtRate(int frequency, int16_t output[kMaxFrameSamples],
                                  uint16_t& output_size_in_samples) {
  uint16_t current = 0;
  GetSampleRate(current);
  // Oscillator values and sample counts belong to one rate, so after a change a timed tone starts
  // again at its full length.
  if (current != frequency) {
    SetSampleRate(static_cast<uint16_t>(frequency));
    ResetTone();
  }
  return Get10msTone(output, output_size_in_samples);
}

bool DtmfInband::IsAddingTone() {
  CriticalSectionScoped lock(lock_.get());
  return remaining_samples_ > 0 || playing_;
}

int DtmfInband::Get10msTone(int16_t output[kMaxFrameSamples],
                            uint16_t& output_size_in_samples) {
  // Makes a frame whether or not a tone is on; IsAddingTone tells that. A timed tone ends on a
  // frame boundary: 15 ms at 8000 Hz is 120 samples, so two frames of 80 are played and the count
  // goes 120, 40, -40.
  CriticalSectionScoped lock(lock_.get());
  const int length = std::clamp<int>(frame_length_samples_, 0, kMaxFrameSamples);
  if (GenerateTone(output, length) != 0) return -1;
  // A continuous tone leaves the count at 0 or below.
  if (remaining_samples_ > 0) remaining_samples_ -= length;
  output_size_in_samples = static_cast<uint16_t>(length);
  delay_since_last_tone_.store(0, std::memory_order_relaxed);
  return 0;
}

void DtmfInband::UpdateDelaySinceLastTone() {
  int32_t delay = delay_since_last_tone_.load(std::memory_order_relaxed) + 10;
  // Keeps the sum far from overflow while the value still reads as a long pause: 1073741820 is
  // followed by 1000.
  if (delay > kDtmfDelayWrap) delay = 1000;
  delay_since_last_tone_.store(delay, std::memory_order_relaxed);
}

int DtmfInband::GenerateTone(int16_t* output, int length) {
  const DtmfRateTables* tables = DtmfTablesFor(sample_rate_hz_);
  if (tables == nullptr) return -1;
  const bool known = event_code_ >= 0 && event_code_ <= kDtmfMaxEvent;
  const int16_t low = known ? tables->coefficients[kDtmfRow[event_code_]] : 0;
  const int16_t high = known ? tables->coefficients[kDtmfColumn[event_code_]] : 0;
  if (reinit_) {
    old_low_ = known ? tables->start_values[kDtmfRow[event_code_]] : 0;
    old_high_ = known ? tables->start_values[kDtmfColumn[event_code_]] : 0;
    new_low_ = 0;
    new_high_ = 0;
    reinit_ = false;
  }
  const int32_t amplitude = kDtmfAmplitudes[std::clamp<int>(attenuation_db_, 0, 36)];
  for (int i = 0; i < length; ++i) {
    const int32_t y_low = DtmfOscillatorStep(low, old_low_, new_low_);
    const int32_t y_high = DtmfOscillatorStep(high, old_high_, new_high_);
    // The low tone 3 dB below the high one: 23171 / 32768.
    const int32_t sum = (y_low * 23171 + y_high * 32768 + 16384) >> 15;
    // With both oscillators at 16384, sum is 27970 and the output at 0 dB is 27555, so the sample
    // has room below 32767 and the products fit in 32 bits.
    output[i] = static_cast<int16_t>((amplitude * sum + 8192) >> 14);
  }
  return 0;
}

}  // namespace morva
