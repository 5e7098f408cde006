// The one release function of the codec instances: every codec allocates its
// instance records with the C allocator, so one free serves them all.
#ifndef MORVA_AUDIO_CODECS_COMMON_FREEMEMORY_H_
#define MORVA_AUDIO_CODECS_COMMON_FREEMEMORY_H_

#include <cstdint>

// Frees an instance made by a codec's create function; null does nothing.
// Always returns 0.
int16_t FreeMemory(void* ptr);

// The same release under the name the G.722 callers use.
inline int16_t FreeMemoryReturnZero(void* ptr) { return FreeMemory(ptr); }

#endif  // MORVA_AUDIO_CODECS_COMMON_FREEMEMORY_H_
