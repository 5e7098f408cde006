// Shared definitions of the video engine.
#ifndef MORVA_VIDEO_ENGINE_VIEDEFINES_H_
#define MORVA_VIDEO_ENGINE_VIEDEFINES_H_

#include <cstdint>

namespace morva {

// The trace id of an engine object: engine id in the high half, the channel
// id (0xFFFF without a channel) in the low half.
inline int32_t ViETraceId(int32_t engineId, int32_t channelId = -1) {
  if (channelId == -1)
    return static_cast<int32_t>((engineId << 16) + 0xFFFF);
  return static_cast<int32_t>((engineId << 16) + channelId);
}

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEDEFINES_H_
