/*
 * Joins a lower-band and an upper-band speech coder into one packet format with rate control.
 * Encode takes 10 ms blocks, splits 32 kHz input in two bands, and returns a packet once the lower
 * coder completes one: the lower-band bytes, then optionally a chunk with length byte, upper-band
 * bytes, filler and CRC. Decode checks that chain, decodes both bands and merges them. Both
 * directions share one bandwidth estimator in the instance. Each direction needs its own init call
 * first, and the sample-rate setters are cheapest before that. The stored-data functions re-encode
 * the last packet without new audio.
 */
#include "morva/audio_codecs/isac/isac.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "morva/audio_codecs/isac/isactables.h"
#include "morva/audio_codecs/isac/lpccoding.h"
#include "morva/audio_codecs/isac/pitchcoding.h"
#include "morva/audio_codecs/isac/spectrumcoding.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// Bits combined in init_flags, so either direction can be set up without the other.
constexpr int16_t kDecoderInitiated = 1;
constexpr int16_t kEncoderInitiated = 2;
constexpr int kMaxChunkHops = 10;

// Codes are kept positive. Callees that return a negated code have it negated again by the caller
// before it gets here. Success does not reset error_code, so it is meaningful just after a call
// that returned -1.
int16_t IsacFail(IsacInstance* inst, int code) {
  inst->error_code = int16_t(code);
  return -1;
}

// Per-instance filler generator (32-bit linear congruential) in place of
// the standard library's shared one: filler bytes are arbitrary, and the
// shared generator is not safe to call from the several threads that run
// encoders at once; instances here share nothing.
uint8_t FillerByte(IsacInstance* inst) {
  // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
  // periods.
  inst->filler_seed = inst->filler_seed * 1664525u + 1013904223u;
  return uint8_t(inst->filler_seed >> 24);
}

// Clamps before converting, since a float outside the int16 range would not survive the cast.
// lrint uses the current rounding mode, by default to nearest with ties to even, so 2.5 becomes 2.
int16_t ToPcm(float v) {
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  return int16_t(std::lrint(v));
}

// Offsets far below one PCM step keep a block of digital silence from reaching the coders as exact
// zeros. The array needs at least 10 samples.
void AddSilenceOffsets(float* x) {
  x[0] += 0.001234553288668394f;
  x[1] -= 0.002043242333456874f;
  x[2] += 0.0019085495732724667f;
  x[9] += 0.001848548767156899f;
}

// Takes the estimator's uplink rate and sets the band rates and coded bandwidth from it. Encode
// calls it in adaptive mode (coding_mode 0) at a packet start.
void UpdateBottleneck(IsacInstance* inst) {
  int32_t b = 0;
  MorvaIsac_GetUplinkBandwidth(&inst->bwe, &b);
  // Hysteresis against flipping between bandwidths: RateAllocation would choose 12 kHz from 38000
  // on, but coming from 8 kHz an estimate of 39000 is held at 37000, and 41000 is the first that
  // switches.
  if (inst->bandwidth_khz == 8 && b >= 37001 && b <= 40999) b = 37000;
  // 16 kHz bandwidth starts at 50000 in RateAllocation, so this cap means that adaptation from 8
  // or 12 kHz goes no higher than 12.
  if (inst->bandwidth_khz != 16 && b > 46000) b = 46000;
  if (inst->encoder_rate_khz == 16) {
    inst->lower_encoder.bottleneck = std::min(b, 32000);
    inst->bandwidth_khz = 8;
    return;
  }
  double lower, upper;
  int bandwidth;
  // An estimate above 56000 is refused there, and the previous rates and bandwidth stay in force.
  if (MorvaIsac_RateAllocation(b, &lower, &upper, &bandwidth) < 0) return;
  inst->lower_encoder.bottleneck = lower;
  inst->upper_encoder.bottleneck = upper;
  // An upper band goes with 30 ms frames alone, which is 480 lower-band samples.
  if (bandwidth != 8) inst->lower_encoder.new_frame_length = 480;
  if (bandwidth != inst->bandwidth_khz) {
    inst->bandwidth_khz = bandwidth;
    MorvaIsac_UpdatePayloadSizeLimit(inst);
  }
}

// Appends length byte, upper-band bytes and their CRC; returns the new
// length (the chunk's length byte counts all of it).
int AppendUpperChunk(uint8_t* encoded, int length, const uint8_t* upper, int upper_bytes) {
  // The 5 extra bytes are the length byte itself and four CRC bytes. The sum must fit in one byte,
  // so callers drop an upper band of more than 250 bytes (250 + 5 = 255).
  encoded[length] = uint8_t(upper_bytes + 5);
  std::memcpy(encoded + length + 1, upper, size_t(upper_bytes));
  uint32_t crc = 0;
  MorvaIsac_GetCrc(encoded + length + 1, int16_t(upper_bytes), &crc);
  // Most significant byte first, the order in which DecodeInternal puts it together again.
  for (int i = 0; i < 4; ++i) encoded[length + 1 + upper_bytes + i] = uint8_t(crc >> (24 - 8 * i));
  return length + upper_bytes + 5;
}

// Built on the first call; initialisation of a function-local static is thread-safe. Entry i is
// the register after shifting byte i through eight steps, so MorvaIsac_GetCrc needs one lookup per
// byte. For i = 1 the set bit reaches the top after seven shifts and the eighth gives 0x04C11DB7.
const uint32_t* CrcTable() {
  static const struct Table {
    uint32_t v[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        v[i] = r;
      }
    }
  } table;
  return table.v;
}

