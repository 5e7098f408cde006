/*
 * Turns symbols into bytes and back with one arithmetic coder, shared by the table-coded fields
 * and the logistic-coded values. Encoding narrows an interval, held as a low end and a range, and
 * writes the top byte whenever the range drops below 2^24; decoding repeats the same narrowing on
 * a four-byte window of the payload. Both sides must use the same integer arithmetic and the same
 * field order, or they drift apart. Encoding goes from a reset through the symbols to one
 * termination; decoding starts from a loaded payload.
 */
#include "morva/audio_codecs/isac/bitstream.h"

#include <algorithm>
#include <cstring>

// Symbol s owns the span from entry s to entry s + 1, so 4 entries describe 3 symbols and 25
// describe 24. The one-step search relies on the closing 65535 to stop.
const uint16_t kIsacFrameLengthCdf[4] = {0, 21845, 43690, 65535};
const uint16_t kIsacBandwidthIndexCdf[25] = {
    0,     2731,  5461,  8192,  10923, 13653, 16384, 19114, 21845, 24576, 27306, 30037, 32768,
    35498, 38229, 40959, 43690, 46421, 49151, 51882, 54613, 57343, 60074, 62804, 65535};
const uint16_t kIsacBinaryCdf[3] = {0, 32768, 65535};

namespace {

// Knots (Q15), slopes and values (Q16) of the logistic distribution function.
constexpr int32_t kLogisticKnots[51] = {
    -327680, -314573, -301466, -288359, -275252, -262144, -249037, -235930, -222823,
    -209716, -196608, -183501, -170394, -157287, -144180, -131072, -117965, -104858,
    -91751,  -78644,  -65536,  -52429,  -39322,  -26215,  -13108,  0,       13107,
    26214,   39321,   52428,   65536,   78643,   91750,   104857,  117964,  131072,
    144179,  157286,  170393,  183500,  196608,  209715,  222822,  235929,  249036,
    262144,  275251,  288358,  301465,  314572,  327680};
// Entry 50 is never multiplied by a non-zero distance.
constexpr int32_t kLogisticSlopes[51] = {
    5,     5,     5,     5,     5,     5,    5,    5,    5,    5,     5,     5,    13,
    23,    47,    87,    154,   315,   700,  1088, 2471, 6064, 14221, 21463, 36634, 36924,
    19750, 13270, 5806,  2312,  1095,  660,  316,  145,  86,   41,    32,    5,    5,
    5,     5,     5,     5,     5,     5,    5,    5,    5,    5,     2,     0};
// The value at each knot. From the knot at 0, a distance of 13107 adds (13107 * 36924) >> 15 =
// 14769 to 33336, which gives 48105, the next entry, so the pieces join there.
constexpr int32_t kLogisticValues[51] = {
    0,     2,     4,     6,     8,     10,    12,    14,    16,    18,    20,    22,    24,
    29,    38,    57,    92,    153,   279,   559,   994,   1983,  4408,  10097, 18682, 33336,
    48105, 56005, 61313, 63636, 64560, 64998, 65262, 65389, 65447, 65481, 65497, 65510, 65512,
    65514, 65516, 65518, 65520, 65522, 65524, 65526, 65528, 65530, 65532, 65534, 65535};

// Keeping the range at 2^24 or more between symbols makes range >> 16 at least 256, so even a
// table step of 1 gets an interval at least 256 wide.
constexpr uint32_t kRenormLimit = 1u << 24;
// The cell search of the logistic encoder moves a value at most this often.
constexpr int kMaxCellMoves = 512;

// An overflow of the low value is worth one more in the last byte written. A byte that goes from
// 0xFF to 0 passes the carry to the one before it: 12 FF FF becomes 13 00 00.
void BitstreamPropagateCarry(IsacBitstream* s) {
  for (int i = s->index - 1; i >= 0; --i) {
    if (++s->buffer[i] != 0) break;
  }
}

// Adds `amount` to the low value, carrying into the bytes written.
void BitstreamAddToLow(IsacBitstream* s, uint32_t amount) {
  s->low_value += amount;
  if (s->low_value < amount) BitstreamPropagateCarry(s);
}

// When the buffer is full the byte is dropped but the low value still shifts, so the index stops
// at 600.
void BitstreamWriteTopByte(IsacBitstream* s) {
  if (s->index < kIsacMaxBitstreamBytes) s->buffer[s->index++] = uint8_t(s->low_value >> 24);
  s->low_value <<= 8;
}

// Codes the interval [wa, wb] of the current range (both already scaled).
void BitstreamEncodeInterval(IsacBitstream* s, uint32_t wa, uint32_t wb) {
  // Code values wa + 1 to wb belong to the symbol, so neighbours that share a bound do not
  // overlap. The new range is the largest offset in that span, one less than its width. It must
  // not be 0, since shifting 0 never reaches the limit.
  const uint32_t lower = wa + 1;
  BitstreamAddToLow(s, lower);
  s->range = wb - lower;
  while (s->range < kRenormLimit) {
    BitstreamWriteTopByte(s);
    s->range <<= 8;
  }
}

// A byte past the payload reads as 0: the decoder reads ahead of what it
// has decoded, and a short or damaged payload would otherwise be read past
// its end.
uint8_t BitstreamReadByte(IsacBitstream* s, int position) {
  return position < s->length ? s->buffer[position] : 0;
}

// Loads the first four bytes on the first read of a payload.
void BitstreamStartDecoding(IsacBitstream* s) {
  // An index of 0 means nothing has been read yet. Later calls find 3 or more and go on where the
  // last one stopped, which lets several fields be decoded in turn.
  if (s->index != 0) return;
  s->low_value = (uint32_t(BitstreamReadByte(s, 0)) << 24) |
                 (uint32_t(BitstreamReadByte(s, 1)) << 16) |
                 (uint32_t(BitstreamReadByte(s, 2)) << 8) | BitstreamReadByte(s, 3);
  s->index = 3;
}

// Narrows the decoder to [wa, wb]; false when the interval is empty.
bool BitstreamDecodeInterval(IsacBitstream* s, uint32_t wa, uint32_t wb) {
  if (wb <= wa) return false;
  s->range = wb - wa - 1;
  // A range of 0 would keep the loop below running for ever.
  if (s->range == 0) return false;
  s->low_value -= wa + 1;
  while (s->range < kRenormLimit) {
    s->range <<= 8;
    s->low_value = (s->low_value << 8) | BitstreamReadByte(s, ++s->index);
  }
  return true;
}

int BitstreamBytesSoFar(const IsacBitstream* s) {
  // After the same symbols the decoder's index is 3 ahead of the encoder's, because it holds a
  // four-byte window. Termination adds one byte when the range is at least 2^25, giving index - 3
  // + 1, and otherwise two, giving index - 3 + 2.
  return s->range > 0x01FFFFFF ? s->index - 2 : s->index - 1;
}

// A zero envelope value would leave the model without scale: the coder
// divides by it. It counts as 1.
int64_t LogisticScale(const uint16_t* envelope) { return std::max<uint16_t>(*envelope, 1); }

}  // namespace

