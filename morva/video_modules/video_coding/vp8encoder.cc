/*
 * Encodes I420 pictures to VP8 for one stream or several simulcast streams. InitEncode checks the
 * settings, drops the old state and prepares a configuration, raw image and output buffer per
 * stream; InitAndSetControlSettings opens the codec and sets inited_, without which Encode and
 * SetRates refuse. Encode scales the picture, chooses the frame flags and makes one codec call,
 * then GetEncodedPartitions passes each stream's result to the registered callback. Encoder index
 * 0 is the full-size stream but simulcast index 0 the smallest, hence the conversions by n - 1 -
 * i. GetStreamBitrate splits a rate and switches streams, which may request a key frame from the
 * next Encode.
 */
#include "morva/video_modules/video_coding/vp8encoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "morva/system/ticktime.h"
#include "morva/video_modules/common_video/conversions.h"
#include "pixan/scale.h"
#include "platform/crtrandom.h"

namespace morva {

namespace {

constexpr size_t kVp8EncMaxStreams = kMaxSimulcastStreams;

// Image descriptors are allocated with a stride of the width: 32-byte rows
// when the width allows it.
unsigned Vp8EncImageAlignment(unsigned width) {
  // A width of 640 gets 32; a width of 180 gets 1, so that its rows are not padded beyond the
  // width.
  return width % 32 == 0 ? 32 : 1;
}

}  // namespace

VP8Encoder* VP8Encoder::Create() { return new (std::nothrow) VP8Encoder(); }

VP8Encoder::VP8Encoder()
    : encodedCompleteCallback_(nullptr),
      codec_(),
      inited_(false),
      timestamp_(0),
      pictureId_(0),
      feedbackMode_(false),
      cpuSpeed_(-6),
      rcMaxIntraTarget_(0),
      tokenPartitions_(VP8_ONE_TOKENPARTITION),
      keyFrameRequest_(false),
      lowRateKeyFrameLatch_(false),
      lowRateKeyFrameBitrate_(0),
      lastFlags_(0) {
  // InitEncode draws its first picture id from this generator, so the start depends on the time of
  // construction.
  platform::CrtSeedRandom(static_cast<uint32_t>(TickTime::Now()));
  // InitEncode refuses more streams than this, so its resizes stay within the reserved room;
  // clear() in Release keeps that room for the next set-up.
  sendStream_.reserve(kVp8EncMaxStreams);
  rawImages_.reserve(kVp8EncMaxStreams);
  encodedImages_.reserve(kVp8EncMaxStreams);
  encoders_.reserve(kVp8EncMaxStreams);
  configurations_.reserve(kVp8EncMaxStreams);
  downsamplingFactors_.reserve(kVp8EncMaxStreams);
}

VP8Encoder::~VP8Encoder() { Release(); }

// Gives up what InitEncode built and clears inited_, so Encode and SetRates refuse until the next
// InitEncode. The registered callback is kept. Calling it again, or before any InitEncode, finds
// empty vectors and returns kVideoCodecOk.
int32_t VP8Encoder::Release() {
  int32_t result = kVideoCodecOk;
  for (EncodedImage& image : encodedImages_) {
    ReplaceImageBuffer(image.buffer, image.size, image.length, 0);
  }
  encodedImages_.clear();
  for (vpk_codec_context& encoder : encoders_) {
    // A context whose initialisation never ran has nothing to destroy.
    if (encoder.priv == nullptr) continue;
    // A failed destroy is remembered in the result, but the loop goes on so that the other
    // contexts and the images are still given up.
    if (vpk_codec_destroy(&encoder) != VPK_STATUS_OK) {
      result = kVideoCodecMemory;
    }
  }
  encoders_.clear();
  configurations_.clear();
  sendStream_.clear();
  for (vpk_img& image : rawImages_) vpk_img_free(&image);
  rawImages_.clear();
  downsamplingFactors_.clear();
  temporalLayers_.reset();
  inited_ = false;
  return result;
}

// Refusals before the call of Release leave a running encoder as it was. After that call the old
// state is gone, and a failure leaves inited_ false until a later InitEncode succeeds.
int32_t VP8Encoder::InitEncode(const VideoCodec* inst, int32_t numberOfCores,
                               uint32_t /*maxPayloadSize*/) {
  // A maxBitrate of 0 means no limit, so startBitrate is compared with it only when it is set. The
  // frame rate must be at least 1 because Encode divides by it.
  if (inst == nullptr || inst->maxFramerate < 1 ||
      (inst->maxBitrate > 0 && inst->startBitrate > inst->maxBitrate) ||
      inst->width < 1 || inst->height < 1 || numberOfCores < 1) {
    return kVideoCodecErrParameter;
  }
  const int streams = inst->numberOfSimulcastStreams;
  // The record holds four streams.
  if (streams > kMaxSimulcastStreams) return kVideoCodecErrParameter;
  if (inst->codecSpecific.VP8.feedbackModeOn && streams > 1) {
    return kVideoCodecErrParameter;
  }
  // The last stream is the one encoder 0 codes straight from the caller's planes, so its size has
  // to be the codec's.
  if (streams > 0) {
    const SimulcastStream& top = inst->simulcastStream[streams - 1];
    if (top.width != inst->width || top.height != inst->height) {
      return kVideoCodecErrParameter;
    }
    for (int i = 1; i < streams; ++i) {
      const SimulcastStream& s = inst->simulcastStream[i];
      const SimulcastStream& below = inst->simulcastStream[i - 1];
      // The heights are tested first because they are divisors. Whole quotients are compared:
      // 320x240 above 160x120 gives 1 and 1, while 320x240 above 320x120 gives 1 and 2 and is
      // refused.
      if (s.height == 0 || below.height == 0 ||
          s.width / s.height != below.width / below.height) {
        return kVideoCodecErrParameter;
      }
    }
  }

  feedbackMode_ = inst->codecSpecific.VP8.feedbackModeOn;
  const int32_t released = Release();
  if (released < 0) return released;

  // Fifteen bits, the same range in which PopulateCodecSpecific wraps the id.
  pictureId_ = static_cast<uint16_t>(platform::CrtRandom() & 0x7FFF);
  timestamp_ = 0;
  codec_ = *inst;

  const size_t n = static_cast<size_t>(std::max(1, streams));
  // A lone stream is on from the start. Simulcast streams begin switched off, so the first rate
  // that turns one on goes through StartStream and asks for a key frame.
  sendStream_.assign(n, n == 1);
  rawImages_.resize(n);
  encodedImages_.resize(n);
  encoders_.resize(n);
  configurations_.resize(n);
  downsamplingFactors_.resize(n);
  // Each entry is the width of encoder i over that of the next smaller one in lowest terms: 640
  // and 320 share 320 and give 2/1. The floor of 1 avoids dividing by zero should both widths be
  // 0.
  for (size_t i = 0; i + 1 < n; ++i) {
    const int w = codec_.simulcastStream[n - 1 - i].width;
    const int below = codec_.simulcastStream[n - 2 - i].width;
    const int g = std::max(1, std::gcd(w, below));
    downsamplingFactors_[i] = {w / g, below / g};
  }
  downsamplingFactors_[n - 1] = {1, 1};

  // The buffers start at the raw size of the full picture, for the smaller streams too.
  // GrowEncodedBuffer enlarges one when a coded frame needs more.
  const uint64_t frameBytes = I420FrameLength(codec_.width, codec_.height);
  for (EncodedImage& image : encodedImages_) {
    if (!ReplaceImageBuffer(image.buffer, image.size, image.length,
                            static_cast<uint32_t>(frameBytes))) {
      Release();
      return kVideoCodecMemory;
    }
    image.completeFrame = true;
  }

  // Has to precede the choice of resilience and the bitrates below, which both test
  // temporalLayers_.
  if (codec_.codecSpecific.VP8.numberOfTemporalLayers > 1) {
    temporalLayers_ = std::make_unique<TemporalLayers>(
        codec_.codecSpecific.VP8.numberOfTemporalLayers);
  }

  vpk_enc_config& cfg = configurations_[0];
  if (vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &cfg, 0) !=
      VPK_STATUS_OK) {
    return kVideoCodecError;
  }
  // Ticks of 90 kHz, the unit of timestamp_ and of the frame duration in Encode.
  cfg.g_timebase = {1, 90000};
  // No look-ahead, because GetEncodedPartitions fetches a frame's packets right after the call
  // that encodes it.
  cfg.g_lag_in_frames = 0;
  switch (codec_.codecSpecific.VP8.resilience) {
    case 0:
      // Temporal layers turn resilience on even when it was not asked for, since the frames a
      // receiver gets must decode without the upper layers.
      cfg.g_error_resilience = temporalLayers_ != nullptr ? 1 : 0;
      break;
    case 1:
      cfg.g_error_resilience = 1;
      break;
    case 2:
      Release();
      return kVideoCodecErrParameter;
    default:
      break;
  }
  // The product is taken as uint32_t: two uint16_t values would multiply as int, which 65535 *
  // 65535 overflows. The limit is exclusive, so 704x576 gets one thread and 720x576 with two cores
  // gets two.
  cfg.g_threads = (uint32_t{codec_.width} * codec_.height > 704u * 576u &&
                   numberOfCores > 1)
                      ? 2
                      : 1;
  cfg.rc_dropframe_thresh = 30;
  cfg.rc_end_usage = VPK_CONSTANT_RATE;
  cfg.g_pass = VPK_RC_ONE_PASS;
  // With simulcast the streams keep the sizes for which the raw images and downsampling factors
  // are made.
  cfg.rc_resize_allowed = n == 1 ? 1 : 0;
  cfg.rc_min_quantizer = 8;
  cfg.rc_max_quantizer = 56;
  cfg.rc_undershoot_pct = 100;
  cfg.rc_overshoot_pct = 15;
  cfg.rc_buffer_ms = 1000;
  cfg.rc_buffer_initial_ms = 500;
  cfg.rc_buffer_optimal_ms = 600;
  rcMaxIntraTarget_ = MaxIntraTargetOf(cfg.rc_buffer_optimal_ms);
  if (feedbackMode_) {
    cfg.kf_mode = VPK_KF_DISABLED;
  } else {
    cfg.kf_mode = VPK_KF_AUTO;
    cfg.kf_max_dist = 3000;
  }
  switch (codec_.codecSpecific.VP8.complexity) {
    case 1:
      cpuSpeed_ = -5;
      break;
    case 2:
      cpuSpeed_ = -4;
      break;
    case 3:
      cpuSpeed_ = -3;
      break;
    default:
      cpuSpeed_ = -6;
      break;
  }
  cfg.g_w = codec_.width;
  cfg.g_h = codec_.height;

