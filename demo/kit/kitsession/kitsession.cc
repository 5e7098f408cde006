// Two kit media sessions in one process on 127.0.0.1, driven as the kit
// video channel drives them: decoder and encoder plug-ins registered for
// "H264-SVC", "H264-SVC-draft-02", "H264" and "H263"; one media connection
// of the feedback profile with the vendor elements; the descriptions
// exchanged; local source 1111 (secondary 1112) on A, the remote source on
// B; "H263" 98 at 640x480 selected, 30 frames a second unless --fps; frames
// of a moving pattern through DezClientMediaSessionSendFrame. B reads each
// delivered frame's number from its row of blocks and measures its PSNR
// against the source.
//
//   kitsession clean|loss|rtx [--frames N] [--fps N] [--pcap file] [--dump dir]
//
// "loss" loses 3 % of the RTP datagrams each way; "rtx" does too, with the
// "H263" stand-in keeping a cache of 512 packets and wanting
// retransmissions, so that NACKs are answered on the secondary SSRC.
// --dump writes the Y planes of one delivered frame and of its source.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezh263codec.h"
#include "dez/svc/dezh264svcdecoderplugin.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/dezudptransport.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;
constexpr int kBlock = 32;
constexpr int kBits = 12;
constexpr uint32_t kSource = 1111;
constexpr uint32_t kSecondary = 1112;

const platform::DezAllocator* Alloc() { return platform::DezGetDefaultAllocator(); }

int Triangle(int t) {
  t &= 255;
  return t < 128 ? t : 255 - t;
}

// Frame |n|: moving ramps with grain and |n| in a row of black and white
// blocks.
void Paint(int n, platform::DezImage420* image) {
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) {
      // A fine texture that moves with the ramps keeps the picture from
      // compressing to nothing.
      const uint32_t grain = static_cast<uint32_t>((c + 2 * n) * 7 + r * 13) * 2654435761u >> 28;
      int value = 40 + Triangle(c + 2 * n) / 2 + Triangle(r * 2 + n) / 2 + static_cast<int>(grain);
      if (r < kBlock && c < kBlock * kBits) value = ((n >> (c / kBlock)) & 1) ? 235 : 16;
      image->y[r * image->pitch_y + c] = static_cast<uint8_t>(value);
    }
  }
  for (int r = 0; r < kHeight / 2; ++r) {
    for (int c = 0; c < kWidth / 2; ++c) {
      image->u[r * image->pitch_u + c] = static_cast<uint8_t>(128 + Triangle(c + n) / 4);
      image->v[r * image->pitch_v + c] = static_cast<uint8_t>(128 - Triangle(r + n) / 4);
    }
  }
}

int ReadNumber(const platform::DezImage420* image) {
  int n = 0;
  for (int b = 0; b < kBits; ++b) {
    const int v = image->y[(kBlock / 2) * image->pitch_y + b * kBlock + kBlock / 2];
    if (v > 128) n |= 1 << b;
  }
  return n;
}

struct Receiver {
  std::mutex lock;
  int frames = 0;
  double psnr_sum = 0;
  double psnr_min = 1e9;
  int last_number = -1;
  int out_of_order = 0;
  std::string dump;
  bool dumped = false;
};

void OnFrame(dez::DezClientMediaSession*, uint32_t, void* user, void*, int,
             const dez::DezVideoFrame* frame) {
  auto* r = static_cast<Receiver*>(user);
  const platform::DezImage420* image = dez::DezVideoFrameGetBuffer(frame);
  if (image == nullptr || image->width != kWidth || image->height != kHeight) return;
  const int n = ReadNumber(image);
  platform::DezImage420* source = platform::DezImage420Construct(kWidth, kHeight);
  Paint(n, source);
  double sse = 0;
  for (int row = kBlock; row < kHeight; ++row) {  // the number row is not the picture
    for (int c = 0; c < kWidth; ++c) {
      const double d = image->y[row * image->pitch_y + c] - source->y[row * source->pitch_y + c];
      sse += d * d;
    }
  }
  const double mse = sse / ((kHeight - kBlock) * kWidth);
  const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  std::lock_guard<std::mutex> hold(r->lock);
  ++r->frames;
  r->psnr_sum += psnr;
  if (psnr < r->psnr_min) r->psnr_min = psnr;
  if (n <= r->last_number) ++r->out_of_order;
  r->last_number = n;
  if (!r->dump.empty() && !r->dumped && n >= 100) {
    r->dumped = true;
    for (int which = 0; which < 2; ++which) {
      const platform::DezImage420* im = which == 0 ? image : source;
      const std::string path = r->dump + (which == 0 ? "/delivered.y" : "/source.y");
      FILE* f = fopen(path.c_str(), "wb");
      if (f == nullptr) continue;
      for (int row = 0; row < kHeight; ++row) fwrite(im->y + row * im->pitch_y, 1, kWidth, f);
      fclose(f);
    }
    printf("dumped frame %d psnr %.2f\n", n, psnr);
  }
  platform::DezImage420Destruct(source);
}

