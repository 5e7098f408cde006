// Key-frame header parsing of the lossy decoder.
#include "webpdec/vp8_decoder.h"

#include <cstdlib>
#include <cstring>

#include "vpk/core/vp8_tables.h"
#include "webpdec/container.h"

namespace webpdec {

namespace {

// Reads the headers of a lossy key frame and leaves the decoder ready for macroblock data.
// VP8GetHeaders locates the payload, checks the frame tag and picture header, then runs the Parse
// helpers over the first partition. They share dec->br and each starts at the bit where the one
// before stopped, so their order is fixed by the format; filter levels and quantisers also need
// the segment header parsed before them. Failures go through VP8SetError, which clears ready, and
// only a complete parse sets it.
int ClipIndex(int v, int high) { return v < 0 ? 0 : v > high ? high : v; }

// An optional field: a flag, then the value when the flag is set.
int32_t OptionalSigned(VP8BoolReader* br, int bits) {
  return VP8GetBit(br, 128) ? VP8GetSignedValue(br, bits) : 0;
}

void ParseSegmentHeader(VP8BoolReader* br, VP8SegmentHeader* hdr, uint8_t probs[3]) {
  hdr->use_segment = VP8GetBit(br, 128);
  if (hdr->use_segment) {
    hdr->update_map = VP8GetBit(br, 128);
    if (VP8GetBit(br, 128)) {  // update data
      hdr->absolute_delta = VP8GetBit(br, 128);
      for (int s = 0; s < kVP8NumSegments; ++s) {
        // A value whose flag is clear becomes 0 here; it does not keep the previous one.
        hdr->quantizer[s] = static_cast<int8_t>(OptionalSigned(br, 7));
      }
      for (int s = 0; s < kVP8NumSegments; ++s) {
        hdr->filter_strength[s] = static_cast<int8_t>(OptionalSigned(br, 6));
      }
    }
    if (hdr->update_map) {
      for (int i = 0; i < 3; ++i) {
        // Once the map is updated, a probability that is not sent falls back to 255 and not to its
        // old value.
        probs[i] = VP8GetBit(br, 128) ? static_cast<uint8_t>(VP8GetValue(br, 8)) : 255;
      }
    }
  } else {
    hdr->update_map = 0;
  }
}

void ParseFilterHeader(VP8DecoderState* dec) {
  VP8BoolReader* br = &dec->br;
  VP8FilterHeader* hdr = &dec->filter_header;
  hdr->simple = VP8GetBit(br, 128);
  hdr->level = static_cast<int32_t>(VP8GetValue(br, 6));
  hdr->sharpness = static_cast<int32_t>(VP8GetValue(br, 3));
  hdr->use_lf_delta = VP8GetBit(br, 128);
  if (hdr->use_lf_delta && VP8GetBit(br, 128)) {
    for (int32_t& d : hdr->ref_lf_delta) {
      // Unlike the segment values, a delta without its flag keeps what it had.
      if (VP8GetBit(br, 128)) d = VP8GetSignedValue(br, 6);
    }
    for (int32_t& d : hdr->mode_lf_delta) {
      if (VP8GetBit(br, 128)) d = VP8GetSignedValue(br, 6);
    }
  }
  // The frame level alone switches filtering off: at level 0 the segment strengths are not looked
  // at.
  dec->filter_type = hdr->level == 0 ? 0 : hdr->simple ? 1 : 2;
  if (dec->filter_type == 0) return;
  const VP8SegmentHeader& seg = dec->segment_header;
  if (seg.use_segment) {
    for (int s = 0; s < kVP8NumSegments; ++s) {
      // Strengths are either levels or offsets: with a frame level of 20, a strength of -5 gives
      // 15 unless absolute_delta is set.
      dec->filter_levels[s] = seg.filter_strength[s] + (seg.absolute_delta ? 0 : hdr->level);
    }
  } else {
    dec->filter_levels[0] = hdr->level;
  }
}

// The partition sizes after the first partition, then the partitions.
WebPStatus ParsePartitions(VP8DecoderState* dec, const uint8_t* buf, size_t size) {
  const uint8_t* const end = buf + size;
  const int count = 1 << VP8GetValue(&dec->br, 2);
  dec->num_partitions = count;
  // Each partition but the last has a 3-byte little-endian size, so 4 partitions need a 9-byte
  // table.
  const size_t table = 3 * static_cast<size_t>(count - 1);
  if (size < table) return kWebPNotEnoughData;
  const uint8_t* sizes = buf;
  const uint8_t* start = buf + table;
  for (int p = 0; p < count - 1; ++p, sizes += 3) {
    const size_t stated = sizes[0] | sizes[1] << 8 | sizes[2] << 16;
    const size_t left = static_cast<size_t>(end - start);
    // A stated size beyond the buffer is cut to what is left, so truncated data still gives these
    // partitions a valid reader.
    const size_t take = stated < left ? stated : left;
    VP8InitBoolReader(&dec->partitions[p], start, take);
    start += take;
  }
  // The last partition takes the remainder and needs at least one byte; with none the result is
  // suspended, not an error in the stream.
  if (start >= end) return kWebPSuspended;
  VP8InitBoolReader(&dec->partitions[count - 1], start, static_cast<size_t>(end - start));
  return kWebPOk;
}

void ParseQuantisers(VP8DecoderState* dec) {
  VP8BoolReader* br = &dec->br;
  const int base = static_cast<int>(VP8GetValue(br, 7));
  const int dy1_dc = OptionalSigned(br, 4);
  const int dy2_dc = OptionalSigned(br, 4);
  const int dy2_ac = OptionalSigned(br, 4);
  const int duv_dc = OptionalSigned(br, 4);
  const int duv_ac = OptionalSigned(br, 4);
  const VP8SegmentHeader& seg = dec->segment_header;
  for (int s = 0; s < kVP8NumSegments; ++s) {
    if (!seg.use_segment && s > 0) {
      // Without segments the four entries are equal, so a lookup by any segment number works.
      dec->dqm[s] = dec->dqm[0];
      continue;
    }
    // q stays unclipped until each delta is added: 130 with a delta of -5 indexes entry 125, not
    // 122.
    const int q = seg.use_segment ? seg.quantizer[s] + (seg.absolute_delta ? 0 : base) : base;
    VP8QuantMatrix& m = dec->dqm[s];
    m.y1[0] = vp8_dc_quant_table[ClipIndex(q + dy1_dc, 127)];
    m.y1[1] = vp8_ac_quant_table[ClipIndex(q, 127)];
    m.y2[0] = 2 * vp8_dc_quant_table[ClipIndex(q + dy2_dc, 127)];
    // Scaled by 1.55 in integers and kept at 8 or more: a table value of 4 gives 6, which becomes
    // 8.
    m.y2[1] = vp8_ac_quant_table[ClipIndex(q + dy2_ac, 127)] * 155 / 100;
    if (m.y2[1] < 8) m.y2[1] = 8;
    // The chroma DC index stops at 117, not 127, which caps that step size.
    m.uv[0] = vp8_dc_quant_table[ClipIndex(q + duv_dc, 117)];
    m.uv[1] = vp8_ac_quant_table[ClipIndex(q + duv_ac, 127)];
  }
}

void ParseProbabilities(VP8DecoderState* dec) {
  VP8BoolReader* br = &dec->br;
  for (int t = 0; t < 4; ++t) {
    for (int b = 0; b < 8; ++b) {
      for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 11; ++p) {
          // Probabilities without an update keep their present value, which on a key frame is the
          // default loaded in VP8GetHeaders.
          if (VP8GetBit(br, vp8_coef_update_probs[t][b][c][p])) {
            dec->coeff_probs[t][b][c][p] = static_cast<uint8_t>(VP8GetValue(br, 8));
          }
        }
      }
    }
  }
  dec->use_skip_prob = VP8GetBit(br, 128);
  if (dec->use_skip_prob) dec->skip_prob = static_cast<uint8_t>(VP8GetValue(br, 8));
}

}  // namespace

