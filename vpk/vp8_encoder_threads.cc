/*
 * Codes a frame's macroblock rows on several threads and runs the loop filter on a thread of its
 * own. The calling thread and the workers each take interleaved rows, while a shared array of
 * column marks lets a row wait for the one above. Semaphores start the workers and report their
 * end, after which their separate counts are added to the encoder's. Creation must come before the
 * other steps, and stopping first waits for a pending loop filter, then wakes and joins the
 * threads.
 */
#include "vpk/vp8_encoder_threads.h"

#include <algorithm>
#include <new>

#include "vpk/vp8_dispatch.h"
#include "vpk/vp8_encode_frame.h"
#include "vpk/vp8_encode_mb.h"
#include "vpk/vp8_frame_driver.h"

namespace {

// A fixed amount of room per row gives each row a known token start, so no thread has to wait to
// learn how many tokens earlier rows produced.
size_t RowTokens(const vp8_common& cm) {
  return static_cast<size_t>(cm.mb_cols) * kVp8TokensPerMacroblock;
}

// Rows |first|, |first| + |step|, ... with |x|, waiting on the rows above.
void CodeRows(vp8_compressor* cpi, vp8_macroblock* x, int first, int step,
              std::atomic<int>* progress) {
  const vp8_common& cm = cpi->common;
  // With 2 workers the step is 3: the calling thread codes rows 0, 3, 6, the first worker 1, 4, 7
  // and the second 2, 5, 8.
  for (int row = first; row < cm.mb_rows; row += step) {
    vp8_token* tok = cpi->tok + row * RowTokens(cm);
    vp8_encode_macroblock_row(cpi, x, row, &tok, progress);
  }
}

void RowWorker(vp8_compressor* cpi, int index) {
  vp8_encoder_threads* t = cpi->threads;
  while (t->running.load(std::memory_order_acquire)) {
    t->start_encoding[index]->acquire();
    // Checked again after waking, because stopping releases the same semaphore without any rows to
    // code.
    if (!t->running.load(std::memory_order_acquire)) break;
    CodeRows(cpi, t->mb_row_ei[index].get(), index + 1, t->workers + 1,
             t->mt_current_mb_col.get());
    // Every worker reports, so that nothing it writes after its last row
    // mark is still in flight when the calling thread sums the rows.
    t->end_of_encoding.release();
  }
}

// The first of two releases per filtered frame; LoopFilterWorker makes the second when filtering
// is done.
void LevelChosen(vp8_compressor* cpi) { cpi->threads->end_loop_filter.release(); }

void LoopFilterWorker(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  while (t->running.load(std::memory_order_acquire)) {
    t->start_loop_filter.acquire();
    if (!t->running.load(std::memory_order_acquire)) break;
    vp8_loop_filter_step(cpi, LevelChosen);
    t->end_loop_filter.release();
  }
}

template <typename T>
T* Allocated(vp8_compressor* cpi, T* p, const char* message) {
  if (p == nullptr) vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY, "%s", message);
  return p;
}

}  // namespace

// One thread is the caller, so 4 threads on 8 processors give 3 workers. Narrow pictures allow
// fewer: 11 columns with a range of 4 give 11 / 4 - 1 = 1, and 3 columns give -1, raised to 0.
int vp8_encoder_worker_count(int threads, int processors, int mb_cols, int sync_range) {
  if (processors <= 1 || threads <= 1) return 0;
  int workers = threads > processors ? processors - 1 : threads - 1;
  workers = std::min(workers, mb_cols / std::max(1, sync_range) - 1);
  return std::max(0, workers);
}

void vp8_encoder_threads_create(vp8_compressor* cpi) {
  const vp8_common& cm = cpi->common;
  const int workers = vp8_encoder_worker_count(cpi->oxcf.thread_count, vp8_processor_count(),
                                               cm.mb_cols, cpi->mt_sync_range);
  cpi->worker_count = workers;
  if (workers <= 0) return;
  vp8_encoder_threads* t = Allocated(cpi, new (std::nothrow) vp8_encoder_threads(),
                                     "Failed to allocate cpi->h_encoding_thread");
  // Attached before the lists are filled, so that vp8_encoder_threads_stop can free a partly built
  // set.
  cpi->threads = t;
  try {
    for (int i = 0; i < workers; ++i) {
      t->start_encoding.push_back(std::make_unique<vp8_semaphore>(0));
      t->mb_row_ei.push_back(std::make_unique<vp8_macroblock>());
      t->counts.push_back(std::make_unique<vp8_frame_counts>());
    }
  } catch (const std::bad_alloc&) {
    vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY, "Failed to allocate cpi->mb_row_ei");
  }
  // The flag and worker count are set before the threads start; a worker that saw the flag false
  // would exit at once.
  t->running.store(true, std::memory_order_release);
  t->workers = workers;
  for (int i = 0; i < workers; ++i) t->row_threads.emplace_back(RowWorker, cpi, i);
  t->loop_filter_thread = std::thread(LoopFilterWorker, cpi);
}

