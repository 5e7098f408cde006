// Reconstruction kernels of the lossy path: inverse transforms, intra
// predictors and loop filters, reached through process-wide slots that
// InitDecoderDsp fills with the plain forms and, where the processor has
// SSE2, with SSE2 forms that give the same pixels.
//
// Predictors and transforms work in a scratch area of kWorkStride bytes a
// row: a block's pixel (x, y) is at y * 32 + x; the row above at -32 ..,
// (for 4x4 blocks also -28 .. -25, the four above-right), the left column at
// y * 32 - 1 and the corner at -33. The caller fills these borders. Loop
// filters work in place with an explicit stride; V forms filter across the
// horizontal edge above |p| (the p side are the rows above), H forms across
// the vertical edge left of |p|.

#ifndef WEBPDEC_DSP_H_
#define WEBPDEC_DSP_H_

#include <array>
#include <atomic>
#include <cstdint>

namespace webpdec {

constexpr int kWorkStride = 32;

// A process-wide kernel pointer: relaxed atomic loads and stores, so that
// concurrent decodes storing the same kernels never race.
template <typename Fn>
class KernelSlot;

template <typename... Args>
class KernelSlot<void (*)(Args...)> {
 public:
  using Fn = void (*)(Args...);
  constexpr KernelSlot() = default;
  constexpr explicit KernelSlot(Fn fn) : fn_(fn) {}
  void operator()(Args... args) const { fn_.load(std::memory_order_relaxed)(args...); }
  void Store(Fn fn) { fn_.store(fn, std::memory_order_relaxed); }
  Fn Get() const { return fn_.load(std::memory_order_relaxed); }

 private:
  std::atomic<Fn> fn_{nullptr};
};

using TransformFn = void (*)(const int16_t* coeffs, uint8_t* dst, int two);
using TransformOneFn = void (*)(const int16_t* coeffs, uint8_t* dst);
using WhtFn = void (*)(const int16_t* in, int16_t* out);
using SimpleFilterFn = void (*)(uint8_t* p, int stride, int edge_limit);
using LumaFilterFn = void (*)(uint8_t* p, int stride, int edge_limit, int interior_limit,
                              int hev_threshold);
using ChromaFilterFn = void (*)(uint8_t* u, uint8_t* v, int stride, int edge_limit,
                                int interior_limit, int hev_threshold);
using PredictFn = void (*)(uint8_t* dst);

// One 4x4 block's inverse transform added to the prediction at |dst| (and,
// when |two| is non-zero, the next 16 coefficients into dst + 4).
extern KernelSlot<TransformFn> TransformBlocks;
// The four blocks of an 8x8 chroma plane: blocks 1-2 at dst, 3-4 at dst + 128.
extern KernelSlot<TransformOneFn> TransformChroma;
// A block whose only non-zero coefficient is the DC.
extern KernelSlot<TransformOneFn> TransformDcOnly;
// TransformDcOnly on each chroma block whose DC is non-zero.
extern KernelSlot<TransformOneFn> TransformDcOnlyChroma;
extern KernelSlot<SimpleFilterFn> FilterSimpleV16;
extern KernelSlot<SimpleFilterFn> FilterSimpleH16;
extern KernelSlot<SimpleFilterFn> FilterSimpleV16Inner;
extern KernelSlot<SimpleFilterFn> FilterSimpleH16Inner;
extern KernelSlot<LumaFilterFn> FilterLumaV16;
extern KernelSlot<LumaFilterFn> FilterLumaH16;
extern KernelSlot<LumaFilterFn> FilterLumaV16Inner;
extern KernelSlot<LumaFilterFn> FilterLumaH16Inner;
extern KernelSlot<ChromaFilterFn> FilterChromaV8;
extern KernelSlot<ChromaFilterFn> FilterChromaH8;
extern KernelSlot<ChromaFilterFn> FilterChromaV8Inner;
extern KernelSlot<ChromaFilterFn> FilterChromaH8Inner;

// The inverse Walsh-Hadamard transform: the DC of luma block k at out[16 k];
// nothing else of |out| is touched. Plain form only.
extern KernelSlot<WhtFn> InverseWht;

// Predictors by mode number. 4x4: 0 DC, 1 TM, 2 VE, 3 HE, 4 RD, 5 VR, 6 LD,
// 7 VL, 8 HD, 9 HU. 16x16 and 8x8: 0 DC, 1 TM, 2 V, 3 H, 4 DC from the left
// column only, 5 DC from the top row only, 6 DC with neither (128).
constexpr int kNumLuma4Modes = 10;
constexpr int kNumBlockModes = 7;
extern const PredictFn PredictLuma4[kNumLuma4Modes];
extern const PredictFn PredictLuma16[kNumBlockModes];
extern const PredictFn PredictChroma8[kNumBlockModes];

// Look-up tables of the filters and the TM predictors, indexed by the value
// (they point at the entry of 0): |v| for -255..255, |v| >> 1 for -255..255,
// v clamped to -128..127 for -1020..1020, to -16..15 for -112..112 and to
// 0..255 for -255..510. They are constant.
extern const uint8_t* const AbsTable;
extern const uint8_t* const HalfAbsTable;
extern const int8_t* const ClampS8Table;
extern const int8_t* const ClampS5Table;
extern const uint8_t* const ClampU8Table;

// Answers non-zero when the processor has |feature|; 0 is SSE2.
using CpuFeatureFn = int (*)(int feature);
int CpuHasFeature(int feature);
// The query InitDecoderDsp asks; tests replace it to force the plain forms.
extern std::atomic<CpuFeatureFn> CpuFeatureQuery;

// Stores the plain forms in every slot, then the SSE2 forms where the query
// answers SSE2. Every call stores the same values.
void InitDecoderDsp();
void InitDecoderDspSse2();

// The plain forms, for comparison.
namespace plain {
void TransformBlocks(const int16_t* coeffs, uint8_t* dst, int two);
void TransformChroma(const int16_t* coeffs, uint8_t* dst);
void TransformDcOnly(const int16_t* coeffs, uint8_t* dst);
void TransformDcOnlyChroma(const int16_t* coeffs, uint8_t* dst);
void InverseWht(const int16_t* in, int16_t* out);
void FilterSimpleV16(uint8_t* p, int stride, int edge_limit);
void FilterSimpleH16(uint8_t* p, int stride, int edge_limit);
void FilterSimpleV16Inner(uint8_t* p, int stride, int edge_limit);
void FilterSimpleH16Inner(uint8_t* p, int stride, int edge_limit);
void FilterLumaV16(uint8_t* p, int stride, int edge_limit, int interior_limit, int hev);
void FilterLumaH16(uint8_t* p, int stride, int edge_limit, int interior_limit, int hev);
void FilterLumaV16Inner(uint8_t* p, int stride, int edge_limit, int interior_limit, int hev);
void FilterLumaH16Inner(uint8_t* p, int stride, int edge_limit, int interior_limit, int hev);
void FilterChromaV8(uint8_t* u, uint8_t* v, int stride, int edge_limit, int interior_limit,
                    int hev);
void FilterChromaH8(uint8_t* u, uint8_t* v, int stride, int edge_limit, int interior_limit,
                    int hev);
void FilterChromaV8Inner(uint8_t* u, uint8_t* v, int stride, int edge_limit,
                         int interior_limit, int hev);
void FilterChromaH8Inner(uint8_t* u, uint8_t* v, int stride, int edge_limit,
                         int interior_limit, int hev);
}  // namespace plain

}  // namespace webpdec

#endif  // WEBPDEC_DSP_H_
