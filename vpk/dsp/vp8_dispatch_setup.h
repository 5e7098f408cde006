// The filling of the dispatch table (vpk/core/vp8_dispatch.h): every slot
// gets its plain kernel, then the SIMD variant of each instruction set the
// processor has, once per process. It stands above the kernels it installs.
#ifndef VPK_VP8_DISPATCH_SETUP_H_
#define VPK_VP8_DISPATCH_SETUP_H_

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_dispatch.h"

// Fills every slot from one vp8_cpu_caps() call. Only the one-time set-up
// of vp8_machine_setup calls it.
void vp8_dispatch_setup();

// Runs vp8_dispatch_setup at most once per process; safe from any thread.
void vp8_dispatch_setup_once();

// "plain", "mmx", "sse2", "sse3", "ssse3", "sse41", "avx2", or "unset".
const char* vp8_dispatch_slot_variant(int slot);
int vp8_dispatch_installed_caps();  // the flags the table was filled with
int vp8_dispatch_setup_count();     // how often the table was filled

// Processor count and capability flags into |cm|; fills the dispatch table
// once per process. Run before the shared state is created.
void vp8_machine_setup(vp8_common* cm);

#endif  // VPK_VP8_DISPATCH_SETUP_H_
