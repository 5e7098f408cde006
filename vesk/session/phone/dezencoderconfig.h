// How a kit video channel configures the H.264 encoder of a new encoder
// plug-in: SVC with two or three spatial layers or AVC with one temporal
// layer, the thread count from the default configuration and the picture
// height, and an operating mode from the default configuration's processor
// profile.

#ifndef VESK_SESSION_PHONE_DEZENCODERCONFIG_H_
#define VESK_SESSION_PHONE_DEZENCODERCONFIG_H_

#include "vesk/session/phone/codec.h"

namespace platform {
struct DezAllocator;
}

namespace dez {
struct DezH264SvcEncoderPlugIn;
}

namespace phone {

// The operating mode (0 to 3) for a send codec under a default
// configuration on a machine with |processors| processors.
int DezEncoderOperatingMode(const VideoCodec& send_codec, const VideoEncoderConfig& config,
                            int processors);
// The thread count for a send codec under a default configuration.
int DezEncoderThreadCount(const VideoCodec& send_codec, const VideoEncoderConfig& config,
                          int processors);
// Configures |plugin|'s encoder for |send_codec|; true on success. The
// records are built from |allocator| (null: the kit's default one).
bool DezConfigureEncoder(const VideoEncoderConfig& config, const VideoCodec& send_codec,
                         dez::DezH264SvcEncoderPlugIn* plugin, bool svc, int processors,
                         const platform::DezAllocator* allocator = nullptr);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEZENCODERCONFIG_H_
