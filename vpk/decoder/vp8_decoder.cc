/*
 * Manages the life of a decoder instance and turns compressed frames into pictures and updated
 * references. A receive call gathers fragments or takes a whole frame, claims a free buffer,
 * decodes into it under an error guard and swaps the references, then filters and extends borders
 * unless the threaded rows have done so. Buffers are shared by count: each reference index holds
 * one, and the frame being decoded has a hold of its own until the swap or a failure path drops
 * it. The get call hands out a finished picture once.
 */
#include "vpk/decoder/vp8_decoder.h"

#include <cstring>
#include <new>

#include "vpk/core/vp8_memory.h"
#include "vpk/decoder/vp8_decode_mb.h"
#include "vpk/decoder/vp8_decode_modes.h"
#include "vpk/decoder/vp8_decoder_threads.h"
#include "vpk/decoder/vp8_error_concealment.h"
#include "vpk/decoder/vp8_frame_header.h"
#include "vpk/dsp/vp8_dispatch_setup.h"

int vp8_decoder_side_limit(int requested) {
  return requested > 0 && requested <= kVp8MaxDecodeDimension ? requested
                                                               : kVp8MaxDecodeDimension;
}

vp8_decoder* vp8_decoder_create(const vp8_decoder_config* config) {
  void* block = vp8_mem_alloc_aligned(alignof(vp8_decoder), sizeof(vp8_decoder));
  if (block == nullptr) {
    return nullptr;
  }
  memset(block, 0, sizeof(vp8_decoder));
  vp8_decoder* pbi = new (block) vp8_decoder();
  vp8_common* cm = &pbi->common;
  // A step that raises an error ends the guarded run with a status. The half-built instance then
  // goes through the ordinary removal, which therefore has to cope with parts that were never
  // made.
  const int status = vp8_run_guarded(&cm->error, [&] {
    vp8_machine_setup(cm);
    vp8_common_create(cm);
    pbi->ready_for_new_data = 1;
    pbi->max_threads = config->max_threads;
    vp8_decoder_create_threads(pbi);
    vp8_decoder_init_dequant_tables(pbi);
    vp8_loop_filter_init(cm);
  });
  if (status != VPK_STATUS_OK) {
    vp8_decoder_remove(pbi);
    return nullptr;
  }
  pbi->ec_enabled = config->error_concealment ? 1 : 0;
  pbi->ec_active = 0;
  pbi->key_frame_decoded = 0;
  pbi->input_fragments = config->input_fragments ? 1 : 0;
  pbi->fragment_count = 0;
  pbi->independent_partitions = 0;
  pbi->max_width = vp8_decoder_side_limit(config->max_width);
  pbi->max_height = vp8_decoder_side_limit(config->max_height);
  return pbi;
}

void vp8_decoder_remove(vp8_decoder* pbi) {
  if (pbi == nullptr) {
    return;
  }
  vp8_mt_free_row_buffers(pbi);
  vp8_decoder_remove_threads(pbi);
  vp8_common_remove(&pbi->common);
  vp8_decoder_release_partitions(pbi);
  vp8_ec_free_overlaps(pbi);
  // The instance was built with placement new in memory from vp8_mem_alloc_aligned, so it is
  // destroyed by hand and its block goes back to that allocator; delete would not match.
  pbi->~vp8_decoder();
  vp8_mem_free(pbi);
}

namespace {

// The first free buffer, now held once.
int TakeFreeBuffer(vp8_common* cm) {
  for (int i = 0; i < kVp8FrameBuffers; ++i) {
    if (cm->fb_ref_count[i] == 0) {
      cm->fb_ref_count[i] = 1;
      return i;
    }
  }
  return 0;  // four buffers always leave one free
}

// Moves one hold from the reference's old buffer to the new one. When both are the same buffer the
// count drops and comes back, so it ends unchanged.
void PointReference(vp8_common* cm, int* reference, int buffer) {
  if (cm->fb_ref_count[*reference] > 0) {
    --cm->fb_ref_count[*reference];
  }
  *reference = buffer;
  ++cm->fb_ref_count[buffer];
}

void ReleaseNewBuffer(vp8_common* cm) {
  if (cm->fb_ref_count[cm->new_fb_index] > 0) {
    --cm->fb_ref_count[cm->new_fb_index];
  }
}

// A lost frame: the last frame stays, marked corrupted, in a buffer of its
// own.
void RecordLostFrame(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  // Another reference shares this buffer and must not be marked corrupted along with it, so the
  // last frame moves to a copy. The old count is still at least 1 after the decrement, so
  // TakeFreeBuffer cannot pick the buffer that is about to be copied.
  if (cm->fb_ref_count[cm->last_fb_index] > 1) {
    const int old = cm->last_fb_index;
    --cm->fb_ref_count[old];
    const int fresh = TakeFreeBuffer(cm);
    cm->last_fb_index = fresh;
    vp8_frame_buffer_copy(&cm->frame_buffers[old], &cm->frame_buffers[fresh]);
  }
  cm->frame_buffers[cm->last_fb_index].corrupted = 1;
  cm->show_frame = 0;
}

// Gives the address of the index so that a caller can repoint it. Selectors do not combine: 3
// gives null.
int* ReferenceIndex(vp8_common* cm, int which) {
  switch (which) {
    case kVp8RefLast:
      return &cm->last_fb_index;
    case kVp8RefGolden:
      return &cm->golden_fb_index;
    case kVp8RefAltRef:
      return &cm->altref_fb_index;
    default:
      return nullptr;
  }
}

bool SameGeometry(const vp8_frame_buffer& a, const vp8_frame_buffer& b) {
  return a.y_width == b.y_width && a.y_height == b.y_height && a.uv_width == b.uv_width &&
         a.uv_height == b.uv_height;
}

}  // namespace

