/*
 * Runs a timed VP8 call in one process and prints how it fared. Each pass of the main loop may
 * report a second, apply a quality mode choice, or pace, preprocess and add one frame; decoding
 * and rendering go on beside it on the thread VcmLoopRun owns. The encoder and decoder wrappers
 * pass calls through and log what they see. The preprocessed luma is kept under its RTP time
 * stamp, so the render sink can look up the same picture and measure its PSNR. Peer feedback
 * recorded by the stage double goes back to the encoder with the next frame added.
 */
#include "demo/video/vcmloop/vcmloop_vp8.h"
#include "demo/video/vcmloop/vcmloop_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "morva/system/ticktime.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmrtppath.h"
#include "morva/video_modules/video_coding/test/vp8testsource.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"
#include "morva/video_modules/video_coding/vp8decoder.h"
#include "morva/video_modules/video_coding/vp8encoder.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

using morva::CodecSpecificInfo;
using morva::EncodedImage;
using morva::VideoCodec;
using morva::VideoCodingModule;
using morva::VideoFrame;

constexpr uint32_t kVp8LoopWidth = 640;
constexpr uint32_t kVp8LoopHeight = 480;

// The VP8 encoder of the module, telling each frame it codes.
class Vp8LoopEncoder : public morva::VideoEncoder,
                       public morva::EncodedImageCallback {
 public:
  Vp8LoopEncoder() : encoder_(morva::VP8Encoder::Create()) {}

  int32_t InitEncode(const VideoCodec* settings, int32_t cores,
                     uint32_t maxPayloadSize) override {
    return encoder_->InitEncode(settings, cores, maxPayloadSize);
  }
  int32_t Encode(const morva::RawImage& image, const CodecSpecificInfo* info,
                 morva::VideoFrameType type) override {
    flags_ = -1;
    const int32_t result = encoder_->Encode(image, info, type);
    flags_ = encoder_->LastEncodeFlags();
    return result;
  }
  // The wrapper registers itself with the inner encoder and keeps the module's callback, so each
  // coded frame passes through Encoded here before it goes on to the module.
  int32_t RegisterEncodeCompleteCallback(
      morva::EncodedImageCallback* callback) override {
    callback_ = callback;
    return encoder_->RegisterEncodeCompleteCallback(this);
  }
  int32_t Release() override { return encoder_->Release(); }
  int32_t SetChannelParameters(uint32_t loss, int rttMs) override {
    return encoder_->SetChannelParameters(loss, rttMs);
  }
  int32_t SetRates(uint32_t kbps, uint32_t frameRate) override {
    return encoder_->SetRates(kbps, frameRate);
  }
  int32_t SetPeriodicKeyFrames(bool enable) override {
    return encoder_->SetPeriodicKeyFrames(enable);
  }
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) override {
    return encoder_->CodecConfigParameters(buffer, size);
  }

  // Called by the inner encoder for a finished frame. The codec info and the fragmentation may be
  // null: the log then shows -1 for the VP8 fields and 0 partitions, and the frame is forwarded
  // all the same.
  int32_t Encoded(EncodedImage& image, const CodecSpecificInfo* info,
                  const morva::RTPFragmentationHeader* fragmentation) override {
    const morva::CodecSpecificInfoVP8* vp8 =
        info != nullptr ? &info->codecSpecific.VP8 : nullptr;
    std::printf(
        "sent: ts %u bytes %u type %s flags 0x%lX tl %d tl0 %d picture %d "
        "partitions %zu\n",
        image.timeStamp, image.length,
        image.frameType == morva::kKeyFrame ? "key" : "delta",
        encoder_->LastEncodeFlags(), vp8 != nullptr ? vp8->temporalIdx : -1,
        vp8 != nullptr ? vp8->tl0PicIdx : -1,
        vp8 != nullptr ? vp8->pictureId : -1,
        fragmentation != nullptr ? fragmentation->Size() : 0);
    bytes_ += image.length;
    return callback_ != nullptr ? callback_->Encoded(image, info, fragmentation)
                                : 0;
  }

  // Reading resets the count, so each call gives the bytes coded since the one before; the loop
  // turns that into the kbit of its one-second line.
  uint64_t TakeBytes() {
    const uint64_t bytes = bytes_;
    bytes_ = 0;
    return bytes;
  }

 private:
  std::unique_ptr<morva::VP8Encoder> encoder_;
  morva::EncodedImageCallback* callback_ = nullptr;
  long flags_ = 0;
  uint64_t bytes_ = 0;
};

