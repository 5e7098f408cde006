// The colour enhancement's table: for a chroma value and the other chroma
// component of the same sample, the new value. Saturation rises mildly:
// values move away from 128 by at most 8 levels, most where the other
// component is near 128, and only for values 58 to 196 with the other
// component in 67 to 187.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMCOLORTABLE_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMCOLORTABLE_H_

#include <cstdint>

namespace morva {

// 65536 entries, [value][other] at value * 256 + other.
const uint8_t* VpmColorTable();

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMCOLORTABLE_H_
