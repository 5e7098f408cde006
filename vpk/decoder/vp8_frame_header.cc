/*
 * Turns the first fragment of a VP8 frame into decoder state, up to the point where macroblocks
 * can be read. vp8_decoder_read_frame_header drives it: the tag and a key frame's size are read as
 * plain bytes, vp8_decoder_init_frame resets the per-frame state, and the remaining fields come
 * one after another from the bool decoder first_bc. The helpers must therefore run in bitstream
 * order, because a field skipped or read twice shifts all that follow. Errors leave through
 * vp8_raise_error, and the code after such a call relies on it not returning; with ec_active set,
 * several errors give way to fallback values.
 */
#include "vpk/decoder/vp8_frame_header.h"

#include <cstring>
#include <new>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/decoder/vp8_decoder_threads.h"

namespace {

constexpr size_t kFrameTagBytes = 3;
constexpr size_t kKeyFrameInfoBytes = 7;  // start code, width, height
constexpr size_t kPartitionSizeBytes = 3;

// The caller must have checked that three bytes are there. The lowest byte comes first: 0x10,
// 0x02, 0x00 gives 0x210.
uint32_t ReadLe24(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// A value of |bits| bits followed by a sign bit, after a presence bit.
int ReadSignedField(vp8_bool_decoder* bc, int bits) {
  // The magnitude precedes the sign in the stream, so the two reads cannot be swapped. With 4 bits
  // the range is -15 to 15.
  int value = vp8_bool_read_literal(bits, bc);
  return vp8_bool_read(bc, 128) ? -value : value;
}

// A delta whose presence bit is clear is 0, not the previous frame's value.
int ReadQuantDelta(vp8_bool_decoder* bc) {
  return vp8_bool_read(bc, 128) ? ReadSignedField(bc, 4) : 0;
}

// A header bit whose loss the concealment must survive: the work area notes
// running out of data, and an active concealment then takes |safe|.
int ReadGuardedField(vp8_decoder* pbi, int value, int safe) {
  // The caller's read has already happened when this runs, so the check covers the field passed in
  // as well. The flag is only ever added to here: once data ran out, each later guarded field of
  // the frame takes its safe value too, until vp8_decoder_init_frame clears it. Without active
  // concealment the value read is used, and only the flag records the loss.
  vp8_mb_context* x = &pbi->mb;
  x->corrupted |= vp8_bool_ran_out(&pbi->first_bc) ? 1 : 0;
  return pbi->ec_active && x->corrupted ? safe : value;
}

// Values not updated stay in the work area, so a frame may enable segmentation and reuse the
// quantisers, filter levels and tree probabilities of earlier frames.
void ReadSegmentation(vp8_bool_decoder* bc, vp8_mb_context* x) {
  x->segmentation_enabled = static_cast<uint8_t>(vp8_bool_read(bc, 128));
  if (!x->segmentation_enabled) {
    // Clears what an earlier frame may have left, as neither update bit is in the stream when
    // segmentation is off.
    x->update_mb_segmentation_map = 0;
    x->update_mb_segmentation_data = 0;
    return;
  }
  x->update_mb_segmentation_map = static_cast<uint8_t>(vp8_bool_read(bc, 128));
  x->update_mb_segmentation_data = static_cast<uint8_t>(vp8_bool_read(bc, 128));
  if (x->update_mb_segmentation_data) {
    x->mb_segment_abs_delta = static_cast<uint8_t>(vp8_bool_read(bc, 128));
    for (int feature = 0; feature < 2; ++feature) {
      for (int segment = 0; segment < 4; ++segment) {
        // An update replaces the whole table: an entry without its presence bit becomes 0 rather
        // than keeping its old value.
        int value = 0;
        if (vp8_bool_read(bc, 128)) {
          value = ReadSignedField(bc, vp8_segment_feature_bits[feature]);
        }
        x->segment_feature_data[feature][segment] = static_cast<int8_t>(value);
      }
    }
  }
  if (x->update_mb_segmentation_map) {
    for (uint8_t& probability : x->mb_segment_tree_probs) {
      // As with the feature data, a map update starts from scratch, and a probability that is not
      // sent is 255.
      probability = 255;
      if (vp8_bool_read(bc, 128)) {
        probability = static_cast<uint8_t>(vp8_bool_read_literal(8, bc));
      }
    }
  }
}

void ReadLoopFilterDeltas(vp8_bool_decoder* bc, vp8_mb_context* x) {
  // Cleared before the early return, so that a frame with deltas disabled does not carry the
  // update flag of the frame before.
  x->mode_ref_lf_delta_update = 0;
  x->mode_ref_lf_delta_enabled = static_cast<uint8_t>(vp8_bool_read(bc, 128));
  if (!x->mode_ref_lf_delta_enabled) {
    return;
  }
  x->mode_ref_lf_delta_update = static_cast<uint8_t>(vp8_bool_read(bc, 128));
  if (!x->mode_ref_lf_delta_update) {
    return;
  }
  // Unlike the segment features, a delta that is not sent keeps its old value; a key frame sets
  // them to 0 beforehand in vp8_decoder_init_frame. Six magnitude bits give -63 to 63, which fits
  // int8_t.
  for (int8_t& delta : x->ref_lf_deltas) {
    if (vp8_bool_read(bc, 128)) {
      delta = static_cast<int8_t>(ReadSignedField(bc, 6));
    }
  }
  for (int8_t& delta : x->mode_lf_deltas) {
    if (vp8_bool_read(bc, 128)) {
      delta = static_cast<int8_t>(ReadSignedField(bc, 6));
    }
  }
}

void ReadQuantiser(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_bool_decoder* bc = &pbi->first_bc;
  cm->base_qindex = vp8_bool_read_literal(7, bc);
  // The array order is the order of the deltas in the stream.
  int* deltas[5] = {&cm->y1dc_delta_q, &cm->y2dc_delta_q, &cm->y2ac_delta_q, &cm->uvdc_delta_q,
                    &cm->uvac_delta_q};
  bool changed = false;
  for (int* delta : deltas) {
    int value = ReadQuantDelta(bc);
    changed |= value != *delta;
    *delta = value;
  }
  // The tables depend on the five deltas alone, not on base_qindex, so the costly rebuild is
  // skipped while the deltas stay the same. This needs tables that already match the stored deltas
  // on entry.
  if (changed) {
    vp8_decoder_init_dequant_tables(pbi);
  }
  // Runs even when the tables did not change, since base_qindex or the segment data may have. It
  // copies from the tables and so has to follow the rebuild.
  vp8_decoder_set_mb_dequant(pbi, &pbi->mb);
}

void ReadReferenceUpdates(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_bool_decoder* bc = &pbi->first_bc;
  // A key frame carries none of these fields; vp8_decoder_init_frame has already set them to
  // refresh both buffers, with no copies and no sign bias.
  if (cm->frame_type != 0) {
    cm->refresh_golden_frame = ReadGuardedField(pbi, vp8_bool_read(bc, 128), 0);
    cm->refresh_alt_ref_frame = ReadGuardedField(pbi, vp8_bool_read(bc, 128), 0);
    cm->copy_buffer_to_gf = 0;
    // The two copy bits are in the stream only when the buffer is not refreshed. The 0 set before
    // covers the other case, where reading them would shift the rest of the header.
    if (!cm->refresh_golden_frame) {
      cm->copy_buffer_to_gf = vp8_bool_read_literal(2, bc);
    }
    cm->copy_buffer_to_gf = ReadGuardedField(pbi, cm->copy_buffer_to_gf, 0);
    cm->copy_buffer_to_arf = 0;
    if (!cm->refresh_alt_ref_frame) {
      cm->copy_buffer_to_arf = vp8_bool_read_literal(2, bc);
    }
    cm->copy_buffer_to_arf = ReadGuardedField(pbi, cm->copy_buffer_to_arf, 0);
    cm->ref_frame_sign_bias[VP8_GOLDEN_FRAME] = vp8_bool_read(bc, 128);
    cm->ref_frame_sign_bias[VP8_ALTREF_FRAME] = vp8_bool_read(bc, 128);
  }
  cm->refresh_entropy_probs = ReadGuardedField(pbi, vp8_bool_read(bc, 128), 0);
  // Saves the probabilities before this frame's coefficient updates alter them, so this has to run
  // ahead of ReadCoefficientUpdates.
  if (cm->refresh_entropy_probs == 0) {
    cm->lfc = cm->fc;
  }
  // A key frame has no bit for this and refreshes the last frame. For an inter frame 1 is also the
  // safe value, whereas the other guarded fields fall back to 0.
  cm->refresh_last_frame = 1;
  if (cm->frame_type != 0) {
    cm->refresh_last_frame = ReadGuardedField(pbi, vp8_bool_read(bc, 128), 1);
  }
}

void ReadCoefficientUpdates(vp8_decoder* pbi) {
  vp8_bool_decoder* bc = &pbi->first_bc;
  auto& probs = pbi->common.fc.coef_probs;
  // Stays 1 only if the probabilities are the same for each previous-coefficient context k.
  // Entries that were not updated are compared too, and because k ascends, the entry for k - 1 is
  // already final when it is compared.
  pbi->independent_partitions = 1;
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          if (vp8_bool_read(bc, vp8_coef_update_probs[i][j][k][l])) {
            probs[i][j][k][l] = static_cast<uint8_t>(vp8_bool_read_literal(8, bc));
          }
          if (k > 0 && probs[i][j][k][l] != probs[i][j][k - 1][l]) {
            pbi->independent_partitions = 0;
          }
        }
      }
    }
  }
}

