#include "morva/video_modules/video_coding/vp8decoder.h"

namespace morva {

// No VP8 decoder is built into this library yet.
VideoDecoder* VP8Decoder::Create() { return nullptr; }

}  // namespace morva
