// Threads of the encoder instance: row workers that code macroblock rows
// beside the calling thread, and a thread that runs the loop filter of a
// frame while the calling thread writes its bitstream. They live from
// instance creation to removal and sit on counting semaphores in between.
#ifndef VPK_VP8_ENCODER_THREADS_H_
#define VPK_VP8_ENCODER_THREADS_H_

#include <atomic>
#include <semaphore>
#include <thread>

#include "vpk/core/vp8_alignment.h"
#include "vpk/core/vp8_row_progress.h"
#include "vpk/encoder/vp8_encoder.h"

using vp8_semaphore = std::counting_semaphore<32768>;

// A row worker's coder state, on cache lines of its own: the workers write
// theirs at every macroblock.
struct alignas(kVp8CacheLine) vp8_worker_macroblock {
  vp8_macroblock mb;
};

// What a row worker is started with, on cache lines of its own: the
// statistics are counted into at every macroblock.
struct alignas(kVp8CacheLine) vp8_encoder_thread_data {
  int index = 0;
  vp8_compressor* cpi = nullptr;
  vp8_macroblock* mb = nullptr;  // its coder state
  vp8_frame_counts counts;  // its statistics, summed after the rows
};

// Made with the library's memory routines; every array is recorded as soon
// as it exists so that stopping frees what was made.
struct vp8_encoder_threads {
  std::atomic<bool> running{false};
  int slots = 0;  // arrays' length
  int workers = 0;  // started
  std::thread* h_encoding_thread = nullptr;
  vp8_semaphore* h_event_start_encoding = nullptr;
  vp8_worker_macroblock* mb_row_ei = nullptr;
  vp8_encoder_thread_data* en_thread_data = nullptr;
  vp8_semaphore h_event_end_encoding{0};
  // Finished columns per macroblock row of the frame being coded, one
  // counter per cache line.
  vp8_row_counter* mt_current_mb_col = nullptr;
  int progress_rows = 0;
  std::thread h_filter_thread;
  bool filter_thread_started = false;
  vp8_semaphore h_event_start_lpf{0};
  vp8_semaphore h_event_end_lpf{0};
  int loop_filter_waits = 0;  // releases of the end semaphore not yet taken
};

// Row workers beside the calling thread: none unless there are several
// processors and |threads| is above 1; |threads| - 1, or processors - 1
// when |threads| exceeds them; at most columns / |sync_range| - 1.
int vp8_encoder_worker_count(int threads, int processors, int mb_cols, int sync_range);

// Starts the workers the settings and the machine allow (none with one
// thread or one processor) and the loop-filter thread with them; raises on
// allocation failure.
void vp8_encoder_threads_create(vp8_compressor* cpi);
// Ends and joins every thread; nothing when none was started.
void vp8_encoder_threads_stop(vp8_compressor* cpi);
// Row workers of the instance (0 without threads).
int vp8_encoder_thread_workers(const vp8_compressor* cpi);
// Each worker's coder state from the calling thread's |main| for the frame.
void vp8_thread_contexts_init(vp8_compressor* cpi, const vp8_macroblock& main,
                              vp8_encoder_threads* threads);
// Codes the frame's rows: row r on thread r % (workers + 1), the calling
// thread taking 0, workers + 1, ...; returns once every row is done.
void vp8_encoder_threads_code_rows(vp8_compressor* cpi);
// Whether the loop filter runs on its own thread.
bool vp8_encoder_loop_filter_threaded(const vp8_compressor* cpi);
// Hands the loop-filter step of the current frame to its thread.
void vp8_encoder_loop_filter_start(vp8_compressor* cpi);
// Waits until the loop-filter thread has chosen the level.
void vp8_encoder_loop_filter_wait_level(vp8_compressor* cpi);
// Waits until a running loop-filter step is finished; nothing otherwise.
void vp8_encoder_loop_filter_wait(vp8_compressor* cpi);

#endif  // VPK_VP8_ENCODER_THREADS_H_
