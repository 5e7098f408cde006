// The queue of raw frames between the caller's hand-over and the coding:
// entries of the coded size in whole macroblocks with a 32-pixel border.
#ifndef VPK_VP8_FRAME_QUEUE_H_
#define VPK_VP8_FRAME_QUEUE_H_

#include <cstdint>

#include "vpk/vp8_frame_buffer.h"

struct vp8_frame_queue_entry {
  vp8_frame_buffer img;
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
// The oldest entry, or null when empty or (without |drain|) not yet full.
vp8_frame_queue_entry* vp8_frame_queue_pop(vp8_frame_queue* queue, bool drain);
// The entry |n| after the read position (|direction| 1), or the one just
// before it (|direction| -1 with |n| 1); else null.
vp8_frame_queue_entry* vp8_frame_queue_peek(vp8_frame_queue* queue, unsigned n, int direction);

#endif  // VPK_VP8_FRAME_QUEUE_H_
