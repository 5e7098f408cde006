#include "dez/svc/dezh264svcencoderplugin.h"

#include <cstring>

namespace dez {

namespace {

void* DezSvcConstructNothing(const void*, const void*, void*, void*,
                             const platform::DezAllocator*) {
  return nullptr;
}

const platform::DezEncoderPlugInOps kDezSvcEncoderOps = {DezSvcConstructNothing, {}};
const platform::DezEncoderPlugInOps kDezSvcDraft02EncoderOps = {DezSvcConstructNothing, {}};
const platform::DezDecoderPlugInFactory kDezSvcDecoderFactory = {DezSvcConstructNothing, {}};
const platform::DezDecoderPlugInFactory kDezSvcDraft02DecoderFactory = {DezSvcConstructNothing, {}};

}  // namespace

void DezH264SvcEncoderPlugInInit(DezH264SvcEncoderPlugIn* plugin, const char* codec_name,
                                 uint32_t source_id) {
  std::memset(plugin, 0, sizeof(*plugin));
  if (codec_name != nullptr) {
    std::strncpy(plugin->codec_name, codec_name, sizeof(plugin->codec_name) - 1);
  }
  plugin->coding_mode = DEZ_H264_CODING_SVC;
  plugin->source_id = source_id;
  platform::DezH264EncoderInitDefault(&plugin->encoder);
  plugin->num_spatial_layers = 1;
  plugin->num_spatial_quality_layers = 1;
  plugin->num_threads = 1;
}

bool DezH264SvcInitialize() { return true; }

const platform::DezEncoderPlugInOps* DezH264SvcEncoderPlugInGetOps() { return &kDezSvcEncoderOps; }
const platform::DezEncoderPlugInOps* DezH264SvcDraft02EncoderPlugInGetOps() {
  return &kDezSvcDraft02EncoderOps;
}
const platform::DezDecoderPlugInFactory* DezH264SvcDecoderPlugInGetFactory() {
  return &kDezSvcDecoderFactory;
}
const platform::DezDecoderPlugInFactory* DezH264SvcDraft02DecoderPlugInGetFactory() {
  return &kDezSvcDraft02DecoderFactory;
}

bool DezH264SvcEncoderPlugInSetParams(
    DezH264SvcEncoderPlugIn* plugin, const platform::DezH264EncCfg* cfg,
    platform::DezH264EncSLyrCfg* const layers[platform::kDezH264MaxSpatialLayers]) {
  if (plugin == nullptr || cfg == nullptr || layers == nullptr) return false;
  int count = 0;
  while (count < platform::kDezH264MaxSpatialLayers && layers[count] != nullptr) ++count;
  if (count < 1 || count > kDezH264SvcMaxParamLayers) return false;
  platform::DezH264Encoder& encoder = plugin->encoder;
  encoder.cfg.width = cfg->width;
  encoder.cfg.height = cfg->height;
  encoder.cfg.frame_rate = cfg->frame_rate;
  encoder.cfg.bit_rate = cfg->bit_rate;
  encoder.cfg.num_threads = cfg->num_threads;
  encoder.cfg.intra_period = cfg->intra_period;
  int quality = 0;
  for (int i = 0; i < count; ++i) {
    platform::DezH264EncSLyrCfg& to = encoder.layers[i];
    to.width = layers[i]->width;
    to.height = layers[i]->height;
    to.frame_rate = layers[i]->frame_rate;
    to.bit_rate = layers[i]->bit_rate;
    to.num_quality_layers = layers[i]->num_quality_layers;
    to.num_temporal_layers = layers[i]->num_temporal_layers;
    quality += to.num_quality_layers;
  }
  encoder.num_layers = count;
  plugin->num_spatial_layers = count;
  plugin->num_spatial_quality_layers = quality;
  return true;
}

bool DezH264SvcEncoderPlugInSetNumThreads(DezH264SvcEncoderPlugIn* plugin, int threads) {
  if (plugin == nullptr || threads < 1 || threads > kDezH264SvcMaxThreads) return false;
  plugin->num_threads = threads;
  plugin->encoder.cfg.num_threads = threads;
  return true;
}

bool DezH264SvcEncoderPlugInSetOperatingMode(DezH264SvcEncoderPlugIn* plugin, int mode) {
  if (plugin == nullptr || mode < 0 || mode > kDezH264SvcMaxOperatingMode) return false;
  plugin->operating_mode = mode;
  return true;
}

}  // namespace dez
