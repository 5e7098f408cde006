// The video-conferencing kit's H.264 encoder as its SVC plug-ins call it,
// standing on the platform's H.264 codec library (its scalable encoder):
// the streams are real H.264, with the scalable extension when there is
// more than one spatial or temporal layer (prefix NAL units, subset
// sequence parameter sets, slice extensions with their dependency, quality
// and temporal ids).
//
// Layers: spatial layer i of n has the configured size halved n - 1 - i
// times (rounded down to even); the temporal layers are the library's
// dyadic pattern of the first layer record's temporal layer count. An AVC
// stream (one layer record, one temporal layer) has one layer and no
// scalable NAL unit.
//
// Slices: the library cuts every layer into slices of at most
// kDezH264EncSliceSize bytes. Each layer is coded as the configured number
// of slice regions (1 to kDezH264EncMaxRegions, bands of macroblock rows);
// a region holds one or more slice NAL units, and the last one completes it
// (DezH264EncoderGetNalLayerFlag).
//
// Delivery: the configured number of threads (at most the regions) hand
// the picture's NAL units to the callbacks once the library has coded it,
// region r of every layer by thread r modulo the count. Threads work in
// rounds (round j of a layer: regions j x count to j x count + count - 1),
// so those of one round call concurrently and in any order; a round starts
// once the one before it was handed over. The library's own prefix NAL
// units are kept apart (DezH264EncoderBuildPrefixNalUnit gives them) and
// its parameter sets are kept for DezH264EncoderGetParameterSets.
#ifndef PLATFORM_DEZ_DEZH264ENC_H_
#define PLATFORM_DEZ_DEZH264ENC_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcodec.h"
#include "platform/dez/dezh264syntax.h"
#include "platform/dez/dezimage.h"

namespace platform {

constexpr int kDezH264EncMaxLayers = 3;
constexpr int kDezH264EncMaxThreads = 32;
constexpr int kDezH264FrameTypeAuto = 0;
constexpr int kDezH264FrameTypeIntra = 3;
constexpr int kDezH264EncMaxRegions = 4;
constexpr size_t kDezH264EncSliceSize = 1150;
constexpr size_t kDezH264OutputBufferSize = 409600;

enum DezH264CodecError {
  DEZ_H264_OK = 0,
  DEZ_H264_ERR_ARGUMENT = 1,
  DEZ_H264_ERR_MEMORY = 2,
  DEZ_H264_ERR_RESOLUTION = 3,
  DEZ_H264_ERR_BUFFER = 4,
  DEZ_H264_ERR_STATE = 5,
  DEZ_H264_ERR_ENCODE = 6,
  DEZ_H264_ERR_SYNTAX = 7,
  // The decoder's (dezh264dec.h).
  DEZ_H264_DEC_ERR_DEPENDENCY = 15,
  DEZ_H264_DEC_ERR_CORRUPT = 20,
  DEZ_H264_DEC_ERR_NO_SETS = 21,
  DEZ_H264_DEC_ERR_REPEATED = 47,
};
const char* DezH264CodecErrorToString(int code);

// Sizes: even, 16 to 4096 each; every spatial layer needs at least as many
// macroblocks as regions.
int DezH264EncCfgSetResolution(DezH264EncCfg* cfg, int width, int height);
void DezH264EncCfgSetSampleAspectRatio(DezH264EncCfg* cfg, uint16_t width, uint16_t height);
void DezH264EncCfgGetSampleAspectRatio(const DezH264EncCfg* cfg, uint16_t* width,
                                       uint16_t* height);
void DezH264EncCfgSetOption(DezH264EncCfg* cfg, int option);
// Threads 1 to 32.
bool DezH264EncCfgSetNumThreads(DezH264EncCfg* cfg, int threads);

// The output buffer of the NAL unit a thread is about to write and the
// limit of its size; false when there is none (the NAL unit is dropped).
// The library's slices are limited to kDezH264EncSliceSize when it is
// configured; a unit that does not fit the buffer is dropped.
typedef bool (*DezH264BufferCallback)(void* user, int thread, DezDataBuffer* buffer,
                                      size_t* limit);
// A finished NAL unit; the callee takes the buffer's reference.
typedef void (*DezH264NalCallback)(void* user, int thread, DezDataBuffer* nal);
// Bits really sent since the last call.
typedef uint32_t (*DezH264SentBitsCallback)(void* user);

enum DezH264DegradationKind { DEZ_H264_GD_DOWNSAMPLE = 1, DEZ_H264_GD_UPSAMPLE = 2 };
struct DezH264Degradation {
  int kind;
  int width;
  int height;
  int32_t layer_values[2][kDezH264EncMaxLayers];
};
typedef void (*DezH264DegradationCallback)(void* user, const DezH264Degradation* record);

struct DezH264OperatingMode {
  int spatial;
  int temporal;
  int quality;
};
void DezH264OperatingModeConstruct(DezH264OperatingMode* mode, int spatial, int temporal,
                                   int quality);

struct DezH264EncoderState;
struct DezH264EncoderEngine {
  DezH264EncoderState* state;
};

// From a configuration and up to kDezH264EncMaxLayers layer records
// (null-terminated); the encoder keeps copies.
int DezH264EncoderConstruct(DezH264EncoderEngine* encoder, const DezH264EncCfg* cfg,
                            DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers],
                            const DezAllocator* allocator);