void MorvaIsac_ResetBitstream(IsacBitstream* stream) {
  stream->range = 0xFFFFFFFF;
  stream->low_value = 0;
  stream->index = 0;
  stream->length = kIsacMaxBitstreamBytes;
}

void MorvaIsac_LoadBitstream(IsacBitstream* stream, const uint8_t* payload, size_t length) {
  MorvaIsac_ResetBitstream(stream);
  // No more than the stream holds is copied in.
  const size_t n = std::min<size_t>(length, kIsacMaxBitstreamBytes);
  // An empty payload skips the copy, so its pointer is not used.
  if (n > 0) std::memcpy(stream->buffer, payload, n);
  stream->length = int(n);
}

void MorvaIsac_EncHistMulti(IsacBitstream* stream, const int* symbols,
                            const uint16_t* const* cdfs, int count) {
  for (int i = 0; i < count; ++i) {
    const uint16_t* cdf = cdfs[i];
    // Both bounds are scaled from the range before this symbol, since the arguments are evaluated
    // ahead of the call that changes it. The symbol needs a table step above 0.
    BitstreamEncodeInterval(stream, MorvaIsac_ScaleRange(stream->range, cdf[symbols[i]]),
                            MorvaIsac_ScaleRange(stream->range, cdf[symbols[i] + 1]));
  }
}

