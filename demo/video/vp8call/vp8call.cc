// A VP8 call between two video media channels of one video engine adapter
// (the voice engine adapter given to it before Init), over an in-process
// network interface pair that can drop packets. Channel A sends SSRC 1111
// (VP8 asked at 1280x720, sent at the size the engine allows, with RED and
// ULPFEC); channel B receives and renders it into a renderer that reads each
// picture's frame number and measures its luma PSNR against the pattern.
// The pair is carried on this program's main thread, as the media layer's
// worker thread would.
//
//   vp8call [--seconds N] [--loss PERCENT] [--rtp-dump a_to_b.txt]
//           [--rtcp-dump rtcp.txt]
//
// Phases: N seconds of 30 pattern frames a second (statistics each
// second); one second muted; three seconds of the first screen of the
// desktop fixture ($VESK_DESKTOP_FIXTURE) as A's capturer; the capturer
// removed with the pattern paused (the black frame that follows); last a
// conference-mode channel with a three-SSRC simulcast stream. The dumps are
// text2pcap hex dumps with times: RTP from A to B, and RTCP both ways.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "demo/common/calllink.h"
#include "demo/common/text2pcap_dump.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagequeue.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideoframe.h"
#include "vesk/session/phone/morvavideomediachannel.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/veskdezdesktopcapturer.h"
#include "vesk/session/phone/videorenderer.h"

namespace {

constexpr int kVp8CallWidth = 640;
constexpr int kVp8CallHeight = 360;
constexpr int64_t kVp8CallInterval = 33333333;

struct Vp8CallOptions {
  int seconds = 5;
  double loss = 0.0;
  std::string rtp_dump, rtcp_dump;
};

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: vp8call [--seconds N] [--loss PERCENT] [--rtp-dump FILE] [--rtcp-dump FILE]\n"
    "       vp8call --help         this text\n"
    "  --seconds N          seconds of the pattern before the other phases, 1..600 (5)\n"
    "  --loss PERCENT       RTP packets dropped from A to B at random, below 50 (0)\n"
    "  --rtp-dump FILE      RTP from A to B as a text2pcap hex dump with times\n"
    "  --rtcp-dump FILE     RTCP both ways, the same way\n";

bool Vp8CallParse(int argc, char** argv, Vp8CallOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--seconds") {
      options.seconds = std::atoi(value.c_str());
    } else if (arg == "--loss") {
      options.loss = std::atof(value.c_str());
    } else if (arg == "--rtp-dump") {
      options.rtp_dump = value;
    } else if (arg == "--rtcp-dump") {
      options.rtcp_dump = value;
    } else {
      return false;
    }
  }
  return options.seconds > 0 && options.seconds <= 600 && options.loss >= 0 &&
         options.loss < 50;
}

// The pattern's luma at (x, y) of frame |n|: a moving diagonal gradient
// with the frame number in 16 blocks of 16x16 (white for a one) on the top.
uint8_t Vp8CallLuma(int n, int x, int y) {
  if (y < 16 && x < 16 * 16) return ((n >> (x / 16)) & 1) ? 235 : 16;
  return static_cast<uint8_t>(40 + ((x + 2 * y + 3 * n) % 160));
}

std::unique_ptr<phone::MorvaVideoFrame> Vp8CallPattern(int n, int64_t time_stamp) {
  auto frame = std::make_unique<phone::MorvaVideoFrame>();
  frame->InitToEmptyBuffer(kVp8CallWidth, kVp8CallHeight, 1, 1, time_stamp, time_stamp);
  uint8_t* y = frame->GetYPlane();
  for (int row = 0; row < kVp8CallHeight; ++row) {
    for (int column = 0; column < kVp8CallWidth; ++column) {
      y[row * kVp8CallWidth + column] = Vp8CallLuma(n, column, row);
    }
  }
  const size_t chroma = static_cast<size_t>(frame->GetUPitch()) * ((kVp8CallHeight + 1) / 2);
  std::memset(frame->GetUPlane(), 110, chroma);
  std::memset(frame->GetVPlane(), 150, chroma);
  return frame;
}