// Reads the start code and the frame size of a key frame at |*offset| and
// moves past them; reallocates the buffers when the size changes.
// The start code and the picture size; a new size is checked against the
// limits and the frame's partitions (of |first_size| bytes for the first)
// before any buffer is sized for it, and the partitions of every complete
// key frame are checked too.
void ReadKeyFrameInfo(vp8_decoder* pbi, const uint8_t* data, size_t size, size_t first_size,
                      size_t* offset) {
  vp8_common* cm = &pbi->common;
  // Cannot wrap: the caller has checked that the three tag bytes exist and passes an offset just
  // behind them.
  size_t left = size - *offset;
  const uint8_t* p = data + *offset;
  // The length test comes first, so memcmp never reads past the end. Under concealment a frame
  // with three bytes or fewer left skips the check instead of failing.
  if (!pbi->ec_active || left > 3) {
    if (left < 3 || memcmp(p, vp8_start_code, 3) != 0) {
      vp8_raise_error(&cm->error, VPK_STATUS_BAD_BITSTREAM, "Invalid frame sync code");
    }
  }
  // These defaults stand when concealment meets a frame cut before its size; it then counts as a
  // frame of unchanged size.
  int width = cm->width;
  int height = cm->height;
  if (!pbi->ec_active || left > 6) {
    if (left < kKeyFrameInfoBytes) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME, "Truncated packet");
    }
    // Each 16-bit field holds the size in its low 14 bits and the scale in the top two. For bytes
    // 0xB0, 0x80 the field is 0x80B0: width 176, scale 2.
    const int w = p[3] | (p[4] << 8);
    const int h = p[5] | (p[6] << 8);
    width = w & 0x3fff;
    cm->horiz_scale = w >> 14;
    height = h & 0x3fff;
    cm->vert_scale = h >> 14;
  }
  *offset += left < kKeyFrameInfoBytes ? left : kKeyFrameInfoBytes;
  // A size of 0x0 on a decoder that has no size yet is no change, so it passes the limit checks
  // below, and the caller returns -1 without an error.
  const bool resize = width != cm->width || height != cm->height;
  if (resize) {
    // A side above the decoder's limit is refused like a side of 0: one
    // packet must not size gigabytes of frame buffers.
    if (width == 0 || width > pbi->max_width) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME, "Invalid frame width");
    }
    if (height == 0 || height > pbi->max_height) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME, "Invalid frame height");
    }
  }
  // Concealment may fill in a cut key frame of the size it has; a new size
  // needs the whole frame.
  if (!pbi->ec_active || resize) {
    const size_t rest = size - *offset;
    if (first_size > rest) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                      "Truncated packet or corrupt partition 0 length");
    }
    // Sides are rounded up to whole macroblocks: 176x144 gives 11 * 9 = 99, and 3662x3662 gives
    // 229 * 229 = 52441. A first partition too short for that many is refused before memory is
    // spent on it.
    const int64_t mbs = int64_t{(width + 15) >> 4} * ((height + 15) >> 4);
    if (static_cast<int64_t>(first_size) * 8 < mbs * kVp8KeyFrameMinBitsPerMb) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                      "Partition 0 too short for a %dx%d key frame", width, height);
    }
    // Token partitions follow in the same fragment or in later ones.
    size_t later = 0;
    for (int f = 1; f < pbi->fragment_count; ++f) later += pbi->fragment_sizes[f];
    // When the first partition fills the fragment and later fragments hold no bytes, there is
    // nowhere for token data to be.
    if (first_size == rest && later == 0) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                      "Truncated packet or corrupt partition 1 length");
    }
  }
  if (!resize) {
    return;
  }
  if (vp8_common_alloc_frame_buffers(cm, width, height) != 0) {
    // Nothing is left to decode into: only a new key frame may go on.
    cm->width = 0;
    cm->height = 0;
    pbi->key_frame_decoded = 0;
    vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate frame buffers");
  }
  // If a step below raises an error, the size stays 0. Inter frames then get -1 from
  // vp8_decoder_read_frame_header, and a key frame of the very same size counts as a resize and
  // allocates again.
  cm->width = 0;  // until everything of the new size exists
  cm->height = 0;
  // Tests ec_enabled rather than ec_active, because concealment can become active at a later inter
  // frame, which allocates nothing itself.
  if (pbi->ec_enabled && vp8_ec_alloc_overlaps(pbi) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY,
                    "Failed to allocate overlap lists for error concealment");
  }
  vp8_mt_alloc_row_buffers(pbi, width);
  cm->width = width;
  cm->height = height;
}

}  // namespace