// Decodes the lower band, checks the chunk chain behind it, then decodes the upper band if the
// output is 32 kHz. Returns the samples written: the lower frame length at 16 kHz, twice that at
// 32 kHz. A damaged upper chunk costs just the upper band, while a broken chain or lower band
// fails the packet.
int16_t DecodeInternal(IsacInstance* inst, const uint8_t* encoded, int16_t length,
                       int16_t* decoded, int16_t* speech_type, int16_t redundant) {
  if (!(inst->init_flags & kDecoderInitiated)) return IsacFail(inst, kIsacDecoderNotInitiated);
  if (length <= 0 || encoded == nullptr) return IsacFail(inst, kIsacEmptyPacket);
  const int copied = std::min<int>(length, kIsacMaxBitstreamBytes);
  MorvaIsac_LoadBitstream(&inst->lower_decoder.stream, encoded, size_t(copied));
  float lower[960];
  int16_t frame = 0;
  const int k = MorvaIsac_DecodeLb(lower, &inst->lower_decoder, &frame, redundant);
  // k is the number of bytes the lower band used, and so the position of the first chunk. The
  // later loops and buffers rely on frame being at most 960.
  if (k < 0 || k > copied || frame > 960) return IsacFail(inst, kIsacLengthMismatch);
  // The chunk chain after the lower band must end exactly at the length (the
  // walk reads the caller's bytes, which may be more than the 600 decoded).
  int position = k;
  // Each chunk starts with a byte that counts the whole chunk, itself included. With k = 100 and
  // length 150, a byte of 50 at position 100 ends the walk exactly. A zero byte would never
  // advance, so it is refused, and the hop limit bounds the work.
  for (int hops = 0; position < length; ++hops) {
    if (hops >= kMaxChunkHops || encoded[position] == 0) {
      return IsacFail(inst, kIsacLengthMismatch);
    }
    position += encoded[position];
  }
  if (position != length) return IsacFail(inst, kIsacLengthMismatch);
  if (speech_type) *speech_type = 0;
  // At 16 kHz the upper chunk has been walked but is neither checked against its CRC nor decoded.
  if (inst->decoder_rate_khz == 16) {
    for (int n = 0; n < frame; ++n) decoded[n] = ToPcm(lower[n]);
    return frame;
  }
  // Starts as silence, which is what gets merged when there is no usable upper chunk.
  float upper[480] = {};
  if (k == length) {
    // After a packet of lower band alone, the next two 12 kHz upper bands are muted below.
    inst->upper_reset_count = 2;
  } else {
    const int b = encoded[k];
    uint32_t crc = 0;
    // More than 5 bytes are needed for the chunk to hold anything besides its length byte and CRC,
    // and it must lie within the copied bytes. A filler chunk placed directly after the lower band
    // holds no CRC, so it normally fails the comparison and the upper band stays silent instead of
    // the packet being refused.
    bool valid = b > 5 && k + b <= copied;
    if (valid) {
      MorvaIsac_GetCrc(encoded + k + 1, int16_t(b - 5), &crc);
      const uint32_t sent = (uint32_t(encoded[k + b - 4]) << 24) |
                            (uint32_t(encoded[k + b - 3]) << 16) |
                            (uint32_t(encoded[k + b - 2]) << 8) | encoded[k + b - 1];
      valid = crc == sent;
    }
    if (valid) {
      // upper holds one 30 ms frame, so an upper band beside a 60 ms lower band is refused.
      if (frame > 480) return IsacFail(inst, kIsacLengthMismatch);
      IsacUpperBandDecoder& d = inst->upper_decoder;
      MorvaIsac_LoadBitstream(&d.stream, encoded + k + 1, size_t(b - 5));
      int32_t jitter = 0;
      int rc = MorvaIsac_DecodeJitterInfo(&d.stream, &jitter);
      if (rc < 0) return IsacFail(inst, -rc);
      // The jitter symbol has to be read in either case to reach the bandwidth symbol, but it
      // feeds the estimator just when this side also sends at 32 kHz.
      if (inst->encoder_rate_khz == 32) {
        rc = MorvaIsac_UpdateUplinkJitter(&inst->bwe, jitter);
        if (rc < 0) return IsacFail(inst, -rc);
      }
      int bandwidth = 0;
      rc = MorvaIsac_DecodeBandwidth(&d.stream, &bandwidth);
      if (rc < 0) return IsacFail(inst, -rc);
      int used;
      if (bandwidth == 12) {
        used = MorvaIsac_DecodeUb12(upper, &d, redundant);
        // The band is still decoded, so the decoder's state moves on; its output is replaced by
        // zeros while the count runs down.
        if (used >= 0 && inst->upper_reset_count > 0) {
          std::fill(upper, upper + 480, 0.0f);
          --inst->upper_reset_count;
        }
      } else {
        used = MorvaIsac_DecodeUb16(upper, &d, redundant);
      }
      if (used < 0) return IsacFail(inst, kIsacLengthMismatch);
      // The upper band, then optionally a filler chunk, fill the chunk.
      const int room = b - 5;
      // With room 40 and 30 bytes used, the byte after them must be 10: the filler's first byte
      // counts the filler, itself included, as Encode writes it.
      const bool exact = used == room;
      const bool with_filler = used < room && encoded[k + 1 + used] == room - used;
      if (!exact && !with_filler) return IsacFail(inst, kIsacLengthMismatch);
    }
  }
  int16_t low_pcm[960], high_pcm[480];
  for (int n = 0; n < frame; ++n) low_pcm[n] = ToPcm(lower[n]);
  for (int n = 0; n < 480; ++n) high_pcm[n] = ToPcm(upper[n]);
  // Each 10 ms step merges 160 low and 160 high samples into 320. The two synthesis states carry
  // the filter across blocks and packets, so blocks must run in order.
  for (int block = 0; block < frame / 160; ++block) {
    // A 60 ms lower band (no upper band) merges with silence.
    const int16_t* high = frame > 480 ? nullptr : high_pcm + 160 * block;
    int16_t zeros[160] = {};
    MorvaSpl_SynthesisQMF(low_pcm + 160 * block, high ? high : zeros, decoded + 320 * block,
                          inst->synthesis_state1, inst->synthesis_state2);
  }
  return int16_t(2 * frame);
}

}  // namespace

