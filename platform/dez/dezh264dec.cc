#include "platform/dez/dezh264dec.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezh264syntax.h"

namespace platform {

// A unit of the current picture, to tell a repeated one.
struct DezDecUnitKey {
  uint8_t type;
  uint8_t dependency_id;
  uint8_t quality_id;
  int first_mb;
  bool operator==(const DezDecUnitKey& o) const {
    return type == o.type && dependency_id == o.dependency_id && quality_id == o.quality_id &&
           first_mb == o.first_mb;
  }
};

namespace {

// Nearest-sample scaling, when no scaler was configured.
void DezDecRepeatPlane(const uint8_t* from, int from_pitch, int from_w, int from_h, uint8_t* to,
                       int to_pitch, int to_w, int to_h) {
  for (int y = 0; y < to_h; ++y) {
    const uint8_t* row =
        from + static_cast<size_t>(static_cast<int64_t>(y) * from_h / to_h) * from_pitch;
    for (int x = 0; x < to_w; ++x)
      to[static_cast<size_t>(y) * to_pitch + x] = row[static_cast<int64_t>(x) * from_w / to_w];
  }
}

}  // namespace

// What a library instance gave out for the current picture.
struct DezDecPicture {
  DezImage420* image = nullptr;  // null until it came out (an upper layer's: whole)
  bool concealed = false;
  int quantiser = -1;
};

// A spatial enhancement layer, decoded as a stream of its own.
struct DezDecLayer {
  ISVCDecoder* library = nullptr;
  DezDecPicture picture;
  // Of the current picture: no unit of this layer yet, units decoding
  // (its picture has neither come out nor failed), or over.
  enum { kNone, kPending, kOver } stage = kNone;
};

// An intra picture costs the link several pictures' worth, and a lossy
// link breaks an upper layer again soon after: it is asked for at most
// this often (RTP time, 90 kHz) for the upper layers.
constexpr uint32_t kDezDecIntraRequestTicks = 5 * 90000;

struct DezH264DecoderState {
  const DezAllocator* allocator = nullptr;
  DezH264DecCfg cfg{};
  ISVCDecoder* library = nullptr;
  std::mutex lock;
  // Parameter sets seen.
  bool has_sps = false;
  DezH264SpsInfo sps{};
  std::vector<DezH264SpsInfo> subset_sps;
  std::vector<DezH264PpsInfo> pps;
  int layer_sps[kDezH264DecMaxLayers];  // index into subset_sps, -1 unknown
  // Index d for dependency id d >= 1 (the base has |library|).
  DezDecLayer upper[kDezH264DecMaxLayers];
  bool intra_wanted = false;
  bool intra_asked = false;
  uint32_t intra_asked_at = 0;  // time stamp of the last one
  // The current picture.
  bool has_picture = false;
  uint32_t timestamp = 0;
  std::vector<DezDecUnitKey> units;
  // Spatial layers completed: the base once whole, an enhancement layer
  // with its first unit (as the layering rules count them; whether it is
  // whole is its picture's).
  int completed = 0;
  DezDecPicture base;
  // The latest temporal-base picture and whether its base layer completed.
  bool tl0_complete = false;
  bool tl0_known = false;
  // The prefix NAL unit that goes with the next base-layer slice.
  bool has_prefix = false;
  uint8_t prefix_temporal_id = 0;
  int layers_to_decode = 1;
  int layers_mode = 1;
  bool alternative[kDezH264DecMaxLayers] = {};
  bool skip = false;
};

namespace {

void DezDecDropPicture(DezDecPicture* p) {
  if (p->image != nullptr) DezImage420Destruct(p->image);
  *p = DezDecPicture();
}

void DezDecDropImages(DezH264DecoderState* s) {
  DezDecDropPicture(&s->base);
  for (DezDecLayer& l : s->upper) DezDecDropPicture(&l.picture);
}

void DezDecStartPicture(DezH264DecoderState* s, uint32_t timestamp) {
  s->has_picture = true;
  s->timestamp = timestamp;
  s->units.clear();
  s->completed = 0;
  for (DezDecLayer& l : s->upper) l.stage = DezDecLayer::kNone;
  DezDecDropImages(s);
}

ISVCDecoder* DezDecNewLibrary() {
  ISVCDecoder* library = nullptr;
  if (WelsCreateDecoder(&library) != 0 || library == nullptr) return nullptr;
  SDecodingParam param{};
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  // Concealment keeps the library going past a lost reference picture of
  // a higher temporal layer.
  param.eEcActiveIdc = ERROR_CON_SLICE_COPY;
  // Every instance decodes the highest layer it is given: the base
  // instance gets the base layer's units alone, an enhancement layer's
  // those of its layer.
  param.uiTargetDqLayer = 0xff;
  int trace = WELS_LOG_QUIET;
  library->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
  if (library->Initialize(&param) != 0) {
    WelsDestroyDecoder(library);
    return nullptr;
  }
  return library;
}

void DezDecFreeLibrary(ISVCDecoder* library) {
  if (library == nullptr) return;
  library->Uninitialize();
  WelsDestroyDecoder(library);
}

// The library's state bits beside a picture it was able to give.
int DezDecLibraryError(int state) {
  if (state & dsOutOfMemory) return DEZ_H264_ERR_MEMORY;
  if (state & (dsRefLost | dsDepLayerLost | dsRefListNullPtrs)) return DEZ_H264_DEC_ERR_DEPENDENCY;
  if (state & dsNoParamSets) return DEZ_H264_DEC_ERR_NO_SETS;
  if (state & (dsBitstreamError | dsInvalidArgument | dsInitialOptExpected | dsDstBufNeedExpan)) {
    return DEZ_H264_DEC_ERR_CORRUPT;
  }
  return DEZ_H264_OK;
}

// Feeds one unit to a library instance; |picture| gets the picture when it
// came out complete. The library conceals what a lost reference leaves
// out: such a picture, or one it gives out late (another time stamp), does
// not complete the current picture. |state| (may be null) gets the
// library's state bits.
int DezDecFeed(DezH264DecoderState* s, ISVCDecoder* library, const uint8_t* nal, size_t length,
               DezDecPicture* picture, bool* picture_out, int* state_out = nullptr) {
  *picture_out = false;
  std::vector<uint8_t> annex_b(length + 4);
  annex_b[3] = 1;
  std::memcpy(annex_b.data() + 4, nal, length);
  unsigned char* planes[3] = {};
  SBufferInfo out{};
  out.uiInBsTimeStamp = s->timestamp;
  const int state = library->DecodeFrameNoDelay(annex_b.data(), static_cast<int>(annex_b.size()),
                                                planes, &out);
  if (state_out != nullptr) *state_out = state;
  const int error = DezDecLibraryError(state);
  if (out.iBufferStatus != 1 || out.uiOutYuvTimeStamp != s->timestamp) return error;
  if (error != DEZ_H264_OK) return error;
  const int w = out.UsrData.sSystemBuffer.iWidth, h = out.UsrData.sSystemBuffer.iHeight;
  if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr || w < 1 || h < 1) {
    return DEZ_H264_DEC_ERR_CORRUPT;
  }
  DezImage420* image = DezImage420Construct(w, h);
  if (!DezImage420Valid(image)) {
    DezImage420Free(image);
    return DEZ_H264_ERR_MEMORY;
  }
  const int luma = out.UsrData.sSystemBuffer.iStride[0],
            chroma = out.UsrData.sSystemBuffer.iStride[1];
  for (int y = 0; y < h; ++y) {
    std::memcpy(image->y + static_cast<size_t>(y) * image->pitch_y,
                planes[0] + static_cast<size_t>(y) * luma, w);
  }
  for (int y = 0; y < (h + 1) / 2; ++y) {
    std::memcpy(image->u + static_cast<size_t>(y) * image->pitch_u,
                planes[1] + static_cast<size_t>(y) * chroma, (w + 1) / 2);
    std::memcpy(image->v + static_cast<size_t>(y) * image->pitch_v,
                planes[2] + static_cast<size_t>(y) * chroma, (w + 1) / 2);
  }
  DezDecDropPicture(picture);
  picture->image = image;
  picture->concealed = (state & dsDataErrorConcealed) != 0;
  SDecoderStatistics stats{};
  if (library->GetOption(DECODER_OPTION_GET_STATISTICS, &stats) == 0) {
    picture->quantiser = stats.iAvgLumaQp;
  }
  *picture_out = true;
  return DEZ_H264_OK;
}

// A parameter set goes to the base instance (|to_base|) and to every
// enhancement layer's: each layer's stream needs them all.
int DezDecFeedSets(DezH264DecoderState* s, const uint8_t* nal, size_t length, bool to_base) {
  if (s->skip) return DEZ_H264_OK;
  bool out;
  for (int d = 1; d < s->cfg.max_spatial_layers; ++d) {
    DezDecFeed(s, s->upper[d].library, nal, length, &s->upper[d].picture, &out);
  }
  return to_base ? DezDecFeed(s, s->library, nal, length, &s->base, &out) : DEZ_H264_OK;
}

// After an enhancement unit of layer |d|: whole when its picture came out
// clean; a lost reference, concealment or a unit the library refused
// breaks the layer until it is whole again, and asks for an intra picture
// (kDezDecIntraRequestTicks apart at most).
void DezDecLayerState(DezH264DecoderState* s, int d, bool out, int state) {
  DezDecLayer& l = s->upper[d];
  const bool faulty =
      (state & (dsRefLost | dsDepLayerLost | dsRefListNullPtrs | dsBitstreamError |
                dsDataErrorConcealed)) != 0 ||
      (out && l.picture.concealed);
  if (l.stage == DezDecLayer::kOver) {
    // The rest of a picture that failed: its verdict stands.
    if (out) DezDecDropPicture(&l.picture);
    return;
  }
  if (out && !faulty) {
    l.stage = DezDecLayer::kOver;
    return;
  }
  if (out) DezDecDropPicture(&l.picture);
  if (!faulty) return;  // the layer's picture is not over yet
  l.stage = DezDecLayer::kOver;
  if (!s->intra_asked ||
      static_cast<uint32_t>(s->timestamp - s->intra_asked_at) >= kDezDecIntraRequestTicks) {
    s->intra_asked = true;
    s->intra_asked_at = s->timestamp;
    s->intra_wanted = true;
  }
}

bool DezDecRepeated(DezH264DecoderState* s, const DezDecUnitKey& key) {
  return std::find(s->units.begin(), s->units.end(), key) != s->units.end();
}

const DezH264SpsInfo* DezDecLayerSps(const DezH264DecoderState* s, int layer) {
  if (layer == 0) return s->has_sps ? &s->sps : nullptr;
  const int k = s->layer_sps[layer];
  return k >= 0 && static_cast<size_t>(k) < s->subset_sps.size()
             ? &s->subset_sps[static_cast<size_t>(k)]
             : nullptr;
}

// The subset sequence parameter set a slice extension of layer |d| names.
void DezDecLearnLayerSps(DezH264DecoderState* s, int d, const uint8_t* nal, size_t length) {
  if (s->layer_sps[d] >= 0) return;
  const int pps_id = DezH264SlicePpsId(nal, length);
  for (const DezH264PpsInfo& p : s->pps) {
    if (static_cast<int>(p.id) != pps_id) continue;
    for (size_t k = 0; k < s->subset_sps.size(); ++k) {
      if (s->subset_sps[k].id == p.sps_id) s->layer_sps[d] = static_cast<int>(k);
    }
  }
}

void DezDecKeepPps(DezH264DecoderState* s, const DezH264PpsInfo& info) {
  for (DezH264PpsInfo& p : s->pps) {
    if (p.id == info.id) {
      p = info;
      return;
    }
  }
  s->pps.push_back(info);
}

int DezDecDecodeLocked(DezH264DecoderState* s, const uint8_t* nal, size_t length,
                       uint32_t timestamp) {
  if (s->cfg.annex_b) {
    size_t skip = 0;
    while (skip < length && skip < 4 && nal[skip] == 0) ++skip;
    if (skip < 2 || skip >= length || nal[skip] != 1) return DEZ_H264_ERR_ARGUMENT;
    nal += skip + 1;
    length -= skip + 1;
  }
  DezH264SvcNalHeader h;
  if (length == 0 || !DezH264SvcNalHeaderFromNalUnit(nal, length, &h) || h.forbidden) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  if (h.type == 0 || h.type >= 24) return DEZ_H264_ERR_ARGUMENT;
  if (!s->has_picture || timestamp != s->timestamp) DezDecStartPicture(s, timestamp);
  switch (h.type) {
    case DEZ_H264_NAL_SPS: {
      DezH264SpsInfo info;
      if (!DezH264ParseSps(nal, length, &info)) return DEZ_H264_DEC_ERR_CORRUPT;
      s->sps = info;
      s->has_sps = true;
      return DezDecFeedSets(s, nal, length, true);
    }
    case DEZ_H264_NAL_SUBSET_SPS: {
      DezH264SpsInfo info;
      if (!DezH264ParseSps(nal, length, &info)) return DEZ_H264_DEC_ERR_CORRUPT;
      bool known = false;
      for (DezH264SpsInfo& set : s->subset_sps) {
        if (set.id == info.id) {
          set = info;
          known = true;
        }
      }
      if (!known) s->subset_sps.push_back(info);
      return DezDecFeedSets(s, nal, length, false);
    }
    case DEZ_H264_NAL_PPS: {
      DezH264PpsInfo info;
      if (DezH264ParsePps(nal, length, &info)) DezDecKeepPps(s, info);
      return DezDecFeedSets(s, nal, length, true);
    }
    case DEZ_H264_NAL_PREFIX:
      s->has_prefix = true;
      s->prefix_temporal_id = h.temporal_id;
      return DEZ_H264_OK;
    case DEZ_H264_NAL_SLICE:
    case DEZ_H264_NAL_IDR: {
      const int t = s->has_prefix ? s->prefix_temporal_id : 0;
      s->has_prefix = false;
      const DezDecUnitKey key{h.type, 0, 0, DezH264SliceFirstMb(nal, length)};
      if (key.first_mb < 0) return DEZ_H264_DEC_ERR_CORRUPT;
      if (DezDecRepeated(s, key)) return DEZ_H264_DEC_ERR_REPEATED;
      if (s->completed > 0) return DEZ_H264_DEC_ERR_REPEATED;  // the base layer is whole
      if (t > 0 && !(s->tl0_known && s->tl0_complete)) return DEZ_H264_DEC_ERR_DEPENDENCY;
      if (!s->has_sps) return DEZ_H264_DEC_ERR_NO_SETS;
      if (t == 0 && s->units.empty()) {
        // A new temporal-base picture: complete once its base layer is.
        s->tl0_known = true;
        s->tl0_complete = false;
      }
      bool out = s->skip;
      const int error =
          s->skip ? DEZ_H264_OK : DezDecFeed(s, s->library, nal, length, &s->base, &out);
      if (error != DEZ_H264_OK) return error;
      s->units.push_back(key);
      if (out) {
        s->completed = 1;
        if (t == 0) s->tl0_complete = true;
      }
      return DEZ_H264_OK;
    }
    case DEZ_H264_NAL_SLICE_EXT: {
      const int d = h.dependency_id;
      if (d < 1 || d >= s->cfg.max_spatial_layers) return DEZ_H264_DEC_ERR_CORRUPT;
      const DezDecUnitKey key{h.type, h.dependency_id, h.quality_id,
                              DezH264SliceFirstMb(nal, length)};
      if (key.first_mb < 0) return DEZ_H264_DEC_ERR_CORRUPT;
      if (DezDecRepeated(s, key)) return DEZ_H264_DEC_ERR_REPEATED;
      if (h.temporal_id > 0 && !(s->tl0_known && s->tl0_complete))
        return DEZ_H264_DEC_ERR_DEPENDENCY;
      // The layer below must be whole: the base decoded, a lower
      // enhancement layer begun.
      if (s->completed < d) return DEZ_H264_DEC_ERR_DEPENDENCY;
      DezDecLearnLayerSps(s, d, nal, length);
      s->units.push_back(key);
      s->completed = std::max(s->completed, d + 1);
      // A layer above those to decode is checked alone.
      if (s->skip || d >= s->layers_to_decode) return DEZ_H264_OK;
      DezDecLayer& l = s->upper[d];
      if (l.stage == DezDecLayer::kNone) l.stage = DezDecLayer::kPending;
      bool out = false;
      int state = 0;
      const int error =
          DezDecFeed(s, s->upper[d].library, nal, length, &s->upper[d].picture, &out, &state);
      if (error == DEZ_H264_ERR_MEMORY) return error;
      // What the layer's instance refuses or conceals leaves the layers
      // below to show: the unit itself is taken.
      DezDecLayerState(s, d, out, state);
      return DEZ_H264_OK;
    }
    default: return DEZ_H264_OK;  // SEI and other non-VCL units
  }
}

}  // namespace