int vp8_decoder_swap_buffers(vp8_common* cm) {
  int err = 0;
  // Copies come before refreshes so that code 1 means the previous last frame, not the new one.
  // Golden is handled after altref and sees its new value: with both codes at 2, altref takes
  // golden's buffer and golden then takes that same buffer, ending where it was.
  if (cm->copy_buffer_to_arf != 0) {
    if (cm->copy_buffer_to_arf == 1) {
      PointReference(cm, &cm->altref_fb_index, cm->last_fb_index);
    } else if (cm->copy_buffer_to_arf == 2) {
      PointReference(cm, &cm->altref_fb_index, cm->golden_fb_index);
    } else {
      PointReference(cm, &cm->altref_fb_index, 0);
      err = -1;
    }
  }
  if (cm->copy_buffer_to_gf != 0) {
    if (cm->copy_buffer_to_gf == 1) {
      PointReference(cm, &cm->golden_fb_index, cm->last_fb_index);
    } else if (cm->copy_buffer_to_gf == 2) {
      PointReference(cm, &cm->golden_fb_index, cm->altref_fb_index);
    } else {
      PointReference(cm, &cm->golden_fb_index, 0);
      err = -1;
    }
  }
  if (cm->refresh_golden_frame) {
    PointReference(cm, &cm->golden_fb_index, cm->new_fb_index);
  }
  if (cm->refresh_alt_ref_frame) {
    PointReference(cm, &cm->altref_fb_index, cm->new_fb_index);
  }
  if (cm->refresh_last_frame) {
    PointReference(cm, &cm->last_fb_index, cm->new_fb_index);
    cm->frame_to_show = &cm->frame_buffers[cm->last_fb_index];
  } else {
    cm->frame_to_show = &cm->frame_buffers[cm->new_fb_index];
  }
  // Drops the hold from TakeFreeBuffer. A frame that refreshes golden and last counts 1, 2, 3,
  // then 2. One that refreshes nothing falls to 0 but stays in frame_to_show, so its pixels last
  // only until a later frame takes the buffer.
  --cm->fb_ref_count[cm->new_fb_index];
  return err;
}