  // Encode points the planes of this image at the caller's buffer, but its d_w and d_h stay in use
  // as the source size for scaling.
  if (vpk_img_alloc(&rawImages_[0], VPK_IMG_I420, codec_.width, codec_.height,
                    Vp8EncImageAlignment(codec_.width)) == nullptr) {
    Release();
    return kVideoCodecMemory;
  }

  if (n == 1) {
    cfg.rc_target_kbps = codec_.startBitrate;
    if (temporalLayers_ != nullptr) {
      temporalLayers_->ConfigureBitrates(static_cast<int>(cfg.rc_target_kbps),
                                         &cfg);
    }
  } else {
    // The share of the top stream, not the whole rate. With maxima of 100, 300 and 1000, a start
    // rate of 300 is below 400 + 300: the stream is off and its encoder is set to 300, the maximum
    // of the stream below.
    cfg.rc_target_kbps =
        GetStreamBitrate(static_cast<int>(n - 1), codec_.startBitrate);
    if (temporalLayers_ != nullptr) {
      temporalLayers_->ConfigureBitrates(static_cast<int>(cfg.rc_target_kbps),
                                         &cfg);
    }
    for (size_t i = 1; i < n; ++i) {
      const int s = static_cast<int>(n - 1 - i);
      vpk_enc_config& c = configurations_[i];
      // Copies the finished settings of encoder 0, so the common fields must be set before this
      // loop. Threads, size and rates are then replaced.
      c = configurations_[0];
      c.g_threads = 1;
      c.g_w = codec_.simulcastStream[s].width;
      c.g_h = codec_.simulcastStream[s].height;
      if (vpk_img_alloc(&rawImages_[i], VPK_IMG_I420, c.g_w, c.g_h,
                        Vp8EncImageAlignment(c.g_w)) == nullptr) {
        Release();
        return kVideoCodecMemory;
      }
      c.rc_target_kbps = GetStreamBitrate(s, codec_.startBitrate);
      if (temporalLayers_ != nullptr) {
        temporalLayers_->ConfigureBitrates(static_cast<int>(c.rc_target_kbps),
                                           &c);
      }
    }
  }

