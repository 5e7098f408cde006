// The queue of raw frames between the caller's hand-over and the coding:
// entries of the coded size in whole macroblocks with a 32-pixel border,
// or, for a picture of whole macroblocks lent by the caller, its planes in
// place.
#ifndef VPK_VP8_FRAME_QUEUE_H_
#define VPK_VP8_FRAME_QUEUE_H_

#include <cstdint>

#include "vpk/core/vp8_frame_buffer.h"

struct vp8_frame_queue_entry {
  vp8_frame_buffer img;
  // The caller's planes while |is_lent|: no border, the caller's strides.
  vp8_frame_buffer lent;
  bool is_lent = false;
  int64_t ts_start = 0;
  int64_t ts_end = 0;
  unsigned flags = 0;
};

struct vp8_frame_queue {
  unsigned max_sz = 0;  // look-ahead depth + 1
  unsigned sz = 0;
  unsigned read_idx = 0;
  unsigned write_idx = 0;
  vp8_frame_queue_entry* buf = nullptr;
};

// Depth is clamped to 1; null when an allocation fails.
vp8_frame_queue* vp8_frame_queue_create(int width, int height, int depth);
void vp8_frame_queue_free(vp8_frame_queue* queue);
// Copies |src| (its visible size; the padding repeats the last column and
// row) with its time stamps and flags: 0, or 1 when the queue is full.
int vp8_frame_queue_push(vp8_frame_queue* queue, const vp8_frame_buffer* src, int64_t ts_start,
                         int64_t ts_end, unsigned flags, const uint8_t* active_map);
// As vp8_frame_queue_push, but a picture whose visible size is the entry's
// (whole macroblocks) is only referred to: the caller keeps its planes
// unchanged until the entry is coded or vp8_frame_queue_keep_lent copied it.
// Other sizes are copied.
int vp8_frame_queue_push_lent(vp8_frame_queue* queue, const vp8_frame_buffer* src,
                              int64_t ts_start, int64_t ts_end, unsigned flags);
// Copies every queued lent picture into its entry.
void vp8_frame_queue_keep_lent(vp8_frame_queue* queue);
// The picture to code of |entry|: the lent planes or the entry's copy.
inline const vp8_frame_buffer* vp8_frame_queue_picture(const vp8_frame_queue_entry* entry) {
  return entry->is_lent ? &entry->lent : &entry->img;
}
// The oldest entry, or null when empty or (without |drain|) not yet full.
vp8_frame_queue_entry* vp8_frame_queue_pop(vp8_frame_queue* queue, bool drain);
// The entry |n| after the read position (|direction| 1), or the one just
// before it (|direction| -1 with |n| 1); else null.
vp8_frame_queue_entry* vp8_frame_queue_peek(vp8_frame_queue* queue, unsigned n, int direction);

#endif  // VPK_VP8_FRAME_QUEUE_H_
