// The frame driver's entry points the encoder interface calls: a raw
// frame handed over with its flags and time stamps, and the compressed
// frame taken out.
#ifndef VPK_VP8_FRAME_DRIVER_H_
#define VPK_VP8_FRAME_DRIVER_H_

#include <cstddef>
#include <cstdint>

#include "vpk/encoder/vp8_encoder.h"

// Frame flags the driver reports for a coded frame; whether the frame is
// droppable is the instance's |droppable|.
constexpr unsigned kVp8FrameIsKey = 0x1;
constexpr unsigned kVp8FrameGoldenRefreshed = 0x2;
constexpr unsigned kVp8FrameAltRefRefreshed = 0x4;

// Takes |source| (the configured size) for the next frame; |flags| may hold
// the force-key-frame bit. Time stamps in 100-nanosecond units. 0, or -1
// with the status and detail in the instance's error record. With |lend|, a
// source of whole macroblocks is coded from its own planes (nothing reads
// past its visible size): the caller keeps them unchanged until
// vp8_compressor_get_compressed has coded it or
// vp8_compressor_keep_received_frame has copied it.
int vp8_compressor_receive_frame(vp8_compressor* cpi, unsigned flags, const vp8_frame_buffer* source,
                          int64_t time_stamp, int64_t end_time, bool lend = false);
// Copies a lent source still waiting to be coded, so the caller may reuse
// its planes.
void vp8_compressor_keep_received_frame(vp8_compressor* cpi);

// Codes the pending frame into [dest, dest_end): 0 with |size| (0 for a
// dropped frame), the frame flags and time stamps; -1 when nothing is
// pending; 7 when an error was raised.
int vp8_compressor_get_compressed(vp8_compressor* cpi, unsigned* frame_flags, size_t* size,
                            uint8_t* dest, uint8_t* dest_end, int64_t* time_stamp,
                            int64_t* time_end, int flush);

// Whether the next frame should be a key frame after the inter frame just
// coded: at high speeds from the change of its intra and prediction errors
// (which it then keeps), else from the jump of its intra share.
bool vp8_decide_key_frame(vp8_compressor* cpi);
// The reference probabilities the macroblock pass prices references with,
// from the frame type, the last frame's reference usage and the golden and
// alt-ref state.
void vp8_reference_cost_probs(vp8_compressor* cpi);

struct vp8_postproc_request;
// The last shown frame as post-processed per |request| into |dest|: 0, or
// -1 before the first frame, while the last frame refreshed only the
// alt-ref buffer, or when processing fails.
int vp8_compressor_get_preview(vp8_compressor* cpi, vp8_frame_buffer* dest,
                               const vp8_postproc_request* request);

// Codes every macroblock of the frame into the new frame buffer and the
// token buffer.
void vp8_encode_frame_macroblocks(vp8_compressor* cpi);

// Before a frame is coded from the unscaled |frame|: on a key frame the
// resampling decision runs, the requested modes take effect and a changed
// coded size makes the per-size data again; then the source is scaled.
// Inter frames keep the modes and size of the last key frame. Raises on
// allocation failure.
void vp8_prepare_frame_source(vp8_compressor* cpi, const vp8_frame_buffer* frame, bool key);

#endif  // VPK_VP8_FRAME_DRIVER_H_
