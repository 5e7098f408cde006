/*
 * Creates and destroys decoder instances. The object is constructed in aligned storage, its
 * fallible setup runs guarded, and one teardown function serves both normal removal and failed
 * creation.
 */
#include "vpk/vp8_decoder.h"

#include <cstring>
#include <new>

#include "vpk/vp8_frame_header.h"
#include "vpk/vp8_memory.h"

vp8_decoder* vp8_decoder_create(const vp8_decoder_config* config) {
  void* block = vp8_mem_alloc_aligned(32, sizeof(vp8_decoder));
  if (block == nullptr) {
    return nullptr;
  }
  memset(block, 0, sizeof(vp8_decoder));
  vp8_decoder* pbi = new (block) vp8_decoder();
  vp8_common* cm = &pbi->common;
  const int status = vp8_run_guarded(&cm->error, [&] {
    vp8_common_create(cm);
    pbi->ready_for_new_data = 1;
    pbi->max_threads = config->max_threads;
    vp8_decoder_init_dequant_tables(pbi);
    vp8_loop_filter_init(cm);
  });
  // The same teardown handles a partly initialized decoder, so the caller gets either a ready
  // instance or null.
  if (status != VPK_STATUS_OK) {
    vp8_decoder_remove(pbi);
    return nullptr;
  }
  pbi->ec_enabled = config->error_concealment ? 1 : 0;
  pbi->ec_active = 0;
  pbi->key_frame_decoded = 0;
  pbi->input_fragments = config->input_fragments ? 1 : 0;
  pbi->fragment_count = 0;
  pbi->independent_partitions = 0;
  return pbi;
}

void vp8_decoder_remove(vp8_decoder* pbi) {
  if (pbi == nullptr) {
    return;
  }
  vp8_common_remove(&pbi->common);
  vp8_decoder_release_partitions(pbi);
  // Placement new needs an explicit destructor call before the storage returns to its allocator.
  pbi->~vp8_decoder();
  vp8_mem_free(pbi);
}
