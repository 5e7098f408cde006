// The two forms of the half-band stages of resample.h: the plain one, built
// everywhere, and the SSE2 one, built where the compiler targets SSE2 (and
// then run by the public functions). Both keep the same state layout and
// give the same results; the tests hold them to that.
#ifndef MORVA_AUDIO_PROCESSING_SPL_RESAMPLE_INTERNAL_H_
#define MORVA_AUDIO_PROCESSING_SPL_RESAMPLE_INTERNAL_H_

#include <cstddef>
#include <cstdint>

namespace morva::resample {

void DownsampleBy2Plain(const int16_t* in, size_t length, int16_t* out, int32_t* state);
void UpsampleBy2Plain(const int16_t* in, size_t length, int16_t* out, int32_t* state);
void DownBy2IntToShortPlain(int32_t* in, size_t length, int16_t* out, int32_t* state);
void UpBy2ShortToIntPlain(const int16_t* in, size_t length, int32_t* out, int32_t* state);
void UpBy2IntToShortPlain(const int32_t* in, size_t length, int16_t* out, int32_t* state);
void LPBy2ShortToIntPlain(const int16_t* in, size_t length, int32_t* out, int32_t* state);

#if defined(__SSE2__)
void DownsampleBy2Sse2(const int16_t* in, size_t length, int16_t* out, int32_t* state);
void UpsampleBy2Sse2(const int16_t* in, size_t length, int16_t* out, int32_t* state);
void DownBy2IntToShortSse2(int32_t* in, size_t length, int16_t* out, int32_t* state);
void UpBy2ShortToIntSse2(const int16_t* in, size_t length, int32_t* out, int32_t* state);
void UpBy2IntToShortSse2(const int32_t* in, size_t length, int16_t* out, int32_t* state);
void LPBy2ShortToIntSse2(const int16_t* in, size_t length, int32_t* out, int32_t* state);
#endif

}  // namespace morva::resample

#endif  // MORVA_AUDIO_PROCESSING_SPL_RESAMPLE_INTERNAL_H_