void DezH264EncoderDestruct(DezH264EncoderEngine* encoder);

// Copies of the current configuration, under the encoder's lock.
bool DezH264EncoderGetEncCfg(const DezH264EncoderEngine* encoder, DezH264EncCfg* cfg);
int DezH264EncoderGetNumSLyrs(const DezH264EncoderEngine* encoder);
bool DezH264EncoderGetEncSLyrCfgs(const DezH264EncoderEngine* encoder,
                                  DezH264EncSLyrCfg* const slots[kDezH264MaxSpatialLayers]);
// Applies a configuration (the next picture is an IDR picture).
int DezH264EncoderSetEncCfgs(DezH264EncoderEngine* encoder, const DezH264EncCfg* cfg,
                             DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers]);

int DezH264EncoderSetRateParam(DezH264EncoderEngine* encoder, uint32_t kbps);
uint32_t DezH264EncoderGetMinBitRate(const DezH264EncoderEngine* encoder);  // kbps
uint32_t DezH264EncoderGetMaxBitRate(const DezH264EncoderEngine* encoder);  // kbps
int DezH264EncoderSetFrameRate(DezH264EncoderEngine* encoder, uint32_t fps);
void DezH264EncoderSetOperatingMode(DezH264EncoderEngine* encoder,
                                    const DezH264OperatingMode* mode);
void DezH264EncoderGetOperatingMode(const DezH264EncoderEngine* encoder,
                                    DezH264OperatingMode* mode);
// The operating mode |mode| (0 to 3) of a stream of |stream_kind| (0 SVC,
// 2 AVC); DEZ_H264_ERR_ARGUMENT for another mode or kind (nothing changes).
int DezH264EncoderChangeOperatingMode(DezH264EncoderEngine* encoder, int mode, int stream_kind,
                                      const DezAllocator* allocator);
void DezH264EncoderSetCallback(DezH264EncoderEngine* encoder, DezH264SentBitsCallback callback,
                               void* user);
void DezH264EncoderRegisterGdCallback(DezH264EncoderEngine* encoder,
                                      DezH264DegradationCallback callback, void* user);
int DezH264EncoderSetLayerPacketOverhead(DezH264EncoderEngine* encoder, int sq_layer,
                                         int t_layer, uint32_t bits);
void DezH264EncoderSetFlag(DezH264EncoderEngine* encoder, int flag);
void DezH264EncoderResetRateControl(DezH264EncoderEngine* encoder);
void DezH264EncoderSetOptionWord(DezH264EncoderEngine* encoder, uint32_t word);
uint32_t DezH264EncoderGetOptionWord(const DezH264EncoderEngine* encoder);

// The modules of the H.264 path, any number of times; false when a test
// made the platform's start-up fail.
bool DezH264EncoderModuleInitialize();
bool DezH264DecoderModuleInitialize();
bool DezH264RtpModuleInitialize();