bool Describe(dez::DezConnection* c, platform::DezTransport* transport) {
  if (dez::DezConnectionConstruct(c, 1, dez::DEZ_MEDIA_VIDEO, dez::kDezProfileFeedback, Alloc()) ==
      nullptr) {
    return false;
  }
  bool ok = true;
  for (int32_t id = 0; id < 2 && ok; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, Alloc());
    const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
    dez::DezConnectionComponent component;
    ok = platform::DezVectorPushBack(&addresses, &any) &&
         dez::DezConnectionComponentConstruct(&component, id, &addresses, Alloc()) != nullptr;
    platform::DezVectorDestruct(&addresses);
    if (!ok) break;
    ok = dez::DezConnectionAddComponent(c, &component);
    dez::DezConnectionComponentDestruct(&component);
  }
  dez::DezMediaCodecVector codecs;
  dez::DezMediaCodecVectorConstruct(&codecs, Alloc());
  const std::pair<int, const char*> list[] = {{99, "H264-SVC"}, {97, "H264"}, {98, "H263"}};
  for (const auto& entry : list) {
    dez::DezMediaCodec codec;
    if (!ok || dez::DezMediaCodecConstruct(&codec, entry.first, entry.second, Alloc()) == nullptr) {
      ok = false;
      break;
    }
    codec.clock_rate = 90000;
    ok = dez::DezMediaCodecVectorPushBack(&codecs, &codec);
    dez::DezMediaCodecDestruct(&codec);
  }
  ok = ok && dez::DezConnectionSetCodecs(c, &codecs);
  dez::DezMediaCodecVectorDestruct(&codecs);
  ok = ok && dez::DezConnectionAddVendorExtensions(c, Alloc());
  dez::DezAttribute abafb;
  ok = ok && dez::DezAttributeConstruct(&abafb, "abafb", Alloc()) != nullptr;
  if (ok) {
    ok = platform::DezVectorPushBack(&c->feedback_names, &abafb);
    dez::DezAttributeDestruct(&abafb);
    c->flags.feedback_names_valid = 1;
  }
  return ok;
}

bool Source(dez::DezMediaSource* s) {
  if (dez::DezMediaSourceConstruct(s, dez::DEZ_MEDIA_VIDEO, kSource, Alloc()) == nullptr) {
    return false;
  }
  dez::DezMediaSourceSetSecondary(s, kSecondary);
  return dez::DezMediaSourceSetMediaName(s, "video");
}

void LogLine(void*, const platform::DezLogRecord* record) {
  fprintf(stderr, "%d %s: %s\n", record->level, record->category, record->text);
}

