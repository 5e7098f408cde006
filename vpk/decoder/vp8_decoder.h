// The decoder: its instance made and released, a frame taken in, the
// picture to show, the references copied out and in; the frame's decoding
// and the reference swap after it. The record itself is
// vpk/decoder/vp8_decoder_state.h.
#ifndef VPK_VP8_DECODER_H_
#define VPK_VP8_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "vpk/decoder/vp8_decoder_state.h"
#include "vpk/dsp/vp8_postproc.h"

// The side limit |requested| gives: itself within 1..kVp8MaxDecodeDimension,
// else kVp8MaxDecodeDimension.
int vp8_decoder_side_limit(int requested);

// A new instance, or null when it cannot be set up.
vp8_decoder* vp8_decoder_create(const vp8_decoder_config* config);
// Releases the instance and everything it holds; null is ignored.
void vp8_decoder_remove(vp8_decoder* pbi);

// Takes one frame, or with fragment input one fragment (a call with no data
// and size 0 completes the frame). 0, or -1 with the status and detail in
// the instance's error record.
int vp8_decoder_receive(vp8_decoder* pbi, size_t size, const uint8_t* data, int64_t time_stamp);
// The frame to show as a record over the instance's buffer, once per
// decoded shown frame: 0, else -1.
int vp8_decoder_get_frame(vp8_decoder* pbi, vp8_frame_buffer* dest, int64_t* time_stamp,
                          int64_t* end_time_stamp,
                          const vp8_postproc_request* postproc);
// Reference selectors.
constexpr int kVp8RefLast = 1;
constexpr int kVp8RefGolden = 2;
constexpr int kVp8RefAltRef = 4;
// Copy a reference out of or into the instance: the status.
int vp8_decoder_get_reference(vp8_decoder* pbi, int which, vp8_frame_buffer* dest);
int vp8_decoder_set_reference(vp8_decoder* pbi, int which, const vp8_frame_buffer* source);
// 1 when a macroblock of the last decoded frame predicted from |ref_frame|.
int vp8_decoder_uses_reference(const vp8_common* cm, int ref_frame);

// Decodes fragment 0 onwards into the new buffer: 0, or -1 when nothing
// could be decoded; errors are raised.
int vp8_decode_frame(vp8_decoder* pbi);
// Points the references at the new frame as the frame header asked: 0, or
// -1 for a copy code of 3.
int vp8_decoder_swap_buffers(vp8_common* cm);

#endif  // VPK_VP8_DECODER_H_