  rps_.Init();
  return InitAndSetControlSettings();
}

uint32_t VP8Encoder::MaxIntraTargetOf(uint32_t optimalBuffersizeMs) const {
  // The optimal buffer level in frames, in percent of one frame.
  const float scalePar = 0.5f;
  // 600 ms at 30 frames a second are 18 frames; half of that is 9 frames, or 900 percent. At 5
  // frames a second the result is 150, which is raised to 300.
  const uint32_t target = static_cast<uint32_t>(
      optimalBuffersizeMs * scalePar * codec_.maxFramerate / 10);
  return std::max<uint32_t>(target, 300);
}

// Opens the codec first, as the controls need open contexts, and sets inited_ last. When opening
// fails, what InitEncode allocated stays until the next Release.
int32_t VP8Encoder::InitAndSetControlSettings() {
  const int n = static_cast<int>(encoders_.size());
  int res;
  if (n > 1) {
    // One call opens the whole set, so the three arrays must have n entries in the same order,
    // full size first.
    res = vpk_codec_enc_init_multi_ver(
        encoders_.data(), vpk_codec_vp8_cx(), configurations_.data(), n,
        VPK_INIT_OUTPUT_PARTITION, downsamplingFactors_.data(),
        VPK_ENCODER_ABI_VERSION);
  } else {
    res = vpk_codec_enc_init_ver(&encoders_[0], vpk_codec_vp8_cx(),
                                 &configurations_[0],
                                 VPK_INIT_OUTPUT_PARTITION,
                                 VPK_ENCODER_ABI_VERSION);
  }
  if (res != VPK_STATUS_OK) return kVideoCodecUninitialized;
  int denoise = codec_.codecSpecific.VP8.denoisingOn ? 1 : 0;
  // Goes to encoder 0 alone, unlike the controls in the loop.
  vpk_codec_control_(&encoders_[0], VP8_CTRL_SET_NOISE_SENSITIVITY, &denoise);
  for (vpk_codec_context& encoder : encoders_) {
    int staticThreshold = 800;
    int speed = cpuSpeed_;
    int partitions = tokenPartitions_;
    int maxIntra = static_cast<int>(rcMaxIntraTarget_);
    vpk_codec_control_(&encoder, VP8_CTRL_SET_STATIC_THRESHOLD,
                       &staticThreshold);
    vpk_codec_control_(&encoder, VP8_CTRL_SET_CPU_USED, &speed);
    vpk_codec_control_(&encoder, VP8_CTRL_SET_TOKEN_PARTITIONS, &partitions);
    vpk_codec_control_(&encoder, VP8_CTRL_SET_MAX_INTRA_BITRATE_PCT,
                       &maxIntra);
  }
  inited_ = true;
  return kVideoCodecOk;
}

