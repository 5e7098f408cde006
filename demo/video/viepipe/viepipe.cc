// The video engine's pipeline in one process: an external capture device of
// the input manager feeds its capturer, the capturer a channel's encoder
// (640x360, 500 kbit/s), the channel's RTP/RTCP module and sender hand the
// packets to a link that drops 2 % of the RTP, and a second channel (NACK on,
// REMB receiver) decodes them on its decoding thread into a frame callback.
// Every frame carries its number in a row of blocks, so each decoded frame is
// compared with the one sent.
//
//   viepipe [--codec vp8|i420] [--frames N] [--dump DIR] [--seeds DIR]
//
// --dump writes every tenth decoded frame (decoded.yuv, with their numbers in
// decoded.txt) for an independent check; --seeds saves RTP and RTCP packets as
// inputs of the channel's receive fuzz target (records of one kind byte, even
// for RTP and odd for RTCP, a 16-bit big-endian length and the packet).

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/vie_pattern.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelside_testutil.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace {

using vie_demo::kFrameSize;
using vie_demo::kHeight;
using vie_demo::kNumberBits;
using vie_demo::kWidth;
using vie_demo::MakeFrame;
using vie_demo::Print;
using vie_demo::Psnr;
using vie_demo::ReadNumber;

// Prints what the encoders' bitrate observers are told.
class NetworkLines : public morva::TraceCallback {
 public:
  void OnTraceLine(morva::TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(std::max(length, 0)));
    const size_t at = text.find("OnNetworkChanged(");
    if (at == std::string::npos)
      return;
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
      text.pop_back();
    Print("network changed: %s\n", text.c_str() + at + 17);
  }
};

struct Seeds {
  std::vector<uint8_t> rtp, rtcp, mixed;
  void Add(bool rtcp_packet, const void* data, int length) {
    std::vector<uint8_t>& target = rtcp_packet ? rtcp : rtp;
    for (std::vector<uint8_t>* out : {&target, &mixed}) {
      if (out->size() > 6000)
        continue;
      out->push_back(rtcp_packet ? 1 : 0);
      out->push_back(static_cast<uint8_t>(length >> 8));
      out->push_back(static_cast<uint8_t>(length));
      const uint8_t* p = static_cast<const uint8_t*>(data);
      out->insert(out->end(), p, p + length);
    }
  }
};

// The in-process network between the two channels.
class Link : public morva::Transport {
 public:
  explicit Link(Seeds* seeds) : seeds_(seeds) {}
  int SendPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (length >= 12) {
      const uint16_t seq = static_cast<uint16_t>(p[2] << 8 | p[3]);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!seen_.insert(seq).second)
        ++resent;
      ++rtp_packets;
      if (seeds_)
        seeds_->Add(false, data, length);
      // 2 % of the RTP packets are lost, by a fixed sequence.
      state_ = state_ * 1103515245u + 12345u;
      if ((state_ >> 16) % 100 < 2) {
        ++dropped;
        return length;
      }
    }
    if (to)
      to->ReceivedRTPPacket(data, length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    Inspect(static_cast<const uint8_t*>(data), length);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (seeds_)
        seeds_->Add(true, data, length);
    }
    if (to)
      to->ReceivedRTCPPacket(data, length);
    return length;
  }

  morva::ViEChannel* to = nullptr;
  std::atomic<int> rtp_packets{0}, dropped{0}, resent{0}, nacks{0};
  std::atomic<uint64_t> remb_bps{0};
  std::atomic<int> rembs{0};

 private:
  // Counts the generic NACKs and reads the REMB of a compound packet.
  void Inspect(const uint8_t* p, int length) {
    int at = 0;
    while (at + 4 <= length) {
      const int fmt = p[at] & 0x1F;
      const int pt = p[at + 1];
      const int bytes = ((p[at + 2] << 8 | p[at + 3]) + 1) * 4;
      if (at + bytes > length)
        break;
      if (pt == 205 && fmt == 1)
        ++nacks;
      if (pt == 206 && fmt == 15 && bytes >= 20 &&
          std::memcmp(p + at + 12, "REMB", 4) == 0) {
        const int exp = p[at + 17] >> 2;
        const uint32_t mantissa =
            (p[at + 17] & 3u) << 16 | p[at + 18] << 8 | p[at + 19];
        remb_bps = static_cast<uint64_t>(mantissa) << exp;
        ++rembs;
      }
      at += bytes;
    }
  }

  Seeds* seeds_;
  std::mutex mutex_;
  std::set<uint16_t> seen_;
  uint32_t state_ = 7;
};