void vp8_decoder_init_dequant_tables(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  // Fills the whole index range, since a segment may select a quantiser other than base_qindex.
  // Column 0 is the DC factor and column 1 the AC factor; Y1 AC is the one factor without a delta.
  for (int q = 0; q < kVp8QIndexCount; ++q) {
    cm->y1_dequant[q][0] = static_cast<int16_t>(vp8_quant_y1_dc(q, cm->y1dc_delta_q));
    cm->y1_dequant[q][1] = static_cast<int16_t>(vp8_quant_y1_ac(q));
    cm->y2_dequant[q][0] = static_cast<int16_t>(vp8_quant_y2_dc(q, cm->y2dc_delta_q));
    cm->y2_dequant[q][1] = static_cast<int16_t>(vp8_quant_y2_ac(q, cm->y2ac_delta_q));
    cm->uv_dequant[q][0] = static_cast<int16_t>(vp8_quant_uv_dc(q, cm->uvdc_delta_q));
    cm->uv_dequant[q][1] = static_cast<int16_t>(vp8_quant_uv_ac(q, cm->uvac_delta_q));
  }
}

void vp8_decoder_set_mb_dequant(vp8_decoder* pbi, vp8_mb_context* x) {
  const vp8_common* cm = &pbi->common;
  int q = cm->base_qindex;
  if (x->segmentation_enabled) {
    // Before a macroblock is current there is no mode info, and segment 0 stands in. The mask
    // keeps the index within the four table entries.
    const int segment = x->mode_info_context != nullptr ? x->mode_info_context->segment_id & 3 : 0;
    const int value = x->segment_feature_data[VP8_MB_LVL_ALT_Q][segment];
    // The stored value either replaces the frame's index or is added to it: with base 100 and
    // value -5, a delta gives 95, while an absolute -5 is clamped to 0. The clamp keeps the table
    // lookups below in range.
    q = x->mb_segment_abs_delta ? value : q + value;
    q = q < 0 ? 0 : (q > kVp8QIndexCount - 1 ? kVp8QIndexCount - 1 : q);
  }
  for (int i = 0; i < 16; ++i) {
    const int ac = i == 0 ? 0 : 1;
    x->dequant_y1[i] = cm->y1_dequant[q][ac];
    // Where a Y2 block carries the luma DC values, they come out of its inverse transform already
    // scaled, so their factor here is 1.
    x->dequant_y1_dc[i] = i == 0 ? 1 : cm->y1_dequant[q][1];
    x->dequant_y2[i] = cm->y2_dequant[q][ac];
    x->dequant_uv[i] = cm->uv_dequant[q][ac];
  }
}