// calloc zeroes the whole instance, so no init flag is set and the error code is 0. No constructor
// runs, and the memory belongs to the C allocator, not to delete. On a failed allocation the
// caller's pointer becomes null.
int16_t MorvaIsac_Create(IsacInstance** instance) {
  if (!instance) return -1;
  IsacInstance* inst = static_cast<IsacInstance*>(std::calloc(1, sizeof(IsacInstance)));
  *instance = inst;
  if (!inst) return -1;
  inst->bandwidth_khz = 8;
  inst->encoder_rate_khz = 16;
  inst->decoder_rate_khz = 16;
  return 0;
}

// Mode 0 adapts the rate to the estimator; mode 1 uses the rate given to MorvaIsac_Control. The
// byte caps, frame length and upper coder setup depend on the encoder rate, so that should be
// chosen first.
int16_t MorvaIsac_EncoderInit(IsacInstance* inst, int16_t coding_mode) {
  if (coding_mode != 0 && coding_mode != 1) return IsacFail(inst, kIsacDisallowedCodingMode);
  inst->bottleneck = 56000;
  if (inst->encoder_rate_khz == 16) {
    inst->bandwidth_khz = 8;
    inst->max_payload_size = 400;
    inst->max_rate_bytes = 200;
  } else {
    inst->bandwidth_khz = 16;
    inst->max_payload_size = 600;
    inst->max_rate_bytes = 600;
  }
  inst->coding_mode = coding_mode;
  // The estimator is shared, so this also discards what the receiving side has gathered so far.
  MorvaIsac_InitBandwidthEstimator(&inst->bwe, inst->encoder_rate_khz, inst->decoder_rate_khz);
  MorvaIsac_InitRateModel(&inst->rate_model);
  inst->max_delay = 10.0;
  // 480 samples are 30 ms and 960 are 60 ms. Long packets are the default just for adaptive mode
  // at 16 kHz.
  const int16_t frame = (coding_mode == 1 || inst->encoder_rate_khz == 32) ? 480 : 960;
  MorvaIsac_InitLowerBandEncoder(&inst->lower_encoder, frame);
  if (inst->encoder_rate_khz == 32) {
    std::memset(inst->analysis_state1, 0, sizeof(inst->analysis_state1));
    std::memset(inst->analysis_state2, 0, sizeof(inst->analysis_state2));
    MorvaIsac_InitUpperBandEncoder(&inst->upper_encoder, inst->bandwidth_khz);
  }
  // A fixed seed makes the filler, and so the packets, repeatable after each init.
  inst->filler_seed = 0x1234567u;
  inst->init_flags |= kEncoderInitiated;
  return 0;
}

// Takes one 10 ms block (160 samples at 16 kHz, 320 at 32 kHz). Returns 0 while the packet is
// still filling, the packet length when it is complete, or -1.
int16_t MorvaIsac_Encode(IsacInstance* inst, const int16_t* samples, uint8_t* encoded) {
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  const bool super = inst->encoder_rate_khz == 32;
  int16_t low[160], high[160];
  if (super) {
    MorvaSpl_AnalysisQMF(samples, low, high, inst->analysis_state1, inst->analysis_state2);
  } else {
    std::memcpy(low, samples, sizeof(low));
  }
  float lower[160];
  for (int n = 0; n < 160; ++n) lower[n] = float(low[n]);
  AddSilenceOffsets(lower);
  IsacLowerBandEncoder& e = inst->lower_encoder;
  // Rates and bandwidth change just when no samples are buffered and no frame of the packet is
  // coded, so one packet does not mix two settings.
  if (inst->coding_mode == 0 && e.buffer_index == 0 && e.frame_number == 0) {
    UpdateBottleneck(inst);
  }
  int16_t bandwidth_index = 0, jitter = 0;
  // 320 buffered samples plus this block make 480, the first 30 ms frame. The receive-side
  // estimate is fetched at that point, to be sent to the other end.
  if (e.buffer_index == 320 && e.frame_number == 0) {
    MorvaIsac_GetDownlinkBwJitIndex(&inst->bwe, &bandwidth_index, &jitter,
                                    inst->decoder_rate_khz);
  }
  const int lower_bytes = MorvaIsac_EncodeLb(lower, &e, inst->coding_mode, bandwidth_index);
  if (lower_bytes < 0) return -1;

  int upper_bytes = 0;
  if (super && inst->bandwidth_khz != 8) {
    float upper[160];
    for (int n = 0; n < 160; ++n) upper[n] = float(high[n]);
    AddSilenceOffsets(upper);
    // Tells the upper coder what the lower band takes, plus the length byte and CRC of the chunk
    // to come.
    inst->upper_encoder.bytes_used = int16_t(lower_bytes + 5);
    upper_bytes = inst->bandwidth_khz == 16
                      ? MorvaIsac_EncodeUb16(upper, &inst->upper_encoder, jitter)
                      : MorvaIsac_EncodeUb12(upper, &inst->upper_encoder, jitter);
    // An upper band that is too long is no failure: the packet goes out with the lower band alone.
    // The same holds above 250 bytes, which the chunk's length byte cannot express.
    if (upper_bytes < 0 && upper_bytes != -kIsacErrorFrameTooLong) return -1;
    if (upper_bytes < 0 || upper_bytes > 250) upper_bytes = 0;
  }
  // This return has to stay below the upper-band call. Both coders must receive each block,
  // including those that complete no packet, or their buffers would drift apart.
  if (lower_bytes == 0) return 0;

  std::memcpy(encoded, e.stream.buffer, size_t(lower_bytes));
  int length = lower_bytes;
  int chunk_start = -1;
  if (upper_bytes > 0) {
    chunk_start = length;
    length = AppendUpperChunk(encoded, length, inst->upper_encoder.stream.buffer, upper_bytes);
  } else if (super) {
    // Written one byte past the returned length, so the caller's buffer needs room for it.
    encoded[length] = 0;  // not counted
  }

  int32_t bottleneck = 0;
  MorvaIsac_GetUplinkBandwidth(&inst->bwe, &bottleneck);
  // Fixed-rate mode sends no filler; the rate model just learns the packet size.
  if (inst->coding_mode == 1) {
    MorvaIsac_UpdateRateModel(&inst->rate_model, length, e.current_frame_length, bottleneck);
    return int16_t(length);
  }
  inst->max_delay = MorvaIsac_GetUplinkMaxDelay(&inst->bwe);
  int min_bytes = MorvaIsac_GetMinBytes(&inst->rate_model, length, e.current_frame_length,
                                        bottleneck, inst->max_delay, inst->bandwidth_khz);
  const int limit = inst->bandwidth_khz == 8
                        ? (e.current_frame_length == 480 ? e.payload_limit_30 : e.payload_limit_60)
                        : inst->upper_encoder.max_payload_size;
  const int chunk_byte = chunk_start >= 0 ? encoded[chunk_start] : 0;
  // The last term keeps the length byte in range. A chunk byte of 105 leaves room for 150 filler
  // bytes; without an upper chunk the filler is a chunk of its own, of at most 255 bytes.
  min_bytes = std::min({min_bytes, limit, length + 255 - chunk_byte});
  if (min_bytes > length) {
    const int filler = min_bytes - length;
    // The filler goes after the upper-band bytes, before their CRC.
    const int at = chunk_start >= 0 ? length - 4 : length;
    if (chunk_start >= 0) std::memmove(encoded + at + filler, encoded + at, 4);
    for (int i = 0; i < filler; ++i) encoded[at + i] = FillerByte(inst);
    // The first filler byte holds the filler count, which is what lets the decoder step over it,
    // both inside the upper chunk and as a separate chunk.
    encoded[at] = uint8_t(filler);
    length += filler;
    // The filler is now part of the chunk, so length byte and CRC must cover it. With 100 lower
    // and 50 upper bytes the length is 155; 10 filler bytes go to 151..160, the chunk byte rises
    // from 55 to 65, the CRC covers 101..160 and lands at 161..164, giving 165 bytes.
    if (chunk_start >= 0) {
      encoded[chunk_start] = uint8_t(encoded[chunk_start] + filler);
      uint32_t crc = 0;
      MorvaIsac_GetCrc(encoded + chunk_start + 1, int16_t(encoded[chunk_start] - 5), &crc);
      for (int i = 0; i < 4; ++i) encoded[length - 4 + i] = uint8_t(crc >> (24 - 8 * i));
    }
  }
  return int16_t(length);
}