// The second channel's renderer: compares each decoded frame with the one
// sent under its number.
class Checker : public morva::ViEFrameCallback {
 public:
  Checker(bool exact, const std::string& dump) : exact_(exact), dump_(dump) {
    if (!dump_.empty()) {
      yuv_ = std::fopen((dump_ + "/decoded.yuv").c_str(), "wb");
      numbers_ = std::fopen((dump_ + "/decoded.txt").c_str(), "w");
    }
  }
  ~Checker() override {
    if (yuv_)
      std::fclose(yuv_);
    if (numbers_)
      std::fclose(numbers_);
  }
  void DeliverFrame(int, morva::VideoFrame& frame, int, const uint32_t*) override {
    if (frame.Width() != kWidth || frame.Height() != kHeight ||
        frame.Length() < static_cast<uint32_t>(kFrameSize)) {
      ++wrong_size;
      return;
    }
    const int n = ReadNumber(frame.Buffer());
    MakeFrame(n, reference_);
    const double psnr = Psnr(reference_.data(), frame.Buffer(), kFrameSize);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!numbers_seen.insert(n).second)
      ++repeated;
    psnr_sum += psnr;
    psnr_min = std::min(psnr_min, psnr);
    ++decoded;
    if (exact_ && std::memcmp(reference_.data(), frame.Buffer(), kFrameSize) == 0)
      ++exact;
    if (yuv_ && n % 10 == 0) {
      std::fwrite(frame.Buffer(), 1, kFrameSize, yuv_);
      std::fprintf(numbers_, "%d\n", n);
    }
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}

  std::mutex mutex_;
  std::set<int> numbers_seen;
  int decoded = 0, exact = 0, repeated = 0, wrong_size = 0;
  double psnr_sum = 0, psnr_min = 1000;

 private:
  const bool exact_;
  const std::string dump_;
  std::vector<uint8_t> reference_;
  FILE* yuv_ = nullptr;
  FILE* numbers_ = nullptr;
};

