/*
 * Drives the codec library for one VP8 stream and hands each picture to the registered callback as
 * packed I420. InitDecode and a callback must both come before Decode, in either order, since
 * neither Release nor Reset clears the callback. Decode feeds the data, keeps a copy of the latest
 * key frame, delivers the picture through ReturnFrame and then judges the stream's health: in
 * feedback mode by asking the codec about references and corruption, otherwise by propagationCnt_.
 * Copy builds a second decoder from the stored key frame and the current reference pictures.
 */
#include "morva/video_modules/video_coding/vp8decoder.h"

#include <cstring>
#include <new>

#include "morva/video_modules/common_video/conversions.h"

namespace morva {

namespace {

// Deblocking, de-macroblocking and quality enhancement of still blocks.
constexpr int kVp8DecPostprocFlags = 1 | 2 | 1024;
constexpr int kVp8DecDeblockingLevel = 3;
// The count has to exceed this, so the 31st counted frame is the one that reports an error.
constexpr int kVp8DecMaxPropagation = 30;

// Source rows lie srcStride bytes apart, while the destination is packed with rows of exactly
// width bytes. Copying row by row drops the padding.
void Vp8DecCopyPlane(const uint8_t* src, int srcStride, uint8_t* dst,
                     uint32_t width, uint32_t height) {
  for (uint32_t row = 0; row < height; ++row) {
    std::memcpy(dst, src, width);
    src += srcStride;
    dst += width;
  }
}

}  // namespace

VP8Decoder* VP8Decoder::Create() { return new (std::nothrow) VP8Decoder(); }

VP8Decoder::VP8Decoder()
    : decodeCompleteCallback_(nullptr),
      inited_(false),
      feedbackMode_(false),
      codec_(),
      imageFormat_(0),
      propagationCnt_(-1),
      latestKeyFrameComplete_(false) {}

// The smart pointers free just the outer structs; Release also destroys the codec's state and
// frees the reference picture's pixels.
VP8Decoder::~VP8Decoder() { Release(); }

int32_t VP8Decoder::InitDecode(const VideoCodec* inst,
                               int32_t /*numberOfCores*/) {
  // The settings say which size and mode the stream has: required.
  if (inst == nullptr) return kVideoCodecErrParameter;
  // Initialising again is allowed: the previous session is torn down first, which also clears
  // inited_, so a failure further down leaves the decoder refusing frames.
  const int32_t released = Release();
  if (released < 0) return released;
  if (decoder_ == nullptr) {
    decoder_.reset(new (std::nothrow) vpk_codec_context());
    if (decoder_ == nullptr) return kVideoCodecMemory;
  }
  if (inst->codecType == kVideoCodecVP8) {
    feedbackMode_ = inst->codecSpecific.VP8.feedbackModeOn;
  }
  vpk_dec_config cfg;
  // Width and height stay 0 because the stream's key frames give the size; one session can
  // therefore follow a change of size.
  cfg.threads = 1;
  cfg.w = 0;
  cfg.h = 0;
  if (vpk_codec_dec_init_ver(decoder_.get(), vpk_codec_vp8_dx(), &cfg,
                             VPK_INIT_POSTPROC,
                             VPK_DECODER_ABI_VERSION) != VPK_STATUS_OK) {
    return kVideoCodecMemory;
  }
  vpk_postproc_config postproc;
  postproc.post_proc_flag = kVp8DecPostprocFlags;
  postproc.deblocking_level = kVp8DecDeblockingLevel;
  postproc.noise_level = 0;
  vpk_codec_control_(decoder_.get(), VP8_CTRL_SET_POSTPROC, &postproc);
  if (&codec_ != inst) codec_ = *inst;
  propagationCnt_ = -1;
  latestKeyFrameComplete_ = false;
  inited_ = true;
  return kVideoCodecOk;
}

int32_t VP8Decoder::ErrorReturn(int32_t result) {
  // A count that is off (-1) stays off. A running one goes back to 0 and not to -1, because the
  // stream is still damaged and the next frame goes on counting from there.
  if (propagationCnt_ > 0) propagationCnt_ = 0;
  return result;
}

int32_t VP8Decoder::Decode(const EncodedImage& inputImage, bool missingFrames,
                           const RTPFragmentationHeader* /*fragmentation*/,
                           const CodecSpecificInfo* codecSpecificInfo,
                           int64_t /*renderTimeMs*/) {
  if (!inited_ || decodeCompleteCallback_ == nullptr) {
    return kVideoCodecUninitialized;
  }
  if (inputImage.buffer == nullptr && inputImage.length > 0) {
    return kVideoCodecErrParameter;
  }
  const bool keyFrame = inputImage.frameType == kKeyFrame;
  // Damage starts the count: an incomplete frame of either kind, or a delta frame after a loss. A
  // complete key frame ends it. The frame that starts it is counted too, going from -1 to 0 and
  // then to 1.
  if (!feedbackMode_) {
    if (keyFrame && inputImage.completeFrame) {
      propagationCnt_ = -1;
    } else if ((keyFrame && !inputImage.completeFrame) ||
               (!keyFrame && (!inputImage.completeFrame || missingFrames))) {
      if (propagationCnt_ == -1) propagationCnt_ = 0;
    }
    if (propagationCnt_ >= 0) propagationCnt_++;
  }

  vpk_codec_iter iter = nullptr;
  if (missingFrames) {
    // No data: the decoder marks its reference as damaged.
    if (vpk_codec_decode(decoder_.get(), nullptr, 0, nullptr, 1) !=
        VPK_STATUS_OK) {
      return ErrorReturn(kVideoCodecError);
    }
    // Drains the picture that the empty decode may have produced, so that it is not delivered in
    // place of this frame's. The iterator then goes back to null to start the next search afresh.
    while (vpk_codec_get_frame(decoder_.get(), &iter) != nullptr) {
    }
    iter = nullptr;
  }
  const uint8_t* data = inputImage.length == 0 ? nullptr : inputImage.buffer;
  if (vpk_codec_decode(decoder_.get(), data, inputImage.length, nullptr, 1) !=
      VPK_STATUS_OK) {
    return ErrorReturn(kVideoCodecError);
  }

  // Reached only once the codec has accepted the data, so a key frame that fails to decode does
  // not replace the stored one.
  if (keyFrame && inputImage.buffer != nullptr && inputImage.length > 0) {
    // Kept for copies of this decoder.
    uint8_t* buffer = lastKeyFrame_.buffer;
    uint32_t size = lastKeyFrame_.size;
    if (size < inputImage.length) {
      uint8_t* grown = new (std::nothrow) uint8_t[inputImage.length];
      if (grown == nullptr) return ErrorReturn(kVideoCodecMemory);
      delete[] buffer;
      buffer = grown;
      size = inputImage.length;
    }
    // The assignment also overwrites the buffer pointer and the capacity with those of the input,
    // which belong to the caller. Both are put back from the locals before the bytes are copied.
    lastKeyFrame_ = inputImage;
    lastKeyFrame_.buffer = buffer;
    lastKeyFrame_.size = size;
    std::memcpy(buffer, inputImage.buffer, inputImage.length);
  }

  const vpk_img* img = vpk_codec_get_frame(decoder_.get(), &iter);
  const int32_t returned = ReturnFrame(img, inputImage.timeStamp);
  // Negative results are errors and restart a running count; positive ones pass to the caller with
  // the count untouched.
  if (returned != 0) return returned < 0 ? ErrorReturn(returned) : returned;

  if (feedbackMode_) {
    if (keyFrame) latestKeyFrameComplete_ = inputImage.completeFrame;
    // The picture has already gone to the callback at this point. The flag changes only with a key
    // frame, so the delta frames after an incomplete one are reported as errors too.
    if (!latestKeyFrameComplete_) return ErrorReturn(kVideoCodecError);
    int updates = 0;
    int corrupted = 0;
    if (vpk_codec_control_(decoder_.get(), VP8_CTRL_GET_LAST_REF_UPDATES,
                           &updates) != VPK_STATUS_OK ||
        vpk_codec_control_(decoder_.get(), VP8_CTRL_GET_FRAME_CORRUPTED,
                           &corrupted) != VPK_STATUS_OK) {
      return ErrorReturn(kVideoCodecError);
    }
    if (codecSpecificInfo != nullptr &&
        codecSpecificInfo->codecSpecific.VP8.pictureId >= 0) {
      const uint64_t pictureId = static_cast<uint64_t>(
          codecSpecificInfo->codecSpecific.VP8.pictureId);
      // A frame is reported as a reference only if it refreshed the golden or the alternate
      // picture and decoded undamaged. The plain frame report below is made for damaged frames as
      // well.
      if ((updates & (VP8_REF_GOLDEN | VP8_REF_ALTREF)) != 0 && !corrupted) {
        decodeCompleteCallback_->ReceivedDecodedReferenceFrame(pictureId);
      }
      decodeCompleteCallback_->ReceivedDecodedFrame(pictureId);
    }
    if (corrupted) return kVideoCodecRequestSli;
  }

  if (propagationCnt_ > kVp8DecMaxPropagation) {
    // Too long on a damaged stream: the caller asks for a key frame.
    propagationCnt_ = 0;
    return kVideoCodecError;
  }
  return kVideoCodecOk;
}

int32_t VP8Decoder::ReturnFrame(const vpk_img* img, uint32_t timeStamp) {
  if (img == nullptr) return kVideoCodecNoOutput;
  const uint32_t width = img->d_w;
  const uint32_t height = img->d_h;
  // Computed in 64 bits because large sizes exceed 32: 65535x65535 needs 6442319873 bytes. Those
  // are refused before anything is allocated.
  const uint64_t bytes = I420FrameLength(width, height);
  if (bytes > UINT32_MAX) return kVideoCodecMemory;
  if (decodedImage_.size < bytes) {
    if (!ReplaceImageBuffer(decodedImage_.buffer, decodedImage_.size,
                            decodedImage_.length,
                            static_cast<uint32_t>(bytes))) {
      return kVideoCodecMemory;
    }
  }
  // Chroma sides round up for odd sizes. At 175x143 the planes take 25025 bytes and twice 88x72,
  // 37697 in all, the same rounding that I420FrameLength applies.
  const uint32_t halfWidth = (width + 1) / 2;
  const uint32_t halfHeight = (height + 1) / 2;
  uint8_t* dst = decodedImage_.buffer;
  Vp8DecCopyPlane(img->planes[VPK_PLANE_Y], img->stride[VPK_PLANE_Y], dst,
                  width, height);
  dst += size_t{width} * height;
  Vp8DecCopyPlane(img->planes[VPK_PLANE_U], img->stride[VPK_PLANE_U], dst,
                  halfWidth, halfHeight);
  dst += size_t{halfWidth} * halfHeight;
  Vp8DecCopyPlane(img->planes[VPK_PLANE_V], img->stride[VPK_PLANE_V], dst,
                  halfWidth, halfHeight);
  decodedImage_.width = width;
  decodedImage_.height = height;
  decodedImage_.length = static_cast<uint32_t>(bytes);
  decodedImage_.timeStamp = timeStamp;
  const int32_t result = decodeCompleteCallback_->Decoded(decodedImage_);
  if (result != 0) return result;
  imageFormat_ = img->fmt;
  return kVideoCodecOk;
}

int32_t VP8Decoder::RegisterDecodeCompleteCallback(
    DecodedImageCallback* callback) {
  decodeCompleteCallback_ = callback;
  return kVideoCodecOk;
}

int32_t VP8Decoder::Release() {
  ReplaceImageBuffer(decodedImage_.buffer, decodedImage_.size,
                     decodedImage_.length, 0);
  ReplaceImageBuffer(lastKeyFrame_.buffer, lastKeyFrame_.size,
                     lastKeyFrame_.length, 0);
  if (decoder_ != nullptr) {
    if (decoder_->priv != nullptr &&
        vpk_codec_destroy(decoder_.get()) != VPK_STATUS_OK) {
      return kVideoCodecMemory;
    }
    decoder_.reset();
  }
  if (refFrame_ != nullptr) {
    vpk_img_free(&refFrame_->img);
    refFrame_.reset();
  }
  inited_ = false;
  return kVideoCodecOk;
}

int32_t VP8Decoder::Reset() {
  if (!inited_) return kVideoCodecUninitialized;
  // A local copy, so the settings handed to InitDecode do not alias the codec_ member it writes.
  // The stored key frame is released on the way, so Copy needs a new one afterwards.
  const VideoCodec settings = codec_;
  InitDecode(&settings, 1);
  propagationCnt_ = -1;
  latestKeyFrameComplete_ = false;
  return kVideoCodecOk;
}

bool VP8Decoder::CopyReference(VP8Decoder* copy, int type) {
  // refFrame_ carries the picture between the two codecs, so it must already be allocated at the
  // current size and format.
  refFrame_->frame_type = type;
  return vpk_codec_control_(decoder_.get(), VP8_CTRL_COPY_REFERENCE,
                            refFrame_.get()) == VPK_STATUS_OK &&
         vpk_codec_control_(copy->decoder_.get(), VP8_CTRL_SET_REFERENCE,
                            refFrame_.get()) == VPK_STATUS_OK;
}

VideoDecoder* VP8Decoder::Copy() {
  if (!inited_ || decodedImage_.buffer == nullptr ||
      lastKeyFrame_.buffer == nullptr) {
    return nullptr;
  }
  // Held by a smart pointer so that the early returns below destroy the half-made copy.
  std::unique_ptr<VP8Decoder> copy(Create());
  if (copy == nullptr || copy->InitDecode(&codec_, 1) != kVideoCodecOk) {
    return nullptr;
  }
  // The key frame brings the copy to this stream's size and state; the
  // references then take this decoder's pictures.
  if (vpk_codec_decode(copy->decoder_.get(), lastKeyFrame_.buffer,
                       lastKeyFrame_.length, nullptr, 1) != VPK_STATUS_OK) {
    return nullptr;
  }
  // The transfer picture is kept from one Copy to the next and replaced only when the format or
  // size has changed.
  if (refFrame_ != nullptr &&
      (refFrame_->img.fmt != imageFormat_ ||
       refFrame_->img.d_w != decodedImage_.width ||
       refFrame_->img.d_h != decodedImage_.height)) {
    vpk_img_free(&refFrame_->img);
    refFrame_.reset();
  }
  if (refFrame_ == nullptr) {
    refFrame_.reset(new (std::nothrow) vpk_ref_frame());
    if (refFrame_ == nullptr) return nullptr;
    if (vpk_img_alloc(&refFrame_->img, imageFormat_, decodedImage_.width,
                      decodedImage_.height, 1) == nullptr) {
      refFrame_.reset();
      return nullptr;
    }
  }
  for (const int type : {VP8_REF_LAST, VP8_REF_GOLDEN, VP8_REF_ALTREF}) {
    if (!CopyReference(copy.get(), type)) return nullptr;
  }
  copy->feedbackMode_ = feedbackMode_;
  copy->imageFormat_ = imageFormat_;
  uint8_t* keyBuffer = new (std::nothrow) uint8_t[lastKeyFrame_.size];
  uint8_t* pictureBuffer = new (std::nothrow) uint8_t[decodedImage_.size];
  // Checked together: whichever allocation succeeded is deleted, and deleting null does nothing.
  if (keyBuffer == nullptr || pictureBuffer == nullptr) {
    delete[] keyBuffer;
    delete[] pictureBuffer;
    return nullptr;
  }
  // The struct copy brings along this decoder's pointer, which is replaced at once so that the two
  // decoders never own the same bytes. The same goes for the picture below.
  copy->lastKeyFrame_ = lastKeyFrame_;
  copy->lastKeyFrame_.buffer = keyBuffer;
  std::memcpy(keyBuffer, lastKeyFrame_.buffer, lastKeyFrame_.length);
  delete[] copy->decodedImage_.buffer;
  copy->decodedImage_ = decodedImage_;
  // Gets room but no pixels: Copy looks only at the picture's presence, size and dimensions, and
  // ReturnFrame writes the bytes with the next picture.
  copy->decodedImage_.buffer = pictureBuffer;
  return copy.release();
}

}  // namespace morva
