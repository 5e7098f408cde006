// The payload of the sub-band codec: one multi-symbol arithmetic coder with
// a 32-bit range and byte-wise output, coding symbols with cumulative
// distribution tables (uint16 Q16, from 0 to 65535) or with a piecewise-linear
// logistic distribution scaled by a spectral envelope; and the small fields
// (frame length, bandwidth index, bandwidth, jitter flag).
//
// The decoder reads the payload through its length: bytes past it read as
// zero, so a corrupt payload can never make a search read outside it.
#ifndef MORVA_AUDIO_CODECS_ISAC_BITSTREAM_H_
#define MORVA_AUDIO_CODECS_ISAC_BITSTREAM_H_

#include <cstddef>
#include <cstdint>

constexpr int kIsacMaxBitstreamBytes = 600;
// A logistic-coded band stops before writing a byte at this position.
constexpr int kIsacMaxBandBytes = 399;

struct IsacBitstream {
  uint8_t buffer[kIsacMaxBitstreamBytes];
  uint32_t range;      // width of the current interval
  uint32_t low_value;  // encoder: pending low end; decoder: code value
  int index;           // encoder: next byte; decoder: last byte read
  int length;          // decoder: payload bytes that may be read
};

// Error codes of the coder and its fields.
enum IsacCoderError {
  kIsacDisallowedBottleneck = 6030,
  kIsacDisallowedFrameLength = 6430,
  kIsacDisallowedBitstreamLength = 6440,
  kIsacDisallowedBandwidth = 6460,
  kIsacRangeErrorBw = 6240,
  kIsacRangeErrorFrameLength = 6630,
  kIsacErrorFrameLength = 6640,
  kIsacErrorBandwidthIndex = 6650,
  kIsacErrorPitchGain = 6660,
  kIsacErrorPitchLag = 6670,
  kIsacErrorLpc = 6680,
  kIsacErrorSpectrum = 6690,
  kIsacErrorBandwidth = 6740,
  kIsacErrorBandwidthValue = 6750,
};

// Range 0xFFFFFFFF, low value 0, index 0; the decoding length becomes the
// whole buffer.
void MorvaIsac_ResetBitstream(IsacBitstream* stream);
// Resets and loads a payload for decoding: at most 600 bytes are copied, and
// only those are ever read.
void MorvaIsac_LoadBitstream(IsacBitstream* stream, const uint8_t* payload, size_t length);

// W(v) = (W >> 16) v + (((W & 0xFFFF) v) >> 16) in 32-bit arithmetic.
inline uint32_t MorvaIsac_ScaleRange(uint32_t range, uint32_t value) {
  return (range >> 16) * value + (((range & 0xFFFF) * value) >> 16);
}

void MorvaIsac_EncHistMulti(IsacBitstream* stream, const int* symbols,
                            const uint16_t* const* cdfs, int count);
// Bisection over tables padded with 65535 to size - 1 entries (size a power
// of two). Returns the bytes coded so far, or -2.
int MorvaIsac_DecHistBisectMulti(int* symbols, IsacBitstream* stream,
                                 const uint16_t* const* cdfs, const uint16_t* sizes, int count);
// Linear search from an initial index. Returns the bytes so far, -2 or -3.
int MorvaIsac_DecHistOneStepMulti(int* symbols, IsacBitstream* stream,
                                  const uint16_t* const* cdfs, const uint16_t* initial_indices,
                                  int count);

// The logistic distribution function of a Q15 argument, in Q16.
int32_t MorvaIsac_Piecewise(int64_t x);

// values are Q7 multiples of 128 offset by their dither; a value whose cell
// has no probability under its envelope is moved toward zero and written
// back. The envelope pointer advances every fourth value (every second with
// the 12-kHz flag). Returns 0, or -6440 when the payload would pass 399 bytes
// or a cell cannot be found. Envelope values below 1 count as 1.
int MorvaIsac_EncLogisticMulti2(IsacBitstream* stream, int16_t* values,
                                const uint16_t* envelope, int count, bool is_12khz);
// Returns the bytes so far, or -1.
int MorvaIsac_DecLogisticMulti2(int16_t* values, IsacBitstream* stream,
                                const uint16_t* envelope, const int16_t* dither, int count,
                                bool is_12khz);

// Returns the payload length in bytes.
int MorvaIsac_EncTerminate(IsacBitstream* stream);

// An encoder position to return to for re-coding: the coder's state and the
// three bytes around its index, which later symbols' carries may change.
struct IsacCoderPosition {
  uint32_t range;
  uint32_t low_value;
  int index;
  uint8_t bytes[3];
};
IsacCoderPosition MorvaIsac_SaveCoderPosition(const IsacBitstream& stream);
void MorvaIsac_RestoreCoderPosition(const IsacCoderPosition& position, IsacBitstream* stream);

// Field tables.
extern const uint16_t kIsacFrameLengthCdf[4];
extern const uint16_t kIsacBandwidthIndexCdf[25];
extern const uint16_t kIsacBinaryCdf[3];

// Small fields: 0 or the negated error code (see IsacCoderError).
int MorvaIsac_EncodeFrameLen(int16_t frame_samples, IsacBitstream* stream);
int MorvaIsac_DecodeFrameLen(IsacBitstream* stream, int16_t* frame_samples);
int MorvaIsac_EncodeSendBW(int16_t index, IsacBitstream* stream);
int MorvaIsac_DecodeSendBW(IsacBitstream* stream, int16_t* index);
int MorvaIsac_EncodeBandwidth(int bandwidth_khz, IsacBitstream* stream);
int MorvaIsac_DecodeBandwidth(IsacBitstream* stream, int* bandwidth_khz);
int MorvaIsac_EncodeJitterInfo(int32_t jitter, IsacBitstream* stream);
int MorvaIsac_DecodeJitterInfo(IsacBitstream* stream, int32_t* jitter);

#endif  // MORVA_AUDIO_CODECS_ISAC_BITSTREAM_H_