// May be called again to restart decoding; the encoder's coders and settings are left alone.
int16_t MorvaIsac_DecoderInit(IsacInstance* inst) {
  MorvaIsac_InitLowerBandDecoder(&inst->lower_decoder);
  std::memset(inst->synthesis_state1, 0, sizeof(inst->synthesis_state1));
  std::memset(inst->synthesis_state2, 0, sizeof(inst->synthesis_state2));
  MorvaIsac_InitUpperBandDecoder(&inst->upper_decoder);
  // An encoder already running owns a live estimate that must survive, so the estimator is set up
  // here just when the encoder has not done it.
  if (!(inst->init_flags & kEncoderInitiated)) {
    MorvaIsac_InitBandwidthEstimator(&inst->bwe, inst->encoder_rate_khz, inst->decoder_rate_khz);
  }
  inst->init_flags |= kDecoderInitiated;
  inst->upper_reset_count = 0;
  return 0;
}

int16_t MorvaIsac_Decode(IsacInstance* inst, const uint8_t* encoded, int16_t length,
                         int16_t* decoded, int16_t* speech_type) {
  return DecodeInternal(inst, encoded, length, decoded, speech_type, 0);
}

// For payloads made by MorvaIsac_GetRedPayload. Framing checks and decoder state are the same as
// for a normal packet; the flag passes on to both band decoders.
int16_t MorvaIsac_DecodeRedundant(IsacInstance* inst, const uint8_t* encoded, int16_t length,
                                  int16_t* decoded, int16_t* speech_type) {
  return DecodeInternal(inst, encoded, length, decoded, speech_type, 1);
}

// Feeds the packet's timing and leading symbols to the estimator without decoding audio. It works
// on a local stream, so the decoder's own stream is untouched.
int16_t MorvaIsac_UpdateBwEstimate(IsacInstance* inst, const uint8_t* encoded,
                                   int32_t packet_size, uint16_t sequence_number,
                                   uint32_t send_time, uint32_t arrival_time) {
  if (!(inst->init_flags & kDecoderInitiated)) return IsacFail(inst, kIsacDecoderNotInitiated);
  if (packet_size <= 0 || encoded == nullptr) return IsacFail(inst, kIsacEmptyPacket);
  IsacBitstream stream;
  // At most 10 bytes are loaded below; zeroing first gives the rest of the buffer a defined
  // content.
  std::memset(stream.buffer, 0, sizeof(stream.buffer));
  MorvaIsac_LoadBitstream(&stream, encoded, size_t(std::min<int32_t>(packet_size, 10)));
  const int rc = MorvaIsac_EstimateBandwidth(&inst->bwe, &stream, packet_size, sequence_number,
                                             send_time, arrival_time, inst->encoder_rate_khz,
                                             inst->decoder_rate_khz);
  if (rc < 0) return IsacFail(inst, -rc);
  return 0;
}

