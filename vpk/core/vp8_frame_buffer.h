// One planar 4:2:0 picture with borders, and the operations on whole
// pictures: allocation, border extension, copies and the intra-prediction
// border of a fresh frame.
#ifndef VPK_VP8_FRAME_BUFFER_H_
#define VPK_VP8_FRAME_BUFFER_H_

#include <cstddef>
#include <cstdint>

struct vp8_frame_buffer {
  int y_width = 0;
  int y_height = 0;
  int y_stride = 0;
  int uv_width = 0;
  int uv_height = 0;
  int uv_stride = 0;
  uint8_t* y_buffer = nullptr;  // first visible pixel of each plane
  uint8_t* u_buffer = nullptr;
  uint8_t* v_buffer = nullptr;
  uint8_t* buffer_alloc = nullptr;
  int border = 0;  // luma border in pixels; chroma has half
  size_t frame_size = 0;
  int color_type = 0;  // from the frame header, for the caller
  int corrupted = 0;
};

// Largest luma width or height a buffer is made for.
constexpr int kVp8MaxFrameDimension = 16384;

// Releases the record's old allocation and zeroes it, then allocates for
// |width| × |height| (multiples of 16, at most kVp8MaxFrameDimension) with a
// |border| that is a multiple of 32. 0; -2 for a missing record; -3 for a
// bad geometry (record left zeroed); -1 when the allocation fails (nothing
// held).
int vp8_frame_buffer_alloc(vp8_frame_buffer* fb, int width, int height, int border);
// Releases the allocation and zeroes the record; -1 for a missing record.
int vp8_frame_buffer_free(vp8_frame_buffer* fb);
void vp8_frame_buffer_extend_borders(vp8_frame_buffer* fb);
// Visible planes of |src| into |dst| (each with its own stride), then the
// borders of |dst| extended.
void vp8_frame_buffer_copy(const vp8_frame_buffer* src, vp8_frame_buffer* dst);
// Visible luma rows only, no extension.
void vp8_frame_buffer_copy_luma(const vp8_frame_buffer* src, vp8_frame_buffer* dst);
// Copies |src| into a |dst| that may be larger, replicating the source's
// edge pixels into the margins up to the destination's border.
void vp8_frame_copy_and_extend(const vp8_frame_buffer* src, vp8_frame_buffer* dst);
// The same for one rectangle; only edges it shares with the frame extend.
void vp8_frame_copy_and_extend_rect(const vp8_frame_buffer* src, vp8_frame_buffer* dst,
                                    int top, int left, int height, int width);
// Repeats the last pixel of luma rows 14, 15 and chroma rows 6, 7 of a
// macroblock row four times; |y|, |u|, |v| point just right of the row's
// last macroblock.
void vp8_mb_row_extend_right(vp8_frame_buffer* fb, uint8_t* y, uint8_t* u, uint8_t* v);
// 127 above the first row (from one left of it, width + 5 long), 129 left of
// every row, in all three planes.
void vp8_frame_setup_intra_border(vp8_frame_buffer* fb);
// The same in parts, for a decoder that writes the left column only where
// an intra macroblock reads it: the 127 above the first row, and the 129
// left of macroblock row |mb_row| with the line above it (its corner).
void vp8_frame_setup_intra_top(vp8_frame_buffer* fb);
void vp8_mb_row_setup_intra_left(vp8_frame_buffer* fb, int mb_row);

#endif  // VPK_VP8_FRAME_BUFFER_H_
