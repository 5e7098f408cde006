/*
 * A small ring of picture buffers that hands frames from a caller to the encoder in arrival order.
 * A push claims the entry at write_idx, fills it or points it at the source, and stamps it; a pop
 * returns the entry at read_idx without copying or clearing it. At most max_sz - 1 entries count
 * as queued, so a frame just popped survives the next push and can still be reached by peeking
 * backwards. Nothing here locks, so callers on several threads must serialise their calls.
 */
#include "vpk/encoder/vp8_frame_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vpk/core/vp8_common.h"

namespace {

// Copies the visible picture into the macroblock-aligned entry, repeating
// the last column and row into the padding, then extends the borders.
void LoadPaddedFrame(const vp8_frame_buffer& src, vp8_frame_buffer* dst) {
  const int width = src.y_width;
  const int height = src.y_height;
  // Chroma rounds up: a 21 by 13 picture has 11 by 7 chroma samples. The destination must be at
  // least as large, since the padding lengths below are differences cast to size_t.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  // Rows past the source reread its last one: with 13 rows in a 16-row entry, rows 13 to 15 repeat
  // row 12.
  for (int r = 0; r < dst->y_height; ++r) {
    const uint8_t* row = src.y_buffer + static_cast<ptrdiff_t>(std::min(r, height - 1)) * src.y_stride;
    uint8_t* out = dst->y_buffer + static_cast<ptrdiff_t>(r) * dst->y_stride;
    memcpy(out, row, static_cast<size_t>(width));
    memset(out + width, row[width - 1], static_cast<size_t>(dst->y_width - width));
  }
  for (int r = 0; r < dst->uv_height; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(std::min(r, ch - 1)) * src.uv_stride;
    uint8_t* u = dst->u_buffer + static_cast<ptrdiff_t>(r) * dst->uv_stride;
    uint8_t* v = dst->v_buffer + static_cast<ptrdiff_t>(r) * dst->uv_stride;
    memcpy(u, src.u_buffer + at, static_cast<size_t>(cw));
    memcpy(v, src.v_buffer + at, static_cast<size_t>(cw));
    memset(u + cw, src.u_buffer[at + cw - 1], static_cast<size_t>(dst->uv_width - cw));
    memset(v + cw, src.v_buffer[at + cw - 1], static_cast<size_t>(dst->uv_width - cw));
  }
  // Comes last because the borders continue the edge pixels written above.
  vp8_frame_buffer_extend_borders(dst);
}

}  // namespace

vp8_frame_queue* vp8_frame_queue_create(int width, int height, int depth) {
  // Real time holds one frame at a time, whatever depth was asked.
  const unsigned clamped = depth == 1 ? 1u : 1u;
  if (width < 1 || height < 1 || width > kVp8MaxFrameDimension ||
      height > kVp8MaxFrameDimension) {
    return nullptr;
  }
  vp8_frame_queue* queue = new (std::nothrow) vp8_frame_queue();
  if (queue == nullptr) return nullptr;
  queue->max_sz = clamped + 1;
  queue->buf = new (std::nothrow) vp8_frame_queue_entry[queue->max_sz];
  if (queue->buf == nullptr) {
    delete queue;
    return nullptr;
  }
  for (unsigned i = 0; i < queue->max_sz; ++i) {
    // Rounds each side up to a multiple of 16: 21 by 13 becomes 32 by 16, while 32 stays 32.
    if (vp8_frame_buffer_alloc(&queue->buf[i].img, (width + 15) & ~15, (height + 15) & ~15,
                               kVp8FrameBorder) != 0) {
      // Releases the images allocated before the failure along with the queue itself.
      vp8_frame_queue_free(queue);
      return nullptr;
    }
  }
  return queue;
}

void vp8_frame_queue_free(vp8_frame_queue* queue) {
  if (queue == nullptr) return;
  if (queue->buf != nullptr) {
    // Only |img| is owned here; the planes in |lent| stay the caller's.
    for (unsigned i = 0; i < queue->max_sz; ++i) vp8_frame_buffer_free(&queue->buf[i].img);
  }
  delete[] queue->buf;
  delete queue;
}

