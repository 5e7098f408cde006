/*
 * Codes the macroblock rows of a frame on several threads at once and runs its loop filter on one
 * more. Creation starts the threads, which then sleep on semaphores. For each frame the calling
 * thread resets the row counters, copies its coder state to the workers, wakes them, codes its own
 * share of rows, takes one end release per worker and only then adds up their statistics. A filter
 * step answers with two releases of one semaphore, first for the level and then for the finished
 * picture, and loop_filter_waits tells the calling thread how many it still has to take.
 */
#include "vpk/encoder/vp8_encoder_threads.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/encoder/vp8_encode_frame.h"
#include "vpk/encoder/vp8_encode_mb.h"
#include "vpk/encoder/vp8_picklpf.h"

namespace {

// A zeroed array of |count| objects made with |make|; raises |message|.
template <typename T, typename Make>
T* AllocObjects(vp8_compressor* cpi, int count, size_t alignment, const char* message,
                Make make) {
  const size_t bytes = sizeof(T) * static_cast<size_t>(count);
  void* block = vp8_mem_alloc_aligned(alignment, bytes);
  if (block == nullptr) vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY, "%s", message);
  memset(block, 0, bytes);
  T* objects = static_cast<T*>(block);
  // The pointer is handed back only once every element is constructed, so an array that
  // FreeObjects sees as non-null can be destroyed element by element.
  for (int i = 0; i < count; ++i) make(&objects[i], i);
  return objects;
}

template <typename T>
void FreeObjects(T** objects, int count) {
  if (*objects == nullptr) return;
  // The memory does not come from new, so the destructors are run by hand before the block is
  // freed.
  for (int i = 0; i < count; ++i) (*objects)[i].~T();
  vp8_mem_free(*objects);
  *objects = nullptr;
}

// A fixed share per row lets a thread find where row r starts without knowing how many tokens the
// earlier rows produced. The rows therefore leave gaps between them in the token array.
size_t RowTokens(const vp8_common& cm) {
  return static_cast<size_t>(cm.mb_cols) * kVp8TokensPerMacroblock;
}

// Rows |first|, |first| + |step|, ... with |x|, waiting on the rows above.
void CodeRows(vp8_compressor* cpi, vp8_macroblock* x, int first, int step,
              vp8_row_counter* progress) {
  const vp8_common& cm = cpi->common;
  for (int row = first; row < cm.mb_rows; row += step) {
    vp8_token* tok = cpi->tok + row * RowTokens(cm);
    vp8_encode_macroblock_row(cpi, x, row, &tok, progress);
  }
}

void RowWorker(vp8_encoder_thread_data* data) {
  vp8_compressor* cpi = data->cpi;
  vp8_encoder_threads* t = cpi->threads;
  while (t->running.load(std::memory_order_acquire)) {
    t->h_event_start_encoding[data->index].acquire();
    // Stopping wakes the worker through this same semaphore, so the flag is read again before any
    // row is touched.
    if (!t->running.load(std::memory_order_acquire)) break;
    // With 2 workers and 10 rows the step is 3: the calling thread codes rows 0, 3, 6 and 9,
    // worker 0 codes 1, 4 and 7, and worker 1 codes 2, 5 and 8.
    CodeRows(cpi, data->mb, data->index + 1, t->workers + 1, t->mt_current_mb_col);
    // Every worker reports, so that nothing it writes after its last row
    // mark is still in flight when the calling thread sums the rows.
    t->h_event_end_encoding.release();
  }
}

void LevelChosen(vp8_compressor* cpi) { cpi->threads->h_event_end_lpf.release(); }

void LoopFilterWorker(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  while (t->running.load(std::memory_order_acquire)) {
    t->h_event_start_lpf.acquire();
    if (!t->running.load(std::memory_order_acquire)) break;
    // LevelChosen gives the first release from inside the step, and the line after it gives the
    // second. The order matters because the waiting side tells them apart by count alone.
    vp8_loop_filter_step(cpi, LevelChosen);
    t->h_event_end_lpf.release();
  }
}

}  // namespace