void vp8_decoder_init_frame(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_mb_context* x = &pbi->mb;
  // A key frame depends on nothing before it, so probabilities, segment values and filter deltas
  // that otherwise persist go back to their defaults. This must precede the header fields, which
  // then update those defaults.
  if (cm->frame_type == 0) {
    memcpy(cm->fc.mvc, vp8_default_mv_probs, sizeof(cm->fc.mvc));
    vp8_default_mode_probs(cm);
    vp8_default_kf_bmode_probs(cm->kf_bmode_prob);
    vp8_default_coef_probs_load(cm);
    memset(x->segment_feature_data, 0, sizeof(x->segment_feature_data));
    x->mb_segment_abs_delta = 0;
    memset(x->ref_lf_deltas, 0, sizeof(x->ref_lf_deltas));
    memset(x->mode_lf_deltas, 0, sizeof(x->mode_lf_deltas));
    cm->refresh_golden_frame = 1;
    cm->refresh_alt_ref_frame = 1;
    cm->copy_buffer_to_gf = 0;
    cm->copy_buffer_to_arf = 0;
    cm->ref_frame_sign_bias[VP8_GOLDEN_FRAME] = 0;
    cm->ref_frame_sign_bias[VP8_ALTREF_FRAME] = 0;
  } else {
    vp8_setup_subpixel_predict(x, cm->use_bilinear_mc_filter);
    // Concealment starts at the first inter frame after a decoded key frame, and this function
    // does not switch it off again. The tag of that first inter frame has been checked strictly by
    // then.
    if (pbi->key_frame_decoded && pbi->ec_enabled) {
      pbi->ec_active = 1;
    }
  }
  cm->left_context = vp8_entropy_context{};
  x->left_context = &cm->left_context;
  x->mode_info_context = cm->mi;
  if (cm->mi != nullptr) {
    cm->mi->mode = VP8_DC_PRED;
  }
  x->frame_type = cm->frame_type;
  x->mode_info_stride = cm->mode_info_stride;
  x->corrupted = 0;
  // -8 clears the low three bits, the fraction of a motion vector (13 becomes 8); -1 leaves the
  // vector as it is.
  x->fullpixel_mask = cm->full_pixel ? -8 : -1;
}

