// The decoder instance: the work area of the calling thread, the shared
// state, the partition readers, the fragment table and the per-frame flags.
// The parts of the decoder (frame header, modes, tokens, macroblocks, row
// threads, concealment) work on it; the driver is vpk/decoder/vp8_decoder.h.
#ifndef VPK_VP8_DECODER_STATE_H_
#define VPK_VP8_DECODER_STATE_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <semaphore>
#include <thread>

#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_row_progress.h"

struct vp8_ec_mb_overlaps;

// The first partition and up to eight token partitions.
constexpr int kVp8MaxFragments = 9;
constexpr int kVp8MaxTokenPartitions = 8;
// Key frames announcing a larger side are refused: one packet must not size
// gigabytes of frame buffers.
constexpr int kVp8MaxDecodeDimension = 4096;
// A key frame's first partition holds the modes of every macroblock, which
// take at least 3.4 bits each under the fixed key-frame probabilities (DC
// luma and DC chroma); a first partition of fewer than 2 bits a macroblock
// cannot hold the picture it announces and is refused before anything is
// sized for it.
constexpr int kVp8KeyFrameMinBitsPerMb = 2;

struct vp8_decoder_config {
  int max_threads = 0;
  int error_concealment = 0;
  int input_fragments = 0;
  int width = 0;  // carried for the caller; creation does not read these
  int height = 0;
  int version = 0;
  int postprocess = 0;
  // The largest picture accepted (the negotiated size); 0, or above
  // kVp8MaxDecodeDimension, means kVp8MaxDecodeDimension.
  int max_width = 0;
  int max_height = 0;
};

using vp8_semaphore = std::counting_semaphore<32768>;

struct vp8_decoder;

// A worker's work area: its own macroblock context.
struct vp8_mb_row_info {
  vp8_mb_context mbd;
  int current_mb_row = -1;
};

// A worker's start argument.
struct vp8_decoder_thread_data {
  int ithread;
  vp8_decoder* pbi;
  vp8_mb_row_info* mbrd;
};

struct vp8_decoder {
  vp8_mb_context mb;
  vp8_common common;
  vp8_bool_decoder first_bc;   // the first partition
  vp8_bool_decoder single_bc;  // the only token partition
  const uint8_t* fragment_ptrs[kVp8MaxFragments] = {};
  size_t fragment_sizes[kVp8MaxFragments] = {};
  int fragment_count = 0;
  int max_threads = 0;
  int decoding_thread_count = 0;  // workers taking rows; lowered by frames with fewer partitions
  // Row workers (the calling thread decodes rows too).
  std::atomic<int> b_multithreaded_rd{0};
  int allocated_decoding_thread_count = 0;  // threads started
  int worker_slots = 0;                     // work areas and start semaphores made
  int sync_range = 1;
  std::thread* h_decoding_thread = nullptr;
  vp8_semaphore* h_event_start_decoding = nullptr;  // one per worker
  vp8_semaphore* h_event_end_decoding = nullptr;
  vp8_mb_row_info* mb_row_di = nullptr;
  vp8_decoder_thread_data* de_thread_data = nullptr;
  // A job the woken workers run instead of rows (vp8_mt_run_parts), with
  // its argument and part count; null while rows are decoded.
  void (*mt_job)(void* arg, int part, int parts) = nullptr;
  void* mt_job_arg = nullptr;
  int mt_job_parts = 0;
  // The next part of the job for a thread to claim.
  std::atomic<int> mt_job_next{0};
  // While jobs come back to back the threads stay awake in their waits (see
  // vp8_mt_stay_awake); when each job last ended.
  std::atomic<bool> mt_stay_awake{false};
  std::chrono::steady_clock::time_point mt_last_job_end{};
  // Per macroblock row: the last finished column, -1 before the row starts.
  vp8_row_counter* mt_current_mb_col = nullptr;
  // Unfiltered neighbours for intra prediction while rows filter as they
  // go: per row the pixels above (with a margin of 32 luma, 16 chroma
  // before the first) and left of the current macroblock.
  uint8_t** mt_yabove_row = nullptr;
  uint8_t** mt_uabove_row = nullptr;
  uint8_t** mt_vabove_row = nullptr;
  uint8_t** mt_yleft_col = nullptr;
  uint8_t** mt_uleft_col = nullptr;
  uint8_t** mt_vleft_col = nullptr;
  int mt_rows = 0;  // rows the buffers above were made for
  int rows_threaded = 0;  // the last frame's rows were decoded (and filtered) by the workers
  vp8_bool_decoder* mbc = nullptr;  // one per token partition when more than one
  int token_partitions = 1;
  int prob_skip_false = 0;
  int prob_intra = 0;
  int prob_last = 0;
  int prob_gf = 0;
  unsigned mvs_corrupt_from_mb = 0xffffffffu;
  int ec_enabled = 0;
  int ec_active = 0;
  int input_fragments = 0;
  int key_frame_decoded = 0;
  int independent_partitions = 0;
  int entry_independent_partitions = 0;  // restored when the frame keeps its probabilities
  int frame_corrupt_residual = 0;
  vp8_ec_mb_overlaps* overlaps = nullptr;  // one per macroblock, with concealment
  int ready_for_new_data = 1;
  int64_t last_time_stamp = 0;
  int max_width = kVp8MaxDecodeDimension;  // key frames above are refused
  int max_height = kVp8MaxDecodeDimension;
};

// How long the decoder's threads stay awake (pausing, then yielding their
// cores) in a wait before they sleep, while frames come back to back. A
// sleep then costs more than the wait: the sleeper's core goes idle and
// takes from tens of microseconds (bare metal) to milliseconds (a virtual
// machine whose host has given the idle core away) to run it again, and
// meanwhile the rows behind it wait long enough to sleep in their turn,
// until the whole frame runs at the pace of wake-ups. While a frame is
// decoded every row thread is at work, so a row wait (and the calling
// thread's wait for the workers' reports) lasts as long as the writer is
// held up: only a writer held up for longer than a host's time slice lets
// its waiters sleep.
inline constexpr std::chrono::milliseconds kVp8DecoderRowYieldTime{20};

// Whether the threads stay awake for the frame's jobs: a frame's rows that
// come within kVp8WorkerLinger (vp8_decoder_threads.h) of the end of the
// last job set it, the frame's post-processing keeps it, and any job after
// a longer pause clears it. Frames that come at their own pace (a call's,
// with idle time between them) leave the waits as short as
// kVp8RowYieldTime: a thread that stays awake there would hold its core
// through the idle time for nothing.
inline bool vp8_mt_stay_awake(const vp8_decoder* pbi) {
  return pbi->mt_stay_awake.load(std::memory_order_relaxed);
}
// The yield time of this frame's row waits.
inline std::chrono::steady_clock::duration vp8_mt_row_yield_time(const vp8_decoder* pbi) {
  if (vp8_mt_stay_awake(pbi)) return kVp8DecoderRowYieldTime;
  return kVp8RowYieldTime;
}

#endif  // VPK_VP8_DECODER_STATE_H_