int MorvaIsac_DecHistBisectMulti(int* symbols, IsacBitstream* stream,
                                 const uint16_t* const* cdfs, const uint16_t* sizes, int count) {
  BitstreamStartDecoding(stream);
  for (int i = 0; i < count; ++i) {
    const uint32_t range = stream->range;
    if (range == 0) return -2;
    const uint16_t* cdf = cdfs[i];
    const int size = sizes[i];
    // For size 128 the search starts at entry 63 and moves by 32, 16, 8, 4, 2 and 1, so it can
    // reach entries 0 to 126. That is why the table needs 127 entries.
    int position = size / 2 - 1;
    uint32_t w_lower = 0;
    uint32_t w_upper = range;
    for (int step = size / 4; step > 0; step /= 2) {
      const uint32_t w = MorvaIsac_ScaleRange(range, cdf[position]);
      if (stream->low_value > w) {
        w_lower = w;
        position += step;
      } else {
        w_upper = w;
        position -= step;
      }
    }
    const uint32_t w = MorvaIsac_ScaleRange(range, cdf[position]);
    if (stream->low_value > w) {
      w_lower = w;
      symbols[i] = position;
    } else {
      w_upper = w;
      symbols[i] = position - 1;
    }
    // A code value of 0 ends at entry 0 with symbol -1 and both bounds 0; that empty interval is
    // refused here.
    if (!BitstreamDecodeInterval(stream, w_lower, w_upper)) return -2;
  }
  return BitstreamBytesSoFar(stream);
}

int MorvaIsac_DecHistOneStepMulti(int* symbols, IsacBitstream* stream,
                                  const uint16_t* const* cdfs, const uint16_t* initial_indices,
                                  int count) {
  BitstreamStartDecoding(stream);
  for (int i = 0; i < count; ++i) {
    const uint32_t range = stream->range;
    if (range == 0) return -2;
    const uint16_t* cdf = cdfs[i];
    // The starting entry changes the number of steps, not the result, but it must lie inside the
    // table.
    int position = initial_indices[i];
    uint32_t w = MorvaIsac_ScaleRange(range, cdf[position]);
    uint32_t w_lower;
    uint32_t w_upper;
    if (stream->low_value > w) {
      for (;;) {
        w_lower = w;
        // The test comes before the step, so the search does not walk off the end of the table.
        if (cdf[position] == 65535) return -3;
        ++position;
        w = MorvaIsac_ScaleRange(range, cdf[position]);
        if (stream->low_value <= w) break;
      }
      w_upper = w;
      symbols[i] = position - 1;
    } else {
      for (;;) {
        w_upper = w;
        if (position == 0) return -3;
        --position;
        w = MorvaIsac_ScaleRange(range, cdf[position]);
        if (stream->low_value > w) break;
      }
      w_lower = w;
      symbols[i] = position;
    }
    if (!BitstreamDecodeInterval(stream, w_lower, w_upper)) return -2;
  }
  return BitstreamBytesSoFar(stream);
}

int32_t MorvaIsac_Piecewise(int64_t x) {
  const int32_t q = int32_t(std::clamp<int64_t>(x, -327680, 327680));
  // Clamping first keeps 5 * q within 1638400 either way, so the shift gives a cell number from 0
  // to 50. For 65536 it gives (327680 + 1638400) >> 16 = 30, whose knot is 65536 itself, and the
  // result is 64560.
  const int k = (5 * q + 1638400) >> 16;
  return kLogisticValues[k] + (((q - kLogisticKnots[k]) * kLogisticSlopes[k]) >> 15);
}

int MorvaIsac_EncLogisticMulti2(IsacBitstream* stream, int16_t* values,
                                const uint16_t* envelope, int count, bool is_12khz) {
  const uint16_t* env = envelope;
  for (int n = 0; n < count; ++n) {
    const int64_t e = LogisticScale(env);
    int32_t v = values[n];
    // The value's cell runs from v - 64 to v + 64, and its probability is the rise of the
    // distribution function between these edges.
    int32_t f_low = MorvaIsac_Piecewise(e * (v - 64));
    int32_t f_high = MorvaIsac_Piecewise(e * (v + 64));
    int moves = 0;
    // A rise below 2 is not coded; v moves by 128 toward zero instead. With an envelope of 65535,
    // the value 256 has both edges clamped to 65535, and so has 128; the search ends at 0, whose
    // cell rises from 0 to 65535. A 16-bit value is at most 256 such moves from zero.
    while (f_high <= f_low + 1) {
      if (++moves > kMaxCellMoves) return -kIsacDisallowedBitstreamLength;
      v += v <= 0 ? 128 : -128;
      f_low = MorvaIsac_Piecewise(e * (v - 64));
      f_high = MorvaIsac_Piecewise(e * (v + 64));
    }
    // Written back so that the caller holds the value the decoder will produce.
    values[n] = int16_t(v);
    const uint32_t wa = MorvaIsac_ScaleRange(stream->range, uint32_t(f_low));
    const uint32_t wb = MorvaIsac_ScaleRange(stream->range, uint32_t(f_high));
    const uint32_t lower = wa + 1;
    BitstreamAddToLow(stream, lower);
    stream->range = wb - lower;
    while (stream->range < kRenormLimit) {
      // Tested before the write, so a band fills bytes 0 to 398 at most. On this exit the stream
      // keeps what was coded and moved values stay moved; coding again needs a saved position and
      // the original values.
      if (stream->index >= kIsacMaxBandBytes) return -kIsacDisallowedBitstreamLength;
      BitstreamWriteTopByte(stream);
      stream->range <<= 8;
    }
    // 240 values use 60 envelope entries, or 120 with the flag set. The decoder must advance in
    // the same way.
    if (is_12khz ? (n & 1) == 1 : (n & 3) == 3) ++env;
  }
  return 0;
}

