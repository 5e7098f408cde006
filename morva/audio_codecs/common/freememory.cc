/*
 * Hands the pointer straight to the C library, so it must come from the malloc family.
 */
#include "morva/audio_codecs/common/freememory.h"

#include <cstdlib>

int16_t FreeMemory(void* ptr) {
  std::free(ptr);
  return 0;
}