void vp8_decoder_release_partitions(vp8_decoder* pbi) {
  vp8_mem_free(pbi->mbc);
  // vp8_decoder_setup_token_partitions calls this for each frame, so a stale pointer would be
  // freed twice. A frame with one partition leaves it null and uses single_bc.
  pbi->mbc = nullptr;
}

void vp8_decoder_setup_token_partitions(vp8_decoder* pbi, size_t first_offset,
                                        size_t first_size) {
  vp8_common* cm = &pbi->common;
  vp8_bool_decoder* bc = &pbi->first_bc;
  const int code = vp8_bool_read_literal(2, bc);
  // The code 0 to 3 stands for 1, 2, 4 or 8 partitions. If the data ran out, the count of the
  // previous frame is kept.
  if (!vp8_bool_ran_out(bc)) {
    cm->multi_token_partition = code;
  }
  const int partitions = 1 << cm->multi_token_partition;
  pbi->token_partitions = partitions;
  vp8_decoder_release_partitions(pbi);
  if (partitions > 1) {
    const size_t bytes = sizeof(vp8_bool_decoder) * static_cast<size_t>(partitions);
    pbi->mbc = static_cast<vp8_bool_decoder*>(
        vp8_mem_alloc_aligned(alignof(vp8_bool_decoder), bytes));
    if (pbi->mbc == nullptr) {
      vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate pbi->mbc");
    }
    // The allocation is raw memory, so each decoder must be constructed before it is started.
    for (int i = 0; i < partitions; ++i) new (&pbi->mbc[i]) vp8_bool_decoder();
  }

  // Offsets within fragment 0 are compared with its size; no pointer is
  // formed past its end.
  const uint8_t* frag0 = pbi->fragment_ptrs[0];
  const size_t frag0_size = pbi->fragment_sizes[0];
  // The size table lies directly behind the first partition and has no entry for the last token
  // partition. With offset 10, first size 100 and four partitions it spans bytes 110 to 118.
  const size_t table = first_offset + first_size;
  const size_t table_end = table + kPartitionSizeBytes * (partitions - 1);

  if (partitions > 1 && table_end > frag0_size && !pbi->ec_active) {
    vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME, "Truncated partition size data");
  }

  // The pieces that hold token partitions: what fragment 0 holds behind the
  // size table, then every further fragment.
  const uint8_t* piece_ptrs[kVp8MaxFragments];
  // Collected in local arrays because the loop at the end overwrites the fragment list it is built
  // from.
  size_t piece_sizes[kVp8MaxFragments];
  int pieces = 0;
  if (table_end < frag0_size) {
    piece_ptrs[pieces] = frag0 + table_end;
    piece_sizes[pieces++] = frag0_size - table_end;
  }
  for (int f = 1; f < pbi->fragment_count && pieces < kVp8MaxFragments; ++f) {
    piece_ptrs[pieces] = pbi->fragment_ptrs[f];
    piece_sizes[pieces++] = pbi->fragment_sizes[f];
  }

  // Partitions that receive no data under concealment keep a null pointer and size 0, and their
  // decoders are still started with that.
  const uint8_t* part_ptrs[kVp8MaxTokenPartitions] = {};
  size_t part_sizes[kVp8MaxTokenPartitions] = {};
  int p = 0;
  // A partition never spans two pieces, while one piece may hold several. p runs on across pieces,
  // so the size table is indexed by partition and not by fragment.
  for (int piece = 0; piece < pieces && p < partitions; ++piece) {
    const uint8_t* at = piece_ptrs[piece];
    size_t left = piece_sizes[piece];
    while (left > 0 && p < partitions) {
      // This default serves the last partition, which has no table entry, and under concealment
      // one whose entry is cut off: both take what is left of the piece.
      size_t part = left;
      if (p < partitions - 1) {
        const size_t entry = table + kPartitionSizeBytes * p;
        if (entry + kPartitionSizeBytes <= frag0_size) {
          part = ReadLe24(frag0 + entry);
        } else if (!pbi->ec_active) {
          vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME, "Truncated partition size data");
        }
      }
      if (part == 0 || part > left) {
        if (!pbi->ec_active) {
          vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                          "Truncated packet or corrupt partition %d length", p + 1);
        }
        // Concealment gives a partition of size 0 or of too large a size the rest of the piece: 70
        // announced with 50 left becomes 50.
        part = left;
      }
      part_ptrs[p] = at;
      part_sizes[p] = part;
      at += part;
      left -= part;
      ++p;
    }
  }
  if (p < partitions && !pbi->ec_active) {
    // Partitions without any byte: the packet ended early.
    vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                    "Truncated packet or corrupt partition %d length", p + 1);
  }

  pbi->fragment_sizes[0] = first_offset + first_size < frag0_size ? first_offset + first_size
                                                                   : frag0_size;
  // From here on fragment 0 is the first partition and fragment i + 1 is token partition i, so the
  // arrays need room for partitions + 1 entries.
  for (int i = 0; i < partitions; ++i) {
    pbi->fragment_ptrs[i + 1] = part_ptrs[i];
    pbi->fragment_sizes[i + 1] = part_sizes[i];
    vp8_bool_decoder* reader = partitions > 1 ? &pbi->mbc[i] : &pbi->single_bc;
    if (vp8_bool_decoder_start(reader, part_ptrs[i], part_sizes[i]) != 0) {
      vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate bool decoder %d",
                      i + 1);
    }
  }
  pbi->fragment_count = partitions + 1;
  pbi->mb.current_bc = partitions > 1 ? &pbi->mbc[0] : &pbi->single_bc;
  // Leaves one partition for the calling thread: four partitions allow three more threads, and a
  // single partition none. The count is only lowered here.
  if (pbi->decoding_thread_count > partitions - 1) {
    pbi->decoding_thread_count = partitions - 1;
  }
}

