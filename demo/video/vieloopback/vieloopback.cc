// A call of the video engine with itself, through its public API only:
// channel A sends pattern frames from an external capture device (VP8
// 640x360, NACK, REMB sender), channel B receives them (REMB receiver) into
// an external renderer that checks each frame's number and PSNR. By default
// the packets go through an in-process loopback transport; with --udp the
// channels use the engine's own sockets on 127.0.0.1 (--peer-port sends A's
// packets to another port than B's, such as a lossy relay in front of B).
//
//   vieloopback [--udp] [--seconds N] [--port P] [--peer-port Q]
//
// Every second it prints the frames rendered and the channels' statistics;
// at the end a summary line, and the exit status is 0 only when frames were
// rendered in order with a good PSNR and the engine was deleted.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/vie_pattern.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/system/tracecallback.h"
#include "morva/video_engine/externalrenderer.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vieimageprocess.h"
#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/vierender.h"
#include "morva/video_engine/viertprtcp.h"

namespace {

using vie_demo::kFrameSize;
using vie_demo::kHeight;
using vie_demo::kNumberBits;
using vie_demo::kWidth;
using vie_demo::MakeFrame;
using vie_demo::Print;
using vie_demo::Psnr;
using vie_demo::ReadNumber;

// Prints the engine's loopback line when it comes.
class LoopbackLines : public morva::TraceCallback {
 public:
  // The text comes with its length, which is used in place of a terminator; a negative length is
  // taken as an empty line. A match anywhere in the line prints the fixed text, without whatever
  // surrounds it.
  void OnTraceLine(morva::TraceLevel, const char* line, int length) override {
    const std::string text(line, static_cast<size_t>(length > 0 ? length : 0));
    if (text.find("Running in loopback. Forcing fixed SSRC") !=
        std::string::npos)
      Print("engine: Running in loopback. Forcing fixed SSRC\n");
  }
};

// Checks the numbers and the PSNR of the frames rendered.
class CheckingRenderer : public morva::ExternalRenderer {
 public:
  // Only logs the size; DeliverFrame does the checking, by the byte count.
  int FrameSizeChange(unsigned int width, unsigned int height,
                      unsigned int) override {
    Print("renderer: frame size %ux%u\n", width, height);
    return 0;
  }
  int DeliverFrame(unsigned char* buffer, int bufferSize, uint32_t,
                   int64_t) override {
    // A buffer of another size can't be compared with the pattern. It counts as bad but not as
    // rendered, and the last number stays.
    if (bufferSize != kFrameSize) {
      ++bad_;
      return 0;
    }
    // The picture carries its own number, so the expected frame can be built again from it and
    // none of the sent frames need to be kept. If the number is misread, the comparison runs
    // against the wrong pattern.
    const int n = ReadNumber(buffer);
    MakeFrame(n, expected_);
    const double psnr = Psnr(buffer, expected_.data(), kWidth * kHeight);
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers must rise, but gaps are fine: 0, 1, 3 passes, while a repeat or a step back is bad.
    // The last number follows even a bad frame, so in 5, 3, 4 only the 3 is out of order. A frame
    // that fails both tests counts once.
    if (n <= last_ || psnr < 25.0)
      ++bad_;
    last_ = n;
    ++rendered_;
    // Bad frames of the right size are part of the mean too.
    psnrSum_ += psnr;
    return 0;
  }
  // Gives the totals since the start, not those of the last second; the mean is 0 until a frame
  // has been rendered.
  void Read(int& rendered, int& bad, double& meanPsnr) {
    std::lock_guard<std::mutex> lock(mutex_);
    rendered = rendered_;
    bad = bad_;
    meanPsnr = rendered_ ? psnrSum_ / rendered_ : 0.0;
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> expected_;
  int last_ = -1;
  int rendered_ = 0;
  int bad_ = 0;
  double psnrSum_ = 0;
};

// Hands A's packets to B and B's back to A through the network interface.
class LoopbackTransport : public morva::Transport {
 public:
  // The target channel is fixed here, so one transport serves one direction and the channel number
  // passed with each packet is ignored.
  LoopbackTransport(morva::ViENetwork& network, int to)
      : network_(network), to_(to) {}
  // Delivers within the sender's own call, with no queue or delay between. It reports the full
  // length as sent whatever the receiving side returns.
  int SendPacket(int, const void* data, int length) override {
    network_.ReceivedRTPPacket(to_, data, length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    network_.ReceivedRTCPPacket(to_, data, length);
    return length;
  }

 private:
  morva::ViENetwork& network_;
  const int to_;
};

// Returns main's exit status, so a failed step can print and leave in one statement.
int Fail(const char* what) {
  Print("FAILED: %s\n", what);
  return 1;
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: vieloopback [--udp] [--seconds N] [--port P] [--peer-port Q]\n"
    "       vieloopback --help       this text\n"
    "  --udp                the engine's own sockets on 127.0.0.1 (else an in-process transport)\n"
    "  --seconds N          length of the call, 1..34 (10)\n"
    "  --port P             A's port with --udp; B's is P + 2; 1024..65000 (22222)\n"
    "  --peer-port Q        where A sends in place of B's port (a relay in front of B)\n";

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the sole argument. Together with others it falls to the usage error
  // below, which goes to stderr with status 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool udp = false;
  int seconds = 10;
  int port = 22222;
  // 0 means no other port was given, and A sends to B's.
  int peerPort = 0;
  // An option that takes a value matches only if another argument follows, so a trailing --seconds
  // ends in the usage text. Text that is no number reads as 0, which the range check refuses for
  // --seconds and --port.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--udp") == 0) {
      udp = true;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--peer-port") == 0 && i + 1 < argc) {
      peerPort = std::atoi(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // The frame numbers in the pattern must not wrap.
  if (seconds < 1 || seconds > ((1 << kNumberBits) - 1) / 30 ||
      port < 1024 || port > 65000 ||
      (peerPort != 0 && (peerPort < 1024 || peerPort > 65000))) {
    // At 30 frames a second the longest call, 34 s, uses the numbers 0 to 1019.
    std::fprintf(stderr, "vieloopback: seconds 1-34, ports 1024-65000\n");
    return 2;
  }

  // The engine is given a pointer to this object, so the callback is cleared before main returns
  // from a completed call.
  LoopbackLines lines;
  morva::VideoEngine* engine = morva::VideoEngine::Create();
  if (!engine)
    return Fail("VideoEngine::Create");
  morva::VideoEngine::SetTraceFilter(morva::kTraceStateInfo);
  morva::VideoEngine::SetTraceCallback(&lines);
  // Each interface obtained here is matched by one Release at the end, where a count other than 0
  // fails the run.
  morva::ViEBase* base = morva::ViEBase::GetInterface(engine);
  morva::ViECapture* capture = morva::ViECapture::GetInterface(engine);
  morva::ViECodec* codec = morva::ViECodec::GetInterface(engine);
  morva::ViENetwork* network = morva::ViENetwork::GetInterface(engine);
  morva::ViERTP_RTCP* rtp = morva::ViERTP_RTCP::GetInterface(engine);
  morva::ViERender* render = morva::ViERender::GetInterface(engine);
  morva::ViEImageProcess* image = morva::ViEImageProcess::GetInterface(engine);
  if (!base || !capture || !codec || !network || !rtp || !render || !image)
    return Fail("GetInterface");
  if (base->Init() != 0)
    return Fail("Init");
  char version[1024] = {};
  if (base->GetVersion(version) == 0)
    Print("%s", version);

  int a = -1, b = -1;
  if (base->CreateChannel(a) != 0 || base->CreateChannel(b) != 0)
    return Fail("CreateChannel");
  int captureId = 0;
  morva::ExternalCapture* external = nullptr;
  // Frames for this device come from the loop below through the returned pointer; connecting it to
  // A makes them what A sends.
  if (capture->AllocateExternalCaptureDevice(captureId, external) != 0 ||
      capture->ConnectCaptureDevice(captureId, a) != 0)
    return Fail("capture device");

  morva::VideoCodec vp8;
  // Needed beside the struct, because GetCodec may already have filled it with an entry that is
  // not VP8.
  bool found = false;
  for (int i = 0; i < codec->NumberOfCodecs(); ++i) {
    if (codec->GetCodec(static_cast<unsigned char>(i), vp8) == 0 &&
        vp8.codecType == morva::kVideoCodecVP8) {
      found = true;
      break;
    }
  }
  if (!found)
    return Fail("no VP8 in the codec list");
  // The rest of the entry keeps the engine's values. The size must be the pattern's, as the
  // renderer accepts only frames of that many bytes.
  vp8.width = kWidth;
  vp8.height = kHeight;
  vp8.maxFramerate = 30;
  vp8.startBitrate = 500;
  vp8.maxBitrate = 0;
  // A sends and B receives with the same settings, payload type included.
  if (codec->SetSendCodec(a, vp8) != 0 || codec->SetReceiveCodec(b, vp8) != 0)
    return Fail("codecs");
  // Set on both channels: B has to ask for lost packets and A has to answer.
  if (rtp->SetNACKStatus(a, true) != 0 || rtp->SetNACKStatus(b, true) != 0)
    return Fail("SetNACKStatus");
  // B is the one that decodes, so it is the one to ask for key frames, by an RTCP picture loss
  // indication.
  if (rtp->SetKeyFrameRequestMethod(b, morva::kViEKeyFrameRequestPliRtcp) != 0)
    return Fail("SetKeyFrameRequestMethod");
  // The flags are sender, then receiver: B reports its bandwidth estimate and A takes it.
  if (rtp->SetRembStatus(a, true, false) != 0 || rtp->SetRembStatus(b, false, true) != 0)
    return Fail("SetRembStatus");
  if (rtp->SetRTCPCName(a, "vieloopback-a") != 0 ||
      rtp->SetRTCPCName(b, "vieloopback-b") != 0)
    return Fail("SetRTCPCName");

  // Named for where the packets go: A is given the one to B, B the one to A.
  LoopbackTransport toB(*network, b), toA(*network, a);
  const unsigned short aPort = static_cast<unsigned short>(port);
  // The gap of 2 leaves the odd port between them free for A's RTCP, by the usual RTP convention.
  // The highest port, 65000, gives 65002, which still fits the type.
  const unsigned short bPort = static_cast<unsigned short>(port + 2);
  // The peer port changes only where A sends. B still listens on its own port, so a relay has to
  // forward there, while B's packets go straight to A.
  if (udp) {
    if (network->SetLocalReceiver(a, aPort) != 0 ||
        network->SetLocalReceiver(b, bPort) != 0 ||
        network->SetSendDestination(
            a, "127.0.0.1",
            peerPort ? static_cast<unsigned short>(peerPort) : bPort) != 0 ||
        network->SetSendDestination(b, "127.0.0.1", aPort) != 0)
      return Fail("sockets");
    Print("udp: A on %u, B on %u\n", aPort, bPort);
  } else if (network->RegisterSendTransport(a, toB) != 0 ||
             network->RegisterSendTransport(b, toA) != 0) {
    return Fail("RegisterSendTransport");
  }

  // The renderer is attached and both channels receive before A starts to send, so the first
  // frames find a listener. B never starts sending video; A receives for the sake of B's RTCP.
  CheckingRenderer renderer;
  if (render->AddRenderer(b, morva::kVideoI420, &renderer) != 0 ||
      render->StartRender(b) != 0)
    return Fail("renderer");
  if (base->StartReceive(a) != 0 || base->StartReceive(b) != 0 ||
      base->StartSend(a) != 0)
    return Fail("start");

  std::vector<uint8_t> frame;
  const auto start = std::chrono::steady_clock::now();
  int n = 0;
  for (int second = 1; second <= seconds; ++second) {
    for (int i = 0; i < 30; ++i, ++n) {
      MakeFrame(n, frame);
      external->IncomingFrame(frame.data(), kFrameSize, kWidth, kHeight,
                              morva::kVideoI420);
      // Waits for a time counted from the start, so neither a slow frame nor the rounding adds up:
      // the frames end at 33, 66 and 100 ms, and the 30th at exactly 1000 ms.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(
                                                (n + 1) * 1000 / 30));
    }
    int rendered = 0, bad = 0;
    double psnr = 0;
    renderer.Read(rendered, bad, psnr);
    unsigned int bytesSent = 0, packetsSent = 0, bytesReceived = 0,
                 packetsReceived = 0;
    rtp->GetRTPStatistics(a, bytesSent, packetsSent, bytesReceived,
                          packetsReceived);
    // Only the receiving half matters for B; the sent counts go into the unused variables.
    unsigned int bReceived = 0, bPackets = 0, unused1 = 0, unused2 = 0;
    rtp->GetRTPStatistics(b, unused1, unused2, bReceived, bPackets);
    unsigned short fraction = 0;
    unsigned int cumulative = 0, extended = 0, jitter = 0;
    int rtt = 0;
    // The report as A received it, with the round trip; the next call reads what B last sent. The
    // two can differ while a report is on its way or after one was lost.
    rtp->GetReceivedRTCPStatistics(a, fraction, cumulative, extended, jitter,
                                   rtt);
    unsigned short sentFraction = 0;
    unsigned int sentCumulative = 0, sentExtended = 0, sentJitter = 0;
    int sentRtt = 0;
    rtp->GetSentRTCPStatistics(b, sentFraction, sentCumulative, sentExtended,
                               sentJitter, sentRtt);
    unsigned int total = 0, video = 0, fec = 0, nack = 0;
    rtp->GetBandwidthUsage(a, total, video, fec, nack);
    // The send estimate is A's and the receive estimate B's, so the line shows both ends of the
    // bandwidth feedback next to the bitrate the codec was told to meet.
    unsigned int sendEstimate = 0, receiveEstimate = 0, target = 0;
    rtp->GetEstimatedSendBandwidth(a, &sendEstimate);
    rtp->GetEstimatedReceiveBandwidth(b, &receiveEstimate);
    codec->GetCodecTargetBitrate(a, &target);
    Print("second %d: rendered %d (bad %d, mean PSNR %.1f dB); A sent %u "
          "packets %u bytes; B received %u packets %u bytes; A's report "
          "from B: lost %u/256 cumulative %u extended %u jitter %u rtt %d ms; "
          "B's report sent: lost %u/256 cumulative %u; A sends %u bit/s "
          "(video %u, fec %u, nack %u); estimates: send %u bit/s, receive %u "
          "bit/s; codec target %u kbit/s\n",
          second, rendered, bad, psnr, packetsSent, bytesSent, bPackets,
          bReceived, fraction, cumulative, extended, jitter, rtt, sentFraction,
          sentCumulative, total, video, fec, nack, sendEstimate,
          receiveEstimate, target);
  }