int vp8_decode_frame(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  vp8_mb_context* x = &pbi->mb;
  if (vp8_decoder_read_frame_header(pbi) < 0) {
    return -1;
  }
  vp8_frame_buffer* fresh = &cm->frame_buffers[cm->new_fb_index];
  x->pre = cm->frame_buffers[cm->last_fb_index];
  x->dst = *fresh;
  const bool threaded = vp8_mt_decodes_frame(pbi);
  // Threaded rows with the loop filter on take their intra neighbours from the separate unfiltered
  // row buffers, so the frame's own border is left alone in that case.
  if (!threaded || cm->filter_level == 0) {
    if (cm->copy_buffer_to_arf > 2 || cm->copy_buffer_to_gf > 2) {
      // The swap is going to refuse the frame and leave it a reference
      // without extended borders: its whole left column is set.
      vp8_frame_setup_intra_border(fresh);
    } else {
      // The rows write the left column where an intra macroblock needs it.
      vp8_frame_setup_intra_top(fresh);
    }
  }
  vp8_block_setup_pointers(x);
  vp8_block_setup_offsets(x);
  memset(x->qcoeff, 0, sizeof(x->qcoeff));

  // Read before the modes because ModesFrameInit decides by this flag whether a skip probability
  // follows in the stream.
  cm->mb_no_coeff_skip = vp8_bool_read(&pbi->first_bc, 128);
  vp8_decode_modes_and_mvs(pbi);
  if (pbi->ec_active && pbi->mvs_corrupt_from_mb < static_cast<unsigned>(cm->mbs)) {
    // Modes are missing from there on: guess them before anything is built.
    vp8_ec_estimate_missing_mvs(pbi);
  }
  memset(cm->above_context, 0, sizeof(vp8_entropy_context) * cm->mb_cols);
  pbi->frame_corrupt_residual = 0;
  pbi->rows_threaded = threaded ? 1 : 0;
  if (threaded) {
    // The rows are filtered as they are built; only the borders are left.
    vp8_mt_decode_frame(pbi, x);
    vp8_frame_buffer_extend_borders(fresh);
  } else {
    vp8_decode_mb_rows(pbi);
  }
  vp8_decoder_release_partitions(pbi);

  fresh->corrupted = (vp8_bool_ran_out(&pbi->first_bc) || x->corrupted) ? 1 : 0;
  fresh->color_type = cm->color_space;
  // Until one uncorrupted key frame has been decoded, any other frame raises an error here, which
  // ends the decode before the references are swapped.
  if (!pbi->key_frame_decoded) {
    if (cm->frame_type == 0 && !fresh->corrupted) {
      pbi->key_frame_decoded = 1;
    } else {
      vp8_raise_error(&cm->error, VPK_STATUS_CORRUPT_FRAME,
                      "A stream must start with a complete key frame");
    }
  }
  if (cm->frame_type == 0 || cm->refresh_golden_frame || cm->refresh_alt_ref_frame) {
    cm->last_kf_gf_q = cm->base_qindex;
  }
  // The changed probabilities were meant for this frame alone. The saved set returns only now,
  // since the modes above were read with the changed one.
  if (cm->refresh_entropy_probs == 0) {
    cm->fc = cm->lfc;
    pbi->independent_partitions = pbi->entry_independent_partitions;
  }
  return 0;
}

int vp8_decoder_receive(vp8_decoder* pbi, size_t size, const uint8_t* data, int64_t time_stamp) {
  vp8_common* cm = &pbi->common;
  cm->error.status = VPK_STATUS_OK;
  cm->error.has_detail = 0;
  if (pbi->fragment_count == 0) {
    memset(pbi->fragment_ptrs, 0, sizeof(pbi->fragment_ptrs));
    memset(pbi->fragment_sizes, 0, sizeof(pbi->fragment_sizes));
  }
  if (pbi->input_fragments && (data != nullptr || size != 0)) {
    if (pbi->fragment_count >= kVp8MaxFragments) {
      cm->error.status = VPK_STATUS_BAD_BITSTREAM;
      pbi->fragment_count = 0;
      return -1;
    }
    // Only the pointer is kept, so the caller's data must stay in place until the empty call that
    // completes the frame.
    pbi->fragment_ptrs[pbi->fragment_count] = data;
    pbi->fragment_sizes[pbi->fragment_count] = size;
    ++pbi->fragment_count;
    return 0;
  }
  if (!pbi->input_fragments) {
    pbi->fragment_ptrs[0] = data;
    pbi->fragment_sizes[0] = size;
    pbi->fragment_count = 1;
  } else if (pbi->fragment_count == 0) {
    pbi->fragment_count = 1;  // one empty fragment
  }

  // A frame without data counts as lost: the call succeeds but leaves nothing to show. With
  // concealment active it goes on to be decoded instead. Before the first buffers exist there is
  // no last frame to mark.
  if (!pbi->ec_active && pbi->fragment_count <= 1 && pbi->fragment_sizes[0] == 0) {
    if (cm->frame_buffers[cm->last_fb_index].y_buffer != nullptr) {
      RecordLostFrame(pbi);
    }
    cm->show_frame = 0;
    pbi->fragment_count = 0;
    return 0;
  }

  cm->new_fb_index = TakeFreeBuffer(cm);
  int result = 0;
  const int status = vp8_run_guarded(&cm->error, [&] { result = vp8_decode_frame(pbi); });
  // A raised error can leave vp8_decode_frame before it releases the partitions, so that is done
  // here. The last frame is marked corrupted because later frames will predict from it without the
  // update that failed.
  if (status != VPK_STATUS_OK) {
    pbi->fragment_count = 0;
    vp8_decoder_release_partitions(pbi);
    cm->frame_buffers[cm->last_fb_index].corrupted = 1;
    ReleaseNewBuffer(cm);
    return -1;
  }
  if (result < 0) {
    cm->error.status = VPK_STATUS_ERROR;
    pbi->fragment_count = 0;
    ReleaseNewBuffer(cm);
    return result;
  }
  // The swap drops the new buffer's hold even when it fails, so this path must not release it
  // again as the two above do.
  if (vp8_decoder_swap_buffers(cm) != 0) {
    cm->error.status = VPK_STATUS_ERROR;
    pbi->fragment_count = 0;
    return -1;
  }
  // Filtering waits until all rows are built because intra prediction uses unfiltered pixels. It
  // comes before the border extension, which has to repeat filtered edge pixels for later motion
  // compensation.
  if (!pbi->rows_threaded) {
    if (cm->filter_level != 0) {
      vp8_loop_filter_frame(cm, &pbi->mb, cm->frame_type);
    }
    vp8_frame_buffer_extend_borders(cm->frame_to_show);
  }
  vp8_clear_simd_state();
  // This frame's modes become the previous ones, and the next frame is read into the other array.
  // Segment ids are carried across because a frame without a map update keeps those its entries
  // hold; the copy includes the border entries.
  if (pbi->ec_enabled && cm->prev_mip != nullptr) {
    vp8_mode_info* t = cm->mip;
    cm->mip = cm->prev_mip;
    cm->prev_mip = t;
    vp8_mode_info* m = cm->mi;
    cm->mi = cm->prev_mi;
    cm->prev_mi = m;
    const size_t entries = static_cast<size_t>(cm->mode_info_stride) * (cm->mb_rows + 1);
    for (size_t i = 0; i < entries; ++i) {
      cm->mip[i].segment_id = cm->prev_mip[i].segment_id;
    }
  }
  if (cm->show_frame) {
    ++cm->current_video_frame;
  }
  pbi->ready_for_new_data = 0;
  pbi->last_time_stamp = time_stamp;
  pbi->fragment_count = 0;
  return 0;
}

