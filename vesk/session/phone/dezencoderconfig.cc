/*
 * Configures an encoder by reading its current settings into records, changing the layer numbers
 * and handing the records back, then sets the thread count and the operating mode. Each step runs
 * only if the one before succeeded, and the records are destroyed at the end either way. A late
 * failure returns false with the earlier settings already handed to the plug-in. The two helpers
 * compute their numbers from their arguments alone.
 */
#include "vesk/session/phone/dezencoderconfig.h"

#include <algorithm>

#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dezcodec.h"
#include "vesk/base/logging.h"

namespace phone {

int DezEncoderOperatingMode(const VideoCodec& send_codec, const VideoEncoderConfig& config,
                            int processors) {
  const VideoCodec& def = config.max_codec;
  // One of the three at or below half is enough, and the profile is then not looked at. Against a
  // default of 1280x720 at 30, a width of 640 or a rate of 15 gives mode 2.
  if (send_codec.width <= def.width / 2 || send_codec.height <= def.height / 2 ||
      send_codec.framerate <= def.framerate / 2) {
    return 2;
  }
  const int profile = config.cpu_profile;
  // Stays 1 for a profile outside 1 to 100, such as -1, 0 or 101.
  int mode = 1;
  if (profile >= 1 && profile <= 30) {
    mode = 0;
  } else if (profile >= 31 && profile <= 60) {
    mode = 1;
  } else if (profile >= 61 && profile <= 90) {
    mode = 2;
  } else if (profile >= 91 && profile <= 100) {
    mode = 3;
  }
  // Concerns only a mode 2 that came from the profile, as the early return above skips it. With
  // profile 75, 960x540 gets mode 1 on two processors and mode 2 on four.
  if (mode == 2 && send_codec.height > 480 && processors == 2) mode = 1;
  return mode;
}

int DezEncoderThreadCount(const VideoCodec& send_codec, const VideoEncoderConfig& config,
                          int processors) {
  // A configured count holds only from 1 to the number of processors; -1, 0 or too large a number
  // means all processors. The height then caps it: 8 asked for on 4 processors gives 4 at 720
  // lines and 2 at 400.
  int threads =
      config.num_threads >= 1 && config.num_threads <= processors ? config.num_threads : processors;
  const int limit = send_codec.height >= 720 ? 4 : send_codec.height >= 360 ? 2 : 1;
  return std::min(threads, limit);
}

bool DezConfigureEncoder(const VideoEncoderConfig& config, const VideoCodec& send_codec,
                         dez::DezH264SvcEncoderPlugIn* plugin, bool svc, int processors,
                         const platform::DezAllocator* allocator) {
  using platform::kDezH264MaxSpatialLayers;
  if (allocator == nullptr) allocator = platform::DezGetDefaultAllocator();
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[kDezH264MaxSpatialLayers];
  const bool cfg_ok = platform::DezH264EncCfgConstructDefault(&cfg, allocator);
  if (!cfg_ok) platform::DezMarkConstructionFailed(&cfg);
  bool layers_ok[kDezH264MaxSpatialLayers];
  bool all_ok = cfg_ok;
  // Every layer record is built, even those not used, and the loop goes on after a failure, so
  // that each entry of layers_ok is set for the cleanup.
  for (int i = 0; i < kDezH264MaxSpatialLayers; ++i) {
    layers_ok[i] = platform::DezH264EncSLyrCfgConstructDefault(&layers[i], allocator);
    if (!layers_ok[i]) platform::DezMarkConstructionFailed(&layers[i]);
    all_ok = all_ok && layers_ok[i];
  }
  // 307200 is 640 times 480: that size still gets two layers, 640x481 gets three.
  const int count = !svc ? 1 : send_codec.width * send_codec.height > 307200 ? 3 : 2;
  platform::DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {};
  for (int i = 0; i < count; ++i) slots[i] = &layers[i];

  // The null check comes before the plug-in is used. Reading the encoder's settings first means
  // that what is not changed below goes back as it was.
  bool result = all_ok && plugin != nullptr &&
                platform::DezH264EncoderGetEncCfg(&plugin->encoder, &cfg) &&
                platform::DezH264EncoderGetEncSLyrCfgs(&plugin->encoder, slots);
  if (result) {
    if (svc) {
      for (int i = 0; i < count && result; ++i) {
        // One quality layer for each spatial layer.
        result = platform::DezH264EncSLyrCfgSetNumQLyrs(slots[i], 1);
      }
    } else {
      result = platform::DezH264EncSLyrCfgSetNumTLyrs(slots[0], 1);
    }
  }
  if (result) {
    LOG(LS_INFO) << "Encoder mode: " << (svc ? "SVC Spatial" : "AVC");
    plugin->coding_mode = svc ? dez::DEZ_H264_CODING_SVC : dez::DEZ_H264_CODING_AVC;
    result = dez::DezH264SvcEncoderPlugInSetParams(plugin, &cfg, slots);
    LOG(LS_INFO) << "Encoder number of spatial layers: " << plugin->num_spatial_layers;
    LOG(LS_INFO) << "Encoder number of spatial and quality layers: "
                 << plugin->num_spatial_quality_layers;
    LOG(LS_INFO) << "Encoder number of temporal layers: "
                 << platform::DezH264EncSLyrCfgGetNumTLyrs(slots[0]);
  }
  if (result) {
    const int threads = DezEncoderThreadCount(send_codec, config, processors);
    LOG(LS_INFO) << "Encoder number of threads: " << threads;
    result = dez::DezH264SvcEncoderPlugInSetNumThreads(plugin, threads);
    if (result) {
      const int mode = DezEncoderOperatingMode(send_codec, config, processors);
      LOG(LS_INFO) << "Encoder cpu profile: " << mode;
      result = dez::DezH264SvcEncoderPlugInSetOperatingMode(plugin, mode);
    }
  }
  // Reached on success and failure alike; only the records that were built are destroyed.
  if (cfg_ok) platform::DezH264EncCfgDestruct(&cfg);
  for (int i = 0; i < kDezH264MaxSpatialLayers; ++i) {
    if (layers_ok[i]) platform::DezH264EncSLyrCfgDestruct(&layers[i]);
  }
  return result;
}

}  // namespace phone
