// The video-conferencing kit's H.264 encoder as its SVC plug-ins call it.
//
// The kit carries no H.264 coder of its own: this encoder produces streams
// with the real NAL unit syntax of H.264 and its scalable extension (NAL
// unit headers with dependency, quality and temporal ids, sequence, subset
// sequence and picture parameter sets, IDR and non-IDR slices, prefix NAL
// units, the scalability-information SEI) whose slice payloads are our own:
// after the one-byte quantiser, samples of the slice's rows of the layer's
// image, taken at the step that fits the slice into its share of the target
// bit rate and its size limit, with 0 raised to 1 (so no payload needs
// emulation prevention).
//
// Layers: spatial layer i of n has the configured size halved n - 1 - i
// times (rounded down to even); temporal ids follow the dyadic pattern of
// the first layer record's temporal layer count over pictures since the
// last IDR picture. An AVC stream (one layer record) has one layer and
// never a scalable NAL unit.
//
// Encoding runs the configured number of threads (at most 32, at most the
// slices per layer); slice s of every layer is coded by thread s modulo the
// count. Threads work in rounds (round j of a layer: slices j x count to
// j x count + count - 1) and hand each NAL unit to the callbacks as soon as
// it is coded, so the threads of one round call concurrently and in any
// order; a round starts once the one before it was handed over.
#ifndef PLATFORM_DEZH264ENC_H_
#define PLATFORM_DEZH264ENC_H_

#include <cstddef>
#include <cstdint>

#include "platform/dezbuffer.h"
#include "platform/dezcodec.h"
#include "platform/dezimage.h"

namespace platform {

constexpr int kDezH264EncMaxLayers = 3;
constexpr int kDezH264EncMaxThreads = 32;
constexpr int kDezH264FrameTypeAuto = 0;
constexpr int kDezH264FrameTypeIntra = 3;
constexpr int kDezH264SeiScalabilityInfo = 24;
constexpr size_t kDezH264OutputBufferSize = 409600;

enum DezH264CodecError {
  DEZ_H264_OK = 0,
  DEZ_H264_ERR_ARGUMENT = 1,
  DEZ_H264_ERR_MEMORY = 2,
  DEZ_H264_ERR_RESOLUTION = 3,
  DEZ_H264_ERR_BUFFER = 4,
  DEZ_H264_ERR_STATE = 5,
  DEZ_H264_ERR_ENCODE = 6,
};
const char* DezH264CodecErrorToString(int code);

// Sizes: even, 16 to 4096 each.
int DezH264EncCfgSetResolution(DezH264EncCfg* cfg, int width, int height);
void DezH264EncCfgSetSampleAspectRatio(DezH264EncCfg* cfg, uint16_t width, uint16_t height);
void DezH264EncCfgGetSampleAspectRatio(const DezH264EncCfg* cfg, uint16_t* width,
                                       uint16_t* height);
void DezH264EncCfgSetOption(DezH264EncCfg* cfg, int option);
// Threads 1 to 32.
bool DezH264EncCfgSetNumThreads(DezH264EncCfg* cfg, int threads);

// The output buffer of the NAL unit a thread is about to write and the
// limit of its size; false when there is none (the NAL unit is dropped).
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

// Codes one picture. |frame_types| holds one entry per spatial layer
// (kDezH264FrameTypeIntra asks for an IDR picture). Returns an error code;
// on error no NAL unit of the picture reaches |nal|.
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
uint16_t DezH264EncoderGetLayerPictureCounter(const DezH264EncoderEngine* encoder, int layer);
// The quantiser of the layer's temporal-base picture.
uint32_t DezH264EncoderGetLayerTl0Counter(const DezH264EncoderEngine* encoder, int layer);
// Whether the last picture was dropped for graceful degradation.
bool DezH264EncoderIsPictureDropped(const DezH264EncoderEngine* encoder);

// The parameter sets of a spatial layer: its (subset) sequence parameter
// set and its picture parameter sets, views the encoder keeps; false when
// the layer has none.
bool DezH264EncoderGetParameterSets(const DezH264EncoderEngine* encoder, int layer,
                                    const DezDataBuffer** sps, const DezDataBuffer** pps,
                                    int* pps_count);
// The SVC prefix NAL unit of a base-layer slice of the current picture.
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
// |record| once) while |drop| is on; NAL units are handed over by the
// threads in |order| (one thread index per NAL unit of the picture, the
// rest in any order).
void DezH264EncoderFailNextEncodeForTesting(DezH264EncoderEngine* encoder, int error);
void DezH264EncoderSetDegradationForTesting(DezH264EncoderEngine* encoder, bool drop,
                                            const DezH264Degradation* record);
void DezH264EncoderSetDeliveryOrderForTesting(DezH264EncoderEngine* encoder, const int* order,
                                              int count);
// The layer and slice-complete flag a thread reports for its next NAL unit.
void DezH264EncoderSetNalForTesting(DezH264EncoderEngine* encoder, int thread, int layer,
                                    bool complete);

}  // namespace platform

#endif  // PLATFORM_DEZH264ENC_H_