void vp8_encoder_threads_stop(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  if (t == nullptr) return;
  vp8_encoder_loop_filter_wait(cpi);
  t->running.store(false, std::memory_order_release);
  // Goes by the threads actually started, which may be fewer than intended if creation failed.
  for (size_t i = 0; i < t->row_threads.size(); ++i) {
    t->start_encoding[i]->release();
    t->row_threads[i].join();
  }
  if (t->loop_filter_thread.joinable()) {
    t->start_loop_filter.release();
    t->loop_filter_thread.join();
  }
  delete t;
  cpi->threads = nullptr;
}

int vp8_encoder_thread_workers(const vp8_compressor* cpi) {
  return cpi->threads != nullptr ? cpi->threads->workers : 0;
}

void vp8_thread_contexts_init(vp8_compressor* cpi, const vp8_macroblock& main,
                              vp8_encoder_threads* t) {
  (void)cpi;
  for (int i = 0; i < t->workers; ++i) {
    vp8_macroblock* x = t->mb_row_ei[i].get();
    *x = main;
    // The copy brought over pointers into the main state's buffers, so the source and block
    // pointers are set again to this worker's own.
    x->src_y = x->thismb;
    vp8_macroblock_setup_blocks(x);
    t->counts[i]->Clear();
    x->counts = t->counts[i].get();
    x->q_index = -1;  // point the blocks at this state's own rows
  }
}

void vp8_encoder_threads_code_rows(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  const vp8_common& cm = cpi->common;
  // The marks are reallocated only when the number of rows changes.
  if (t->progress_rows != cm.mb_rows) {
    t->mt_current_mb_col.reset(new (std::nothrow) std::atomic<int>[cm.mb_rows]);
    if (t->mt_current_mb_col == nullptr) {
      t->progress_rows = 0;
      vp8_raise_error(&cpi->common.error, VPK_STATUS_NO_MEMORY,
                      "Failed to allocate cpi->mt_current_mb_col");
    }
    t->progress_rows = cm.mb_rows;
  }
  // -1 means no column is done yet. Relaxed stores suffice because the semaphore releases below
  // publish them to the workers.
  for (int r = 0; r < cm.mb_rows; ++r) t->mt_current_mb_col[r].store(-1, std::memory_order_relaxed);
  vp8_thread_contexts_init(cpi, cpi->mb, t);
  for (int i = 0; i < t->workers; ++i) t->start_encoding[i]->release();
  CodeRows(cpi, &cpi->mb, 0, t->workers + 1, t->mt_current_mb_col.get());
  // All workers must have reported before their counts are read.
  for (int i = 0; i < t->workers; ++i) t->end_of_encoding.acquire();
  for (int i = 0; i < t->workers; ++i) cpi->counts.Add(*t->counts[i]);
}

void vp8_encoder_loop_filter_start(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  // Counts the releases of end_loop_filter still to be collected.
  t->loop_filter_waits = 2;  // level chosen, then filtering done
  t->start_loop_filter.release();
}

void vp8_encoder_loop_filter_wait_level(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  // Does nothing unless both releases are outstanding, so a repeated call cannot take the one that
  // means filtering is done.
  if (t == nullptr || t->loop_filter_waits != 2) return;
  t->end_loop_filter.acquire();
  t->loop_filter_waits = 1;
}

void vp8_encoder_loop_filter_wait(vp8_compressor* cpi) {
  vp8_encoder_threads* t = cpi->threads;
  if (t == nullptr) return;
  // Collects what is left: two releases if the level was not waited for, one if it was, none if no
  // filter is pending.
  while (t->loop_filter_waits > 0) {
    t->end_loop_filter.acquire();
    --t->loop_filter_waits;
  }
}