// Reads frame numbers and PSNR of the pattern, and notes black frames.
class Vp8CallChecker : public phone::VideoRenderer {
 public:
  bool SetSize(int width, int height, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("B renderer size %dx%d\n", width, height);
    std::fflush(stdout);
    return true;
  }
  bool RenderFrame(const phone::VideoFrame* frame) override {
    const int w = static_cast<int>(frame->GetWidth());
    const int h = static_cast<int>(frame->GetHeight());
    const uint8_t* y = frame->GetYPlane();
    double mean = 0;
    for (int row = 0; row < h; row += 8) {
      for (int column = 0; column < w; column += 8) mean += y[row * frame->GetYPitch() + column];
    }
    mean /= static_cast<double>(((h + 7) / 8) * ((w + 7) / 8));
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    last_width_ = w;
    last_height_ = h;
    if (mean < 19.0) {
      ++black_;
      return true;
    }
    if (w != kVp8CallWidth || h != kVp8CallHeight) {
      ++other_;
      return true;
    }
    int n = 0;
    for (int bit = 0; bit < 16; ++bit) {
      if (y[8 * frame->GetYPitch() + bit * 16 + 8] > 125) n |= 1 << bit;
    }
    // Luma PSNR against frame |n|, leaving out the number row and the dark
    // square the adapter marks every decoded frame with.
    double sum = 0;
    int count = 0;
    for (int row = 16; row < h; ++row) {
      for (int column = 0; column < w; ++column) {
        if (column >= 8 && column <= 15 && row >= h - 16 && row <= h - 9) continue;
        const double d = static_cast<double>(y[row * frame->GetYPitch() + column]) -
                         Vp8CallLuma(n, column, row);
        sum += d * d;
        ++count;
      }
    }
    const double mse = sum / count;
    const double psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    if (n <= last_number_) ++out_of_order_;
    last_number_ = n;
    if (psnr >= 30.0) {
      ++psnr_ok_;
    } else {
      ++psnr_low_;
    }
    psnr_min_ = std::min(psnr_min_, psnr);
    return true;
  }
  void Report(const char* label) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("%s rendered=%d psnr_ok=%d psnr_low=%d min_psnr=%.1f out_of_order=%d black=%d "
                "other=%d last=%dx%d\n",
                label, frames_, psnr_ok_, psnr_low_, psnr_min_ > 98 ? 0.0 : psnr_min_,
                out_of_order_, black_, other_, last_width_, last_height_);
    std::fflush(stdout);
  }
  int black() {
    std::lock_guard<std::mutex> lock(mutex_);
    return black_;
  }
  std::pair<int, int> last_size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {last_width_, last_height_};
  }

 private:
  std::mutex mutex_;
  int frames_ = 0, psnr_ok_ = 0, psnr_low_ = 0, out_of_order_ = 0, black_ = 0, other_ = 0;
  int last_number_ = -1, last_width_ = 0, last_height_ = 0;
  double psnr_min_ = 99.0;
};