void DezH264DecCfgConstruct(DezH264DecCfg* cfg) { *cfg = DezH264DecCfg{1, 1, false, 1, nullptr}; }
void DezH264DecCfgSetDecLoopMode(DezH264DecCfg* cfg, int mode) { cfg->loop_mode = mode; }
bool DezH264DecCfgSetMaxSLyrs(DezH264DecCfg* cfg, int layers) {
  if (layers < 1 || layers > kDezH264DecMaxLayers) return false;
  cfg->max_spatial_layers = layers;
  return true;
}
void DezH264DecCfgSetAnnexB(DezH264DecCfg* cfg, bool annex_b) { cfg->annex_b = annex_b; }
bool DezH264DecCfgSetMaxThreads(DezH264DecCfg* cfg, int threads) {
  if (threads < 1 || threads > kDezH264DecMaxThreads) return false;
  cfg->max_threads = threads;
  return true;
}
void DezH264DecCfgSetScaler(DezH264DecCfg* cfg, DezH264ImageScaler scaler) { cfg->scaler = scaler; }

int DezH264DecoderConstruct(DezH264DecoderEngine* decoder, const DezH264DecCfg* cfg,
                            const DezAllocator* allocator) {
  if (decoder == nullptr) return DEZ_H264_ERR_ARGUMENT;
  decoder->state = nullptr;
  if (cfg == nullptr || cfg->max_spatial_layers < 1 ||
      cfg->max_spatial_layers > kDezH264DecMaxLayers) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  void* memory = DezAllocate(allocator, sizeof(DezH264DecoderState));
  if (memory == nullptr) return DEZ_H264_ERR_MEMORY;
  DezH264DecoderState* s = new (memory) DezH264DecoderState();
  s->allocator = allocator;
  s->cfg = *cfg;
  std::fill(s->layer_sps, s->layer_sps + kDezH264DecMaxLayers, -1);
  s->layers_to_decode = cfg->max_spatial_layers;
  s->library = DezDecNewLibrary();
  bool made = s->library != nullptr;
  for (int d = 1; made && d < cfg->max_spatial_layers; ++d) {
    s->upper[d].library = DezDecNewLibrary();
    made = s->upper[d].library != nullptr;
  }
  if (!made) {
    DezDecFreeLibrary(s->library);
    for (DezDecLayer& l : s->upper) DezDecFreeLibrary(l.library);
    s->~DezH264DecoderState();
    DezRelease(allocator, memory, sizeof(DezH264DecoderState));
    return DEZ_H264_ERR_MEMORY;
  }
  decoder->state = s;
  return DEZ_H264_OK;
}