int vp8_encoder_worker_count(int threads, int processors, int mb_cols, int sync_range) {
  if (processors <= 1 || threads <= 1) return 0;
  int workers = threads > processors ? processors - 1 : threads - 1;
  // Narrow pictures hold back the count: 20 columns with a range of 4 allow 20 / 4 - 1 = 4
  // workers. With 2 columns the result is -1, which the last line turns into 0.
  workers = std::min(workers, mb_cols / std::max(1, sync_range) - 1);
  return std::max(0, workers);
}

void vp8_encoder_threads_create(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const int workers = vp8_encoder_worker_count(cpi->oxcf.thread_count, vp8_processor_count(),
                                               cm.mb_cols, cpi->mt_sync_range);
  cpi->worker_count = 0;
  if (workers <= 0) return;
  void* block = vp8_mem_alloc_aligned(alignof(vp8_encoder_threads), sizeof(vp8_encoder_threads));
  if (block == nullptr) {
    vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY,
                    "Failed to allocate cpi->h_encoding_thread");
  }
  vp8_encoder_threads* t = new (block) vp8_encoder_threads();
  // Recorded before the next allocation, so that vp8_encoder_threads_stop can find and free the
  // partial state if one of them raises.
  cpi->threads = t;
  // This is raw memory: a std::thread is constructed in it only for a worker that starts, and
  // stopping destroys just those.
  t->h_encoding_thread = static_cast<std::thread*>(
      vp8_mem_calloc(static_cast<size_t>(workers), sizeof(std::thread)));
  if (t->h_encoding_thread == nullptr) {
    vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY,
                    "Failed to allocate cpi->h_encoding_thread");
  }
  t->h_event_start_encoding = AllocObjects<vp8_semaphore>(
      cpi, workers, alignof(vp8_semaphore), "Failed to allocate cpi->h_event_start_encoding",
      [](vp8_semaphore* s, int) { new (s) vp8_semaphore(0); });
  t->slots = workers;  // the semaphores exist; the other arrays count from here
  t->mb_row_ei = AllocObjects<vp8_worker_macroblock>(
      cpi, workers, alignof(vp8_worker_macroblock), "Failed to allocate cpi->mb_row_ei",
      [](vp8_worker_macroblock* m, int) { new (m) vp8_worker_macroblock(); });
  t->en_thread_data = AllocObjects<vp8_encoder_thread_data>(
      cpi, workers, alignof(vp8_encoder_thread_data), "Failed to allocate cpi->en_thread_data",
      [cpi, t](vp8_encoder_thread_data* d, int i) {
        new (d) vp8_encoder_thread_data();
        d->index = i;
        d->cpi = cpi;
        d->mb = &t->mb_row_ei[i].mb;
      });
  // This must be set before the first thread starts, or a worker could find it false and leave its
  // loop at once.
  t->running.store(true, std::memory_order_release);
  int started = 0;
  for (; started < workers; ++started) {
    try {
      new (&t->h_encoding_thread[started]) std::thread(RowWorker, &t->en_thread_data[started]);
    } catch (const std::system_error&) {
      break;  // the workers started so far share the rows
    }
  }
  // Workers read this count for their row step, but only after a start release, which comes later
  // than this store.
  t->workers = started;
  cpi->worker_count = started;
  if (started == 0) return;
  try {
    t->h_filter_thread = std::thread(LoopFilterWorker, cpi);
    t->filter_thread_started = true;
  } catch (const std::system_error&) {
    // The loop filter runs on the calling thread.
  }
}