// The VP8 decoder of the module, counting the decodes of a damaged stream
// until it asks for a key frame.
class Vp8LoopDecoder : public morva::VideoDecoder {
 public:
  Vp8LoopDecoder() : decoder_(morva::VP8Decoder::Create()) {}

  int32_t InitDecode(const VideoCodec* settings, int32_t cores) override {
    return decoder_->InitDecode(settings, cores);
  }
  int32_t Decode(const EncodedImage& image, bool missing,
                 const morva::RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* info, int64_t renderTimeMs) override {
    // Read before decoding, since the decode itself may change the count. Going from negative to
    // positive marks the frame where the damage began, so the line is printed once for a damaged
    // stretch and not for each frame in it.
    const int before = decoder_->PropagationCount();
    const int32_t result =
        decoder_->Decode(image, missing, fragmentation, info, renderTimeMs);
    decodes++;
    if (before < 0 && decoder_->PropagationCount() > 0) {
      std::printf("decoder: damaged stream from ts %u (missing %d)\n",
                  image.timeStamp, missing ? 1 : 0);
    }
    // A negative result is a failure. With a count of 4 before the call, the line says 5 damaged
    // decodes, this one included; with -1 it says 0.
    if (result < 0) {
      failures++;
      std::printf("decoder: result %d at ts %u after %d damaged decodes\n",
                  result, image.timeStamp, before + 1);
    } else if (result == morva::kVideoCodecRequestSli) {
      corrupt++;
    }
    std::fflush(stdout);
    // The result goes back unchanged, so the module still sees the errors and slice loss requests
    // counted here.
    return result;
  }
  int32_t RegisterDecodeCompleteCallback(
      morva::DecodedImageCallback* callback) override {
    return decoder_->RegisterDecodeCompleteCallback(callback);
  }
  int32_t Release() override { return decoder_->Release(); }
  int32_t Reset() override { return decoder_->Reset(); }
  int32_t SetCodecConfigParameters(const uint8_t* buffer,
                                   int32_t size) override {
    return decoder_->SetCodecConfigParameters(buffer, size);
  }
  morva::VideoDecoder* Copy() override { return decoder_->Copy(); }

  std::atomic<int> decodes{0};
  std::atomic<int> failures{0};
  std::atomic<int> corrupt{0};

 private:
  std::unique_ptr<morva::VP8Decoder> decoder_;
};

// The luma planes sent lately, by time stamp.
class Vp8LoopSentPictures {
 public:
  // Copies the plane, so the caller may reuse its buffer. Adding a time stamp again replaces its
  // entry. Beyond 120 entries the lowest time stamps go first, which are the oldest as the loop's
  // stamps rise; at 30 frames a second that keeps about 4 s.
  void Add(uint32_t ts, const uint8_t* y, uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = pictures_[ts];
    e.width = width;
    e.height = height;
    // Widening the width first makes the product a size_t, not a 32-bit value.
    e.y.assign(y, y + size_t{width} * height);
    while (pictures_.size() > 120) pictures_.erase(pictures_.begin());
  }
  // The PSNR of |frame| against the picture sent at its time stamp; -1
  // when none of its size is kept.
  double Psnr(const VideoFrame& frame) {
    // The sending loop adds pictures while the render sink looks them up. The lock is held through
    // the PSNR as well, so Add can't erase or overwrite the plane being compared.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pictures_.find(frame.TimeStamp());
    if (it == pictures_.end() || it->second.width != frame.Width() ||
        it->second.height != frame.Height()) {
      return -1;
    }
    return morva::vcmtest::LumaPsnr(frame.Buffer(), it->second.y.data(),
                                    frame.Width(), frame.Height());
  }