// The request flag is shared by the streams: switching one on makes the next Encode force a key
// frame for the whole set. A stream that is already on causes no request.
void VP8Encoder::StartStream(int streamIdx) {
  if (!sendStream_[static_cast<size_t>(streamIdx)]) keyFrameRequest_ = true;
  sendStream_[static_cast<size_t>(streamIdx)] = true;
}

// Fills the streams from the lowest up, each to its maximum. With maxima of 100, 300 and 1000, a
// rate of 1500 covers the 1400 needed and gives the top stream 1000; 900 gives it 900 - 400 = 500;
// 500 is below 400 + 300 and switches it off.
uint32_t VP8Encoder::GetStreamBitrate(int streamIdx, uint32_t newBitrateKbit) {
  uint64_t sumBelow = 0;  // the maxima of the streams below |streamIdx|
  for (int i = 0; i < streamIdx; ++i) {
    sumBelow += codec_.simulcastStream[i].maxBitrate;
  }
  const uint32_t own = codec_.simulcastStream[streamIdx].maxBitrate;
  if (newBitrateKbit >= sumBelow + own) {
    StartStream(streamIdx);
    return own;
  }
  if (streamIdx == 0) {
    // The lowest stream carries whatever rate there is: it is always sent.
    StartStream(0);
    return newBitrateKbit;
  }
  const uint32_t previous = codec_.simulcastStream[streamIdx - 1].maxBitrate;
  if (newBitrateKbit < sumBelow + previous) {
    // The encoder of a stream that is off keeps running, at the maximum of the stream below;
    // GetEncodedPartitions discards what it produces.
    sendStream_[static_cast<size_t>(streamIdx)] = false;
    return previous;
  }
  StartStream(streamIdx);
  return static_cast<uint32_t>(newBitrateKbit - sumBelow);
}