// Codes one picture. |frame_types| holds one entry per spatial layer
// (kDezH264FrameTypeIntra in any asks for an IDR picture). Returns an
// error code; on error no NAL unit of the picture reaches |nal|.
int DezH264EncoderEncodeFromYuv420Image(DezH264EncoderEngine* encoder,
                                        const int frame_types[kDezH264EncMaxLayers],
                                        const DezImage420* image, DezH264BufferCallback buffer,
                                        DezH264NalCallback nal, void* user,
                                        uint32_t input_frame_rate, int64_t frame_age);

// The NAL unit a thread is handing over: its spatial layer and whether it
// completes a slice.
int DezH264EncoderGetNalLayer(const DezH264EncoderEngine* encoder, int thread);
bool DezH264EncoderGetNalLayerFlag(const DezH264EncoderEngine* encoder, int thread);

// The current picture of a spatial layer.
int DezH264EncoderGetLayerTemporalId(const DezH264EncoderEngine* encoder, int layer);
int DezH264EncoderGetLayerDependencyId(const DezH264EncoderEngine* encoder, int layer);
int DezH264EncoderGetLayerQualityId(const DezH264EncoderEngine* encoder, int layer);
bool DezH264EncoderIsLayerIntra(const DezH264EncoderEngine* encoder, int layer);
uint8_t DezH264EncoderGetLayerTl0PicIdx(const DezH264EncoderEngine* encoder, int layer);
// The IDR picture id: the count of IDR pictures, kept until the next one.
uint16_t DezH264EncoderGetLayerPictureCounter(const DezH264EncoderEngine* encoder, int layer);
// The quantiser of the base-layer slices of the latest temporal-base
// picture.
uint32_t DezH264EncoderGetLayerTl0Counter(const DezH264EncoderEngine* encoder, int layer);
// Whether the last picture was dropped for graceful degradation.
bool DezH264EncoderIsPictureDropped(const DezH264EncoderEngine* encoder);

// The parameter sets of a spatial layer: its (subset) sequence parameter
// set and its picture parameter sets, views the encoder keeps; false when
// the layer has none.
bool DezH264EncoderGetParameterSets(const DezH264EncoderEngine* encoder, int layer,
                                    const DezDataBuffer** sps, const DezDataBuffer** pps,
                                    int* pps_count);
// The SVC prefix NAL unit of a base-layer slice of the current picture:
// the library's, or one built from the picture's ids when it gave none.
int DezH264EncoderBuildPrefixNalUnit(const DezH264EncoderEngine* encoder, int layer,
                                     DezDataBuffer* out, const DezAllocator* allocator);
// A SEI NAL unit of |payload_type| (only kDezH264SeiScalabilityInfo) into
// |out|; DEZ_H264_ERR_BUFFER when it does not fit |room|.
int DezH264EncoderBuildSei(const DezH264EncoderEngine* encoder, int payload_type, uint8_t* out,
                           size_t room, size_t* length);

// 4 below 18, 3 up to 22, 2 up to 32, else 1.
int DezH264ValueToTier(uint32_t value);

// Test switches: the next picture fails with |error|; pictures are dropped
// for graceful degradation (after calling the degradation callback with
// |record| once) while |drop| is on; regions are handed over by the
// threads in |order| (one thread index per region of the picture, layer by
// layer; the rest in any order).
void DezH264EncoderFailNextEncodeForTesting(DezH264EncoderEngine* encoder, int error);
void DezH264EncoderSetDegradationForTesting(DezH264EncoderEngine* encoder, bool drop,
                                            const DezH264Degradation* record);
void DezH264EncoderSetDeliveryOrderForTesting(DezH264EncoderEngine* encoder, const int* order,
                                              int count);
// While |on|, pictures are not coded: the last one is handed over again
// (the packetiser's cost apart from the library's).
void DezH264EncoderSetReplayForTesting(DezH264EncoderEngine* encoder, bool on);
// The layer and slice-complete flag a thread reports for its next NAL unit.
void DezH264EncoderSetNalForTesting(DezH264EncoderEngine* encoder, int thread, int layer,
                                    bool complete);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZH264ENC_H_
