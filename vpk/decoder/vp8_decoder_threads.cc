#include "vpk/decoder/vp8_decoder_threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "vpk/core/vp8_alignment.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/core/vp8_row_progress.h"
#include "vpk/decoder/vp8_decode_mb.h"

namespace {

constexpr int kMaxDecoderCores = 8;
constexpr size_t kCacheLine = kVp8CacheLine;

// A zeroed array of |count| objects made with |make|; raises |name|.
template <typename T, typename Make>
T* AllocObjects(vp8_decoder* pbi, int count, size_t alignment, const char* name, Make make) {
  void* block = vp8_mem_alloc_aligned(alignment, sizeof(T) * static_cast<size_t>(count));
  if (block == nullptr) {
    vp8_raise_error(&pbi->common.error, VPK_STATUS_NO_MEMORY, "Failed to allocate pbi->%s",
                    name);
  }
  memset(block, 0, sizeof(T) * static_cast<size_t>(count));
  T* objects = static_cast<T*>(block);
  for (int i = 0; i < count; ++i) {
    make(&objects[i], i);
  }
  return objects;
}

// A table of |rows| row pointers, then each row's zeroed buffer of |bytes|
// on cache lines of its own (the threads on neighbouring rows write theirs
// at every macroblock); failures raise "Failed to allocate pbi->NAME" and
// "Failed to allocate pbi->NAME[i]".
uint8_t** AllocRowTable(vp8_decoder* pbi, int rows, const char* name) {
  auto** table = static_cast<uint8_t**>(vp8_mem_calloc(static_cast<size_t>(rows), sizeof(uint8_t*)));
  if (table == nullptr) {
    vp8_raise_error(&pbi->common.error, VPK_STATUS_NO_MEMORY, "Failed to allocate pbi->%s",
                    name);
  }
  return table;
}

void FillRowTable(vp8_decoder* pbi, uint8_t** table, int rows, size_t bytes, const char* name) {
  const size_t line_bytes = (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
  for (int i = 0; i < rows; ++i) {
    table[i] = static_cast<uint8_t*>(vp8_mem_alloc_aligned(kCacheLine, line_bytes));
    if (table[i] == nullptr) {
      vp8_raise_error(&pbi->common.error, VPK_STATUS_NO_MEMORY, "Failed to allocate pbi->%s[i]",
                      name);
    }
    memset(table[i], 0, line_bytes);
  }
}

void FreeRowTable(uint8_t*** table, int rows) {
  if (*table == nullptr) {
    return;
  }
  for (int i = 0; i < rows; ++i) {
    vp8_mem_free((*table)[i]);
  }
  vp8_mem_free(*table);
  *table = nullptr;
}

// Unfiltered edges at the frame's start: 127 above the first row (from the
// corner on), 129 left of every row and at the corner of the others.
void SetupSavedEdges(vp8_decoder* pbi) {
  const vp8_common* cm = &pbi->common;
  const int width = cm->mb_cols * 16;
  memset(pbi->mt_yabove_row[0] + 31, 127, width + 5);
  memset(pbi->mt_uabove_row[0] + 15, 127, width / 2 + 5);
  memset(pbi->mt_vabove_row[0] + 15, 127, width / 2 + 5);
  for (int row = 1; row < cm->mb_rows; ++row) {
    pbi->mt_yabove_row[row][31] = 129;
    pbi->mt_uabove_row[row][15] = 129;
    pbi->mt_vabove_row[row][15] = 129;
  }
  for (int row = 0; row < cm->mb_rows; ++row) {
    memset(pbi->mt_yleft_col[row], 129, 16);
    memset(pbi->mt_uleft_col[row], 129, 8);
    memset(pbi->mt_vleft_col[row], 129, 8);
  }
}

// Takes |event|, first pausing and then yielding the core for up to |awake|
// (if above zero).
void AcquireAwake(vp8_semaphore* event, std::chrono::steady_clock::duration awake) {
  if (awake <= std::chrono::steady_clock::duration::zero()) {
    event->acquire();
    return;
  }
  for (int i = 0; i < kVp8RowPauses; ++i) {
    if (event->try_acquire()) return;
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }
  const auto until = std::chrono::steady_clock::now() + awake;
  while (std::chrono::steady_clock::now() < until) {
    if (event->try_acquire()) return;
    std::this_thread::yield();
  }
  event->acquire();
}

// The start of a job: whether the threads stay awake for it.
void StartJob(vp8_decoder* pbi, bool rows) {
  const bool back_to_back =
      std::chrono::steady_clock::now() - pbi->mt_last_job_end < kVp8WorkerLinger;
  const bool awake = back_to_back && (rows || vp8_mt_stay_awake(pbi));
  pbi->mt_stay_awake.store(awake, std::memory_order_relaxed);
}

// How long the calling thread stays awake for the workers' reports.
std::chrono::steady_clock::duration ReportWait(const vp8_decoder* pbi) {
  return vp8_mt_stay_awake(pbi) ? kVp8DecoderRowYieldTime : std::chrono::steady_clock::duration{};
}

}  // namespace

int vp8_mt_sync_range(int width) {
  const int rounded = (width + 15) & ~15;
  if (rounded < 640) return 1;
  if (rounded <= 1280) return 8;
  if (rounded <= 2560) return 16;
  return 32;
}

void vp8_decoder_create_threads(vp8_decoder* pbi) {
  pbi->b_multithreaded_rd.store(0);
  pbi->allocated_decoding_thread_count = 0;
  int cores = std::min(pbi->max_threads, kMaxDecoderCores);
  cores = std::min(cores, pbi->common.processor_core_count);
  if (cores < 2) {
    pbi->decoding_thread_count = 0;
    return;
  }
  const int workers = cores - 1;
  pbi->worker_slots = workers;
  pbi->b_multithreaded_rd.store(1);
  pbi->h_decoding_thread = static_cast<std::thread*>(
      vp8_mem_calloc(static_cast<size_t>(workers), sizeof(std::thread)));
  if (pbi->h_decoding_thread == nullptr) {
    pbi->b_multithreaded_rd.store(0);
    vp8_raise_error(&pbi->common.error, VPK_STATUS_NO_MEMORY,
                    "Failed to allocate pbi->h_decoding_thread");
  }
  // Each block is recorded as soon as it exists so that removal finds it.
  pbi->h_event_start_decoding = AllocObjects<vp8_semaphore>(
      pbi, workers, alignof(vp8_semaphore), "h_event_start_decoding",
      [](vp8_semaphore* s, int) { new (s) vp8_semaphore(0); });
  pbi->mb_row_di = AllocObjects<vp8_mb_row_info>(
      pbi, workers, 32, "mb_row_di", [](vp8_mb_row_info* m, int) { new (m) vp8_mb_row_info(); });
  pbi->de_thread_data = AllocObjects<vp8_decoder_thread_data>(
      pbi, workers, alignof(vp8_decoder_thread_data), "de_thread_data",
      [pbi](vp8_decoder_thread_data* d, int i) {
        d->ithread = i;
        d->pbi = pbi;
        d->mbrd = &pbi->mb_row_di[i];
      });
  void* end = vp8_mem_alloc_aligned(alignof(vp8_semaphore), sizeof(vp8_semaphore));
  if (end == nullptr) {
    vp8_raise_error(&pbi->common.error, VPK_STATUS_NO_MEMORY,
                    "Failed to allocate pbi->h_event_end_decoding");
  }
  pbi->h_event_end_decoding = new (end) vp8_semaphore(0);
  int started = 0;
  for (; started < workers; ++started) {
    try {
      new (&pbi->h_decoding_thread[started])
          std::thread(vp8_mt_thread_main, &pbi->de_thread_data[started]);
    } catch (const std::system_error&) {
      break;  // the workers started so far do the work
    }
  }
  pbi->allocated_decoding_thread_count = started;
  pbi->decoding_thread_count = started;
}

void vp8_decoder_remove_threads(vp8_decoder* pbi) {
  if (pbi->h_decoding_thread != nullptr) {
    pbi->b_multithreaded_rd.store(0);
    for (int i = 0; i < pbi->allocated_decoding_thread_count; ++i) {
      pbi->h_event_start_decoding[i].release();
      pbi->h_decoding_thread[i].join();
      pbi->h_decoding_thread[i].~thread();
    }
  }
  pbi->allocated_decoding_thread_count = 0;
  pbi->decoding_thread_count = 0;
  if (pbi->h_event_start_decoding != nullptr) {
    for (int i = 0; i < pbi->worker_slots; ++i) {
      pbi->h_event_start_decoding[i].~vp8_semaphore();
    }
  }
  if (pbi->h_event_end_decoding != nullptr) {
    pbi->h_event_end_decoding->~vp8_semaphore();
  }
  vp8_mem_free(pbi->h_event_end_decoding);
  vp8_mem_free(pbi->h_decoding_thread);
  vp8_mem_free(pbi->h_event_start_decoding);
  vp8_mem_free(pbi->mb_row_di);
  vp8_mem_free(pbi->de_thread_data);
  pbi->worker_slots = 0;
  pbi->h_event_end_decoding = nullptr;
  pbi->h_decoding_thread = nullptr;
  pbi->h_event_start_decoding = nullptr;
  pbi->mb_row_di = nullptr;
  pbi->de_thread_data = nullptr;
}

void vp8_mt_free_row_buffers(vp8_decoder* pbi) {
  vp8_mem_free(pbi->mt_current_mb_col);
  pbi->mt_current_mb_col = nullptr;
  const int rows = pbi->mt_rows;
  FreeRowTable(&pbi->mt_yabove_row, rows);
  FreeRowTable(&pbi->mt_uabove_row, rows);
  FreeRowTable(&pbi->mt_vabove_row, rows);
  FreeRowTable(&pbi->mt_yleft_col, rows);
  FreeRowTable(&pbi->mt_uleft_col, rows);
  FreeRowTable(&pbi->mt_vleft_col, rows);
  pbi->mt_rows = 0;
}

void vp8_mt_alloc_row_buffers(vp8_decoder* pbi, int width) {
  if (!pbi->b_multithreaded_rd.load()) {
    return;
  }
  vp8_mt_free_row_buffers(pbi);
  pbi->sync_range = vp8_mt_sync_range(width);
  const int rows = pbi->common.mb_rows;
  const size_t rounded = static_cast<size_t>((width + 15) & ~15);
  void* counters = vp8_mem_alloc_aligned(alignof(vp8_row_counter),
                                         sizeof(vp8_row_counter) * static_cast<size_t>(rows));
  if (counters == nullptr) {
    vp8_raise_error(&pbi->common.error, VPK_STATUS_NO_MEMORY,
                    "Failed to allocate pbi->mt_current_mb_col");
  }
  pbi->mt_current_mb_col = static_cast<vp8_row_counter*>(counters);
  for (int i = 0; i < rows; ++i) {
    new (&pbi->mt_current_mb_col[i]) vp8_row_counter();
  }
  // Each table is recorded before its rows so that a failure frees what
  // exists; the row count is known from the first table on.
  pbi->mt_rows = rows;
  struct Table {
    uint8_t*** field;
    size_t bytes;
    const char* name;
  } tables[] = {{&pbi->mt_yabove_row, rounded + 64, "mt_yabove_row"},
                {&pbi->mt_uabove_row, rounded / 2 + 32, "mt_uabove_row"},
                {&pbi->mt_vabove_row, rounded / 2 + 32, "mt_vabove_row"},
                {&pbi->mt_yleft_col, 16, "mt_yleft_col"},
                {&pbi->mt_uleft_col, 8, "mt_uleft_col"},
                {&pbi->mt_vleft_col, 8, "mt_vleft_col"}};
  for (const Table& t : tables) {
    *t.field = AllocRowTable(pbi, rows, t.name);
    FillRowTable(pbi, *t.field, rows, t.bytes, t.name);
  }
}

bool vp8_mt_decodes_frame(const vp8_decoder* pbi) {
  // Concealment reads and rewrites the modes of neighbouring rows and
  // carries one corrupt-residual flag through the frame in raster order:
  // those frames stay on the calling thread. Spread over the workers, the
  // rows would race on those modes and that flag, and the concealed picture
  // would depend on the threads' timing.
  return pbi->decoding_thread_count > 0 && pbi->token_partitions > 1 && !pbi->ec_active &&
         pbi->mt_current_mb_col != nullptr && pbi->mt_rows == pbi->common.mb_rows;
}

void vp8_mt_decode_frame(vp8_decoder* pbi, vp8_mb_context* x) {
  vp8_common* cm = &pbi->common;
  const int workers = pbi->decoding_thread_count;
  if (cm->filter_level != 0) {
    SetupSavedEdges(pbi);
    vp8_loop_filter_frame_init(cm, x, cm->filter_level);
  }
  for (int k = 0; k < workers; ++k) {
    vp8_mb_context* w = &pbi->mb_row_di[k].mbd;
    *w = *x;
    vp8_block_setup_pointers(w);
    vp8_block_setup_offsets(w);
    w->corrupted = 0;
    pbi->mb_row_di[k].current_mb_row = -1;
  }
  for (int row = 0; row < cm->mb_rows; ++row) {
    pbi->mt_current_mb_col[row].done.store(-1, std::memory_order_relaxed);
  }
  StartJob(pbi, true);
  for (int k = 0; k < workers; ++k) {
    pbi->h_event_start_decoding[k].release();
  }
  vp8_decode_rows(pbi, x, 0, workers + 1, true);
  // Every woken worker reports once, after its last access to the frame.
  for (int k = 0; k < workers; ++k) {
    AcquireAwake(pbi->h_event_end_decoding, ReportWait(pbi));
  }
  pbi->mt_last_job_end = std::chrono::steady_clock::now();
  for (int k = 0; k < workers; ++k) {
    x->corrupted |= pbi->mb_row_di[k].mbd.corrupted;
  }
}

namespace {

// Parts of a job per thread: a thread that the machine holds up leaves its
// later parts to the others.
constexpr int kPartsPerThread = 4;

// Runs parts of the current job until none is left to claim.
void RunClaimedParts(vp8_decoder* pbi) {
  for (;;) {
    const int part = pbi->mt_job_next.fetch_add(1, std::memory_order_relaxed);
    if (part >= pbi->mt_job_parts) return;
    pbi->mt_job(pbi->mt_job_arg, part, pbi->mt_job_parts);
  }
}

}  // namespace

int vp8_mt_parts(const vp8_decoder* pbi) {
  return kPartsPerThread * (pbi->allocated_decoding_thread_count + 1);
}

void vp8_mt_run_parts(vp8_decoder* pbi, void (*job)(void* arg, int part, int parts), void* arg) {
  const int workers = pbi->allocated_decoding_thread_count;
  pbi->mt_job = job;
  pbi->mt_job_arg = arg;
  pbi->mt_job_parts = vp8_mt_parts(pbi);
  pbi->mt_job_next.store(0, std::memory_order_relaxed);
  StartJob(pbi, false);
  // The semaphores order the stores above before the workers' reads.
  for (int k = 0; k < workers; ++k) {
    pbi->h_event_start_decoding[k].release();
  }
  RunClaimedParts(pbi);
  for (int k = 0; k < workers; ++k) {
    AcquireAwake(pbi->h_event_end_decoding, ReportWait(pbi));
  }
  pbi->mt_last_job_end = std::chrono::steady_clock::now();
  pbi->mt_job = nullptr;
}

int vp8_mt_thread_main(vp8_decoder_thread_data* data) {
  vp8_decoder* pbi = data->pbi;
  while (pbi->b_multithreaded_rd.load(std::memory_order_acquire)) {
    AcquireAwake(&pbi->h_event_start_decoding[data->ithread],
                 vp8_mt_stay_awake(pbi) ? kVp8WorkerLinger : std::chrono::milliseconds(0));
    if (!pbi->b_multithreaded_rd.load(std::memory_order_acquire)) {
      break;
    }
    if (pbi->mt_job != nullptr) {
      RunClaimedParts(pbi);
      pbi->h_event_end_decoding->release();
      continue;
    }
    vp8_mb_row_info* area = data->mbrd;
    const int step = pbi->decoding_thread_count + 1;
    const int first = data->ithread + 1;
    vp8_decode_rows(pbi, &area->mbd, first, step, true);
    // The last row this worker took, for whoever inspects the work area.
    const int rows = pbi->common.mb_rows;
    area->current_mb_row = first < rows ? first + (rows - 1 - first) / step * step : -1;
    pbi->h_event_end_decoding->release();
  }
  return 0;
}