int32_t VP8Encoder::SetRates(uint32_t newBitrateKbit, uint32_t newFramerate) {
  if (!inited_) return kVideoCodecUninitialized;
  if (encoders_[0].err != VPK_STATUS_OK) return kVideoCodecError;
  if (newFramerate < 1) return kVideoCodecErrParameter;
  if (codec_.maxBitrate > 0 && newBitrateKbit > codec_.maxBitrate) {
    newBitrateKbit = codec_.maxBitrate;
  }
  // The field is a byte, so 300 is stored as 255 instead of wrapping to 44. Encode derives the
  // frame duration from it, which is why 0 is refused above.
  codec_.maxFramerate =
      static_cast<uint8_t>(std::min<uint32_t>(newFramerate, 255));
  const size_t n = encoders_.size();
  if (n == 1) {
    // One kbit/s for every 1000 pixels: 640x480 gives 307.
    const uint32_t lowRate = uint32_t{codec_.width} * codec_.height / 1000;
    if (!lowRateKeyFrameLatch_ && lowRate > newBitrateKbit) {
      // Far below what the size needs: start afresh from a key frame.
      lowRateKeyFrameLatch_ = true;
      lowRateKeyFrameBitrate_ = newBitrateKbit;
      keyFrameRequest_ = true;
    } else if (lowRateKeyFrameLatch_ &&
               (uint64_t{newBitrateKbit} > 2 * uint64_t{lowRateKeyFrameBitrate_} ||
                newBitrateKbit < lowRateKeyFrameBitrate_ / 2)) {
      lowRateKeyFrameLatch_ = false;
    }
    configurations_[0].rc_target_kbps = newBitrateKbit;
    if (temporalLayers_ != nullptr) {
      temporalLayers_->ConfigureBitrates(static_cast<int>(newBitrateKbit),
                                         &configurations_[0]);
    }
    return vpk_codec_enc_config_set(&encoders_[0], &configurations_[0]) ==
                   VPK_STATUS_OK
               ? kVideoCodecOk
               : kVideoCodecError;
  }
  // A stream that GetStreamBitrate switches on here sets keyFrameRequest_, which the next Encode
  // acts on.
  for (size_t i = 0; i < n; ++i) {
    vpk_enc_config& cfg = configurations_[i];
    cfg.rc_target_kbps =
        GetStreamBitrate(static_cast<int>(n - 1 - i), newBitrateKbit);
    if (temporalLayers_ != nullptr) {
      temporalLayers_->ConfigureBitrates(static_cast<int>(cfg.rc_target_kbps),
                                         &cfg);
    }
    if (vpk_codec_enc_config_set(&encoders_[i], &cfg) != VPK_STATUS_OK) {
      return kVideoCodecError;
    }
  }
  return kVideoCodecOk;
}