// The command line, printed by --help and without arguments.
constexpr char kUsage[] =
    "usage: kitsession clean|loss|rtx [--frames N] [--fps N] [--pcap FILE] [--dump DIR]\n"
    "       kitsession --help      this text\n"
    "  clean                a clean link\n"
    "  loss                 3 % of the RTP datagrams lost each way\n"
    "  rtx                  that loss, NACKs answered on the secondary SSRC\n"
    "  --frames N           frames of the moving pattern sent (600)\n"
    "  --fps N              frames a second, 1 to 30 (30)\n"
    "  --pcap FILE          the datagrams of both sessions as a capture\n"
    "  --dump DIR           delivered.y, source.y: a delivered Y plane from frame 100 on, its source\n"
    "  $KITSESSION_LOG      the kit's log configuration (warning)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  int frames = 600;
  int fps = kFps;
  const char* pcap_path = nullptr;
  Receiver receiver;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--fps") == 0) fps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--pcap") == 0) pcap_path = argv[i + 1];
    if (std::strcmp(argv[i], "--dump") == 0) receiver.dump = argv[i + 1];
  }
  if (mode != "clean" && mode != "loss" && mode != "rtx") return 2;
  if (fps < 1 || fps > kFps) {
    fprintf(stderr, "kitsession: --fps must be 1 to %d\n", kFps);
    return 2;
  }
  FILE* pcap = nullptr;
  if (pcap_path != nullptr) {
    pcap = fopen(pcap_path, "wb");
    if (pcap == nullptr || !platform::DezUdpTransportWritePcapHeader(pcap)) return 1;
  }
  dez::DezClientInitialize();
  platform::DezLogger logger;
  platform::DezLoggerConstruct(&logger, LogLine, nullptr, Alloc());
  platform::DezLogRegisterLogger(&logger);
  platform::DezLogConfigure(std::getenv("KITSESSION_LOG") != nullptr ? std::getenv("KITSESSION_LOG")
                                                                     : "warning");
  dez::DezH263SetRetransmissionForTesting(mode == "rtx");
  // The encoder spends its whole target: kept to 80 % of the 1 Mbit/s link,
  // the paced queue drains between frames, so that FIRs and NACKs find no
  // frame of the source still queued.
  dez::DezH263SetMaxBitRateForTesting(800000);
  platform::DezTimerManager manager;
  if (!platform::DezTimerManagerConstruct(&manager, "DezVideoEngine", 1, 0, Alloc())) return 1;
  platform::DezTransport* transport = platform::DezUdpTransportCreate();
  if (transport == nullptr) return 1;
  platform::DezUdpTransportSetCapture(transport, pcap);
  platform::DezTransportManagerRegisterTransport("UDP", transport);

  dez::DezClientMediaSession a{}, b{};
  dez::DezClientMediaSessionConstruct(&a, "a@kit", "A", false, nullptr, &manager, Alloc(), nullptr);
  dez::DezClientMediaSessionConstruct(&b, "b@kit", "B", false, nullptr, &manager, Alloc(),
                                      &receiver);
  b.on_decoded_frame = OnFrame;
  for (dez::DezClientMediaSession* s : {&a, &b}) {
    const struct {
      const char* name;
      const platform::DezDecoderPlugInFactory* decoder;
      const platform::DezEncoderPlugInOps* encoder;
    } plugins[] = {
        {"H264-SVC", dez::DezH264SvcDecoderPlugInGetFactory(), dez::DezH264SvcEncoderPlugInGetOps()},
        {"H264-SVC-draft-02", dez::DezH264SvcDraft02DecoderPlugInGetFactory(),
         dez::DezH264SvcDraft02EncoderPlugInGetOps()},
        {"H264", dez::DezH264SvcDecoderPlugInGetFactory(), dez::DezH264SvcEncoderPlugInGetOps()},
        {"H263", dez::DezH263DecoderPlugInGetFactory(), dez::DezH263EncoderPlugInGetOps()}};
    for (const auto& p : plugins) {
      dez::DezClientMediaSessionRegisterDecoderPlugIn(s, p.name, p.decoder, nullptr);
      dez::DezClientMediaSessionRegisterEncoderPlugIn(s, p.name, p.encoder, nullptr);
    }
    dez::DezConnection local;
    if (!Describe(&local, transport) ||
        dez::DezClientMediaSessionCreateMediaConnection(s, &local) == nullptr) {
      fprintf(stderr, "kitsession: cannot create the media connection\n");
      return 1;
    }
    dez::DezConnectionDestruct(&local);
  }
  dez::DezMediaConnection* ma = dez::DezClientMediaSessionGetMediaConnection(&a, 0);
  dez::DezMediaConnection* mb = dez::DezClientMediaSessionGetMediaConnection(&b, 0);
  for (auto pair : {std::make_pair(&a, mb), std::make_pair(&b, ma)}) {
    dez::DezConnectionVector v;
    dez::DezConnectionVectorConstruct(&v, 1, &pair.second->local, Alloc());
    dez::DezClientMediaSessionSetConnections(pair.first, &v, true);
    dez::DezConnectionVectorDestruct(&v);
  }
  dez::DezMediaSource source;
  if (!Source(&source)) return 1;
  int status = -1;
  dez::DezClientSender* sender =
      dez::DezClientMediaSessionRegisterLocalSource(&a, &source, nullptr, &status);
  dez::DezClientReceiver* remote = dez::DezClientMediaSessionRegisterRemoteSource(&b, &source, nullptr);
  dez::DezMediaSourceDestruct(&source);
  if (sender == nullptr || remote == nullptr) {
    fprintf(stderr, "kitsession: cannot register the sources (status %d)\n", status);
    return 1;
  }
  dez::DezMediaCodec codec;
  dez::DezMediaCodecConstruct(&codec, 98, "H263", Alloc());
  codec.clock_rate = 90000;
  const bool selected = dez::DezClientMediaSessionSelectCodec(&a, kSource, &codec);
  dez::DezMediaCodecDestruct(&codec);
  dez::DezClientMediaSessionEnableLocalSource(&a, kSource, kWidth, kHeight, fps);
  // A fixed send bandwidth, as the kit video channel sets it without
  // automatic bandwidth: the remote estimate limits nothing and the session's
  // reallocation gives the sender its target within 1 Mbit/s.
  if (dez::DezAba* aba = dez::DezClientMediaSessionGetAba(&a)) {
    std::lock_guard<std::mutex> hold(aba->lock);
    aba->send_side = 0;
  }
  dez::DezClientMediaSessionSetMaxSendBandwidth(&a, 1000000);
  if (mode != "clean") platform::DezUdpTransportSetLoss(transport, 3, 20);

  int refused = 0;
  auto due = std::chrono::steady_clock::now();
  for (int n = 0; n < frames; ++n) {
    platform::DezImage420* image = platform::DezImage420Construct(kWidth, kHeight);
    Paint(n, image);
    dez::DezVideoFrame frame;
    const int64_t elapsed = static_cast<int64_t>(n) * 1000000000 / fps;
    dez::DezVideoFrameConstructYuv420(&frame, image, 1, 1, elapsed, elapsed, Alloc());
    if (dez::DezClientMediaSessionSendFrame(&a, kSource, &frame) != 0) ++refused;
    dez::DezVideoFrameDestruct(&frame);
    platform::DezImage420Destruct(image);
    // As a camera does, a frame comes one frame time after the one before,
    // never sooner: a late loop that caught up would hand the encoder frames
    // back to back, which queue at the paced send path, so that a NACK finds
    // the next frame already begun and a frame the 1 Mbit/s have not drained
    // is still on its way when the run ends.
    due += std::chrono::microseconds(1000000 / fps);
    const auto now = std::chrono::steady_clock::now();
    if (due < now) due = now;
    std::this_thread::sleep_until(due);
  }
  int32_t send[6];
  dez::DezClientMediaSessionGetSendStats(&a, 0, 1, 1, send);
  // The paced queue and the receiving thread drain at their own pace on a
  // loaded machine: the run ends once no packet has arrived for a second
  // (1.5 s at least, 30 s at most).
  {
    uint32_t last = 0;
    int quiet = 0;
    for (int waited = 0; waited < 300 && (waited < 15 || quiet < 10); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      dez::DezClientReceiveStats now{};
      dez::DezClientMediaSessionGetRemoteSourceStats(&b, kSource, &now);
      quiet = now.packets == last ? quiet + 1 : 0;
      last = now.packets;
    }
  }
  platform::DezUdpTransportSetLoss(transport, 0, 0);

  dez::DezClientSendStats ss;
  {
    std::lock_guard<std::mutex> hold(sender->lock);
    ss = sender->stats;
  }
  dez::DezClientReceiveStats rs{};
  dez::DezClientMediaSessionGetRemoteSourceStats(&b, kSource, &rs);
  std::lock_guard<std::mutex> hold(receiver.lock);
  const double psnr = receiver.frames > 0 ? receiver.psnr_sum / receiver.frames : 0;
  printf("mode %s selected %d frames %d refused %d\n", mode.c_str(), selected ? 1 : 0, frames,
         refused);
  printf("decoded %d psnr %.2f min %.2f out_of_order %d\n", receiver.frames, psnr,
         receiver.psnr_min, receiver.out_of_order);
  printf("send available %d target %d offered %d retransmitted %d sent %d delay %d\n", send[0],
         send[1], send[2], send[3], send[4], send[5]);
  printf("sender firs %u nacks %u nacked %u retransmitted %u packets %u cacheable %u\n", ss.firs,
         ss.nacks, ss.nacked_packets, ss.retransmitted_packets, ss.packets, ss.cacheable_packets);
  printf("receiver packets %u intra %u nacks %u new_nacks %u\n", rs.packets, rs.intra_requests,
         rs.nack_requests, rs.new_nack_requests);
  printf("rtt_us %u\n", dez::DezAbaGetRoundTripTime(dez::DezClientMediaSessionGetAba(&a)));
  fflush(stdout);

  dez::DezClientMediaSessionStop(&a);
  dez::DezClientMediaSessionStop(&b);
  dez::DezClientMediaSessionDestruct(&a);
  dez::DezClientMediaSessionDestruct(&b);
  platform::DezTransportManagerUnregisterTransport("UDP");
  transport->ops->delete_object(transport);
  platform::DezTimerManagerDestruct(&manager);
  if (pcap != nullptr) fclose(pcap);
  platform::DezLoggerDestruct(&logger);
  return selected && receiver.frames > 0 ? 0 : 1;
}