void DezH264DecoderDestruct(DezH264DecoderEngine* decoder) {
  if (decoder == nullptr || decoder->state == nullptr) return;
  DezH264DecoderState* s = decoder->state;
  const DezAllocator* allocator = s->allocator;
  DezDecDropImages(s);
  DezDecFreeLibrary(s->library);
  for (DezDecLayer& l : s->upper) DezDecFreeLibrary(l.library);
  s->~DezH264DecoderState();
  DezRelease(allocator, s, sizeof(DezH264DecoderState));
  decoder->state = nullptr;
}

int DezH264DecoderDecode(DezH264DecoderEngine* decoder, const uint8_t* nal, size_t length,
                         uint32_t timestamp, int* layers) {
  if (decoder == nullptr || decoder->state == nullptr || nal == nullptr) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  DezH264DecoderState* s = decoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  const int error = DezDecDecodeLocked(s, nal, length, timestamp);
  if (layers != nullptr) {
    *layers = s->has_picture && s->timestamp == timestamp
                  ? std::min(s->completed, s->layers_to_decode)
                  : 0;
  }
  return error;
}

int DezH264DecoderSetNumSLyrsToDecode(DezH264DecoderEngine* decoder, int layers, int mode) {
  if (decoder == nullptr || decoder->state == nullptr) return DEZ_H264_ERR_ARGUMENT;
  DezH264DecoderState* s = decoder->state;
  if (layers < 1 || layers > s->cfg.max_spatial_layers || (mode != 1 && mode != 2)) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  std::lock_guard<std::mutex> hold(s->lock);
  s->layers_to_decode = layers;
  s->layers_mode = mode;
  return DEZ_H264_OK;
}

