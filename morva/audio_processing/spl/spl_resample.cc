// 10 ms composites of the resampler stages. Each fractional stage keeps 8
// words of history: they go in front of the new samples in the scratch area,
// the stage runs from the start of the history, and the last 8 words of its
// input become the next call's history.
#include <algorithm>

#include "morva/audio_processing/spl/resample.h"

namespace {

constexpr size_t kResampleHistory = 8;

// scratch[8 .. 8 + count) holds the new samples: put the history in front of
// them and keep the last 8 input words for the next call.
void ResampleRotateHistory(int32_t* scratch, size_t count, int32_t* history) {
  std::copy(history, history + kResampleHistory, scratch);
  std::copy(scratch + count, scratch + count + kResampleHistory, history);
}

}  // namespace

void MorvaSpl_Resample48khzTo16khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch) {
  MorvaSpl_LPBy2ShortToInt(in, 480, scratch + kResampleHistory, state);
  ResampleRotateHistory(scratch, 480, state + 16);
  MorvaSpl_Resample48khzTo32khz(scratch, scratch, 160);
  MorvaSpl_DownBy2IntToShort(scratch, 320, out, state + 24);
}

void MorvaSpl_Resample16khzTo48khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch) {
  int32_t* history_start = scratch + 8;
  MorvaSpl_UpBy2ShortToInt(in, 160, history_start + kResampleHistory, state);
  ResampleRotateHistory(history_start, 320, state + 8);
  MorvaSpl_Resample32khzTo24khz(history_start, scratch, 80);
  MorvaSpl_UpBy2IntToShort(scratch, 240, out, state + 16);
}

void MorvaSpl_Resample22khzTo16khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch) {
  for (int part = 0; part < 5; ++part) {
    MorvaSpl_UpBy2ShortToInt(in + 44 * part, 44, scratch + kResampleHistory, state);
    ResampleRotateHistory(scratch, 88, state + 8);
    MorvaSpl_Resample44khzTo32khz(scratch, scratch, 8);
    MorvaSpl_DownBy2IntToShort(scratch, 64, out + 32 * part, state + 16);
  }
}

void MorvaSpl_Resample16khzTo22khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch) {
  for (int part = 0; part < 4; ++part) {
    MorvaSpl_UpBy2ShortToInt(in + 40 * part, 40, scratch + kResampleHistory, state);
    ResampleRotateHistory(scratch, 80, state + 8);
    MorvaSpl_32khzTo22khzIntToShort(scratch, out + 55 * part, 5);
  }
}

void MorvaSpl_Resample22khzTo8khz(const int16_t* in, int16_t* out, int32_t* state,
                                  int32_t* scratch) {
  for (int part = 0; part < 2; ++part) {
    MorvaSpl_LPBy2ShortToInt(in + 110 * part, 110, scratch + kResampleHistory, state);
    ResampleRotateHistory(scratch, 110, state + 16);
    MorvaSpl_Resample44khzTo32khz(scratch, scratch, 10);
    MorvaSpl_DownBy2IntToShort(scratch, 80, out + 40 * part, state + 24);
  }
}

void MorvaSpl_Resample8khzTo22khz(const int16_t* in, int16_t* out, int32_t* state,
                                  int32_t* scratch) {
  for (int part = 0; part < 2; ++part) {
    MorvaSpl_UpBy2ShortToInt(in + 40 * part, 40, scratch + kResampleHistory, state);
    ResampleRotateHistory(scratch, 80, state + 8);
    MorvaSpl_32khzTo22khzIntToInt(scratch, scratch, 5);
    MorvaSpl_UpBy2IntToShort(scratch, 55, out + 110 * part, state + 16);
  }
}

void MorvaSpl_ResetResample48khzTo16khz(int32_t* state) {
  std::fill(state, state + kResample48To16StateWords, 0);
}
void MorvaSpl_ResetResample16khzTo48khz(int32_t* state) {
  std::fill(state, state + kResample16To48StateWords, 0);
}
void MorvaSpl_ResetResample16khzTo22khz(int32_t* state) {
  std::fill(state, state + kResample16To22StateWords, 0);
}
void MorvaSpl_ResetResample22khzTo8khz(int32_t* state) {
  std::fill(state, state + kResample22To8StateWords, 0);
}
void MorvaSpl_ResetResample8khzTo22khz(int32_t* state) {
  std::fill(state, state + kResample8To22StateWords, 0);
}