int vp8_decoder_read_frame_header(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_mb_context* x = &pbi->mb;
  const uint8_t* data = pbi->fragment_ptrs[0];
  const size_t size = pbi->fragment_sizes[0];
  x->corrupted = 0;
  cm->frame_buffers[cm->new_fb_index].corrupted = 0;

  size_t offset = 0;
  size_t first_size = 0;
  if (size < kFrameTagBytes) {
    if (!pbi->ec_active) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME, "Truncated packet");
    }
    // Concealed as a shown inter frame; the version stays as it was.
    cm->frame_type = 1;
    cm->version = 0;
    cm->show_frame = 1;
    // Gives the bool decoder an empty range, so that the guarded fields find the data exhausted
    // and take their safe values.
    offset = size;
  } else {
    // From the lowest bit up: frame type, three version bits, the show bit and 19 bits of first
    // partition size. Tag 0x210 is a shown key frame of version 0 with a 16-byte first partition.
    const uint32_t tag = ReadLe24(data);
    cm->frame_type = static_cast<int>(tag & 1);
    cm->version = static_cast<int>((tag >> 1) & 7);
    cm->show_frame = static_cast<int>((tag >> 4) & 1);
    first_size = tag >> 5;
    // Written as a subtraction from size, which is at least 3 in this branch and cannot wrap.
    if (!pbi->ec_active && first_size > size - kFrameTagBytes) {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                      "Truncated packet or corrupt partition 0 length");
    }
    // Has to come before vp8_decoder_init_frame, which picks the prediction functions and the
    // motion vector mask from the version's settings.
    vp8_common_setup_version(cm);
    offset = kFrameTagBytes;
    if (cm->frame_type == 0) {
      // The first partition starts behind the start code and the size.
      ReadKeyFrameInfo(pbi, data, size, first_size, &offset);
    }
  }
  // Not an error: the caller gets -1 and the error record stays untouched. A key frame passes the
  // first test, as it is what starts a stream.
  if ((!pbi->key_frame_decoded && cm->frame_type != 0) || cm->width == 0 || cm->height == 0) {
    return -1;
  }

  vp8_decoder_init_frame(pbi);
  vp8_bool_decoder* bc = &pbi->first_bc;
  // The decoder gets all bytes left in the fragment, not just first_size of them.
  if (vp8_bool_decoder_start(bc, data + offset, size - offset) != 0) {
    vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate bool decoder 0");
  }
  if (cm->frame_type == 0) {
    cm->color_space = vp8_bool_read(bc, 128);
    cm->clamp_type = vp8_bool_read(bc, 128);
  }
  ReadSegmentation(bc, x);
  cm->filter_type = vp8_bool_read(bc, 128);
  cm->filter_level = vp8_bool_read_literal(6, bc);
  cm->sharpness_level = vp8_bool_read_literal(3, bc);
  ReadLoopFilterDeltas(bc, x);
  // The partition count sits between the filter deltas and the quantiser in the stream, which
  // fixes the place of this call.
  vp8_decoder_setup_token_partitions(pbi, offset, first_size);
  ReadQuantiser(pbi);
  ReadReferenceUpdates(pbi);
  // Taken before ReadCoefficientUpdates computes the flag anew, so this keeps the value the
  // previous frame ended with.
  pbi->entry_independent_partitions = pbi->independent_partitions;
  ReadCoefficientUpdates(pbi);
  return 0;
}
