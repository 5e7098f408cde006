// Reading a compressed frame up to its macroblock data: the frame tag, the
// key-frame start code and size, the header fields, the token partitions and
// the probability updates. Errors are raised on the instance's error record;
// the caller runs these under vp8_run_guarded.
#ifndef VPK_VP8_FRAME_HEADER_H_
#define VPK_VP8_FRAME_HEADER_H_

#include "vpk/decoder/vp8_decoder_state.h"

// Parses fragment 0 of |pbi| as a frame through the token probability
// updates. Returns 0 when the macroblocks can be decoded next, -1 when
// nothing can be decoded (no key frame yet, or no frame size).
int vp8_decoder_read_frame_header(vp8_decoder* pbi);

// Per-frame set-up of probabilities, prediction functions and the work area.
void vp8_decoder_init_frame(vp8_decoder* pbi);

// Cuts the fragments into the first partition and the token partitions and
// starts one bool decoder per token partition. |first_offset| is where the
// first partition starts in fragment 0 and |first_size| its announced size.
void vp8_decoder_setup_token_partitions(vp8_decoder* pbi, size_t first_offset,
                                        size_t first_size);
// Releases the bool decoders of several token partitions.
void vp8_decoder_release_partitions(vp8_decoder* pbi);

// Dequantisation factors of every quantiser index from the frame's deltas.
void vp8_decoder_init_dequant_tables(vp8_decoder* pbi);
// The work area's dequantisation rows for the segment of its macroblock.
void vp8_decoder_set_mb_dequant(vp8_decoder* pbi, vp8_mb_context* x);

#endif  // VPK_VP8_FRAME_HEADER_H_