  // Sending ends first, then receiving and rendering. Transports and channels are taken away only
  // after that, when no traffic should need them.
  base->StopSend(a);
  base->StopReceive(a);
  base->StopReceive(b);
  render->StopRender(b);
  render->RemoveRenderer(b);
  capture->DisconnectCaptureDevice(a);
  capture->ReleaseCaptureDevice(captureId);
  // With --udp no transport was registered, so there is none to remove.
  if (!udp) {
    network->DeregisterSendTransport(a);
    network->DeregisterSendTransport(b);
  }
  base->DeleteChannel(a);
  base->DeleteChannel(b);
  // Read again after rendering has stopped, to include frames that came after the last one-second
  // line.
  int rendered = 0, bad = 0;
  double psnr = 0;
  renderer.Read(rendered, bad, psnr);

  // A braced list is evaluated from left to right, so the base interface is released last. Each
  // call returns the references still held.
  const int released[] = {image->Release(),  render->Release(),
                          rtp->Release(),    network->Release(),
                          codec->Release(),  capture->Release(),
                          base->Release()};
  bool allReleased = true;
  for (int count : released)
    allReleased = allReleased && count == 0;
  // Cleared before the engine is deleted and before the object goes out of scope.
  morva::VideoEngine::SetTraceCallback(nullptr);
  const bool deleted = morva::VideoEngine::Delete(engine);
  Print("summary: %d frames sent, %d rendered, %d bad, mean PSNR %.1f dB; "
        "interfaces released %s; Delete %s\n",
        n, rendered, bad, psnr, allReleased ? "yes" : "no",
        deleted ? "true" : "false");
  // Half of the frames is enough, which leaves room for start-up and loss: a 10 s call sends 300
  // and needs 150. Not one bad frame is allowed, and the mean must reach 30 dB, above the 25 dB
  // asked of a single frame.
  const bool good = rendered >= n / 2 && bad == 0 && psnr >= 30.0 &&
                    allReleased && deleted;
  return good ? 0 : 1;
}