// Splits a total rate into band rates and picks the bandwidth: 8 kHz up to 37999, 12 kHz up to
// 49999, 16 kHz up to 56000. Higher rates return -1 and leave the outputs unwritten, which
// MorvaIsac_SetEncSampRate relies on. There is no lower bound here; MorvaIsac_ControlLb checks
// that.
int16_t MorvaIsac_RateAllocation(int32_t rate, double* lower_rate, double* upper_rate,
                                 int* bandwidth_khz) {
  static const double kL12[7] = {29000, 30000, 30000, 31000, 31000, 32000, 32000};
  static const double kU12[7] = {25000, 25000, 27000, 27000, 29000, 29000, 32000};
  static const double kL16[6] = {31000, 31000, 32000, 32000, 32000, 32000};
  static const double kU16[6] = {28000, 29000, 29000, 30000, 31000, 32000};
  double lower, upper;
  int bandwidth;
  // Linear interpolation between table entries, held at the last one. For rate 40000, x = 2000 *
  // 0.00085714286 = 1.714, so i = 1: lower stays 30000 and upper is 25000 + trunc(0.714 * 2000) =
  // 26428. The 12 kHz table reaches its end at 45000.
  auto interpolate = [&](const double* lt, const double* ut, double x, int last) {
    const int i = x >= last ? last : int(x);
    lower = lt[i];
    upper = ut[i];
    if (i < last) {
      lower += std::trunc((x - i) * (lt[i + 1] - lt[i]));
      upper += std::trunc((x - i) * (ut[i + 1] - ut[i]));
    }
  };
  if (rate <= 37999) {
    lower = std::min(rate, 32000);
    upper = 0;
    bandwidth = 8;
  } else if (rate <= 49999) {
    interpolate(kL12, kU12, (rate - 38000) * 0.00085714286, 6);
    bandwidth = 12;
  } else if (rate <= 56000) {
    interpolate(kL16, kU16, (rate - 50000) * 0.00083333333, 5);
    bandwidth = 16;
  } else {
    return -1;
  }
  *lower_rate = std::min(lower, 32000.0);
  *upper_rate = std::min(upper, 32000.0);
  *bandwidth_khz = bandwidth;
  return 0;
}

// Derives the coders' byte limits from the payload cap and the rate cap. max_rate_bytes is counted
// per 30 ms, so a 60 ms packet may use twice as much. Must run after either cap or the bandwidth
// changes.
void MorvaIsac_UpdatePayloadSizeLimit(IsacInstance* inst) {
  const int m30 = std::min<int>(inst->max_payload_size, inst->max_rate_bytes);
  const int m60 = std::min<int>(inst->max_payload_size, 2 * inst->max_rate_bytes);
  IsacLowerBandEncoder& e = inst->lower_encoder;
  if (inst->bandwidth_khz == 8) {
    e.payload_limit_30 = int16_t(m30);
    e.payload_limit_60 = int16_t(m60);
    return;
  }
  inst->upper_encoder.max_payload_size = int16_t(m30);
  // With an upper band, m30 caps the whole packet and the lower band gets a share of it: 600 gives
  // 480, 250 gives 200, 200 gives 180, 120 gives 100. The three formulas agree at 250 and 200, so
  // the limit has no jumps. The 60 ms limit is not needed here, as such packets have no upper
  // band.
  if (m30 > 250) {
    e.payload_limit_30 = int16_t(4 * m30 / 5);
  } else if (m30 > 200) {
    e.payload_limit_30 = int16_t(2 * m30 / 5 + 100);
  } else {
    e.payload_limit_30 = int16_t(m30 - 20);
  }
}

// A value outside the range is clamped and put into effect all the same; -1 then reports the
// adjustment and sets no error code.
int16_t MorvaIsac_SetMaxPayloadSize(IsacInstance* inst, int16_t bytes) {
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  const int16_t high = inst->encoder_rate_khz == 32 ? 600 : 400;
  const int16_t clamped = std::clamp<int16_t>(bytes, 120, high);
  inst->max_payload_size = clamped;
  MorvaIsac_UpdatePayloadSizeLimit(inst);
  return clamped != bytes ? -1 : 0;
}

int16_t MorvaIsac_SetMaxRate(IsacInstance* inst, int32_t rate) {
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  // Bits per second to bytes per 30 ms: rate * 0.03 / 8, so 32000 gives 120 and 160000 gives 600.
  // The 64-bit product cannot overflow for any int32 rate.
  const int64_t bytes = int64_t(rate) * 3 / 800;
  int64_t stored = bytes;
  bool clamped = false;
  // At 16 kHz the test is on the rate itself, since 53400 already truncates from 200.25 to 200. As
  // in MorvaIsac_SetMaxPayloadSize, -1 means the value was clamped and applied.
  if (inst->encoder_rate_khz == 16) {
    if (rate < 32000) {
      stored = 120;
      clamped = true;
    } else if (rate > 53400) {
      stored = 200;
      clamped = true;
    }
  } else {
    stored = std::clamp<int64_t>(bytes, 120, 600);
    clamped = stored != bytes;
  }
  inst->max_rate_bytes = int16_t(stored);
  MorvaIsac_UpdatePayloadSizeLimit(inst);
  return clamped ? -1 : 0;
}

// Has no instance to record an error in, so it returns the negated code and the caller stores it.
// Frame length converts at 16 samples per ms: 60 ms gives 960.
int16_t MorvaIsac_ControlLb(IsacLowerBandEncoder* encoder, double rate, int16_t frame_ms) {
  if (rate < 10000 || rate > 32000) return -kIsacDisallowedBottleneck;
  encoder->bottleneck = rate;
  if (frame_ms != 30 && frame_ms != 60) return -kIsacDisallowedEncoderBandwidth;
  encoder->new_frame_length = int16_t(16 * frame_ms);
  return 0;
}

int16_t MorvaIsac_ControlUb(IsacUpperBandEncoder* encoder, double rate) {
  if (rate < 10000 || rate > 32000) return -kIsacDisallowedBottleneck;
  encoder->bottleneck = rate;
  return 0;
}

