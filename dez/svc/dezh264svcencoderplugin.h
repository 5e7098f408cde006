// The H.264 SVC codec plug-ins as the kit video path sees them: their
// operation tables and the encoder plug-in's record with the settings the
// kit video channel makes. Encoding and decoding come with the SVC video
// path; until then the tables construct no plug-in.
#ifndef DEZ_SVC_DEZH264SVCENCODERPLUGIN_H_
#define DEZ_SVC_DEZH264SVCENCODERPLUGIN_H_

#include <cstdint>

#include "platform/dezcodec.h"

namespace dez {

// Resolution requests of the encoder: kind 1 lower, 2 raise.
enum DezResolutionRequestKind { DEZ_RESOLUTION_LOWER = 1, DEZ_RESOLUTION_RAISE = 2 };
// (user data, source id, kind, width, height)
typedef void (*DezGracefulDegradationCallback)(void* user, uint32_t source_id, int kind, int width,
                                               int height);

// Coding modes.
enum DezH264CodingMode { DEZ_H264_CODING_SVC = 0, DEZ_H264_CODING_AVC = 2 };

constexpr int kDezH264SvcMaxParamLayers = 3;
constexpr int kDezH264SvcMaxThreads = 32;
constexpr int kDezH264SvcMaxOperatingMode = 4;

struct DezH264SvcEncoderPlugIn {
  char codec_name[32];
  int coding_mode;
  DezGracefulDegradationCallback degradation;
  void* degradation_user;
  uint32_t source_id;
  platform::DezH264Encoder encoder;
  int num_spatial_layers;
  int num_spatial_quality_layers;
  int num_threads;
  int operating_mode;
};

// Sets the record up for a codec name (cut to 31 characters) with the
// encoder's defaults, SVC coding, no callback, one layer.
void DezH264SvcEncoderPlugInInit(DezH264SvcEncoderPlugIn* plugin, const char* codec_name,
                                 uint32_t source_id);

bool DezH264SvcInitialize();

const platform::DezEncoderPlugInOps* DezH264SvcEncoderPlugInGetOps();
const platform::DezEncoderPlugInOps* DezH264SvcDraft02EncoderPlugInGetOps();
const platform::DezDecoderPlugInFactory* DezH264SvcDecoderPlugInGetFactory();
const platform::DezDecoderPlugInFactory* DezH264SvcDraft02DecoderPlugInGetFactory();

// Applies a configuration and the layer records in |layers| up to the
// first empty slot (at most three); false for a missing configuration, no
// layer or more than three.
bool DezH264SvcEncoderPlugInSetParams(
    DezH264SvcEncoderPlugIn* plugin, const platform::DezH264EncCfg* cfg,
    platform::DezH264EncSLyrCfg* const layers[platform::kDezH264MaxSpatialLayers]);
// 1 to 32 threads.
bool DezH264SvcEncoderPlugInSetNumThreads(DezH264SvcEncoderPlugIn* plugin, int threads);
// Modes 0 to 4.
bool DezH264SvcEncoderPlugInSetOperatingMode(DezH264SvcEncoderPlugIn* plugin, int mode);

}  // namespace dez

#endif  // DEZ_SVC_DEZH264SVCENCODERPLUGIN_H_