void Vp8CallStats(int second, phone::MorvaVideoMediaChannel* a, phone::MorvaVideoMediaChannel* b) {
  phone::VideoMediaInfo sent, received;
  a->GetStats(&sent);
  b->GetStats(&received);
  std::printf("t=%d", second);
  for (const phone::VideoSenderInfo& s : sent.senders) {
    std::printf(" A ssrc=%u codec=%s bytes=%d packets=%d lost=%d rtt=%d frame=%dx%d input_fps=%d "
                "sent_fps=%d kbps=%d",
                s.first_ssrc(), s.codec_name.c_str(), s.bytes_sent, s.packets_sent,
                s.packets_lost, s.rtt_ms, s.frame_width, s.frame_height, s.framerate_input,
                s.framerate_sent, s.nominal_bitrate / 1000);
  }
  for (const phone::VideoReceiverInfo& r : received.receivers) {
    std::printf(" B ssrc=%u bytes=%d packets=%d lost=%d frame=%dx%d decoded_fps=%d", r.first_ssrc(),
                r.bytes_rcvd, r.packets_rcvd, r.packets_lost, r.frame_width, r.frame_height,
                r.framerate_decoded);
  }
  for (const phone::BandwidthEstimationInfo& e : sent.bw_estimations) {
    std::printf(" A bwe send=%d target=%d actual=%d", e.available_send_bandwidth,
                e.target_enc_bitrate, e.actual_enc_bitrate);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The last time stamp A's stream sent.
int64_t Vp8CallLastStamp(phone::MorvaVideoMediaChannel* a) {
  phone::MorvaVideoSendChannel* record = a->send_channel(0);
  std::lock_guard<std::mutex> lock(record->last_frame_mutex);
  return record->last_frame_time_stamp;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Vp8CallOptions options;
  if (!Vp8CallParse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_INFO);
  vesk_base::Thread* thread = vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  FILE* rtp_dump = options.rtp_dump.empty() ? nullptr : std::fopen(options.rtp_dump.c_str(), "w");
  FILE* rtcp_dump =
      options.rtcp_dump.empty() ? nullptr : std::fopen(options.rtcp_dump.c_str(), "w");
  const auto start = std::chrono::steady_clock::now();
  int result = 0;
  {
    phone::MorvaVoiceEngine voice;
    phone::MorvaVideoEngine engine;
    if (!engine.SetVoiceEngine(&voice) || !engine.Init()) {
      std::fprintf(stderr, "the video engine did not start\n");
      return 1;
    }
    CallLink a_to_b(options.loss, rtp_dump, rtcp_dump, start);
    CallLink b_to_a(0.0, nullptr, rtcp_dump, start);
    std::unique_ptr<phone::MorvaVideoMediaChannel> a(engine.CreateChannel(nullptr));
    std::unique_ptr<phone::MorvaVideoMediaChannel> b(engine.CreateChannel(nullptr));
    Vp8CallChecker checker;
    if (!a || !b) return 1;
    a->SetInterface(&a_to_b);
    b->SetInterface(&b_to_a);
    a_to_b.set_peer(b.get());
    b_to_a.set_peer(a.get());

    const std::vector<phone::VideoCodec> codecs = {
        phone::VideoCodec(100, "VP8", 1280, 720, 30, 0),
        phone::VideoCodec(116, "red", 0, 0, 0, 0), phone::VideoCodec(117, "ulpfec", 0, 0, 0, 0)};
    phone::StreamParams stream = phone::StreamParams::CreateLegacy(1111);
    stream.cname = "vp8call-a";
    // A receives too (as a call's media layer sets it up): its engine
    // channels then take B's reports and key-frame requests.
    bool ok = a->AddSendStream(stream) && a->SetSendCodecs(codecs) && a->SetRecvCodecs(codecs) &&
              a->SetSend(true) &&
              b->AddRecvStream(phone::StreamParams::CreateLegacy(1111)) &&
              b->SetRecvCodecs(codecs) && b->SetRenderer(1111, &checker) && b->SetRender(true);
    if (!ok) {
      std::fprintf(stderr, "setting up the channels failed\n");
      return 1;
    }
    std::printf("send codec %s %dx%d@%d\n", "VP8", a->send_codec()->width,
                a->send_codec()->height, a->send_codec()->maxFramerate);

    auto run = [&](double seconds, bool pattern, int* frame_number, int64_t* time_stamp,
                   int stats_from) {
      const auto phase = std::chrono::steady_clock::now();
      auto next = phase;
      int last_second = -1;
      while (std::chrono::steady_clock::now() - phase < std::chrono::duration<double>(seconds)) {
        const auto now = std::chrono::steady_clock::now();
        if (pattern && now >= next) {
          std::unique_ptr<phone::MorvaVideoFrame> frame = Vp8CallPattern(*frame_number, *time_stamp);
          a->SendFrame(nullptr, frame.get());
          ++*frame_number;
          *time_stamp += kVp8CallInterval;
          next += std::chrono::nanoseconds(kVp8CallInterval);
        }
        a_to_b.Deliver();
        b_to_a.Deliver();
        vesk_base::Message msg;
        while (thread->Get(&msg, 0)) thread->Dispatch(&msg);
        const int second = static_cast<int>(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - phase).count());
        if (stats_from >= 0 && second != last_second && second > 0) {
          Vp8CallStats(stats_from + second, a.get(), b.get());
        }
        last_second = second;
        usleep(2000);
      }
    };

    int n = 0;
    int64_t time_stamp = 1000000000;
    run(options.seconds, true, &n, &time_stamp, 0);
    Vp8CallStats(options.seconds, a.get(), b.get());
    checker.Report("pattern:");

    const int black_before = checker.black();
    a->Mute(true);
    run(1.0, true, &n, &time_stamp, -1);
    a->Mute(false);
    std::printf("muted: B black frames=%d\n", checker.black() - black_before);
    run(0.5, true, &n, &time_stamp, -1);

    // The screen as A's capturer.
    phone::VeskDezDesktopCapturer screen;
    phone::VideoFormat best;
    if (screen.Init(0) &&
        screen.GetBestCaptureFormat(phone::VideoFormat(0, 0, 100000000, phone::FOURCC_ARGB),
                                    &best) &&
        a->SetCapturer(1111, &screen) && screen.Start(best) == phone::CR_SUCCESS) {
      run(3.0, false, &n, &time_stamp, -1);
      phone::VideoMediaInfo info;
      a->GetStats(&info);
      const morva::VideoCodec* codec = a->send_codec();
      morva::VideoCodec engine_codec;
      engine.vie()->codec()->GetSendCodec(a->default_channel(), engine_codec);
      const auto size = checker.last_size();
      std::printf("screen: A frame %dx%d engine send codec %dx%d (negotiated %dx%d) B last %dx%d\n",
                  info.senders.empty() ? 0 : info.senders[0].frame_width,
                  info.senders.empty() ? 0 : info.senders[0].frame_height, engine_codec.width,
                  engine_codec.height, codec->width, codec->height, size.first, size.second);
      screen.Stop();
      const int64_t last = Vp8CallLastStamp(a.get());
      const int black = checker.black();
      const auto removed = std::chrono::steady_clock::now();
      a->SetCapturer(1111, nullptr);
      int black_ms = -1;
      int queued_ms = -1;
      while (std::chrono::steady_clock::now() - removed < std::chrono::milliseconds(1500)) {
        vesk_base::Message msg;
        while (thread->Get(&msg, 0)) {
          // The first message after the removal is the queued black frame.
          if (queued_ms < 0) {
            queued_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - removed)
                                             .count());
          }
          thread->Dispatch(&msg);
        }
        if (black_ms < 0 && Vp8CallLastStamp(a.get()) != last) {
          black_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - removed)
                                          .count());
        }
        a_to_b.Deliver();
        b_to_a.Deliver();
        usleep(2000);
      }
      std::printf("capturer removed: black frame due after %d ms, sent after %d ms, B black "
                  "frames=%d\n",
                  queued_ms, black_ms, checker.black() - black);
    } else {
      std::printf("screen: no desktop fixture\n");
      result = 1;
    }
    checker.Report("end:");
    std::printf("link: A sent %d RTP packets, %d dropped\n", a_to_b.sent(), a_to_b.dropped());

    // Conference mode with a three-SSRC simulcast stream.
    phone::VideoEncoderConfig config;
    config.max_codec = phone::VideoCodec(100, "VP8", 1280, 720, 30, 0);
    engine.SetDefaultEncoderConfig(config);
    std::unique_ptr<phone::MorvaVideoMediaChannel> c(engine.CreateChannel(nullptr));
    phone::StreamParams simulcast;
    simulcast.ssrcs = {2001, 2002, 2003};
    simulcast.ssrc_groups.emplace_back("SIM", simulcast.ssrcs);
    simulcast.cname = "vp8call-c";
    if (!c || !c->SetOptions(phone::VideoMediaChannel::OPT_CONFERENCE) ||
        !c->AddSendStream(simulcast) || !c->SetSendCodecs(codecs)) {
      std::printf("conference: failed\n");
      result = 1;
    }
    c.reset();
    a->SetSend(false);
    b->SetRender(false);
    b->SetRenderer(1111, nullptr);
  }
  if (rtp_dump) std::fclose(rtp_dump);
  if (rtcp_dump) std::fclose(rtcp_dump);
  return result;
}