bool DezH264DecoderSLyrsPending(DezH264DecoderEngine* decoder) {
  if (decoder == nullptr || decoder->state == nullptr) return false;
  DezH264DecoderState* s = decoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  for (int d = 1; d < s->layers_to_decode; ++d) {
    if (s->upper[d].stage == DezDecLayer::kPending) return true;
  }
  return false;
}

bool DezH264DecoderTakeIntraRequest(DezH264DecoderEngine* decoder) {
  if (decoder == nullptr || decoder->state == nullptr) return false;
  std::lock_guard<std::mutex> hold(decoder->state->lock);
  const bool wanted = decoder->state->intra_wanted;
  decoder->state->intra_wanted = false;
  return wanted;
}

int DezH264DecoderGetYuv420Image(DezH264DecoderEngine* decoder, int layer, DezImage420** image,
                                 DezH264DecodedImageInfo* info) {
  if (decoder == nullptr || decoder->state == nullptr || image == nullptr) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  *image = nullptr;
  DezH264DecoderState* s = decoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  if (layer < 0 || layer >= s->cfg.max_spatial_layers) return DEZ_H264_ERR_ARGUMENT;
  if (s->base.image == nullptr) return DEZ_H264_ERR_STATE;
  // The highest whole layer at or below the one asked for.
  int from = layer;
  while (from > 0 && s->upper[from].picture.image == nullptr) --from;
  const DezDecPicture& shown = from == 0 ? s->base : s->upper[from].picture;
  const DezImage420* b = shown.image;
  DezImage420* out;
  if (from == layer) {
    out = DezImage420Copy(b);
  } else {
    int width = b->width << (layer - from), height = b->height << (layer - from);
    const DezH264SpsInfo* sps = DezDecLayerSps(s, layer);
    if (sps != nullptr) {
      width = static_cast<int>(sps->width_mbs * 16 - sps->crop_left - sps->crop_right);
      height = static_cast<int>(sps->height_mbs * 16 - sps->crop_top - sps->crop_bottom);
    }
    out = DezImage420Construct(width, height);
    if (DezImage420Valid(out) && (s->cfg.scaler == nullptr || !s->cfg.scaler(b, out))) {
      DezDecRepeatPlane(b->y, b->pitch_y, b->width, b->height, out->y, out->pitch_y, width, height);
      DezDecRepeatPlane(b->u, b->pitch_u, (b->width + 1) / 2, (b->height + 1) / 2, out->u,
                        out->pitch_u, (width + 1) / 2, (height + 1) / 2);
      DezDecRepeatPlane(b->v, b->pitch_v, (b->width + 1) / 2, (b->height + 1) / 2, out->v,
                        out->pitch_v, (width + 1) / 2, (height + 1) / 2);
    }
  }
  if (!DezImage420Valid(out)) {
    DezImage420Free(out);
    return DEZ_H264_ERR_MEMORY;
  }
  *image = out;
  if (info != nullptr) {
    info->display = true;
    info->interpolated = from != layer;
    info->timestamp = s->timestamp;
    info->concealed = shown.concealed;
    info->quantiser = shown.quantiser;
  }
  return DEZ_H264_OK;
}