// Sets rate and frame length in fixed-rate mode. inst->bottleneck is stored last, so it changes
// just when the settings were accepted.
int16_t MorvaIsac_Control(IsacInstance* inst, int32_t rate, int16_t frame_ms) {
  if (inst->coding_mode == 0) return IsacFail(inst, kIsacModeMismatch);
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  double lower, upper;
  int bandwidth;
  if (inst->encoder_rate_khz == 16) {
    bandwidth = 8;
    lower = std::min(rate, 32000);
    upper = 0;
  } else if (MorvaIsac_RateAllocation(rate, &lower, &upper, &bandwidth) < 0) {
    return -1;
  }
  // 60 ms packets are possible at 32 kHz input just while the rate is low enough to need no upper
  // band.
  if (inst->encoder_rate_khz == 32 && frame_ms != 30 && bandwidth != 8) {
    return IsacFail(inst, kIsacDisallowedEncoderBandwidth);
  }
  int rc = MorvaIsac_ControlLb(&inst->lower_encoder, lower, frame_ms);
  if (rc == 0 && bandwidth != 8) rc = MorvaIsac_ControlUb(&inst->upper_encoder, upper);
  if (rc < 0) return IsacFail(inst, -rc);
  // The upper band is being switched on, perhaps in the middle of a frame. Its buffer is cleared
  // of old samples and its index set level with the lower band's, so that both complete a frame on
  // the same block. This must come before bandwidth_khz is updated below.
  if (inst->bandwidth_khz == 8 && bandwidth != 8) {
    IsacUpperBandEncoder& u = inst->upper_encoder;
    std::memset(u.buffer, 0, sizeof(u.buffer));
    if (bandwidth == 12) {
      u.buffer_index = inst->lower_encoder.buffer_index;
    } else {
      u.buffer_index = inst->lower_encoder.buffer_index + kIsacUpperLookahead;
      MorvaIsac_UpperBandMeanPoly(u.last_lpc);
    }
  }
  if (bandwidth != inst->bandwidth_khz) {
    inst->bandwidth_khz = bandwidth;
    MorvaIsac_UpdatePayloadSizeLimit(inst);
  }
  inst->bottleneck = rate;
  return 0;
}

// Adaptive-mode counterpart of MorvaIsac_Control. Rate 0 keeps the current estimate, and at 16 kHz
// frame_ms 0 keeps the frame length; at 32 kHz 30 is required.
int16_t MorvaIsac_ControlBwe(IsacInstance* inst, int32_t rate, int16_t frame_ms,
                             int16_t enforce_frame_size) {
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  if (inst->coding_mode != 0) return IsacFail(inst, kIsacModeMismatch);
  if (inst->encoder_rate_khz == 32 && frame_ms != 30) return -1;
  inst->lower_encoder.enforce_frame_size = enforce_frame_size != 0;
  if (rate != 0) {
    double lower, upper;
    int bandwidth;
    // Serves as range check and bandwidth choice; the two band rates are dropped, since
    // UpdateBottleneck sets them from the estimator at the next packet start.
    if (MorvaIsac_RateAllocation(rate, &lower, &upper, &bandwidth) < 0) return -1;
    if (inst->encoder_rate_khz == 32) inst->bandwidth_khz = bandwidth;
    inst->bwe.send_bandwidth_average = float(rate);
  }
  if (frame_ms == 30 || frame_ms == 60) {
    inst->lower_encoder.new_frame_length = int16_t(16 * frame_ms);
  } else if (frame_ms != 0) {
    return IsacFail(inst, kIsacDisallowedEncoderBandwidth);
  }
  return 0;
}

