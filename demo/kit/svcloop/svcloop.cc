// The H.264 SVC path end to end in one process: the SVC encoder plug-in's
// payloads (640x480, 2 spatial x 3 temporal layers, 4 slices a layer, 2
// threads) go through a seeded link stage that loses, reorders and
// duplicates packets into the "H264-SVC" decoder plug-in of a receiver.
// The sender keeps its cacheable packets in the kit's RTP packet cache and
// answers each NACK from it one round trip later; FIRs go to the encoder.
// The run is on a simulated clock: 33 ms a frame, a round trip of one
// frame.
//
//   svcloop clean|tloss|loss|burst [--frames N] [--seed S] [--png-dir DIR]
//           [--quiet]
//
// tloss loses 5 % of the packets of temporal level above 0, loss 5 % of
// all, burst 40 packets in a row; the three lossy modes also reorder 2 %
// and duplicate 1 %. Prints the NACKs asked (and the tracker's reasons for the
// ones it withdrew), FIRs, frames displayed per layer and decode errors;
// --png-dir writes every 30th displayed frame's luma as a grey PNG
// (displayed_NNN.png, NNN the frame number) with its source
// (source_NNN.y, 640x480).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dez/session/dezrtppacketcache.h"
#include "dez/svc/dezsvctestsupport.h"
#include "platform/clock.h"
#include "platform/dez/dezh264rtp.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct LoopLog {
  std::mutex lock;
  std::map<std::string, int> reasons;  // of withdrawn NACKs
  int decode_errors = 0;
};

void LoopLogLine(void* user, const platform::DezLogRecord* record) {
  LoopLog* log = static_cast<LoopLog*>(user);
  const std::string text = record->text;
  std::lock_guard<std::mutex> hold(log->lock);
  const size_t at = text.find(" not needed for source ");
  if (at != std::string::npos) {
    const size_t colon = text.find(": ", at);
    const size_t stop = text.find('.', colon);
    if (colon != std::string::npos && stop != std::string::npos) {
      log->reasons[text.substr(colon + 2, stop - colon - 2)]++;
    }
  }
  if (text.rfind("Decode ", 0) == 0 && text.find(" failed: ") != std::string::npos &&
      text.find("(Ignored.)") == std::string::npos) {
    ++log->decode_errors;
  }
}