namespace {

// The entry a push fills, or null when the queue is full or |src| does not
// fit the entries.
vp8_frame_queue_entry* NextEntry(vp8_frame_queue* queue, const vp8_frame_buffer& src) {
  // With max_sz 2, an empty queue gives 2 > 2 and passes; one queued frame gives 3 > 2 and is
  // refused.
  if (queue->sz + 2 > queue->max_sz) return nullptr;
  vp8_frame_queue_entry* entry = &queue->buf[queue->write_idx];
  if (src.y_width < 1 || src.y_height < 1 || src.y_width > entry->img.y_width ||
      src.y_height > entry->img.y_height) {
    return nullptr;
  }
  // Reached only after both checks, so a refused picture leaves the queue unchanged.
  ++queue->sz;
  if (++queue->write_idx == queue->max_sz) queue->write_idx = 0;
  return entry;
}

void Stamp(vp8_frame_queue_entry* entry, int color_type, int64_t ts_start, int64_t ts_end,
           unsigned flags) {
  entry->img.color_type = color_type;
  entry->ts_start = ts_start;
  entry->ts_end = ts_end;
  entry->flags = flags;
}

}  // namespace

int vp8_frame_queue_push(vp8_frame_queue* queue, const vp8_frame_buffer* src, int64_t ts_start,
                         int64_t ts_end, unsigned flags, const uint8_t*) {
  vp8_frame_queue_entry* entry = NextEntry(queue, *src);
  if (entry == nullptr) return 1;
  // Entries are reused, so a flag left by an earlier lent picture would make
  // vp8_frame_queue_picture return the old planes.
  entry->is_lent = false;
  LoadPaddedFrame(*src, &entry->img);
  Stamp(entry, src->color_type, ts_start, ts_end, flags);
  return 0;
}

int vp8_frame_queue_push_lent(vp8_frame_queue* queue, const vp8_frame_buffer* src,
                              int64_t ts_start, int64_t ts_end, unsigned flags) {
  vp8_frame_queue_entry* entry = NextEntry(queue, *src);
  if (entry == nullptr) return 1;
  // A smaller picture needs padding, which only the entry's own buffer has room for.
  entry->is_lent = src->y_width == entry->img.y_width && src->y_height == entry->img.y_height &&
                   src->y_stride >= src->y_width && src->uv_stride >= entry->img.uv_width;
  if (entry->is_lent) {
    entry->lent = *src;
    // Chroma size follows the entry, whatever |src| holds in these fields.
    entry->lent.uv_width = entry->img.uv_width;
    entry->lent.uv_height = entry->img.uv_height;
    entry->lent.buffer_alloc = nullptr;
    entry->lent.border = 0;
    entry->lent.frame_size = 0;
    entry->lent.color_type = src->color_type;
  } else {
    LoadPaddedFrame(*src, &entry->img);
  }
  Stamp(entry, src->color_type, ts_start, ts_end, flags);
  return 0;
}

void vp8_frame_queue_keep_lent(vp8_frame_queue* queue) {
  for (unsigned n = 0; n < queue->sz; ++n) {
    // Walks queued entries only; one already popped keeps referring to the caller's planes.
    vp8_frame_queue_entry* entry = &queue->buf[(queue->read_idx + n) % queue->max_sz];
    if (!entry->is_lent) continue;
    LoadPaddedFrame(entry->lent, &entry->img);
    entry->is_lent = false;
  }
}

vp8_frame_queue_entry* vp8_frame_queue_pop(vp8_frame_queue* queue, bool drain) {
  if (queue->sz == 0 || (!drain && queue->sz + 1 != queue->max_sz)) return nullptr;
  vp8_frame_queue_entry* entry = &queue->buf[queue->read_idx];
  if (++queue->read_idx == queue->max_sz) queue->read_idx = 0;
  --queue->sz;
  return entry;
}

vp8_frame_queue_entry* vp8_frame_queue_peek(vp8_frame_queue* queue, unsigned n, int direction) {
  if (direction == 1) {
    if (n >= queue->sz) return nullptr;
    return &queue->buf[(queue->read_idx + n) % queue->max_sz];
  }
  if (direction == -1 && n == 1) {
    // Steps back with wrap-around: read_idx 0 gives the last entry. It does not check that a frame
    // was ever popped.
    return &queue->buf[queue->read_idx == 0 ? queue->max_sz - 1 : queue->read_idx - 1];
  }
  return nullptr;
}