void WriteSeed(const std::string& dir, const char* name,
               const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f)
    return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: viepipe [--codec vp8|i420] [--frames N] [--dump DIR] [--seeds DIR]\n"
    "       viepipe --help         this text\n"
    "  --codec vp8|i420     the channel's codec (vp8)\n"
    "  --frames N           frames sent, 1..1023 (300)\n"
    "  --dump DIR           every tenth decoded frame: decoded.yuv, their numbers in decoded.txt\n"
    "  --seeds DIR          RTP and RTCP packets as inputs of the channel's receive fuzz target\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string codec_name = "vp8", dump, seeds_dir;
  int frames = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage();
    if (arg == "--codec")
      codec_name = argv[++i];
    else if (arg == "--frames")
      frames = std::atoi(argv[++i]);
    else if (arg == "--dump")
      dump = argv[++i];
    else if (arg == "--seeds")
      seeds_dir = argv[++i];
    else
      return Usage();
  }
  if ((codec_name != "vp8" && codec_name != "i420") || frames <= 0 ||
      frames >= (1 << kNumberBits))
    return Usage();
  const bool i420 = codec_name == "i420";

  morva::Trace::CreateTrace();
  NetworkLines network_lines;
  morva::Trace::SetLevelFilter(morva::kTraceDebugInfo | morva::kTraceError |
                               morva::kTraceCritical);
  morva::Trace::SetTraceCallback(&network_lines);

  std::unique_ptr<morva::ProcessThread> thread(
      morva::ProcessThread::CreateProcessThread());
  thread->Start();
  Seeds seeds;
  Link forward(seeds_dir.empty() ? nullptr : &seeds);
  Link backward(seeds_dir.empty() ? nullptr : &seeds);
  Checker checker(i420, dump);
  int status = 0;
  {
    morva::ViEInputManager input(0);
    input.SetModuleProcessThread(*thread);
    morva::ExternalCapture* external = nullptr;
    int capture_id = 0;
    if (input.CreateExternalCaptureDevice(external, capture_id) != 0) {
      std::fprintf(stderr, "viepipe: no external capture device\n");
      return 1;
    }

    // Each channel over an encoder of its own in a group, as the channel
    // manager builds them; the receiving one's encoder only parents its
    // module.
    morva::ViEChannelSide sending(1, *thread);
    morva::ViEChannelSide receiving(2, *thread);
    morva::ViEEncoder& encoder = sending.encoder;
    morva::ViEChannel& sender = *sending.channel;
    morva::ViEChannel& receiver = *receiving.channel;
    morva::ChannelGroup& send_group = sending.group;
    morva::ChannelGroup& receive_group = receiving.group;
    morva::VideoCodec codec;
    morva::VideoCodingModule::CodecByType(
        i420 ? morva::kVideoCodecI420 : morva::kVideoCodecVP8, &codec);
    codec.width = kWidth;
    codec.height = kHeight;
    codec.maxFramerate = 30;
    // Raw frames need about 83 Mbit/s at 30 per second.
    codec.startBitrate = i420 ? 100000 : 500;
    codec.minBitrate = 100;
    codec.maxBitrate = i420 ? 100000 : 1000;
    if (encoder.SetEncoder(codec) != 0 || sender.SetSendCodec(codec) != 0 ||
        receiver.SetReceiveCodec(codec) != 0) {
      std::fprintf(stderr, "viepipe: codec refused\n");
      return 1;
    }
    sender.SetNACKStatus(true);
    receiver.SetNACKStatus(true);
    encoder.UpdateProtectionMethod();
    send_group.SetChannelRembStatus(1, true, false, &sender, &encoder);
    receive_group.SetChannelRembStatus(2, false, true, &receiver, nullptr);

    forward.to = &receiver;
    backward.to = &sender;
    sender.RegisterSendTransport(forward);
    receiver.RegisterSendTransport(backward);
    receiver.RegisterFrameCallback(0, &checker);
    {
      morva::ViEInputManagerScoped scoped(input);
      scoped.Capture(capture_id)->RegisterFrameCallback(1, &encoder);
    }
    receiver.StartReceive();
    sender.StartReceive();
    sender.StartSend();

    // Pushes the frames at 30 per second at most (a late frame is not made up
    // for by a burst, which the encoder's frame-rate limit would thin out);
    // prints the REMB of each second of video.
    std::vector<uint8_t> frame;
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
      MakeFrame(n, frame);
      external->IncomingFrame(frame.data(), kFrameSize, kWidth, kHeight,
                              morva::kVideoI420);
      if (n % 30 == 29) {
        Print("second %d: REMB %llu bit/s (%d sent)\n", n / 30 + 1,
              static_cast<unsigned long long>(backward.remb_bps.load()),
              backward.rembs.exchange(0));
      }
      next = std::max(next + std::chrono::microseconds(33400),
                      std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(30));
      std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    {
      morva::ViEInputManagerScoped scoped(input);
      scoped.Capture(capture_id)->DeregisterFrameCallback(&encoder);
    }
    sender.StopSend();
    receiver.StopReceive();
    sender.StopReceive();
    receiver.DeregisterFrameCallback(&checker);
    uint32_t key_frames = 0, delta_frames = 0;
    receiver.ReceiveCodecStatistics(key_frames, delta_frames);
    uint32_t sent_key = 0, sent_delta = 0;
    encoder.SendCodecStatistics(sent_key, sent_delta);
    send_group.SetChannelRembStatus(1, false, false, &sender, &encoder);
    receive_group.SetChannelRembStatus(2, false, false, &receiver, nullptr);
    input.DestroyCaptureDevice(capture_id);

    std::lock_guard<std::mutex> lock(checker.mutex_);
    const double share = 100.0 * checker.decoded / frames;
    Print("codec %s %dx%d\n", codec_name.c_str(), kWidth, kHeight);
    Print("frames sent %d, encoded %u\n", frames, sent_key + sent_delta);
    Print("frames decoded %d (%.1f %%)\n", checker.decoded, share);
    if (checker.decoded > 0) {
      Print("PSNR mean %.2f dB, min %.2f dB\n",
            checker.psnr_sum / checker.decoded, checker.psnr_min);
    }
    std::string missing;
    for (int n = 0; n < frames; ++n) {
      if (!checker.numbers_seen.count(n))
        missing += " " + std::to_string(n);
    }
    if (!missing.empty())
      Print("missing frames:%s\n", missing.c_str());
    Print("RTP packets %d, dropped %d\n", forward.rtp_packets.load(),
          forward.dropped.load());
    Print("NACKs sent %d, packets resent %d\n", backward.nacks.load(),
          forward.resent.load());
    Print("key frames sent %u, received %u\n", sent_key, key_frames);
    if (i420)
      Print("bit-exact %d of %d\n", checker.exact, checker.decoded);
    if (checker.repeated || checker.wrong_size) {
      Print("repeated %d, wrong size %d\n", checker.repeated,
            checker.wrong_size);
      status = 1;
    }
  }
  thread->Stop();
  morva::Trace::SetTraceCallback(nullptr);
  morva::Trace::ReturnTrace();
  if (!seeds_dir.empty()) {
    WriteSeed(seeds_dir, "rtp_stream", seeds.rtp);
    WriteSeed(seeds_dir, "rtcp_feedback", seeds.rtcp);
    WriteSeed(seeds_dir, "mixed", seeds.mixed);
  }
  return status;
}