void DezH264DecoderReleasePendingImages(DezH264DecoderEngine* decoder) {
  if (decoder == nullptr || decoder->state == nullptr) return;
  std::lock_guard<std::mutex> hold(decoder->state->lock);
  DezDecDropImages(decoder->state);
  decoder->state->completed = 0;
}

bool DezH264DecoderGetSLyrResolution(const DezH264DecoderEngine* decoder, int layer, int* width,
                                     int* height) {
  if (decoder == nullptr || decoder->state == nullptr || layer < 0 ||
      layer >= kDezH264DecMaxLayers) {
    return false;
  }
  DezH264DecoderState* s = decoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  const DezH264SpsInfo* sps = DezDecLayerSps(s, layer);
  if (sps == nullptr) return false;
  if (width != nullptr) *width = static_cast<int>(sps->width_mbs * 16);
  if (height != nullptr) *height = static_cast<int>(sps->height_mbs * 16);
  return true;
}

bool DezH264DecoderGetSLyrCropOffsets(const DezH264DecoderEngine* decoder, int layer,
                                      uint32_t offsets[4]) {
  if (decoder == nullptr || decoder->state == nullptr || layer < 0 ||
      layer >= kDezH264DecMaxLayers || offsets == nullptr) {
    return false;
  }
  DezH264DecoderState* s = decoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  const DezH264SpsInfo* sps = DezDecLayerSps(s, layer);
  if (sps == nullptr) return false;
  offsets[0] = sps->crop_left;
  offsets[1] = sps->crop_right;
  offsets[2] = sps->crop_top;
  offsets[3] = sps->crop_bottom;
  return true;
}

