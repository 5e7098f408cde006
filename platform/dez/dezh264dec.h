// The video-conferencing kit's H.264 decoder as its SVC plug-ins call it,
// standing on the platform's H.264 codec library: NAL units go in one at a
// time (without start codes unless the configuration asks for Annex B),
// and after each the decoder tells how many spatial layers the current
// picture has completed; the pictures come out as kit 4:2:0 images.
//
// Each spatial layer is decoded by a library instance of its own: the base
// layer (dependency id 0, every temporal layer) by one, and each spatial
// enhancement layer, with the parameter sets, as a stream of its own by
// another. The encoder codes its enhancement layers without inter-layer
// prediction, so a layer's picture needs nothing of the layers below it.
// A layer of a picture is whole once its instance gave out that picture
// with no reference lost and nothing concealed. A picture asked for at a
// spatial layer that is not whole is the highest whole layer below it
// scaled up to that layer's size (by the configuration's scaler, else by
// repeating samples) and marked interpolated. The scalable units are also
// checked against the pictures decoded so far, as the layering rules ask.
#ifndef PLATFORM_DEZ_DEZH264DEC_H_
#define PLATFORM_DEZ_DEZH264DEC_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezh264enc.h"
#include "platform/dez/dezimage.h"
#include "platform/dez/dezkit.h"

namespace platform {

constexpr int kDezH264DecMaxLayers = 6;
constexpr int kDezH264DecMaxThreads = 32;

// Scales a 4:2:0 image into another of its own size; false on failure.
typedef bool (*DezH264ImageScaler)(const DezImage420* from, DezImage420* to);

struct DezH264DecCfg {
  int loop_mode;
  int max_spatial_layers;  // 1 to kDezH264DecMaxLayers
  bool annex_b;            // units come with start codes
  int max_threads;
  DezH264ImageScaler scaler;
};
// One spatial layer, loop mode 1, no Annex B, one thread.
void DezH264DecCfgConstruct(DezH264DecCfg* cfg);
void DezH264DecCfgSetDecLoopMode(DezH264DecCfg* cfg, int mode);
// False outside 1..kDezH264DecMaxLayers (resp. 1..kDezH264DecMaxThreads).
bool DezH264DecCfgSetMaxSLyrs(DezH264DecCfg* cfg, int layers);
void DezH264DecCfgSetAnnexB(DezH264DecCfg* cfg, bool annex_b);
bool DezH264DecCfgSetMaxThreads(DezH264DecCfg* cfg, int threads);
void DezH264DecCfgSetScaler(DezH264DecCfg* cfg, DezH264ImageScaler scaler);

struct DezH264DecoderState;
struct DezH264DecoderEngine {
  DezH264DecoderState* state;
};

int DezH264DecoderConstruct(DezH264DecoderEngine* decoder, const DezH264DecCfg* cfg,
                            const DezAllocator* allocator);
void DezH264DecoderDestruct(DezH264DecoderEngine* decoder);

// Decodes one NAL unit of the picture with RTP time stamp |timestamp|; a
// unit of another time stamp starts a new picture. |layers| (may be null)
// gets the number of spatial layers the current picture has completed, as
// the layering rules count them: the base once it is whole, an enhancement
// layer with its first unit (whether it is whole tells the image).
// DEZ_H264_OK, or:
//   DEZ_H264_DEC_ERR_DEPENDENCY  what the unit depends on was not decoded
//   DEZ_H264_DEC_ERR_CORRUPT     the library could not decode the unit
//   DEZ_H264_DEC_ERR_NO_SETS     a slice before its parameter sets
//   DEZ_H264_DEC_ERR_REPEATED    the unit was decoded already
//   DEZ_H264_ERR_ARGUMENT        an empty or malformed unit
int DezH264DecoderDecode(DezH264DecoderEngine* decoder, const uint8_t* nal, size_t length,
                         uint32_t timestamp, int* layers);

// The spatial layers to decode and show (1 to the configured count); mode
// 1 shows the top one of them, mode 2 the best one decoded. The units of
// layers above them are checked and not decoded.
int DezH264DecoderSetNumSLyrsToDecode(DezH264DecoderEngine* decoder, int layers, int mode);

// True while an enhancement layer of the current picture (of those to
// decode) has units decoding and its picture has neither come out whole
// nor failed: the picture shown now would show that layer scaled up.
bool DezH264DecoderSLyrsPending(DezH264DecoderEngine* decoder);

// True once after an enhancement layer gave out a picture with a lost
// reference or concealed parts (a unit of it was lost), at most once in 5 s
// of RTP time (90 kHz): the layer is whole again only from an intra
// picture on, which the caller may ask the sender for.
bool DezH264DecoderTakeIntraRequest(DezH264DecoderEngine* decoder);

struct DezH264DecodedImageInfo {
  bool display;       // the picture is to be shown
  bool interpolated;  // scaled up from a lower layer (the layer asked for is not whole)
  uint32_t timestamp;
  bool concealed;  // parts of it were concealed
  int quantiser;   // the average luma QP of the layer shown, -1 when unknown
};
// The current picture at spatial layer |layer| as a new image the caller
// destructs (DezImage420Destruct). DEZ_H264_ERR_STATE when the picture has
// not completed its base layer, DEZ_H264_ERR_ARGUMENT for a layer the
// decoder was not configured for, DEZ_H264_ERR_MEMORY.
int DezH264DecoderGetYuv420Image(DezH264DecoderEngine* decoder, int layer, DezImage420** image,
                                 DezH264DecodedImageInfo* info);
// Forgets the pictures decoded and not taken.
void DezH264DecoderReleasePendingImages(DezH264DecoderEngine* decoder);
// Size of a spatial layer and its cropping (left, right, top, bottom), as
// its parameter sets give them; false while the layer has none.
bool DezH264DecoderGetSLyrResolution(const DezH264DecoderEngine* decoder, int layer, int* width,
                                     int* height);
bool DezH264DecoderGetSLyrCropOffsets(const DezH264DecoderEngine* decoder, int layer,
                                      uint32_t offsets[4]);
// The sample aspect ratio of the base layer's VUI; false when it has none.
bool DezH264DecoderGetPixelAspectRatio(const DezH264DecoderEngine* decoder, uint16_t* width,
                                       uint16_t* height);
// The kit's alternative per-layer routines (the draft-02 streams); they
// change nothing in what is decoded.
void DezH264DecoderSetAlternativeRoutines(DezH264DecoderEngine* decoder, int layer, bool on);
bool DezH264DecoderGetAlternativeRoutines(const DezH264DecoderEngine* decoder, int layer);

// While |on|, units are checked but not decoded: a slice completes its
// picture's layer at once, and no image comes out (the cost of what
// surrounds the library, apart from it).
void DezH264DecoderSetSkipForTesting(DezH264DecoderEngine* decoder, bool on);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZH264DEC_H_