int32_t VP8Encoder::SetChannelParameters(uint32_t /*packetLoss*/, int rttMs) {
  rps_.SetRtt(rttMs);
  return kVideoCodecOk;
}

int32_t VP8Encoder::RegisterEncodeCompleteCallback(
    EncodedImageCallback* callback) {
  encodedCompleteCallback_ = callback;
  return kVideoCodecOk;
}

// The pointer leads into configurations_, which Release clears, so it must not be kept across
// Release or InitEncode.
const vpk_enc_config* VP8Encoder::Configuration(size_t index) const {
  return index < configurations_.size() ? &configurations_[index] : nullptr;
}

bool VP8Encoder::Sending(size_t streamIdx) const {
  return streamIdx < sendStream_.size() && sendStream_[streamIdx];
}

// Needs a successful InitEncode and a registered callback, which is called for the streams before
// this method returns.
int32_t VP8Encoder::Encode(const RawImage& inputImage,
                           const CodecSpecificInfo* codecSpecificInfo,
                           VideoFrameType frameType) {
  if (!inited_) return kVideoCodecUninitialized;
  if (inputImage.buffer == nullptr) return kVideoCodecErrParameter;
  if (encodedCompleteCallback_ == nullptr) return kVideoCodecUninitialized;
  // The planes are read in place: the picture must be of the codec's size
  // and hold all three of them.
  if (inputImage.width != codec_.width || inputImage.height != codec_.height ||
      inputImage.length < I420FrameLength(codec_.width, codec_.height)) {
    return kVideoCodecErrParameter;
  }

  vpk_img& image = rawImages_[0];
  const uint32_t w = codec_.width;
  const uint32_t h = codec_.height;
  // Rounds up for odd sizes: a width of 5 has chroma rows of 3 samples.
  const uint32_t halfWidth = (w + 1) / 2;
  image.planes[VPK_PLANE_Y] = inputImage.buffer;
  // The planes lie back to back: at 320x240, U starts at byte 76800 and V at 96000.
  image.planes[VPK_PLANE_U] = inputImage.buffer + size_t{w} * h;
  image.planes[VPK_PLANE_V] =
      image.planes[VPK_PLANE_U] + size_t{halfWidth} * ((h + 1) / 2);
  image.stride[VPK_PLANE_Y] = static_cast<int>(w);
  image.stride[VPK_PLANE_U] = static_cast<int>(halfWidth);
  image.stride[VPK_PLANE_V] = static_cast<int>(halfWidth);
  // Each image is scaled from the next larger one, so the order matters: 640x480 makes 320x240,
  // which makes 160x120. Streams that are off are scaled as well, since their encoders still run.
  for (size_t j = 1; j < rawImages_.size(); ++j) {
    const vpk_img& src = rawImages_[j - 1];
    vpk_img& dst = rawImages_[j];
    pixan::I420Scale(src.planes[VPK_PLANE_Y], src.stride[VPK_PLANE_Y],
                     src.planes[VPK_PLANE_U], src.stride[VPK_PLANE_U],
                     src.planes[VPK_PLANE_V], src.stride[VPK_PLANE_V],
                     static_cast<int>(src.d_w), static_cast<int>(src.d_h),
                     dst.planes[VPK_PLANE_Y], dst.stride[VPK_PLANE_Y],
                     dst.planes[VPK_PLANE_U], dst.stride[VPK_PLANE_U],
                     dst.planes[VPK_PLANE_V], dst.stride[VPK_PLANE_V],
                     static_cast<int>(dst.d_w), static_cast<int>(dst.d_h), 1);
  }

  long flags = temporalLayers_ != nullptr ? temporalLayers_->EncodeFlags() : 0;
  // A key frame refers to no earlier frame, so it overrides the flags of the layers and of
  // feedback mode. The request is used up here and covers one frame.
  if (frameType == kKeyFrame || keyFrameRequest_) {
    flags = VPK_ENC_FORCE_KEY_FRAME;
    keyFrameRequest_ = false;
  } else if (feedbackMode_ && codecSpecificInfo != nullptr) {
    bool sendRefresh = false;
    if (codecSpecificInfo->codecType == kVideoCodecVP8) {
      const CodecSpecificInfoVP8& vp8 = codecSpecificInfo->codecSpecific.VP8;
      // An acknowledgement is passed on before EncodeFlags is asked, so that it can already steer
      // this frame.
      if (vp8.hasReceivedRPSI) {
        rps_.ReceivedRPSI(static_cast<int>(vp8.pictureIdRPSI));
      }
      if (vp8.hasReceivedSLI) {
        sendRefresh = rps_.ReceivedSLI(inputImage.timeStamp);
      }
    }
    flags = rps_.EncodeFlags(pictureId_, sendRefresh, inputImage.timeStamp);
  }
  lastFlags_ = flags;

  // 3000 ticks at 30 frames a second. The codec's clock runs on these durations alone;
  // inputImage.timeStamp goes to the output instead.
  const unsigned long duration = 90000 / codec_.maxFramerate;
  // A single call on the first context codes the whole set; the results are then fetched from each
  // context.
  if (vpk_codec_encode(&encoders_[0], rawImages_.data(), timestamp_, duration,
                       flags, 1) != VPK_STATUS_OK) {
    return kVideoCodecError;
  }
  timestamp_ += static_cast<uint32_t>(duration);
  return GetEncodedPartitions(inputImage);
}

