// The video engine adapter with its channels for the adapter's tests: a
// network interface that keeps what a channel sends (and the socket options
// it sets), a capturer the test drives, a renderer that keeps what it is
// given, and frame makers.
#ifndef VESK_SESSION_PHONE_MORVAVIDEO_TESTUTIL_H_
#define VESK_SESSION_PHONE_MORVAVIDEO_TESTUTIL_H_

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "morva/video_engine/viecodec.h"
#include "vesk/base/drainmessages_testutil.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideoframe.h"
#include "vesk/session/phone/morvavideomediachannel.h"
#include "vesk/session/phone/videocapturer.h"
#include "vesk/session/phone/videorenderer.h"

namespace phone {

using MorvaVideoTestLog = vesk_base::testing_util::LogCapture;

// Keeps every packet (engine threads) and the socket options set on it.
class MorvaVideoTestNetwork : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.emplace_back(packet->data(), packet->data() + packet->length());
    return true;
  }
  bool SendRtcp(vesk_base::Buffer* packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcp_.emplace_back(packet->data(), packet->data() + packet->length());
    return true;
  }
  int SetOption(MediaChannel::SocketType type, vesk_base::Socket::Option option,
                int value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.push_back({type, option, value});
    return 0;
  }
  std::vector<std::vector<char>> TakeRtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(rtp_);
  }
  std::vector<std::vector<char>> TakeRtcp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(rtcp_);
  }
  struct Option {
    MediaChannel::SocketType type;
    vesk_base::Socket::Option option;
    int value;
  };
  std::vector<Option> options() {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<char>> rtp_;
  std::vector<std::vector<char>> rtcp_;
  std::vector<Option> options_;
};

// A capturer whose frames the test hands in.
class MorvaVideoTestCapturer : public VideoCapturer {
 public:
  CaptureResult Start(const VideoFormat&) override {
    running_ = true;
    return CR_SUCCESS;
  }
  void Stop() override { running_ = false; }
  bool IsRunning() override { return running_; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    fourccs->push_back(FOURCC_I420);
    return true;
  }
  // A frame of |sample| (kept by the caller).
  void Capture(uint32_t fourcc, int width, int height, std::vector<uint8_t>* sample,
               int64_t time_stamp) {
    CapturedFrame frame;
    frame.fourcc = fourcc;
    frame.width = width;
    frame.height = height;
    frame.time_stamp = time_stamp;
    frame.elapsed_time = time_stamp;
    frame.data = sample->data();
    frame.data_size = static_cast<uint32_t>(sample->size());
    SignalFrameCaptured(this, &frame);
  }

 private:
  bool running_ = false;
};

// Keeps the sizes it was given and a copy of the last frame's luma.
class MorvaVideoTestRenderer : public VideoRenderer {
 public:
  bool SetSize(int width, int height, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_.emplace_back(width, height);
    return accept_size_;
  }
  bool RenderFrame(const VideoFrame* frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    width_ = static_cast<int>(frame->GetWidth());
    height_ = static_cast<int>(frame->GetHeight());
    time_stamp_ = frame->GetTimeStamp();
    elapsed_time_ = frame->GetElapsedTime();
    const uint8_t* y = frame->GetYPlane();
    luma_.assign(y, y + frame->GetWidth() * frame->GetHeight());
    return accept_frame_;
  }
  int frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::vector<std::pair<int, int>> sizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  std::vector<uint8_t> luma() {
    std::lock_guard<std::mutex> lock(mutex_);
    return luma_;
  }
  int width() {
    std::lock_guard<std::mutex> lock(mutex_);
    return width_;
  }
  int64_t time_stamp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return time_stamp_;
  }
  int64_t elapsed_time() {
    std::lock_guard<std::mutex> lock(mutex_);
    return elapsed_time_;
  }
  bool accept_size_ = true;
  bool accept_frame_ = true;

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, int>> sizes_;
  int frames_ = 0;
  int width_ = 0;
  int height_ = 0;
  int64_t time_stamp_ = 0;
  int64_t elapsed_time_ = 0;
  std::vector<uint8_t> luma_;
};

// A packed I420 picture of luma |y| and neutral chroma.
inline std::vector<uint8_t> MorvaVideoTestI420(int width, int height, uint8_t y) {
  std::vector<uint8_t> sample(VideoFrame::SizeOf(width, height), 128);
  std::memset(sample.data(), y, static_cast<size_t>(width) * height);
  return sample;
}