int16_t MorvaIsac_GetDownLinkBwIndex(IsacInstance* inst, int16_t* bandwidth_index,
                                     int16_t* jitter_flag) {
  if (!(inst->init_flags & kDecoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  MorvaIsac_GetDownlinkBwJitIndex(&inst->bwe, bandwidth_index, jitter_flag,
                                  inst->decoder_rate_khz);
  return 0;
}

int16_t MorvaIsac_UpdateUplinkBw(IsacInstance* inst, int16_t bandwidth_index) {
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  const int rc = MorvaIsac_UpdateUplinkBwImpl(&inst->bwe, bandwidth_index, inst->encoder_rate_khz);
  if (rc < 0) return IsacFail(inst, -rc);
  return 0;
}

// The lower coder counts at 16 kHz, so at 32 kHz the length doubles: 480 becomes 960.
int16_t MorvaIsac_GetNewFrameLen(IsacInstance* inst) {
  const int16_t frame = inst->lower_encoder.new_frame_length;
  return inst->encoder_rate_khz == 32 ? int16_t(2 * frame) : frame;
}

int16_t MorvaIsac_GetErrorCode(IsacInstance* inst) { return inst->error_code; }

// Rates that would buy nothing are rounded down: from 32001 to 37999 the lower band is already at
// its 32000 maximum, and from 45001 to 49999 the 12 kHz table is at its end. The cap at 56000
// keeps the result acceptable to MorvaIsac_RateAllocation.
int16_t MorvaIsac_GetUplinkBw(IsacInstance* inst, int32_t* bottleneck) {
  int32_t b = inst->coding_mode == 1 ? inst->bottleneck : int32_t(inst->bwe.send_bandwidth_average);
  if (b >= 32001 && b <= 37999) b = 32000;
  if (b >= 45001 && b <= 49999) b = 45000;
  if (b > 56000) b = 56000;
  *bottleneck = b;
  return 0;
}

int16_t MorvaIsac_SetEncSampRate(IsacInstance* inst, int rate_khz) {
  if (rate_khz != 16 && rate_khz != 32) return IsacFail(inst, kIsacInvalidSampleRate);
  // Before init it is enough to note the rate; MorvaIsac_EncoderInit derives the rest.
  if (!(inst->init_flags & kEncoderInitiated)) {
    inst->encoder_rate_khz = rate_khz;
    inst->bandwidth_khz = rate_khz == 16 ? 8 : 16;
    return 0;
  }
  IsacLowerBandEncoder& e = inst->lower_encoder;
  if (inst->encoder_rate_khz == 32 && rate_khz == 16) {
    inst->bandwidth_khz = 8;
    if (inst->coding_mode == 1) {
      const double lower = std::min(inst->bottleneck, 32000);
      // A total rate below 10000 is under the range MorvaIsac_ControlLb accepts, so the lower
      // coder keeps the rate it had.
      if (lower >= 10000) e.bottleneck = lower;
      e.new_frame_length = 480;
    }
    // The caps change; the payload limits stay until SetMaxPayloadSize or
    // SetMaxRate derives them again.
    inst->max_payload_size = 400;
    inst->max_rate_bytes = 200;
  } else if (inst->encoder_rate_khz == 16 && rate_khz == 32) {
    double lower = 32000, upper = 32000;
    int bandwidth = 16;
    if (inst->coding_mode == 1) {
      // The stored rate can exceed 56000, because MorvaIsac_Control does not run the allocation at
      // 16 kHz. The outputs are then unwritten and the 32000 defaults above apply.
      if (MorvaIsac_RateAllocation(inst->bottleneck, &lower, &upper, &bandwidth) < 0) {
        bandwidth = 16;
      }
    }
    // Saved before the re-init below replaces it with 480; it is restored when there is no upper
    // band.
    const int16_t old_frame = e.new_frame_length;
    inst->bandwidth_khz = bandwidth;
    inst->max_payload_size = 600;
    inst->max_rate_bytes = 600;
    MorvaIsac_InitLowerBandEncoder(&e, 480);
    MorvaIsac_InitUpperBandEncoder(&inst->upper_encoder, bandwidth);
    std::memset(inst->analysis_state1, 0, sizeof(inst->analysis_state1));
    std::memset(inst->analysis_state2, 0, sizeof(inst->analysis_state2));
    if (inst->coding_mode == 1) {
      MorvaIsac_ControlLb(&e, lower, bandwidth == 8 ? int16_t(old_frame / 16) : int16_t(30));
      if (bandwidth != 8) MorvaIsac_ControlUb(&inst->upper_encoder, upper);
    } else {
      e.enforce_frame_size = 0;
      e.new_frame_length = 480;
    }
    // The re-initialised encoders keep their initial limits, as after
    // MorvaIsac_EncoderInit at 32 kHz.
  }
  // Stored last because the branches above compare against the old rate. Setting the same rate
  // again changes nothing.
  inst->encoder_rate_khz = rate_khz;
  return 0;
}

int16_t MorvaIsac_SetDecSampRate(IsacInstance* inst, int rate_khz) {
  if (rate_khz != 16 && rate_khz != 32) return IsacFail(inst, kIsacInvalidSampleRate);
  // The upper decoder and merge filter were idle at 16 kHz, so their old state is cleared before
  // they join in again. The lower decoder runs on without a break.
  if (inst->decoder_rate_khz == 16 && rate_khz == 32) {
    std::memset(inst->synthesis_state1, 0, sizeof(inst->synthesis_state1));
    std::memset(inst->synthesis_state2, 0, sizeof(inst->synthesis_state2));
    MorvaIsac_InitUpperBandDecoder(&inst->upper_decoder);
  }
  inst->decoder_rate_khz = rate_khz;
  return 0;
}

int MorvaIsac_EncSampRate(IsacInstance* inst) { return inst->encoder_rate_khz; }
int MorvaIsac_DecSampRate(IsacInstance* inst) { return inst->decoder_rate_khz; }

// Null input returns -1 and leaves *crc alone. An empty range gives 0, the same as complementing
// the all-ones start value.
int16_t MorvaIsac_GetCrc(const uint8_t* bytes, int16_t length, uint32_t* crc) {
  if (bytes == nullptr) return -1;
  if (length <= 0) {
    *crc = 0;
    return 0;
  }
  const uint32_t* table = CrcTable();
  uint32_t r = 0xFFFFFFFFu;
  for (int i = 0; i < length; ++i) r = (r << 8) ^ table[(bytes[i] ^ (r >> 24)) & 0xFF];
  *crc = ~r;
  return 0;
}

// Writes the stored lower-band record as a new bitstream, optionally scaled down to cost fewer
// bits. The symbols follow a fixed order: frame length and bandwidth index once, then pitch gain,
// pitch lags, model, shapes, gains and spectrum per frame. Returns the byte count or a negated
// code.
int MorvaIsac_EncodeStoredDataLb(const IsacStoredDataLb* stored, IsacBitstream* stream,
                                 int16_t bandwidth_index, float scale) {
  // A negative index is refused as one above 23 is: it would be coded as a
  // symbol outside the bandwidth table.
  if (bandwidth_index < 0 || bandwidth_index > 23) return -kIsacRangeErrorBw;
  MorvaIsac_ResetBitstream(stream);
  int rc = MorvaIsac_EncodeFrameLen(stored->frame_length, stream);
  if (rc < 0) return rc;
  // A scale of 1 or more, or of 0 or less, re-encodes the stored values unchanged.
  const bool scaled = scale > 0.0f && scale < 1.0f;
  rc = MorvaIsac_EncodeSendBW(bandwidth_index, stream);
  if (rc < 0) return rc;
  // The start index is held to the two slots there are: any other value
  // would read stored frames past the record.
  const int last = std::clamp(stored->start_index, 0, 1);
  for (int f = 0; f <= last; ++f) {
    const int gain_index = stored->pitch_gain_index[f];
    const uint16_t* gain_cdf = kIsacPitchGainCdf;
    MorvaIsac_EncHistMulti(stream, &gain_index, &gain_cdf, 1);
    const double m = stored->mean_pitch_gain[f];
    // The lag tables depend on the mean pitch gain: 0.1 picks class 0, 0.3 class 1 and 0.5 class
    // 2.
    const IsacPitchLagClass& k = MorvaIsac_PitchLagClass(m < 0.2 ? 0 : m < 0.4 ? 1 : 2);
    MorvaIsac_EncHistMulti(stream, stored->pitch_lag_index[f], k.cdfs, 4);
    const int model = 0;
    const uint16_t* model_cdf = kIsacLpcModelCdf;
    MorvaIsac_EncHistMulti(stream, &model, &model_cdf, 1);
    // The shape indices again, then the gains, as the frame coder writes them.
    double low[78], high[42];
    // Works on copies, so the record stays intact and can be encoded again at another scale.
    std::copy(stored->low_rows[f], stored->low_rows[f] + 78, low);
    std::copy(stored->high_rows[f], stored->high_rows[f] + 42, high);
    int16_t real[240], imag[240];
    std::copy(stored->real[f], stored->real[f] + 240, real);
    std::copy(stored->imag[f], stored->imag[f] + 240, imag);
    int gains[12];
    std::copy(stored->lpc_gain_index[f], stored->lpc_gain_index[f] + 12, gains);
    if (scaled) {
      for (double& v : low) v *= scale;
      for (double& v : high) v *= scale;
      for (int n = 0; n < 240; ++n) {
        // The cast truncates toward zero, so with scale 0.4 both 7 and -7 shrink to magnitude 2,
        // and 1 and 2 vanish.
        real[n] = int16_t(real[n] * scale);
        imag[n] = int16_t(imag[n] * scale);
      }
      // The gain indices must match the scaled rows. The shape indices are sent as stored, since
      // scaling changes level and not shape.
      MorvaIsac_TranscodeLpcCoef(low, high, gains);
    }
    MorvaIsac_EncodeLpcShapeIndices(stored->lpc_shape_index[f], stream);
    MorvaIsac_EncodeLpcGainIndices(gains, stream);
    rc = MorvaIsac_EncodeSpecLb(real, imag, stream, stored->average_pitch_gain[f]);
    if (rc < 0) return rc;
  }
  return MorvaIsac_EncTerminate(stream);
}

// Builds a lower-quality copy of the last packet, at 0.4 of the stored amplitude in the lower
// band. The index is raised to 0 if negative, since the encoder above would refuse it.
int16_t MorvaIsac_GetRedPayload(IsacInstance* inst, uint8_t* encoded) {
  if (!(inst->init_flags & kEncoderInitiated)) return IsacFail(inst, kIsacEncoderNotInitiated);
  IsacBitstream stream;
  const int bytes = MorvaIsac_EncodeStoredDataLb(
      &inst->lower_encoder.stored, &stream,
      std::max<int16_t>(inst->lower_encoder.last_bandwidth_index, 0), 0.4f);
  if (bytes < 0) return -1;
  std::memcpy(encoded, stream.buffer, size_t(bytes));
  if (inst->bandwidth_khz == 8) return int16_t(bytes);
  IsacBitstream upper;
  const int upper_bytes =
      MorvaIsac_RedundantEncodeUb(&inst->upper_encoder.stored, &upper, inst->bandwidth_khz);
  if (upper_bytes < 0) return -1;
  // Without upper bytes, or with more than 250, the lower band goes out alone.
  if (upper_bytes == 0 || upper_bytes + 5 >= 256) return int16_t(bytes);
  return int16_t(AppendUpperChunk(encoded, bytes, upper.buffer, upper_bytes));
}

// Re-encodes the last packet for a lower rate. The rate is first capped at the current uplink
// rate, since stored data can be made coarser but not finer.
int16_t MorvaIsac_GetNewBitStream(IsacInstance* inst, int16_t bandwidth_index,
                                  int16_t jitter_flag, int32_t rate, uint8_t* encoded,
                                  int16_t redundant) {
  if (!(inst->init_flags & kEncoderInitiated)) return -1;
  int32_t uplink = 0;
  MorvaIsac_GetUplinkBw(inst, &uplink);
  rate = std::min(rate, uplink);
  double lower, upper;
  int bandwidth;
  if (MorvaIsac_RateAllocation(rate, &lower, &upper, &bandwidth) < 0) return -1;
  // A record coded at 16 kHz bandwidth cannot be turned into a 12 kHz one; it can just be kept at
  // 16 or cut down to the lower band.
  if (bandwidth == 12 && inst->bandwidth_khz == 16) return -1;
  const IsacLowerBandEncoder& e = inst->lower_encoder;
  // The difference of two SNR values in dB becomes an amplitude factor: 6 dB less gives 10^(-0.3),
  // about 0.5. Equal rates give 1, which leaves the data unscaled.
  float gain = float(std::pow(10.0, (MorvaIsac_GetSnr(lower, e.current_frame_length) -
                                     MorvaIsac_GetSnr(e.bottleneck, e.current_frame_length)) /
                                        20.0));
  if (redundant) gain *= 0.4f;
  IsacBitstream stream;
  const int bytes = MorvaIsac_EncodeStoredDataLb(&e.stored, &stream, bandwidth_index, gain);
  if (bytes < 0) return -1;
  std::memcpy(encoded, stream.buffer, size_t(bytes));
  if (bandwidth == 8 || inst->bandwidth_khz == 8) return int16_t(bytes);
  // The upper band has 30 ms frames, hence the fixed 480.
  float upper_gain = float(std::pow(10.0, (MorvaIsac_GetSnr(upper, 480) -
                                           MorvaIsac_GetSnr(inst->upper_encoder.bottleneck, 480)) /
                                              20.0));
  if (redundant) upper_gain *= 0.5f;
  IsacBitstream up;
  const int upper_bytes =
      inst->bandwidth_khz == 12
          ? MorvaIsac_EncodeStoredDataUb12(&inst->upper_encoder.stored, &up, jitter_flag, upper_gain)
          : MorvaIsac_EncodeStoredDataUb16(&inst->upper_encoder.stored, &up, jitter_flag, upper_gain);
  if (upper_bytes < 0) return -1;
  if (upper_bytes > 250) return int16_t(bytes);
  return int16_t(AppendUpperChunk(encoded, bytes, up.buffer, upper_bytes));
}