// On failure the old buffer and its contents stay as they were. A buffer of 6 bytes asked for 7
// grows to 12, so that later partitions rarely need another move.
bool VP8Encoder::GrowEncodedBuffer(size_t index, uint64_t needed) {
  EncodedImage& image = encodedImages_[index];
  if (needed <= image.size) return true;
  if (needed > UINT32_MAX) return false;
  // Room for what may follow in this frame too.
  const uint64_t grown = std::min<uint64_t>(
      UINT32_MAX, std::max<uint64_t>(needed, 2 * uint64_t{image.size}));
  uint8_t* buffer = new (std::nothrow) uint8_t[grown];
  if (buffer == nullptr) return false;
  // The partitions already gathered for this frame must survive the move; image.length counts just
  // those bytes.
  if (image.length > 0) std::memcpy(buffer, image.buffer, image.length);
  delete[] image.buffer;
  image.buffer = buffer;
  image.size = static_cast<uint32_t>(grown);
  return true;
}

// Runs from the largest stream to the lowest. The output buffers are filled anew by the next
// Encode, so a callback that needs the bytes later has to copy them.
int32_t VP8Encoder::GetEncodedPartitions(const RawImage& inputImage) {
  const size_t n = encoders_.size();
  for (size_t i = 0; i < n; ++i) {
    const int s = static_cast<int>(n - 1 - i);
    EncodedImage& image = encodedImages_[i];
    image.length = 0;
    image.frameType = kDeltaFrame;
    RTPFragmentationHeader fragmentation;
    fragmentation.offset.reserve((size_t{1} << tokenPartitions_) + 1);
    CodecSpecificInfo codecSpecific;
    vpk_codec_iter iter = nullptr;
    const vpk_enc_packet* pkt;
    int32_t result = kVideoCodecOk;
    while ((pkt = vpk_codec_get_cx_data(&encoders_[i], &iter)) != nullptr) {
      if (pkt->kind != VPK_PKT_FRAME) continue;
      const size_t bytes = pkt->data.frame.sz;
      // May replace image.buffer, so the address for the copy is read after this call.
      if (!GrowEncodedBuffer(i, uint64_t{image.length} + bytes)) {
        result = kVideoCodecMemory;
        break;
      }
      // Each packet becomes one fragment: packets of 900 and 300 bytes get the offsets 0 and 900.
      const size_t part = fragmentation.Size();
      fragmentation.VerifyAndAllocateFragmentationHeader(part + 1);
      std::memcpy(image.buffer + image.length, pkt->data.frame.buf, bytes);
      fragmentation.offset[part] = image.length;
      fragmentation.length[part] = static_cast<uint32_t>(bytes);
      fragmentation.timeDiff[part] = 0;
      fragmentation.payloadType[part] = 0;
      image.length += static_cast<uint32_t>(bytes);
      if ((pkt->data.frame.flags & VPK_FRAME_FRAGMENT) == 0) {
        // The frame is complete.
        if (pkt->data.frame.flags & VPK_FRAME_KEY) {
          image.frameType = kKeyFrame;
          // Must come before PopulateCodecSpecific, which moves pictureId_ on for stream 0.
          rps_.EncodedKeyFrame(pictureId_);
        }
        PopulateCodecSpecific(&codecSpecific, *pkt, s, inputImage.timeStamp);
        break;
      }
    }
    if (result != kVideoCodecOk) return result;
    image.timeStamp = inputImage.timeStamp;
    if (sendStream_[static_cast<size_t>(s)]) {
      // When the codec yields no packet for a frame, nothing is reported, and as
      // PopulateCodecSpecific has not run, no picture id is used up.
      if (image.length > 0) {
        // The configured size: the simulcast stream's, or the codec's.
        image.encodedWidth = configurations_[i].g_w;
        image.encodedHeight = configurations_[i].g_h;
        encodedCompleteCallback_->Encoded(image, &codecSpecific,
                                          &fragmentation);
      }
    } else {
      // A stream that is off is still reported, with no bytes and no fragments but with the
      // picture id its frame shares with the other streams.
      image.length = 0;
      image.frameType = kSkipFrame;
      CodecSpecificInfo skipped;
      skipped.codecType = kVideoCodecVP8;
      skipped.codecSpecific.VP8.pictureId = static_cast<int16_t>(pictureId_);
      skipped.codecSpecific.VP8.simulcastIdx = static_cast<uint8_t>(s);
      skipped.codecSpecific.VP8.keyIdx = -1;
      encodedCompleteCallback_->Encoded(image, &skipped, nullptr);
    }
  }
  return kVideoCodecOk;
}