int MorvaIsac_DecLogisticMulti2(int16_t* values, IsacBitstream* stream,
                                const uint16_t* envelope, const int16_t* dither, int count,
                                bool is_12khz) {
  BitstreamStartDecoding(stream);
  const uint16_t* env = envelope;
  for (int n = 0; n < count; ++n) {
    const uint32_t range = stream->range;
    if (range == 0) return -1;
    const int64_t e = LogisticScale(env);
    // Values lie at multiples of 128 less the dither, with cell edges 64 to each side. With a
    // dither of 10 the search starts at edge 54; if the code value falls in the cell just below,
    // its lower edge is -74 and the value is -74 + 64 = -10.
    int32_t c = 64 - dither[n];
    uint32_t w = MorvaIsac_ScaleRange(range, uint32_t(MorvaIsac_Piecewise(e * c)));
    uint32_t w_lower;
    uint32_t w_upper;
    int32_t v;
    if (stream->low_value > w) {
      for (int step = 0;; ++step) {
        w_lower = w;
        c += 128;
        w = MorvaIsac_ScaleRange(range, uint32_t(MorvaIsac_Piecewise(e * c)));
        // An unchanged bound after the first step ends the search: where the function has levelled
        // out, more steps would never enclose the code value.
        if (step > 0 && w == w_lower) return -1;
        if (stream->low_value <= w) break;
      }
      w_upper = w;
      v = c - 64;
    } else {
      for (int step = 0;; ++step) {
        w_upper = w;
        c -= 128;
        w = MorvaIsac_ScaleRange(range, uint32_t(MorvaIsac_Piecewise(e * c)));
        if (step > 0 && w == w_upper) return -1;
        if (stream->low_value > w) break;
      }
      w_lower = w;
      v = c + 64;
    }
    // With a small envelope, a damaged payload can lead the search beyond 16 bits.
    if (v < -32768 || v > 32767) return -1;
    values[n] = int16_t(v);
    if (!BitstreamDecodeInterval(stream, w_lower, w_upper)) return -1;
    if (is_12khz ? (n & 1) == 1 : (n & 3) == 3) ++env;
  }
  return BitstreamBytesSoFar(stream);
}

int MorvaIsac_EncTerminate(IsacBitstream* stream) {
  // Bytes after the payload read as 0, so the cut-off value must still lie in the interval. Adding
  // 2^24 and keeping the top byte gives a point above the low end by at most 2^24, which a range
  // of 2^25 or more contains. A smaller range needs the finer step of 2^16 and two bytes.
  if (stream->range >= (1u << 25)) {
    BitstreamAddToLow(stream, 1u << 24);
    BitstreamWriteTopByte(stream);
  } else {
    BitstreamAddToLow(stream, 1u << 16);
    BitstreamWriteTopByte(stream);
    BitstreamWriteTopByte(stream);
  }
  return stream->index;
}

IsacCoderPosition MorvaIsac_SaveCoderPosition(const IsacBitstream& s) {
  IsacCoderPosition saved{s.range, s.low_value, s.index, {0, 0, 0}};
  // Positions outside the buffer are skipped: at index 0 only byte 0 is kept, in slot 2. Restoring
  // places the slots by the saved index, not by the stream's current one.
  for (int i = 0; i < 3; ++i) {
    const int at = s.index - 2 + i;
    if (at >= 0 && at < kIsacMaxBitstreamBytes) saved.bytes[i] = s.buffer[at];
  }
  return saved;
}