void vp8_encoder_threads_stop(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  if (t == nullptr) return;
  // Takes the releases still due from a filter step, so that the filter thread is idle when it is
  // told to end.
  vp8_encoder_loop_filter_wait(cpi);
  // Cleared before the releases below, since a woken thread that still read true would begin
  // coding rows.
  t->running.store(false, std::memory_order_release);
  for (int i = 0; i < t->workers; ++i) {
    t->h_event_start_encoding[i].release();
    t->h_encoding_thread[i].join();
    t->h_encoding_thread[i].~thread();
  }
  if (t->filter_thread_started) {
    t->h_event_start_lpf.release();
    t->h_filter_thread.join();
  }
  vp8_mem_free(t->h_encoding_thread);
  FreeObjects(&t->h_event_start_encoding, t->slots);
  // The arrays share one length, but a failed allocation leaves the later ones null; those count
  // as empty.
  FreeObjects(&t->mb_row_ei, t->mb_row_ei != nullptr ? t->slots : 0);
  FreeObjects(&t->en_thread_data, t->en_thread_data != nullptr ? t->slots : 0);
  FreeObjects(&t->mt_current_mb_col, t->progress_rows);
  t->~vp8_encoder_threads();
  vp8_mem_free(t);
  cpi->threads = nullptr;
  cpi->worker_count = 0;
}

int vp8_encoder_thread_workers(const vp8_compressor* cpi) {
  return cpi->threads != nullptr ? cpi->threads->workers : 0;
}

void vp8_thread_contexts_init(vp8_compressor* cpi, const vp8_macroblock& main,
                              vp8_encoder_threads* t) {
  (void)cpi;
  for (int i = 0; i < t->workers; ++i) {
    vp8_encoder_thread_data& data = t->en_thread_data[i];
    vp8_macroblock* x = data.mb;
    *x = main;
    // The copy brought along the calling thread's pointers. These lines turn the source, the
    // blocks and the statistics to the worker's own storage, so that two threads do not write to
    // the same place.
    x->src_y = x->thismb;
    vp8_macroblock_setup_blocks(x);
    data.counts.Clear();
    x->counts = &data.counts;
    x->q_index = -1;  // point the blocks at this state's own rows
  }
}

void vp8_encoder_threads_code_rows(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  const vp8_common& cm = cpi->common;
  if (t->progress_rows != cm.mb_rows) {
    FreeObjects(&t->mt_current_mb_col, t->progress_rows);
    // Zeroed before allocating: if that raises, a later call with the old row count must not take
    // the missing array for a usable one.
    t->progress_rows = 0;
    t->mt_current_mb_col = AllocObjects<vp8_row_counter>(
        cpi, cm.mb_rows, alignof(vp8_row_counter), "Failed to allocate cpi->mt_current_mb_col",
        [](vp8_row_counter* c, int) { new (c) vp8_row_counter(); });
    t->progress_rows = cm.mb_rows;
  }
  // Minus one means that no column is finished, as column 0 is the first. Relaxed order is enough
  // because the start releases below publish the values to the workers.
  for (int r = 0; r < cm.mb_rows; ++r) t->mt_current_mb_col[r].done.store(-1, std::memory_order_relaxed);
  vp8_thread_contexts_init(cpi, cpi->mb, t);
  for (int i = 0; i < t->workers; ++i) t->h_event_start_encoding[i].release();
  CodeRows(cpi, &cpi->mb, 0, t->workers + 1, t->mt_current_mb_col);
  for (int i = 0; i < t->workers; ++i) t->h_event_end_encoding.acquire();
  for (int i = 0; i < t->workers; ++i) cpi->counts.Add(t->en_thread_data[i].counts);
}

bool vp8_encoder_loop_filter_threaded(const vp8_compressor* cpi) {
  return cpi->threads != nullptr && cpi->threads->filter_thread_started;
}

void vp8_encoder_loop_filter_start(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  t->loop_filter_waits = 2;  // level chosen, then filtering done
  t->h_event_start_lpf.release();
}

void vp8_encoder_loop_filter_wait_level(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  // Only a step whose two releases are both outstanding has a level to wait for, so a repeated
  // call does not take the release that marks the end.
  if (t == nullptr || t->loop_filter_waits != 2) return;
  t->h_event_end_lpf.acquire();
  t->loop_filter_waits = 1;
}

void vp8_encoder_loop_filter_wait(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  if (t == nullptr) return;
  while (t->loop_filter_waits > 0) {
    t->h_event_end_lpf.acquire();
    --t->loop_filter_waits;
  }
}
