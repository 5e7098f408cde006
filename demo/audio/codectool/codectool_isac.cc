/*
 * Pushes 10 ms blocks of the input through one encoder and hands each finished payload to a
 * decoder, whose output builds the primary stream. A payload drawn as lost is decoded from its
 * redundant copy instead; with redundancy asked for, a second decoder turns the copies into a
 * stream of their own. The copy is fetched right after its payload, before the next block goes in.
 * Sizes, bandwidths and filler are summed on the way and printed at the end.
 */
#include "demo/audio/codectool/codectool_isac.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "morva/audio_codecs/common/freememory.h"
#include "morva/audio_codecs/isac/isac.h"

int RunIsacTool(const platform::WavAudio& in, const IsacToolOptions& options,
                platform::WavAudio* out, platform::WavAudio* redundant_out) {
  const int rate_khz = int(in.rate / 1000);
  IsacInstance* enc = nullptr;
  IsacInstance* dec = nullptr;
  IsacInstance* red = nullptr;
  if (MorvaIsac_Create(&enc) || MorvaIsac_Create(&dec) || MorvaIsac_Create(&red)) {
    std::fprintf(stderr, "codectool: out of memory\n");
    return 1;
  }
  // Reads the error code before the frees, since inst is one of the three instances.
  auto fail = [&](const char* what, IsacInstance* inst) {
    std::fprintf(stderr, "codectool: %s failed (error %d)\n", what, MorvaIsac_GetErrorCode(inst));
    FreeMemory(enc);
    FreeMemory(dec);
    FreeMemory(red);
    return 1;
  };
  for (IsacInstance* i : {enc, dec, red}) {
    MorvaIsac_SetEncSampRate(i, rate_khz);
    MorvaIsac_SetDecSampRate(i, rate_khz);
  }
  // The mode set here has to agree with the control call that follows: MorvaIsac_ControlBwe for 0
  // (adaptive), MorvaIsac_Control for 1.
  if (MorvaIsac_EncoderInit(enc, options.adaptive ? 0 : 1) < 0) return fail("encoder init", enc);
  const int bitrate = options.bitrate ? options.bitrate : rate_khz == 16 ? 32000 : 56000;
  if (options.adaptive) {
    if (MorvaIsac_ControlBwe(enc, bitrate, int16_t(options.frame_ms), 0) < 0) {
      return fail("adaptive control", enc);
    }
  } else if (MorvaIsac_Control(enc, bitrate, int16_t(options.frame_ms)) < 0) {
    return fail("control", enc);
  }
  if (options.max_payload && MorvaIsac_SetMaxPayloadSize(enc, int16_t(options.max_payload)) < 0) {
    std::printf("max payload clamped (error %d)\n", MorvaIsac_GetErrorCode(enc));
  }
  if (options.max_rate && MorvaIsac_SetMaxRate(enc, options.max_rate) < 0) {
    std::printf("max rate clamped\n");
  }
  MorvaIsac_DecoderInit(dec);
  MorvaIsac_DecoderInit(red);

  // 160 samples at 16 kHz, 320 at 32 kHz; the division below drops a last part shorter than a
  // block.
  const int block = rate_khz * 10;
  const size_t blocks = in.samples.size() / size_t(block);
  // The fixed seed gives the same loss pattern on each run with the same input and options.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uniform(0, 100);
  uint8_t payload[600], copy[600];
  int16_t decoded[1920];
  int packets = 0, lost = 0;
  long long filler_bytes = 0;
  int min_bytes = 1 << 30, max_bytes = 0;
  long long total = 0;
  int bandwidth_count[3] = {0, 0, 0};
  out->rate = in.rate;
  out->channels = 1;
  redundant_out->rate = in.rate;
  redundant_out->channels = 1;
  for (size_t b = 0; b < blocks; ++b) {
    const int16_t bytes = MorvaIsac_Encode(enc, in.samples.data() + b * block, payload);
    if (bytes < 0) return fail("encoding", enc);
    if (bytes == 0) continue;
    ++packets;
    min_bytes = std::min<int>(min_bytes, bytes);
    max_bytes = std::max<int>(max_bytes, bytes);
    total += bytes;
    ++bandwidth_count[enc->bandwidth_khz == 8 ? 0 : enc->bandwidth_khz == 12 ? 1 : 2];
    // Filler: what follows the lower band, less an upper-band chunk (whose
    // CRC closes it).
    const int lower = enc->lower_encoder.stream.index;
    int filler = bytes - lower;
    if (filler > 5 && rate_khz == 32 && enc->bandwidth_khz != 8) {
      uint32_t crc = 0, sent = 0;
      // The CRC runs from behind the length byte up to the last four bytes. With 200 bytes and a
      // lower part of 120 it covers bytes 121 to 195 and is compared with bytes 196 to 199. Only a
      // match counts as a chunk; a length byte of 80, less 5 for length and CRC and 70 coded
      // bytes, then leaves 5 filler bytes.
      MorvaIsac_GetCrc(payload + lower + 1, int16_t(bytes - lower - 5), &crc);
      for (int i = 0; i < 4; ++i) sent = (sent << 8) | payload[bytes - 4 + i];
      if (crc == sent) filler = payload[lower] - 5 - enc->upper_encoder.stream.index;
    }
    filler_bytes += std::max(filler, 0);
    const int16_t red_bytes =
        (options.redundant || options.loss_percent > 0) ? MorvaIsac_GetRedPayload(enc, copy) : 0;
    if (red_bytes < 0) return fail("redundant copy", enc);
    int16_t type = 0;
    const bool lose = options.loss_percent > 0 && uniform(rng) < options.loss_percent;
    int16_t n;
    if (lose) {
      ++lost;
      n = MorvaIsac_DecodeRedundant(dec, copy, red_bytes, decoded, &type);
    } else {
      n = MorvaIsac_Decode(dec, payload, bytes, decoded, &type);
    }
    if (n < 0) return fail("decoding", dec);
    out->samples.insert(out->samples.end(), decoded, decoded + n);
    if (options.redundant) {
      // A decoder of its own keeps its state following the copies alone; decoded can be reused
      // because the primary samples are already appended.
      const int16_t r = MorvaIsac_DecodeRedundant(red, copy, red_bytes, decoded, &type);
      if (r < 0) return fail("decoding the redundant copy", red);
      redundant_out->samples.insert(redundant_out->samples.end(), decoded, decoded + r);
    }
  }
  const int16_t next = MorvaIsac_GetNewFrameLen(enc);
  std::printf("codec: isac%d, %s mode, %d bit/s, %d packets, %d lost\n", rate_khz,
              options.adaptive ? "adaptive" : "instant", bitrate, packets, lost);
  std::printf("payload bytes: min %d mean %.1f max %d\n", packets ? min_bytes : 0,
              packets ? double(total) / packets : 0.0, max_bytes);
  // A block is 10 ms, so 300 blocks are 3 s, and 12000 payload bytes over them give 32000 bit/s.
  const double seconds = double(blocks) / 100.0;
  std::printf("bit rate: %.0f bit/s\n", seconds > 0 ? double(total) * 8.0 / seconds : 0.0);
  std::printf("bandwidth per packet: 8 kHz %d, 12 kHz %d, 16 kHz %d\n", bandwidth_count[0],
              bandwidth_count[1], bandwidth_count[2]);
  std::printf("filler bytes: %lld; next frame %d samples\n", filler_bytes, int(next));
  FreeMemory(enc);
  FreeMemory(dec);
  FreeMemory(red);
  return 0;
}