VP8DecoderState* VP8New() {
  // Zeroed memory leaves ready at 0 and alpha_data null, which VP8GetHeaders tests. It has to be
  // released with free, as VP8Delete does.
  auto* dec = static_cast<VP8DecoderState*>(calloc(1, sizeof(VP8DecoderState)));
  if (dec == nullptr) return nullptr;
  dec->status = kWebPOk;
  dec->message = "OK";
  dec->num_partitions = 1;
  return dec;
}

void VP8Delete(VP8DecoderState* dec) {
  if (dec == nullptr) return;
  VP8Clear(dec);
  dec->br = VP8BoolReader{};
  free(dec);
}

int VP8SetError(VP8DecoderState* dec, WebPStatus status, const char* message) {
  dec->status = status;
  dec->message = message;
  dec->ready = 0;
  // Always 0, so that callers can record an error and return failure in one statement.
  return 0;
}

int VP8GetHeaders(VP8DecoderState* dec, VP8Io* io) {
  if (dec == nullptr) return 0;
  dec->status = kWebPOk;
  dec->message = "OK";
  if (io == nullptr) {
    return VP8SetError(dec, kWebPInvalidParameter, "null VP8Io passed to VP8GetHeaders()");
  }
  WebPChunkLayout layout{};
  layout.data = io->data;
  layout.size = io->data_size;
  const WebPStatus walk = ParseChunkLayout(&layout);
  if (walk != kWebPOk) return VP8SetError(dec, walk, "Incorrect/incomplete header.");
  if (layout.lossless) {
    return VP8SetError(dec, kWebPBitstreamError, "Unexpected lossless format encountered.");
  }
  // Alpha data that is already set wins over what the container holds.
  if (dec->alpha_data == nullptr) {
    dec->alpha_data = layout.alpha;
    dec->alpha_data_size = layout.alpha_size;
  }
  const uint8_t* buf = io->data + layout.offset;
  size_t size = io->data_size - layout.offset;
  if (size < 4) return VP8SetError(dec, kWebPNotEnoughData, "Truncated header.");

  VP8FrameHeader* frame = &dec->frame;
  // Bit 0 is clear for key frames, bits 1 to 3 hold the profile, bit 4 the show flag and the other
  // 19 the partition length. Bytes 0x30 0x01 0x00 mean a shown key frame of profile 0 with a
  // 9-byte first partition.
  const uint32_t tag = buf[0] | buf[1] << 8 | buf[2] << 16;
  frame->key_frame = !(tag & 1);
  frame->profile = static_cast<int32_t>((tag >> 1) & 7);
  frame->show = static_cast<int32_t>((tag >> 4) & 1);
  frame->partition_length = tag >> 5;
  if (frame->profile > 3) {
    return VP8SetError(dec, kWebPBitstreamError, "Incorrect keyframe parameters.");
  }
  if (!frame->show) return VP8SetError(dec, kWebPUnsupportedFeature, "Frame not displayable.");
  buf += 3;
  size -= 3;

  VP8PictureHeader* pic = &dec->picture;
  if (frame->key_frame) {
    if (size < 7) return VP8SetError(dec, kWebPNotEnoughData, "cannot parse picture header");
    if (buf[0] != 0x9d || buf[1] != 0x01 || buf[2] != 0x2a) {
      return VP8SetError(dec, kWebPBitstreamError, "Bad code word");
    }
    // The low 14 bits are the size and the top 2 the scale: bytes 0x40 0x41 give width 320 and
    // scale 1.
    pic->width = (buf[4] << 8 | buf[3]) & 0x3fff;
    pic->x_scale = buf[4] >> 6;
    pic->height = (buf[6] << 8 | buf[5]) & 0x3fff;
    pic->y_scale = buf[6] >> 6;
    buf += 7;
    size -= 7;
    dec->mb_w = (pic->width + 15) >> 4;
    dec->mb_h = (pic->height + 15) >> 4;
    io->width = pic->width;
    io->height = pic->height;
    // Cropping, scaling and window are reset to the whole picture, so a caller's own settings must
    // be made after this call.
    io->use_cropping = 0;
    io->crop_left = io->crop_top = 0;
    io->crop_right = pic->width;
    io->crop_bottom = pic->height;
    io->use_scaling = 0;
    io->scaled_width = io->scaled_height = 0;
    io->window_width = pic->width;
    io->window_height = pic->height;
    // Defaults must be in place before the parsing below, which overwrites only what the stream
    // sends.
    memcpy(dec->coeff_probs, vp8_default_coef_probs, sizeof(dec->coeff_probs));
    memset(dec->segment_probs, 255, sizeof(dec->segment_probs));
    dec->segment_header = VP8SegmentHeader{};
    dec->segment_header.absolute_delta = 1;
    dec->segment = 0;
  }
  // The first partition must be present in full, while the later ones may be cut short.
  if (frame->partition_length > size) {
    return VP8SetError(dec, kWebPNotEnoughData, "bad partition length");
  }
  VP8BoolReader* br = &dec->br;
  VP8InitBoolReader(br, buf, frame->partition_length);
  buf += frame->partition_length;
  size -= frame->partition_length;
  if (frame->key_frame) {
    pic->colour_space = VP8GetBit(br, 128);
    pic->clamp_type = VP8GetBit(br, 128);
  }
  ParseSegmentHeader(br, &dec->segment_header, dec->segment_probs);
  // The helper returns nothing, so running out of data shows only in eof.
  if (br->eof) return VP8SetError(dec, kWebPBitstreamError, "cannot parse segment header");
  ParseFilterHeader(dec);
  if (br->eof) return VP8SetError(dec, kWebPBitstreamError, "cannot parse filter header");
  const WebPStatus parts = ParsePartitions(dec, buf, size);
  if (parts != kWebPOk) return VP8SetError(dec, parts, "cannot parse partitions");
  ParseQuantisers(dec);
  // Other frames are turned away only here, so errors in their earlier headers are reported first.
  if (!frame->key_frame) return VP8SetError(dec, kWebPUnsupportedFeature, "Not a key frame.");
  // The bit must still be consumed, or the probabilities after it would be read one bit off.
  VP8GetBit(br, 128);  // refresh entropy probabilities: unused
  ParseProbabilities(dec);
  dec->ready = 1;
  return 1;
}

}  // namespace webpdec