int vp8_decoder_get_frame(vp8_decoder* pbi, vp8_frame_buffer* dest, int64_t* time_stamp,
                          int64_t* end_time_stamp,
                          const vp8_postproc_request* postproc) {
  vp8_common* cm = &pbi->common;
  if (pbi->ready_for_new_data || !cm->show_frame || cm->frame_to_show == nullptr) {
    return -1;
  }
  pbi->ready_for_new_data = 1;
  *time_stamp = pbi->last_time_stamp;
  *end_time_stamp = 0;
  // The row workers take their parts of the post-processing.
  vp8_postproc_runner runner{[](void* context, void (*job)(void*, int, int), void* arg) {
                               vp8_mt_run_parts(static_cast<vp8_decoder*>(context), job, arg);
                             },
                             pbi, vp8_mt_parts(pbi)};
  const int result = vp8_postproc_frame(
      cm, dest, postproc, pbi->allocated_decoding_thread_count > 0 ? &runner : nullptr);
  dest->color_type = cm->color_space;
  vp8_clear_simd_state();
  return result;
}

int vp8_decoder_get_reference(vp8_decoder* pbi, int which, vp8_frame_buffer* dest) {
  vp8_common* cm = &pbi->common;
  cm->error.status = VPK_STATUS_OK;
  const int* index = ReferenceIndex(cm, which);
  if (index == nullptr) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Invalid reference frame");
    return cm->error.status;
  }
  const vp8_frame_buffer& src = cm->frame_buffers[*index];
  if (!SameGeometry(src, *dest)) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Incorrect buffer dimensions");
    return cm->error.status;
  }
  vp8_frame_buffer_copy(&src, dest);
  return cm->error.status;
}

int vp8_decoder_set_reference(vp8_decoder* pbi, int which, const vp8_frame_buffer* source) {
  vp8_common* cm = &pbi->common;
  cm->error.status = VPK_STATUS_OK;
  int* index = ReferenceIndex(cm, which);
  if (index == nullptr) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Invalid reference frame");
    return cm->error.status;
  }
  if (!SameGeometry(cm->frame_buffers[*index], *source)) {
    vp8_raise_error(&cm->error, VPK_STATUS_ERROR, "Incorrect buffer dimensions");
    return cm->error.status;
  }
  // The picture goes into a different buffer, so another reference sharing the old one keeps its
  // contents. The hold is dropped at once because PointReference adds the reference's own: the
  // count runs 0, 1, 0, 1.
  const int fresh = TakeFreeBuffer(cm);
  --cm->fb_ref_count[fresh];
  PointReference(cm, index, fresh);
  vp8_frame_buffer_copy(source, &cm->frame_buffers[fresh]);
  return cm->error.status;
}

int vp8_decoder_uses_reference(const vp8_common* cm, int ref_frame) {
  if (cm->mi == nullptr) {
    return 0;
  }
  for (int row = 0; row < cm->mb_rows; ++row) {
    // Rows lie mode_info_stride entries apart, not mb_cols, because a border entry follows each
    // row.
    const vp8_mode_info* mi = cm->mi + static_cast<ptrdiff_t>(row) * cm->mode_info_stride;
    for (int col = 0; col < cm->mb_cols; ++col) {
      if (mi[col].ref_frame == ref_frame) {
        return 1;
      }
    }
  }
  return 0;
}
