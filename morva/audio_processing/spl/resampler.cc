/*
 * Reset picks a row of kResamplerModes from the reduced rate ratio and prepares the stage states;
 * Push accepts nothing until that has succeeded. A mono push runs the row's stages one after
 * another, passing the signal through temp_a_ and temp_b_ and letting the last stage write the
 * caller's buffer. A stereo push splits the channels, hands each half to a mono Resampler and
 * interleaves the results. ReserveFor sizes the temporaries for both paths, so it has to run
 * before their data() pointers are taken.
 */
#include "morva/audio_processing/spl/resampler.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "morva/audio_processing/spl/resample.h"

namespace morva {

namespace {

enum class ResamplerStage {
  kNone,
  kUp2,
  kDown2,
  // The sample counts are one block of the converter: it takes and gives whole blocks only, which
  // is where the multiples in kResamplerModes come from.
  k16To48,  // 160 -> 480
  k48To16,  // 480 -> 160
  k16To44,  // 80 -> 220
  k32To44,  // 160 -> 220
  k44To32,  // 220 -> 160
  k44To16,  // 220 -> 80
};

// Describes a converter that works on fixed blocks. Reset allocates state_words and scratch_words
// from it, and PushMono calls convert once per block with the same state, so consecutive blocks
// join up.
struct ResamplerBlockConverter {
  int in_block;
  int out_block;
  size_t state_words;
  size_t scratch_words;
  void (*convert)(const int16_t*, int16_t*, int32_t*, int32_t*);
  void (*reset)(int32_t*);
};

// The block converter of |stage|; null for the by-two stages.
const ResamplerBlockConverter* BlockConverterOf(ResamplerStage stage) {
  // Static storage keeps the returned pointers valid after the function ends.
  static constexpr ResamplerBlockConverter k16To48 = {
      160, 480, kResample16To48StateWords, kResample16To48ScratchWords,
      MorvaSpl_Resample16khzTo48khz, MorvaSpl_ResetResample16khzTo48khz};
  static constexpr ResamplerBlockConverter k48To16 = {
      480, 160, kResample48To16StateWords, kResample48To16ScratchWords,
      MorvaSpl_Resample48khzTo16khz, MorvaSpl_ResetResample48khzTo16khz};
  // The library functions are named for other rates, but only the ratio counts: 8 to 22 is 4:11,
  // the same as 16 to 44, or 80 samples to 220. The 16 to 22 kHz pair likewise serves 32 to 44.
  static constexpr ResamplerBlockConverter k16To44 = {
      80, 220, kResample8To22StateWords, kResample8To22ScratchWords,
      MorvaSpl_Resample8khzTo22khz, MorvaSpl_ResetResample8khzTo22khz};
  static constexpr ResamplerBlockConverter k32To44 = {
      160, 220, kResample16To22StateWords, kResample16To22ScratchWords,
      MorvaSpl_Resample16khzTo22khz, MorvaSpl_ResetResample16khzTo22khz};
  // The 8 -> 22 kHz reset clears this state too (same size).
  static constexpr ResamplerBlockConverter k44To32 = {
      220, 160, kResample22To16StateWords, kResample22To16ScratchWords,
      MorvaSpl_Resample22khzTo16khz, MorvaSpl_ResetResample8khzTo22khz};
  static constexpr ResamplerBlockConverter k44To16 = {
      220, 80, kResample22To8StateWords, kResample22To8ScratchWords,
      MorvaSpl_Resample22khzTo8khz, MorvaSpl_ResetResample22khzTo8khz};
  switch (stage) {
    case ResamplerStage::k16To48: return &k16To48;
    case ResamplerStage::k48To16: return &k48To16;
    case ResamplerStage::k16To44: return &k16To44;
    case ResamplerStage::k32To44: return &k32To44;
    case ResamplerStage::k44To32: return &k44To32;
    case ResamplerStage::k44To16: return &k44To16;
    default: return nullptr;
  }
}

// Each by-two stage gets a state of its own, even when a chain holds the same stage twice, as 1:4
// does.
constexpr size_t kByTwoStateWords = 8;
constexpr int kMaxResamplerStages = 3;

// One mode: the reduced input:output ratio, the multiple the input length
// must be of, the output length (input x out_num / out_den) and the chain.
struct ResamplerModeRow {
  int ratio_in;
  int ratio_out;
  int multiple;
  int out_num;
  int out_den;
  ResamplerStage stages[kMaxResamplerStages];
};

using S = ResamplerStage;
// Rows stand in the order of Resampler::Mode, because the row index is what mode() returns. The
// multiple makes each block stage receive whole blocks: for 1:12, 40 samples become 80, then 160,
// which is one block of k16To48, then 480. No row holds more than one block converter, so a single
// scratch area is enough.
constexpr ResamplerModeRow kResamplerModes[Resampler::kModeCount] = {
    {1, 1, 1, 1, 1, {S::kNone, S::kNone, S::kNone}},
    {1, 2, 1, 2, 1, {S::kUp2, S::kNone, S::kNone}},
    {1, 3, 160, 3, 1, {S::k16To48, S::kNone, S::kNone}},
    {1, 4, 1, 4, 1, {S::kUp2, S::kUp2, S::kNone}},
    {1, 6, 80, 6, 1, {S::kUp2, S::k16To48, S::kNone}},
    {1, 12, 40, 12, 1, {S::kUp2, S::kUp2, S::k16To48}},
    {2, 3, 160, 3, 2, {S::k16To48, S::kDown2, S::kNone}},
    {2, 11, 80, 11, 2, {S::kUp2, S::k16To44, S::kNone}},
    {4, 11, 80, 11, 4, {S::k16To44, S::kNone, S::kNone}},
    {8, 11, 160, 11, 8, {S::k32To44, S::kNone, S::kNone}},
    {11, 16, 110, 16, 11, {S::kUp2, S::k44To32, S::kNone}},
    {11, 32, 110, 32, 11, {S::kUp2, S::k44To32, S::kUp2}},
    {2, 1, 1, 1, 2, {S::kDown2, S::kNone, S::kNone}},
    {3, 1, 480, 1, 3, {S::k48To16, S::kNone, S::kNone}},
    {4, 1, 1, 1, 4, {S::kDown2, S::kDown2, S::kNone}},
    {6, 1, 480, 1, 6, {S::k48To16, S::kDown2, S::kNone}},
    {12, 1, 480, 1, 12, {S::k48To16, S::kDown2, S::kDown2}},
    {3, 2, 240, 2, 3, {S::kUp2, S::k48To16, S::kNone}},
    {11, 2, 220, 2, 11, {S::k44To16, S::kDown2, S::kNone}},
    {11, 4, 220, 4, 11, {S::k44To16, S::kNone, S::kNone}},
    {11, 8, 220, 8, 11, {S::k44To32, S::kNone, S::kNone}},
};

// Stages are packed at the front of the row, so the first kNone ends the chain. The 1:1 mode has a
// count of 0.
int ResamplerStageCount(const ResamplerModeRow& row) {
  int count = 0;
  while (count < kMaxResamplerStages && row.stages[count] != ResamplerStage::kNone) ++count;
  return count;
}

// The product is formed in 64 bits: 100,000,000 samples times 32 would not fit an int, though the
// quotient by 11 does. Division rounds down, so 161 samples at 2:1 give 80.
int ResamplerOutputLength(const ResamplerModeRow& row, int length_in) {
  return static_cast<int>(int64_t{length_in} * row.out_num / row.out_den);
}

// Only the high four bits decide, so 0x21 counts as stereo here even though Push refuses it for
// its low bits.
bool IsStereoType(int type) { return (type & 0xF0) == Resampler::kSynchronousStereo; }

}  // namespace

Resampler::Resampler() = default;

Resampler::Resampler(int in_freq_hz, int out_freq_hz, int type) {
  Reset(in_freq_hz, out_freq_hz, type);
}

Resampler::~Resampler() = default;

int Resampler::Reset(int in_freq_hz, int out_freq_hz, int type) {
  // Everything from the previous setup goes before the ratio is looked up, so a failed Reset
  // leaves no old states or channel resamplers behind.
  for (std::vector<int32_t>& state : states_) state.clear();
  scratch_.clear();
  slave_left_.reset();
  slave_right_.reset();
  reserved_length_ = 0;
  type_ = type;
  // Kept in whole kHz for ResetIfNeeded; the mode lookup below uses the exact rates in Hz.
  in_freq_khz_ = in_freq_hz / 1000;
  out_freq_khz_ = out_freq_hz / 1000;

  int found = -1;
  // Rates of zero or below never reach the gcd, which would be 0 for two zero rates and then be
  // used as a divisor.
  if (in_freq_hz > 0 && out_freq_hz > 0) {
    const int divisor = std::gcd(in_freq_hz, out_freq_hz);
    for (int m = 0; m < kModeCount; ++m) {
      // The match is exact: 48000 to 32000 has divisor 16000 and finds 3:2, while 16000 to 44100
      // reduces to 160:441 and finds no row.
      if (kResamplerModes[m].ratio_in == in_freq_hz / divisor &&
          kResamplerModes[m].ratio_out == out_freq_hz / divisor) {
        found = m;
        break;
      }
    }
  }
  if (found < 0) {
    // kTypeNotSet has its low four bits set, so the type test in Push also turns away an unset
    // resampler.
    type_ = kTypeNotSet;
    return -1;
  }
  // Set before ReserveFor, which reads both mode_ and type_.
  mode_ = found;

  if (IsStereoType(type)) {
    // Each channel goes through a mono resampler of its own.
    const int slave_type = (type & 0x0F) | kSynchronousMono;
    // The ratio has already been found in the table, so these inner resets find the same row.
    slave_left_ = std::make_unique<Resampler>(in_freq_hz, out_freq_hz, slave_type);
    slave_right_ = std::make_unique<Resampler>(in_freq_hz, out_freq_hz, slave_type);
  } else {
    const ResamplerModeRow& row = kResamplerModes[mode_];
    for (int i = 0; i < kMaxResamplerStages; ++i) {
      const ResamplerStage stage = row.stages[i];
      if (stage == ResamplerStage::kNone) break;
      const ResamplerBlockConverter* converter = BlockConverterOf(stage);
      if (converter == nullptr) {
        states_[i].assign(kByTwoStateWords, 0);
        continue;
      }
      states_[i].assign(converter->state_words, 0);
      converter->reset(states_[i].data());
      // Sized for this converter alone, which holds as long as a chain has one block converter; a
      // second one in a row would replace the size set here.
      scratch_.assign(converter->scratch_words, 0);
    }
  }
  // Room for 10 ms of every channel, so that the usual pushes find it.
  ReserveFor((in_freq_hz / 100) * (IsStereoType(type) ? 2 : 1));
  return 0;
}

// A rate change within the same kHz, such as 44000 to 44100, keeps the running conversion and its
// states. After a failed Reset type_ is kTypeNotSet, so repeating the request with a normal type
// tries Reset again instead of returning 0.
int Resampler::ResetIfNeeded(int in_freq_hz, int out_freq_hz, int type) {
  if (in_freq_hz / 1000 == in_freq_khz_ && out_freq_hz / 1000 == out_freq_khz_ &&
      type == type_) {
    return 0;
  }
  return Reset(in_freq_hz, out_freq_hz, type);
}

void Resampler::ReserveFor(int length_in) {
  if (length_in <= reserved_length_ || type_ == kTypeNotSet) return;
  reserved_length_ = length_in;
  const size_t n = static_cast<size_t>(length_in);
  if (IsStereoType(type_)) {
    // temp_a_: the two halves of the input; temp_b_: the two converted
    // halves.
    temp_a_.resize(n);
    // Two equal parts, one per channel. For 960 interleaved samples at 3:1, each half of 480 gives
    // 160, so temp_b_ holds 320.
    temp_b_.resize(2 * static_cast<size_t>(
                           ResamplerOutputLength(kResamplerModes[mode_], length_in / 2)));
  } else {
    // Stage i writes the caller's output when it is the last, else temp_a_
    // (the first stage) or temp_b_.
    const ResamplerModeRow& row = kResamplerModes[mode_];
    const int stages = ResamplerStageCount(row);
    size_t length = n;
    // The last stage is left out because it needs no temporary. With 80 samples at 1:12, temp_a_
    // gets 160 and temp_b_ 320, and the 960 go straight to the caller.
    for (int i = 0; i + 1 < stages; ++i) {
      const ResamplerBlockConverter* converter = BlockConverterOf(row.stages[i]);
      if (converter != nullptr) {
        length = length / converter->in_block * converter->out_block;
      } else {
        length = row.stages[i] == ResamplerStage::kUp2 ? 2 * length : length / 2;
      }
      std::vector<int16_t>& temp = i == 0 ? temp_a_ : temp_b_;
      // Reset zeroes reserved_length_ but keeps the vectors, so one may already be longer than
      // this mode needs; it is not shrunk.
      temp.resize(std::max(temp.size(), length));
    }
  }
}

int Resampler::Push(const int16_t* samples_in, int length_in, int16_t* samples_out,
                    int max_len, int& out_len) {
  // The low four bits must be zero. This has to come first, since the stages and channel
  // resamplers exist only after a successful Reset.
  if ((type_ & 0x0F) != 0) return -1;
  if (samples_in == nullptr || samples_out == nullptr || length_in < 0) return -1;
  if (IsStereoType(type_)) {
    return PushStereo(samples_in, length_in, samples_out, max_len, out_len);
  }
  return PushMono(samples_in, length_in, samples_out, max_len, out_len);
}

int Resampler::PushMono(const int16_t* samples_in, int length_in, int16_t* samples_out,
                        int max_len, int& out_len) {
  const ResamplerModeRow& row = kResamplerModes[mode_];
  // Both refusals come before any stage runs, so states, output and out_len stay as they were and
  // the caller can push again.
  if (length_in % row.multiple != 0) return -1;
  const int length_out = ResamplerOutputLength(row, length_in);
  if (max_len < length_out) return -1;
  ReserveFor(length_in);

  const int stage_count = ResamplerStageCount(row);
  if (stage_count == 0) {
    std::memcpy(samples_out, samples_in, sizeof(int16_t) * static_cast<size_t>(length_in));
  }
  const int16_t* from = samples_in;
  size_t length = static_cast<size_t>(length_in);
  for (int i = 0; i < stage_count; ++i) {
    // The test for the last stage comes first, so a one-stage chain writes directly to the caller.
    // In a three-stage chain the middle stage reads temp_a_ and writes temp_b_, so no stage
    // overwrites its own input.
    int16_t* to = i == stage_count - 1 ? samples_out
                  : i == 0             ? temp_a_.data()
                                       : temp_b_.data();
    int32_t* state = states_[i].data();
    switch (row.stages[i]) {
      case ResamplerStage::kUp2:
        MorvaSpl_UpsampleBy2(from, length, to, state);
        length *= 2;
        break;
      case ResamplerStage::kDown2:
        MorvaSpl_DownsampleBy2(from, length, to, state);
        length /= 2;
        break;
      default: {
        const ResamplerBlockConverter* converter = BlockConverterOf(row.stages[i]);
        // No remainder is lost, because the mode's multiple has been checked: 80 samples at 2:11
        // are doubled to 160, which makes two blocks of 80 and 440 samples out.
        const size_t blocks = length / static_cast<size_t>(converter->in_block);
        for (size_t b = 0; b < blocks; ++b) {
          converter->convert(from + b * converter->in_block, to + b * converter->out_block,
                             state, scratch_.data());
        }
        length = blocks * static_cast<size_t>(converter->out_block);
        break;
      }
    }
    from = to;
  }
  out_len = length_out;
  return 0;
}

int Resampler::PushStereo(const int16_t* samples_in, int length_in, int16_t* samples_out,
                          int max_len, int& out_len) {
  // Growing may move the vectors, so this precedes the pointers taken below.
  ReserveFor(length_in);
  const int half = length_in / 2;
  int16_t* left_in = temp_a_.data();
  int16_t* right_in = left_in + half;
  for (int i = 0; i < half; ++i) {
    left_in[i] = samples_in[2 * i];
    right_in[i] = samples_in[2 * i + 1];
  }
  // Each half converts into its own part of temp_b_ (which holds a full
  // output of each), with at most half of the caller's room.
  const int room = static_cast<int>(temp_b_.size() / 2);
  // Halving max_len rounds down, so 319 leaves 159 per channel, and a channel that needs 160 is
  // refused. The room check and the multiple check are those of the mono resamplers, applied to
  // half the length.
  const int slave_max = std::min(max_len / 2, room);
  int16_t* left_out = temp_b_.data();
  int16_t* right_out = left_out + room;
  int left_len = 0;
  int right_len = 0;
  // Results land in temp_b_ first, so a refusal leaves the caller's buffer and out_len untouched.
  if (slave_left_->Push(left_in, half, left_out, slave_max, left_len) != 0 ||
      slave_right_->Push(right_in, half, right_out, slave_max, right_len) != 0 ||
      left_len != right_len) {
    return -1;
  }
  for (int i = 0; i < left_len; ++i) {
    samples_out[2 * i] = left_out[i];
    samples_out[2 * i + 1] = right_out[i];
  }
  out_len = 2 * left_len;
  return 0;
}

}  // namespace morva
