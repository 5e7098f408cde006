// Fixed-ratio sample-rate converters for 16-bit audio: half-band all-pass
// stages (2:1, 1:2, and a quarter-rate low-pass), short FIR stages for the
// fractional ratios 3:2, 4:3, 11:8 and 16:11, and 10 ms composites built
// from them. State blocks and scratch areas belong to the caller; states
// start zeroed. "22 kHz" is 22000 Hz.
#ifndef MORVA_AUDIO_PROCESSING_SPL_RESAMPLE_H_
#define MORVA_AUDIO_PROCESSING_SPL_RESAMPLE_H_

#include <cstddef>
#include <cstdint>

// Half-band stages; state: 8 words (16 for the low-pass).
// |length| / 2 outputs; an odd last sample is ignored.
void MorvaSpl_DownsampleBy2(const int16_t* in, size_t length, int16_t* out, int32_t* state);
void MorvaSpl_UpsampleBy2(const int16_t* in, size_t length, int16_t* out, int32_t* state);
// Overwrites |in|.
void MorvaSpl_DownBy2IntToShort(int32_t* in, size_t length, int16_t* out, int32_t* state);
void MorvaSpl_UpBy2ShortToInt(const int16_t* in, size_t length, int32_t* out, int32_t* state);
void MorvaSpl_UpBy2IntToShort(const int32_t* in, size_t length, int16_t* out, int32_t* state);
void MorvaSpl_LPBy2ShortToInt(const int16_t* in, size_t length, int32_t* out, int32_t* state);

// Fractional stages over K blocks; they read past the blocks (see each).
void MorvaSpl_Resample48khzTo32khz(const int32_t* in, int32_t* out, size_t K);   // 3K + 6
void MorvaSpl_Resample32khzTo24khz(const int32_t* in, int32_t* out, size_t K);   // 4K + 6
void MorvaSpl_Resample44khzTo32khz(const int32_t* in, int32_t* out, size_t K);   // 11K + 7
void MorvaSpl_32khzTo22khzIntToInt(const int32_t* in, int32_t* out, size_t K);   // 16K + 7
void MorvaSpl_32khzTo22khzIntToShort(const int32_t* in, int16_t* out, size_t K); // 16K + 7

// Composites, one 10 ms block per call.
constexpr size_t kResample48To16StateWords = 32;
constexpr size_t kResample48To16ScratchWords = 496;
constexpr size_t kResample16To48StateWords = 24;
constexpr size_t kResample16To48ScratchWords = 336;
constexpr size_t kResample22To16StateWords = 24;
constexpr size_t kResample22To16ScratchWords = 104;
constexpr size_t kResample16To22StateWords = 16;
constexpr size_t kResample16To22ScratchWords = 88;
constexpr size_t kResample22To8StateWords = 32;
constexpr size_t kResample22To8ScratchWords = 126;
constexpr size_t kResample8To22StateWords = 24;
constexpr size_t kResample8To22ScratchWords = 98;

void MorvaSpl_Resample48khzTo16khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch);  // 480 -> 160
void MorvaSpl_Resample16khzTo48khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch);  // 160 -> 480
void MorvaSpl_Resample22khzTo16khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch);  // 220 -> 160
void MorvaSpl_Resample16khzTo22khz(const int16_t* in, int16_t* out, int32_t* state,
                                   int32_t* scratch);  // 160 -> 220
void MorvaSpl_Resample22khzTo8khz(const int16_t* in, int16_t* out, int32_t* state,
                                  int32_t* scratch);  // 220 -> 80
void MorvaSpl_Resample8khzTo22khz(const int16_t* in, int16_t* out, int32_t* state,
                                  int32_t* scratch);  // 80 -> 220

void MorvaSpl_ResetResample48khzTo16khz(int32_t* state);
void MorvaSpl_ResetResample16khzTo48khz(int32_t* state);
void MorvaSpl_ResetResample16khzTo22khz(int32_t* state);
void MorvaSpl_ResetResample22khzTo8khz(int32_t* state);
// Also resets the 22 -> 16 kHz state (same size).
void MorvaSpl_ResetResample8khzTo22khz(int32_t* state);

#endif  // MORVA_AUDIO_PROCESSING_SPL_RESAMPLE_H_
