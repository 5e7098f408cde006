// The video-conferencing kit's codec services: the shapes of the operation
// tables of its codec plug-ins (the plug-ins themselves come with the kit's
// media session and its SVC layer) and the H.264 encoder's configuration
// records.
#ifndef PLATFORM_DEZ_DEZCODEC_H_
#define PLATFORM_DEZ_DEZCODEC_H_

#include <cstdint>

#include "platform/dez/dezkit.h"

namespace platform {

// An entry whose signature belongs to the plug-in interface of the client
// media session; unset entries are null.
typedef void (*DezPlugInEntry)();
// Entry 0 of both tables: (source description, codec, owner, user data,
// allocator) -> the plug-in, or null.
typedef void* (*DezPlugInConstruct)(const void* source, const void* codec, void* owner, void* user,
                                    const DezAllocator* allocator);

constexpr int kDezEncoderPlugInEntries = 26;
constexpr int kDezDecoderPlugInEntries = 7;

struct DezEncoderPlugInOps {
  DezPlugInConstruct construct;
  DezPlugInEntry entries[kDezEncoderPlugInEntries - 1];
};
struct DezDecoderPlugInFactory {
  DezPlugInConstruct construct;
  DezPlugInEntry entries[kDezDecoderPlugInEntries - 1];
};
static_assert(sizeof(DezEncoderPlugInOps) == kDezEncoderPlugInEntries * sizeof(void*));
static_assert(sizeof(DezDecoderPlugInFactory) == kDezDecoderPlugInEntries * sizeof(void*));

// Slots of a layer-record array.
constexpr int kDezH264MaxSpatialLayers = 8;

// The encoder's own figures kept beside a record, from its allocator.
struct DezH264CfgExtra;

struct DezH264EncCfg {
  uint32_t header;
  const DezAllocator* allocator;
  DezH264CfgExtra* extra;
  int width;
  int height;
  int frame_rate;
  int bit_rate;  // kbit/s
  int num_threads;
  int intra_period;
  int slices_per_layer;     // 1 to kDezH264MaxSlicesPerLayer
  uint16_t sar_width;       // sample aspect ratio
  uint16_t sar_height;
  int option;               // 1 for screen content
};

constexpr int kDezH264MaxSlicesPerLayer = 32;

struct DezH264EncSLyrCfg {
  uint32_t header;
  const DezAllocator* allocator;
  DezH264CfgExtra* extra;
  int width;
  int height;
  int frame_rate;
  int bit_rate;  // kbit/s
  int num_quality_layers;
  int num_temporal_layers;
};

// Limits of the layer counts.
constexpr int kDezH264MaxQualityLayers = 3;
constexpr int kDezH264MaxTemporalLayers = 4;

// Default records: 640x480 at 30 frames per second; a layer with one
// quality and two temporal layers. False without memory.
bool DezH264EncCfgConstructDefault(DezH264EncCfg* cfg, const DezAllocator* allocator);
void DezH264EncCfgDestruct(DezH264EncCfg* cfg);
bool DezH264EncSLyrCfgConstructDefault(DezH264EncSLyrCfg* layer, const DezAllocator* allocator);
void DezH264EncSLyrCfgDestruct(DezH264EncSLyrCfg* layer);
// False outside 1..kDezH264MaxQualityLayers (resp. temporal layers).
bool DezH264EncSLyrCfgSetNumQLyrs(DezH264EncSLyrCfg* layer, int count);
bool DezH264EncSLyrCfgSetNumTLyrs(DezH264EncSLyrCfg* layer, int count);
int DezH264EncSLyrCfgGetNumTLyrs(const DezH264EncSLyrCfg* layer);
// The figures of |from| (not its allocator or extras) into |to|.
void DezH264EncSLyrCfgCopyFigures(DezH264EncSLyrCfg* to, const DezH264EncSLyrCfg* from);

// The H.264 encoder's current configuration, as an encoder plug-in holds it.
struct DezH264Encoder {
  DezH264EncCfg cfg;  // plain values: its allocator and extra are unset
  DezH264EncSLyrCfg layers[kDezH264MaxSpatialLayers];
  int num_layers;
};
// An encoder with the default figures and one layer.
void DezH264EncoderInitDefault(DezH264Encoder* encoder);
// Copy the figures (not the allocator or extras) into built records.
bool DezH264EncoderGetEncCfg(const DezH264Encoder* encoder, DezH264EncCfg* cfg);
// Fills |slots| in order, stopping at the first empty slot; layers beyond
// the encoder's keep the encoder's last layer's figures.
bool DezH264EncoderGetEncSLyrCfgs(const DezH264Encoder* encoder,
                                  DezH264EncSLyrCfg* const slots[kDezH264MaxSpatialLayers]);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZCODEC_H_