void VP8Encoder::PopulateCodecSpecific(CodecSpecificInfo* codecSpecific,
                                       const vpk_enc_packet& pkt,
                                       int streamIdx, uint32_t timestamp) {
  codecSpecific->codecType = kVideoCodecVP8;
  CodecSpecificInfoVP8* vp8 = &codecSpecific->codecSpecific.VP8;
  vp8->pictureId = static_cast<int16_t>(pictureId_);
  vp8->simulcastIdx = static_cast<uint8_t>(streamIdx);
  vp8->keyIdx = -1;
  vp8->nonReference = (pkt.data.frame.flags & VPK_FRAME_DROPPABLE) != 0;
  if (temporalLayers_ != nullptr) {
    temporalLayers_->PopulateCodecSpecific(
        (pkt.data.frame.flags & VPK_FRAME_KEY) != 0, vp8, timestamp);
  } else {
    // Without temporal layers, 255 and -1 mark the layer fields as unused.
    vp8->temporalIdx = 255;
    vp8->layerSync = false;
    vp8->tl0PicIdx = -1;
  }
  // All streams of a frame share its picture id: the lowest, coded last,
  // moves it on.
  if (streamIdx == 0) pictureId_ = (pictureId_ + 1) & 0x7FFF;
}

}  // namespace morva