 private:
  struct Entry {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y;
  };
  std::mutex mutex_;
  std::map<uint32_t, Entry> pictures_;
};

}  // namespace

int RunVp8Loop(const Vp8LoopOptions& o) {
  morva::vcmtest::ChannelDouble channel(2);
  morva::vcmtest::EncoderStageDouble stage(1);
  Vp8LoopEncoder encoder;
  Vp8LoopDecoder decoder;
  std::unique_ptr<VideoCodingModule> sender(VideoCodingModule::Create(1));
  std::unique_ptr<VideoCodingModule> receiver(VideoCodingModule::Create(2));
  morva::vcmtest::LossyPathConfig config;
  // The option is in percent and the path takes a fraction: 5.0 becomes 0.05.
  config.lossRate = o.loss / 100.0;
  config.delayMs = 20;
  config.jitterMs = o.jitterMs;
  config.seed = o.seed;
  morva::vcmtest::VCMRtpPath path(config, &channel, &stage);

  // Starts from the module's codec entry 0 and overrides only what the options and the picture
  // size decide. The same struct then sets up the path, the sender and the receiver, so the three
  // agree on the payload type.
  VideoCodec codec;
  VideoCodingModule::Codec(0, &codec);
  codec.width = kVp8LoopWidth;
  codec.height = kVp8LoopHeight;
  codec.startBitrate = o.startKbps;
  codec.maxFramerate = 30;
  codec.codecSpecific.VP8.numberOfTemporalLayers =
      static_cast<uint8_t>(o.layers);
  codec.codecSpecific.VP8.feedbackModeOn = o.feedback;
  // NACK and reference reports are enabled on the path only when asked for; the && keeps the call
  // from being made otherwise.
  if (path.RegisterCodec(codec) != 0 ||
      (o.nack && path.EnableNack(1000) != 0) ||
      (o.feedback && path.EnableReferenceReports(codec) != 0)) {
    std::fprintf(stderr, "cannot set up the RTP path\n");
    return 1;
  }
  path.Sender().SetStartTimestamp(0);  // the time stamps name the pictures
  // The channel double ties the receiving module to the path's receiving end, the stage double the
  // sending module to its sending end. Both are set up before the modules get them as callbacks.
  channel.SetRtpRtcp(&path.Receiver());
  channel.SetVcm(receiver.get());
  stage.SetRtpRtcp(&path.Sender());
  stage.SetVcm(sender.get());

  sender->InitializeSender();
  sender->RegisterExternalEncoder(&encoder, codec.plType, false);
  // The room the RTP sender leaves for payload in a packet. It is kept because a change of the
  // send codec needs it again.
  const uint32_t maxPayload = path.Sender().MaxDataPayloadLength();
  if (sender->RegisterSendCodec(&codec, 1, maxPayload) != 0) {
    std::fprintf(stderr, "cannot register the send codec\n");
    return 1;
  }
  sender->RegisterTransportCallback(&stage);
  sender->RegisterSendStatisticsCallback(&stage);
  sender->RegisterProtectionCallback(&stage);
  sender->RegisterQMCallback(&stage);
  if (o.nack) sender->SetVideoProtection(morva::kProtectionNack, true);

  receiver->InitializeReceiver();
  receiver->RegisterReceiveCodec(&codec, 1, true);
  receiver->RegisterExternalDecoder(&decoder, codec.plType, false);
  receiver->RegisterReceiveCallback(&channel);
  receiver->RegisterFrameTypeCallback(&channel);
  receiver->RegisterPacketRequestCallback(&channel);
  receiver->RegisterReceiveStatisticsCallback(&channel);
  if (o.nack) receiver->SetVideoProtection(morva::kProtectionNack, true);
  // The round trip assumed until RTCP measures one: the path's base plus the jitter, so the
  // default jitter adds 20 ms. The loop falls back on it in any second without a measured value.
  const uint32_t pathRttMs =
      path.BaseRttMs() + static_cast<uint32_t>(o.jitterMs);
  receiver->SetReceiveChannelParameters(pathRttMs);

  // Frames go through the preprocessor first: decimated to the rate and
  // resampled to the size the quality mode chooses, their content analysed.
  std::unique_ptr<morva::VideoProcessingModule> vpm(
      morva::VideoProcessingModule::Create(1));
  // The analysis yields the content metrics that go to the sender with each frame and into the
  // one-second line.
  vpm->EnableContentAnalysis(true);
  vpm->SetTargetResolution(kVp8LoopWidth, kVp8LoopHeight, 30);

  Vp8LoopSentPictures sentPictures;
  std::atomic<int> rendered{0};
  std::mutex psnrMutex;
  // Only a starting value for the minimum; the summary shows 99.00 when no frame could be
  // compared.
  double minPsnr = 99;
  double psnrSum = 0;
  int psnrCount = 0;
  // The longest run of renders below 25 dB, in time-stamp ticks.
  uint32_t lowSince = 0;
  bool low = false;
  uint32_t longestLow = 0;
  // The sink holds references to the locals above, so they must outlive the rendering.
  channel.SetRenderSink([&](const VideoFrame& frame) {
    rendered++;
    const double psnr = sentPictures.Psnr(frame);
    std::lock_guard<std::mutex> lock(psnrMutex);
    std::printf("frame: ts %u %ux%u psnr %.2f\n", frame.TimeStamp(),
                frame.Width(), frame.Height(), psnr);
    std::fflush(stdout);
    // A frame without a kept picture of its size counts as rendered, but it enters neither the
    // mean and minimum nor the run of low frames.
    if (psnr < 0) return;
    minPsnr = std::min(minPsnr, psnr);
    psnrSum += psnr;
    psnrCount++;
    // A run is measured from its first low frame to its latest. Low frames at 30000, 33000 and
    // 36000 give 6000 ticks, or 66 ms; a lone low frame gives 0. The first frame at 25 dB or more
    // ends the run.
    if (psnr < 25) {
      if (!low) lowSince = frame.TimeStamp();
      low = true;
      longestLow = std::max(longestLow, frame.TimeStamp() - lowSince);
    } else {
      low = false;
    }
  });

  // Declared after all that the sink and the modules use, so it is destroyed first, and its
  // destructor ends the threads while those objects still exist.
  VcmLoopRun run(sender.get(), receiver.get(), &path);

  uint32_t sendWidth = kVp8LoopWidth;
  uint32_t sendHeight = kVp8LoopHeight;
  uint32_t sendFps = 30;
  // How many entries of the recorded feedback were already handled. The records grow, so a size
  // above the count means something new; if several came at once, only the last is used.
  size_t qmSeen = 0;
  size_t rpsiSeen = 0;
  size_t sliSeen = 0;
  int added = 0;
  int addedThisSecond = 0;
  int second = 0;
  uint32_t frameIndex = 0;
  std::vector<uint8_t> pattern;
  int dropped = 0;
  const int64_t startMs = morva::TickTime::Now();
  // 33333 us after integer division.
  const int64_t framePeriodUs = 1000000 / 30;
  int64_t nextFrameUs = 0;
  while (true) {
    const int64_t nowMs = morva::TickTime::Now() - startMs;
    if (nowMs >= int64_t{o.seconds} * 1000) break;
    // Second 1 is reported at 1000 ms, so until then the sender runs on its start bitrate. At most
    // one second is reported in a pass; after a long stall the next passes catch up.
    if (nowMs >= (second + 1) * 1000) {
      second++;
      uint8_t fractionLost = 0;
      uint32_t rttMs = pathRttMs;
      VcmLoopChannelReport(path.Sender(), &fractionLost, &rttMs);
      // With qm the offer is 100 kbit/s whatever rateKbps says.
      const uint32_t offered = o.qm ? 100 : o.rateKbps;
      sender->SetChannelParameters(offered, fractionLost, rttMs);
      uint32_t target = 0;
      sender->Bitrate(target);
      const auto c = channel.Recorded();
      std::printf(
          "second: %d sent %llu kbit/s target %u kbit/s frames %d at %u fps "
          "%ux%u rendered %d key requests %d slice losses %zu references "
          "%zu motion %.3f spatial %.3f\n",
          second,
          static_cast<unsigned long long>(encoder.TakeBytes() * 8 / 1000),
          target, addedThisSecond, sendFps, sendWidth, sendHeight,
          rendered.load(), c.keyFrameRequests, c.sliceLossPictureIds.size(),
          c.referencePictureIds.size(),
          vpm->ContentMetrics() != nullptr
              ? vpm->ContentMetrics()->motion_magnitude
              : 0.0f,
          vpm->ContentMetrics() != nullptr
              ? vpm->ContentMetrics()->spatial_pred_err
              : 0.0f);
      std::fflush(stdout);
      addedThisSecond = 0;
    }
    // A snapshot for this whole pass. Feedback that arrives later is not lost: the seen counts
    // advance only to the sizes in the snapshot, so the next pass finds it.
    const auto s = stage.Recorded();
    if (s.qmSettings.size() > qmSeen) {
      const morva::vcmtest::QmSettings& q = s.qmSettings.back();
      qmSeen = s.qmSettings.size();
      std::printf("qm: frame rate %u, %u x %u\n", q.frameRate, q.width,
                  q.height);
      // A setting with a zero in it is logged and counted as seen, but not applied.
      if (q.width > 0 && q.height > 0 && q.frameRate > 0) {
        // The preprocessor and the codec follow the chosen size and rate.
        sendWidth = q.width;
        sendHeight = q.height;
        // Capped at 30, the rate at which the loop captures.
        sendFps = std::min<uint32_t>(q.frameRate, 30);
        vpm->SetTargetResolution(sendWidth, sendHeight, sendFps);
        VideoCodec changed;
        // Reads the current settings back and changes only size and rate, so that the payload type
        // and the other codec choices carry over to the new registration.
        sender->SendCodec(&changed);
        changed.width = static_cast<uint16_t>(sendWidth);
        changed.height = static_cast<uint16_t>(sendHeight);
        changed.maxFramerate = static_cast<uint8_t>(sendFps);
        const int32_t r = sender->RegisterSendCodec(&changed, 1, maxPayload);
        std::printf("qm: send codec %ux%u at %u fps: %d\n", sendWidth,
                    sendHeight, sendFps, r);
      }
      std::fflush(stdout);
    }
    // The clock is read again because the report and a codec change above take time.
    const int64_t nowUs = (morva::TickTime::Now() - startMs) * 1000;
    if (nowUs < nextFrameUs) {
      // Sleeps 5 ms at most and then starts the pass over, so that the second's report, quality
      // mode changes and the end of the run are noticed between frames.
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::min<int64_t>(nextFrameUs - nowUs, 5000)));
      continue;
    }
    // Advances from the planned time, not from now. A late frame is therefore followed by shorter
    // waits, and the average rate holds.
    nextFrameUs += framePeriodUs;
    // RTP video time stamps run at 90 kHz, so one frame at 30 fps is 3000 ticks. The first frame
    // gets 3000, the 30th 90000.
    const uint32_t ts = 3000 * ++frameIndex;
    // Capture stays at 640x480 through quality mode changes; resizing is left to the preprocessor.
    vp8_test_pattern_frame(static_cast<int>(kVp8LoopWidth),
                           static_cast<int>(kVp8LoopHeight),
                           static_cast<int>(frameIndex), &pattern);
    VideoFrame captured;
    captured.VerifyAndAllocate(static_cast<uint32_t>(pattern.size()));
    std::copy(pattern.begin(), pattern.end(), captured.Buffer());
    captured.SetLength(static_cast<uint32_t>(pattern.size()));
    captured.SetWidth(kVp8LoopWidth);
    captured.SetHeight(kVp8LoopHeight);
    captured.SetTimeStamp(ts);
    VideoFrame* processed = nullptr;
    const int32_t preprocessed = vpm->PreprocessFrame(&captured, &processed);
    // 1 means the frame was decimated to meet the target rate. Its index and time stamp are used
    // up, so the frames that are kept keep their true spacing. The feedback counts below are not
    // reached either, so news from the peer waits for the next frame that is sent.
    if (preprocessed == 1) {
      dropped++;
      continue;
    }
    if (preprocessed != 0) {
      std::printf("preprocess: error %d\n", preprocessed);
      continue;
    }
    // No output frame means the captured one is to be used as it is.
    const VideoFrame& frame = processed != nullptr ? *processed : captured;
    // Stored before the frame is handed over, because the render sink may ask for it from another
    // thread. It is the preprocessed picture, so the PSNR measures coding and transport, not the
    // resizing.
    sentPictures.Add(ts, frame.Buffer(), frame.Width(), frame.Height());
    // What the peer reported since the last frame.
    CodecSpecificInfo info;
    info.codecType = morva::kVideoCodecVP8;
    // The flags are set only on the first frame after new feedback, so one report is not acted on
    // twice.
    if (s.referencePictureIds.size() > rpsiSeen) {
      info.codecSpecific.VP8.hasReceivedRPSI = true;
      info.codecSpecific.VP8.pictureIdRPSI = s.referencePictureIds.back();
      rpsiSeen = s.referencePictureIds.size();
      std::printf("feedback: RPSI %llu\n",
                  static_cast<unsigned long long>(
                      info.codecSpecific.VP8.pictureIdRPSI));
    }
    if (s.sliceLossPictureIds.size() > sliSeen) {
      info.codecSpecific.VP8.hasReceivedSLI = true;
      info.codecSpecific.VP8.pictureIdSLI = s.sliceLossPictureIds.back();
      sliSeen = s.sliceLossPictureIds.size();
      std::printf("feedback: SLI %u\n", info.codecSpecific.VP8.pictureIdSLI);
    }
    sender->AddVideoFrame(frame, vpm->ContentMetrics(), &info);
    added++;
    addedThisSecond++;
  }

  // Stopped before the summary, so the counters no longer move while they are printed. The
  // destructor's own Stop then does nothing.
  run.Stop();

  const auto c = channel.Recorded();
  std::lock_guard<std::mutex> lock(psnrMutex);
  // 90 ticks make a millisecond, so a longest run of 9000 prints as 100 ms. The mean is 0 when no
  // frame was compared.
  std::printf(
      "summary: frames added %d dropped %d rendered %d lost packets %u of %u mean psnr "
      "%.2f min psnr %.2f longest below 25 dB %u ms decodes %d decode "
      "failures %d corrupt %d key requests %d slice losses %zu references "
      "%zu\n",
      added, dropped, rendered.load(), path.Forward().MediaLost(),
      path.Forward().MediaSent(), psnrCount > 0 ? psnrSum / psnrCount : 0.0,
      minPsnr, longestLow / 90, decoder.decodes.load(), decoder.failures.load(),
      decoder.corrupt.load(), c.keyFrameRequests, c.sliceLossPictureIds.size(),
      c.referencePictureIds.size());
  // Poor quality doesn't change the result: 1 is returned only when the set-up fails.
  return 0;
}
