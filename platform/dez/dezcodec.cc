/*
 * Builds, destroys and copies the H.264 encoder's configuration and layer records. A built record
 * owns one extra block from its allocator, and a non-null extra pointer is what tells the
 * destructs that there is something to release. The encoder's own records hold plain figures
 * without such a block, so the getters copy figures field by field into records the caller has
 * built and leave their ownership alone.
 */
#include "platform/dez/dezcodec.h"

#include <new>

namespace platform {

// Figures a record keeps beside its plain fields.
struct DezH264CfgExtra {
  int layer_bit_rates[kDezH264MaxTemporalLayers];
};

namespace {

// Kept in a record's header from construct to destruct; in little-endian memory its bytes are 44
// 45 5A 43, which read DEZC.
constexpr uint32_t kDezCodecLiveRecord = 0x435A4544u;  // "DEZC"

DezH264CfgExtra* DezCodecNewExtra(const DezAllocator* allocator) {
  void* memory = DezAllocate(allocator, sizeof(DezH264CfgExtra));
  if (memory == nullptr) return nullptr;
  DezH264CfgExtra* extra = new (memory) DezH264CfgExtra();
  for (int i = 0; i < kDezH264MaxTemporalLayers; ++i) extra->layer_bit_rates[i] = 0;
  return extra;
}

// Sets the figures only, so it serves both a record that owns an extra block and the encoder's
// embedded one.
void DezCodecDefaultCfg(DezH264EncCfg* cfg) {
  cfg->width = 640;
  cfg->height = 480;
  cfg->frame_rate = 30;
  cfg->bit_rate = 512;
  cfg->num_threads = 1;
  cfg->intra_period = 0;
  cfg->slices_per_layer = 1;
  cfg->sar_width = 1;
  cfg->sar_height = 1;
  cfg->option = 0;
}

void DezCodecDefaultLayer(DezH264EncSLyrCfg* layer) {
  layer->width = 640;
  layer->height = 480;
  layer->frame_rate = 30;
  layer->bit_rate = 512;
  layer->num_quality_layers = 1;
  layer->num_temporal_layers = 2;
}

}  // namespace

// The extra block is obtained before any field is written, so a failure leaves the record
// untouched. Don't call it on a record still holding an extra block: the pointer would be
// overwritten and the block lost.
bool DezH264EncCfgConstructDefault(DezH264EncCfg* cfg, const DezAllocator* allocator) {
  if (cfg == nullptr) return false;
  DezH264CfgExtra* extra = DezCodecNewExtra(allocator);
  if (extra == nullptr) return false;
  cfg->header = kDezCodecLiveRecord;
  cfg->allocator = allocator;
  cfg->extra = extra;
  DezCodecDefaultCfg(cfg);
  return true;
}

// Reads the extra pointer first, so the record must have been built or zeroed before. Clearing
// that pointer afterwards makes a second call do nothing.
void DezH264EncCfgDestruct(DezH264EncCfg* cfg) {
  if (cfg == nullptr || cfg->extra == nullptr) return;
  DezRelease(cfg->allocator, cfg->extra, sizeof(DezH264CfgExtra));
  cfg->extra = nullptr;
  cfg->header = 0;
}

bool DezH264EncSLyrCfgConstructDefault(DezH264EncSLyrCfg* layer, const DezAllocator* allocator) {
  if (layer == nullptr) return false;
  DezH264CfgExtra* extra = DezCodecNewExtra(allocator);
  if (extra == nullptr) return false;
  layer->header = kDezCodecLiveRecord;
  layer->allocator = allocator;
  layer->extra = extra;
  DezCodecDefaultLayer(layer);
  return true;
}

void DezH264EncSLyrCfgDestruct(DezH264EncSLyrCfg* layer) {
  if (layer == nullptr || layer->extra == nullptr) return;
  DezRelease(layer->allocator, layer->extra, sizeof(DezH264CfgExtra));
  layer->extra = nullptr;
  layer->header = 0;
}

// A refused count leaves the earlier one in force.
bool DezH264EncSLyrCfgSetNumQLyrs(DezH264EncSLyrCfg* layer, int count) {
  if (layer == nullptr || count < 1 || count > kDezH264MaxQualityLayers) return false;
  layer->num_quality_layers = count;
  return true;
}

bool DezH264EncSLyrCfgSetNumTLyrs(DezH264EncSLyrCfg* layer, int count) {
  if (layer == nullptr || count < 1 || count > kDezH264MaxTemporalLayers) return false;
  layer->num_temporal_layers = count;
  return true;
}

// The 0 for a null layer can't be mistaken for a count the setter accepted, as those start at 1.
int DezH264EncSLyrCfgGetNumTLyrs(const DezH264EncSLyrCfg* layer) {
  return layer ? layer->num_temporal_layers : 0;
}

// Neither pointer may be null. Header, allocator and extra stay as they are in the target: sharing
// the extra pointer would have two records release one block.
void DezH264EncSLyrCfgCopyFigures(DezH264EncSLyrCfg* to, const DezH264EncSLyrCfg* from) {
  to->width = from->width;
  to->height = from->height;
  to->frame_rate = from->frame_rate;
  to->bit_rate = from->bit_rate;
  to->num_quality_layers = from->num_quality_layers;
  to->num_temporal_layers = from->num_temporal_layers;
}

// All layer slots get default figures, though only the first counts as in use.
void DezH264EncoderInitDefault(DezH264Encoder* encoder) {
  *encoder = DezH264Encoder();
  DezCodecDefaultCfg(&encoder->cfg);
  for (DezH264EncSLyrCfg& layer : encoder->layers) DezCodecDefaultLayer(&layer);
  encoder->num_layers = 1;
}

bool DezH264EncoderGetEncCfg(const DezH264Encoder* encoder, DezH264EncCfg* cfg) {
  if (encoder == nullptr || cfg == nullptr) return false;
  cfg->width = encoder->cfg.width;
  cfg->height = encoder->cfg.height;
  cfg->frame_rate = encoder->cfg.frame_rate;
  cfg->bit_rate = encoder->cfg.bit_rate;
  cfg->num_threads = encoder->cfg.num_threads;
  cfg->intra_period = encoder->cfg.intra_period;
  cfg->slices_per_layer = encoder->cfg.slices_per_layer;
  cfg->sar_width = encoder->cfg.sar_width;
  cfg->sar_height = encoder->cfg.sar_height;
  cfg->option = encoder->cfg.option;
  return true;
}

bool DezH264EncoderGetEncSLyrCfgs(const DezH264Encoder* encoder,
                                  DezH264EncSLyrCfg* const slots[kDezH264MaxSpatialLayers]) {
  if (encoder == nullptr || slots == nullptr) return false;
  // At least one layer is assumed, so that the index known - 1 below can't go negative.
  const int known = encoder->num_layers < 1 ? 1 : encoder->num_layers;
  for (int i = 0; i < kDezH264MaxSpatialLayers && slots[i] != nullptr; ++i) {
    // With 2 encoder layers and 4 slots filled, the slots receive layers 0, 1, 1 and 1.
    DezH264EncSLyrCfgCopyFigures(slots[i], &encoder->layers[i < known ? i : known - 1]);
  }
  return true;
}

}  // namespace platform