// A frame of that size and luma, stamped |time_stamp| ns.
inline std::unique_ptr<MorvaVideoFrame> MorvaVideoTestFrame(int width, int height, uint8_t y,
                                                            int64_t time_stamp) {
  std::vector<uint8_t> sample = MorvaVideoTestI420(width, height, y);
  auto frame = std::make_unique<MorvaVideoFrame>();
  EXPECT_TRUE(frame->Reset(FOURCC_I420, width, height, width, height, sample.data(),
                           sample.size(), 1, 1, time_stamp, time_stamp, 0));
  return frame;
}

inline StreamParams MorvaVideoTestSimulcast(const std::vector<uint32_t>& ssrcs) {
  StreamParams stream;
  stream.ssrcs = ssrcs;
  stream.ssrc_groups.emplace_back("SIM", ssrcs);
  stream.cname = "sim";
  return stream;
}

inline StreamParams MorvaVideoTestStream(uint32_t ssrc) {
  StreamParams stream = StreamParams::CreateLegacy(ssrc);
  stream.cname = "cname" + std::to_string(ssrc);
  return stream;
}

class MorvaVideoTest : public testing::Test {
 protected:
  MorvaVideoTest() : engine_(std::make_unique<MorvaVideoEngine>()) {}
  ~MorvaVideoTest() override {
    channels_.clear();
    engine_.reset();
  }

  MorvaVideoMediaChannel* CreateChannel(MorvaVideoTestNetwork* network = nullptr) {
    if (!engine_->initialised() && !engine_->Init()) return nullptr;
    MorvaVideoMediaChannel* channel = engine_->CreateChannel(nullptr);
    if (channel == nullptr) return nullptr;
    channel->SetInterface(network);
    channels_.emplace_back(channel);
    return channel;
  }
  // One of the channels made here goes, with its engine channels: a test
  // whose network goes first ends its channel so, as its process thread
  // sends RTCP through the network until then.
  void DestroyChannel(MorvaVideoMediaChannel* channel) {
    std::erase_if(channels_, [channel](const auto& c) { return c.get() == channel; });
  }
  // The send codecs VP8, red and ulpfec at |width| by |height| (the engine's
  // list made that large first).
  static std::vector<VideoCodec> SendCodecs(int width, int height, int red = 116,
                                            int fec = 117) {
    return {VideoCodec(100, "VP8", width, height, 30, 0), VideoCodec(red, "red", 0, 0, 0, 0),
            VideoCodec(fec, "ulpfec", 0, 0, 0, 0)};
  }
  bool WidenEngine(int width, int height) {
    VideoEncoderConfig config;
    config.max_codec = VideoCodec(100, "VP8", width, height, 30, 0);
    return engine_->SetDefaultEncoderConfig(config);
  }
  // Hands everything |from| sent to |to|, as the media layer's worker would.
  static int Deliver(MorvaVideoTestNetwork* from, MorvaVideoMediaChannel* to) {
    int count = 0;
    for (std::vector<char>& packet : from->TakeRtp()) {
      vesk_base::Buffer buffer(packet.data(), packet.size());
      to->OnPacketReceived(&buffer);
      ++count;
    }
    for (std::vector<char>& packet : from->TakeRtcp()) {
      vesk_base::Buffer buffer(packet.data(), packet.size());
      to->OnRtcpReceived(&buffer);
    }
    return count;
  }
  // The engine's send codec on |channel|.
  morva::VideoCodec EngineSendCodec(int channel) {
    morva::VideoCodec codec;
    EXPECT_EQ(0, engine_->vie()->codec()->GetSendCodec(channel, codec));
    return codec;
  }
  // Runs the calling thread's queue for |ms|.
  static void RunMessages(int ms) {
    vesk_base::Thread* thread = vesk_base::ThreadManager::Instance()->WrapCurrentThread();
    for (int waited = 0; waited < ms; waited += 5) {
      usleep(5000);
      vesk_base::testing_util::DrainMessages(thread);
    }
  }

  std::unique_ptr<MorvaVideoEngine> engine_;
  // Outlive the channels that send through them.
  MorvaVideoTestNetwork a_network_;
  MorvaVideoTestNetwork b_network_;
  std::vector<std::unique_ptr<MorvaVideoMediaChannel>> channels_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVIDEO_TESTUTIL_H_