bool DezH264DecoderGetPixelAspectRatio(const DezH264DecoderEngine* decoder, uint16_t* width,
                                       uint16_t* height) {
  if (decoder == nullptr || decoder->state == nullptr) return false;
  DezH264DecoderState* s = decoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  if (!s->has_sps || !s->sps.has_aspect_ratio) return false;
  if (width != nullptr) *width = s->sps.sar_width;
  if (height != nullptr) *height = s->sps.sar_height;
  return true;
}

void DezH264DecoderSetAlternativeRoutines(DezH264DecoderEngine* decoder, int layer, bool on) {
  if (decoder == nullptr || decoder->state == nullptr || layer < 0 ||
      layer >= kDezH264DecMaxLayers) {
    return;
  }
  std::lock_guard<std::mutex> hold(decoder->state->lock);
  decoder->state->alternative[layer] = on;
}

bool DezH264DecoderGetAlternativeRoutines(const DezH264DecoderEngine* decoder, int layer) {
  if (decoder == nullptr || decoder->state == nullptr || layer < 0 ||
      layer >= kDezH264DecMaxLayers) {
    return false;
  }
  std::lock_guard<std::mutex> hold(decoder->state->lock);
  return decoder->state->alternative[layer];
}

void DezH264DecoderSetSkipForTesting(DezH264DecoderEngine* decoder, bool on) {
  std::lock_guard<std::mutex> hold(decoder->state->lock);
  decoder->state->skip = on;
}

}  // namespace platform