bool LoopWritePng(const std::string& path, const std::vector<uint8_t>& luma, int width,
                  int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(luma.data() + static_cast<size_t>(y) * width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return true;
}

// The layer information of a payload as the sender knows it.
platform::DezH264LayerInfo LoopLayer(const dez::DezSvcTestPayload& p) {
  platform::DezH264LayerInfo info{};
  platform::DezH264SvcRtpPacketGetLayerInfo(p.bytes.data(), p.bytes.size(),
                                            platform::DEZ_H264_PACSI_CURRENT, &info);
  return info;
}

// The command line, printed by --help and without arguments.
constexpr char kUsage[] =
    "usage: svcloop clean|tloss|loss|burst [--frames N] [--seed S] [--png-dir DIR] [--quiet]\n"
    "       svcloop --help         this text\n"
    "  clean                a clean link\n"
    "  tloss                5 % of the packets above temporal level 0 lost\n"
    "  loss                 5 % of all packets lost\n"
    "  burst                40 packets in a row lost\n"
    "                       (the three lossy modes also reorder 2 % and duplicate 1 %)\n"
    "  --frames N           frames sent, 1..100000 (300)\n"
    "  --seed S             seed of the link (7)\n"
    "  --png-dir DIR        displayed_NNN.png and source_NNN.y of every 30th displayed frame\n"
    "  --quiet              no line per NACK and FIR\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode != "clean" && mode != "tloss" && mode != "loss" && mode != "burst") return 2;
  int frames = 300;
  uint32_t seed = 7;
  std::string png_dir;
  bool quiet = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--png-dir" && i + 1 < argc) {
      png_dir = argv[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return 2;
    }
  }
  if (frames < 1 || frames > 100000) return 2;

  LoopLog log;
  platform::DezLogger logger;
  platform::DezLoggerConstruct(&logger, LoopLogLine, &log, platform::DezGetDefaultAllocator());
  platform::DezLogRegisterLogger(&logger);
  platform::DezLogConfigure("DezH264SvcDecoderPlugInNack:all DezH264SvcDecoderPlugIn:info");
  platform::SetFakeClockMs(1000);

  dez::DezSvcTestStream stream("H264-SVC", 2, 3, 4, kWidth, kHeight, 1000, 1000, 2);
  dez::DezSvcTestReceiver receiver("H264-SVC");
  if (receiver.plugin() == nullptr) return 1;
  receiver.KeepImages(30);
  dez::DezRtpPacketCache cache;
  if (dez::DezRtpPacketCacheConstruct(&cache, 1024, platform::DezGetDefaultAllocator()) ==
      nullptr) {
    return 1;
  }
  auto fir = reinterpret_cast<dez::DezEncoderNoticeFn>(
      dez::DezH264SvcEncoderPlugInGetOps()->entries[dez::DEZ_ENCODER_INTRA_REQUEST - 1]);

  std::mt19937 random(seed);
  std::uniform_int_distribution<int> percent(0, 9999);
  const bool lossy = mode != "clean";
  std::vector<dez::DezSvcTestPayload> held;  // reordered: sent after the next one
  std::set<uint16_t> lost;
  std::map<uint16_t, platform::DezH264LayerInfo> sent_layers;
  std::vector<uint16_t> sent_order;
  std::vector<uint16_t> answer;  // NACKs to answer after a round trip
  int nacks = 0, answered = 0, firs = 0, packets = 0, duplicates = 0, reordered = 0;
  std::set<uint16_t> asked;
  for (int n = 0; n < frames; ++n) {
    // The NACKs of one round trip ago, answered from the cache.
    for (uint16_t seq : answer) {
      dez::DezRtpPacketCacheEntry* e = dez::DezRtpPacketCacheFind(&cache, seq);
      const dez::DezMediaPayloadItem* item =
          e != nullptr ? dez::DezUint32MapFind(&e->items, dez::kDezTagPacket) : nullptr;
      if (item == nullptr) continue;
      receiver.Feed(seq, e->packet.timestamp,
                    std::vector<uint8_t>(item->view.data, item->view.data + item->view.length));
      ++answered;
    }
    answer.clear();
    for (const dez::DezSvcTestPayload& p : stream.Encode(1)) {
      ++packets;
      sent_layers[p.sequence] = LoopLayer(p);
      sent_order.push_back(p.sequence);
      if (p.info.cacheable) {
        platform::DezRtpPacket packet;
        platform::DezRtpPacketConstruct(&packet, platform::DezGetDefaultAllocator());
        packet.sequence = p.sequence;
        packet.timestamp = p.timestamp;
        dez::DezMediaPayload items;
        dez::DezMediaPayloadConstruct(&items, platform::DezGetDefaultAllocator());
        dez::DezMediaPayloadItem item;
        dez::DezMediaPayloadItemConstruct(&item, 0, p.bytes.size(),
                                          platform::DezGetDefaultAllocator());
        std::memcpy(item.view.data, p.bytes.data(), p.bytes.size());
        dez::DezUint32MapInsert(&items, dez::kDezTagPacket, &item);
        dez::DezMediaPayloadItemDestruct(&item);
        dez::DezRtpPacketCacheAddEntry(&cache, &packet, &items, true, p.info.intra_start != 0);
        dez::DezMediaPayloadDestruct(&items);
        platform::DezRtpPacketDestruct(&packet);
      }
      bool lose = false;
      if (mode == "loss") lose = percent(random) < 500;
      if (mode == "tloss") lose = sent_layers[p.sequence].temporal_id > 0 && percent(random) < 500;
      if (mode == "burst") lose = packets > 300 && packets <= 340;
      if (lose) {
        lost.insert(p.sequence);
        continue;
      }
      if (lossy && percent(random) < 200) {
        held.push_back(p);
        ++reordered;
        continue;
      }
      receiver.Feed(p);
      for (const dez::DezSvcTestPayload& h : held) receiver.Feed(h);
      held.clear();
      if (lossy && percent(random) < 100) {
        receiver.Feed(p);
        ++duplicates;
      }
    }
    for (const dez::DezSvcTestPayload& h : held) receiver.Feed(h);
    held.clear();
    receiver.Idle();
    std::vector<uint16_t> now;
    int new_firs = 0;
    receiver.With([&](dez::DezSvcTestReceiver& r) {
      now.swap(r.nacks);
      new_firs = r.firs;
      r.firs = 0;
      return 0;
    });
    for (uint16_t seq : now) {
      ++nacks;
      asked.insert(seq);
      if (!quiet) std::printf("nack %u\n", seq);
      answer.push_back(seq);
    }
    for (int k = 0; k < new_firs; ++k) {
      ++firs;
      if (!quiet) std::printf("fir at frame %d\n", n);
      fir(&stream.plugin()->common);
    }
    platform::AdvanceFakeClockMs(33);
  }
  receiver.Idle();

  // Losses between packets of temporal level above 0 of one TL0 picture.
  int between = 0, between_asked = 0;
  for (size_t i = 1; i + 1 < sent_order.size(); ++i) {
    const uint16_t seq = sent_order[i];
    if (!lost.count(seq)) continue;
    const platform::DezH264LayerInfo& a = sent_layers[sent_order[i - 1]];
    const platform::DezH264LayerInfo& b = sent_layers[sent_order[i + 1]];
    const platform::DezH264LayerInfo& self = sent_layers[seq];
    if (self.temporal_id > 0 && a.temporal_id > 0 && b.temporal_id > 0 &&
        a.tl0_pic_idx == b.tl0_pic_idx) {
      ++between;
      between_asked += static_cast<int>(asked.count(seq));
    }
  }
  const std::vector<dez::DezSvcTestFrame> shown = receiver.Frames();
  int per_layer[2] = {0, 0};
  for (size_t i = 0; i < shown.size(); ++i) {
    const dez::DezSvcTestFrame& f = shown[i];
    per_layer[f.width == kWidth ? 1 : 0]++;
    if (png_dir.empty() || f.luma.empty()) continue;
    const int number = static_cast<int>((f.timestamp - 1) / 3000);
    char name[64];
    std::snprintf(name, sizeof(name), "/displayed_%03d.png", number);
    LoopWritePng(png_dir + name, f.luma, f.width, f.height);
    platform::DezImage420* source = platform::DezImage420Construct(kWidth, kHeight);
    dez::DezSvcTestPaint(source, number);
    std::snprintf(name, sizeof(name), "/source_%03d.y", number);
    if (FILE* out = std::fopen((png_dir + name).c_str(), "wb")) {
      for (int y = 0; y < kHeight; ++y)
        std::fwrite(source->y + y * source->pitch_y, 1, kWidth, out);
      std::fclose(out);
    }
    platform::DezImage420Destruct(source);
  }
  std::printf("summary mode %s frames %d packets %d lost %zu reordered %d duplicated %d\n",
              mode.c_str(), frames, packets, lost.size(), reordered, duplicates);
  std::printf("summary nacks %d answered %d firs %d\n", nacks, answered, firs);
  {
    std::lock_guard<std::mutex> hold(log.lock);
    std::printf("summary withdrawn");
    for (const auto& [reason, count] : log.reasons) std::printf(" %s=%d", reason.c_str(), count);
    std::printf("\n");
    std::printf("summary displayed %zu layer0 %d layer1 %d decode_errors %d\n", shown.size(),
                per_layer[0], per_layer[1], log.decode_errors);
  }
  std::printf("summary lost_between_temporal %d asked %d\n", between, between_asked);
  std::fflush(stdout);
  platform::ClearFakeClock();
  dez::DezRtpPacketCacheDestruct(&cache);
  platform::DezLogUnregisterLogger(&logger);
  platform::DezLoggerDestruct(&logger);
  return shown.empty() ? 1 : 0;
}
