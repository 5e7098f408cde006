// Decoding the macroblock rows of a frame on the calling thread and up to
// seven workers: each takes every (workers + 1)-th row and follows the row
// above at a distance of the sync range. With the loop filter on, each
// macroblock is filtered as soon as it is built and intra prediction reads
// the unfiltered neighbours saved aside, so the frame equals decoding first
// and filtering afterwards.
#ifndef VPK_VP8_DECODER_THREADS_H_
#define VPK_VP8_DECODER_THREADS_H_

#include <chrono>

#include "vpk/decoder/vp8_decoder_state.h"

// A worker that has finished a job then waits this long for the next one:
// between the jobs of back-to-back frames (rows, then the passes of the
// post-processing, then the next frame's rows) the calling thread works
// alone for well under a millisecond.
inline constexpr std::chrono::milliseconds kVp8WorkerLinger{2};

// Starts the workers the configuration and the processors allow; raises on
// allocation failure.
void vp8_decoder_create_threads(vp8_decoder* pbi);
// Stops and releases the workers; nothing without workers.
void vp8_decoder_remove_threads(vp8_decoder* pbi);
// Remakes the per-row buffers for the frame's size (rows of |width| rounded
// up to 16), releasing the old ones; raises on allocation failure.
void vp8_mt_alloc_row_buffers(vp8_decoder* pbi, int width);
void vp8_mt_free_row_buffers(vp8_decoder* pbi);
// Macroblocks between two progress checks of a row for a frame |width|
// pixels wide.
int vp8_mt_sync_range(int width);
// Whether this frame's rows go to the workers.
bool vp8_mt_decodes_frame(const vp8_decoder* pbi);
// All rows of the frame by the calling thread and the workers; the work
// area |x| is the calling thread's and takes in the workers' corrupted
// flags.
void vp8_mt_decode_frame(vp8_decoder* pbi, vp8_mb_context* x);
// Parts 0..parts - 1 of |job| with parts = vp8_mt_parts(pbi), each run once
// by whichever of the calling thread and the workers claims it next;
// returns when all are done.
void vp8_mt_run_parts(vp8_decoder* pbi, void (*job)(void* arg, int part, int parts), void* arg);
// The parts vp8_mt_run_parts splits a job into: four per thread, the
// calling one included.
int vp8_mt_parts(const vp8_decoder* pbi);
// A worker's body: decodes its rows (or runs its part of a job) once per
// start release until the instance stops its workers.
int vp8_mt_thread_main(vp8_decoder_thread_data* data);

#endif  // VPK_VP8_DECODER_THREADS_H_