void MorvaIsac_RestoreCoderPosition(const IsacCoderPosition& saved, IsacBitstream* s) {
  s->range = saved.range;
  s->low_value = saved.low_value;
  s->index = saved.index;
  for (int i = 0; i < 3; ++i) {
    const int at = saved.index - 2 + i;
    if (at >= 0 && at < kIsacMaxBitstreamBytes) s->buffer[at] = saved.bytes[i];
  }
}

int MorvaIsac_EncodeFrameLen(int16_t frame_samples, IsacBitstream* stream) {
  // Symbol 0 is not produced here, and the decoder answers it with -6630. Other lengths are
  // refused before anything is coded.
  int symbol;
  if (frame_samples == 480) {
    symbol = 1;
  } else if (frame_samples == 960) {
    symbol = 2;
  } else {
    return -kIsacDisallowedFrameLength;
  }
  const uint16_t* cdf = kIsacFrameLengthCdf;
  MorvaIsac_EncHistMulti(stream, &symbol, &cdf, 1);
  return 0;
}

int MorvaIsac_DecodeFrameLen(IsacBitstream* stream, int16_t* frame_samples) {
  const uint16_t* cdf = kIsacFrameLengthCdf;
  const uint16_t initial = 1;
  int symbol;
  if (MorvaIsac_DecHistOneStepMulti(&symbol, stream, &cdf, &initial, 1) < 0) {
    return -kIsacErrorFrameLength;
  }
  if (symbol == 1) {
    *frame_samples = 480;
  } else if (symbol == 2) {
    *frame_samples = 960;
  } else {
    return -kIsacRangeErrorFrameLength;
  }
  return 0;
}

int MorvaIsac_EncodeSendBW(int16_t index, IsacBitstream* stream) {
  // Checked before coding, so a refused index leaves the stream unchanged. The table's 24 symbols
  // match 0 to 23.
  if (index < 0 || index > 23) return -kIsacRangeErrorBw;
  const int symbol = index;
  const uint16_t* cdf = kIsacBandwidthIndexCdf;
  MorvaIsac_EncHistMulti(stream, &symbol, &cdf, 1);
  return 0;
}

int MorvaIsac_DecodeSendBW(IsacBitstream* stream, int16_t* index) {
  const uint16_t* cdf = kIsacBandwidthIndexCdf;
  const uint16_t initial = 7;
  int symbol;
  if (MorvaIsac_DecHistOneStepMulti(&symbol, stream, &cdf, &initial, 1) < 0) {
    return -kIsacErrorBandwidthIndex;
  }
  *index = int16_t(symbol);
  return 0;
}

int MorvaIsac_EncodeBandwidth(int bandwidth_khz, IsacBitstream* stream) {
  int symbol;
  if (bandwidth_khz == 12) {
    symbol = 0;
  } else if (bandwidth_khz == 16) {
    symbol = 1;
  } else {
    return -kIsacDisallowedBandwidth;
  }
  const uint16_t* cdf = kIsacBinaryCdf;
  MorvaIsac_EncHistMulti(stream, &symbol, &cdf, 1);
  return 0;
}

int MorvaIsac_DecodeBandwidth(IsacBitstream* stream, int* bandwidth_khz) {
  const uint16_t* cdf = kIsacBinaryCdf;
  const uint16_t initial = 1;
  int symbol;
  if (MorvaIsac_DecHistOneStepMulti(&symbol, stream, &cdf, &initial, 1) < 0) {
    return -kIsacErrorBandwidth;
  }
  if (symbol == 0) {
    *bandwidth_khz = 12;
  } else if (symbol == 1) {
    *bandwidth_khz = 16;
  } else {
    return -kIsacErrorBandwidthValue;
  }
  return 0;
}

int MorvaIsac_EncodeJitterInfo(int32_t jitter, IsacBitstream* stream) {
  // A bad flag returns a plain -1, not a negated error code.
  if (jitter < 0 || jitter > 1) return -1;
  const int symbol = jitter;
  const uint16_t* cdf = kIsacBinaryCdf;
  MorvaIsac_EncHistMulti(stream, &symbol, &cdf, 1);
  return 0;
}

int MorvaIsac_DecodeJitterInfo(IsacBitstream* stream, int32_t* jitter) {
  const uint16_t* cdf = kIsacBinaryCdf;
  const uint16_t initial = 1;
  int symbol;
  if (MorvaIsac_DecHistOneStepMulti(&symbol, stream, &cdf, &initial, 1) < 0) {
    // A failed search gives -6740, the same code as for the bandwidth field.
    return -kIsacErrorBandwidth;
  }
  *jitter = symbol;
  return 0;
}
