// Sends 300 frames of a moving test pattern through the kit's H.264 SVC
// encoder plug-in (its operations table, its encode thread and its
// packetiser) into a recording send path, prints every payload with its
// layer, ids and marks, then a summary, and writes the payloads as RTP over
// UDP into a pcap file. The base layer of what was sent is decoded again by
// the kit's decoder and measured against the source at its size (PSNR of
// the luma against 2 x 2 means of the source).
//
//   svcsend [--codec H264-SVC|H264|H264-SVC-draft-02] [--frames N]
//           [--pcap FILE] [--dump DIR] [--quiet]
//
// --dump writes the luma of every 30th decoded base picture and of its
// source frame (DIR/NNN.base.y, 320x240 for the scalable forms, and
// DIR/NNN.source.y, 640x480).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediacodec.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dezh264dec.h"
#include "platform/dez/dezh264rtp.h"

namespace {

// A synthetic camera feeds the plug-in from main, and the payloads come back through
// SvcSendOnPayload, which adds them to the totals, the capture and a list of copies inside one
// SvcSendRecord. The record's lock guards it while the encoder runs; main reads it without the
// lock, so that must wait until the plug-in has been stopped and released. SvcSendDecodeBase then
// replays the copies in sending order. Source pictures are not stored: SvcSendPattern depends on
// nothing but the frame number and the image size, so the number worked out from a time stamp is
// enough to draw the same picture again for the PSNR.
constexpr int kSvcSendWidth = 640, kSvcSendHeight = 480, kSvcSendFps = 30;
constexpr int kSvcSendKbps = 1000;
constexpr uint8_t kSvcSendPayloadType = 100;

// Filled by SvcSendOnPayload under the lock. The quiet flag and the capture file are set by main
// before the plug-in exists, so the callback finds them settled.
struct SvcSendRecord {
  std::mutex lock;
  bool quiet = false;
  FILE* pcap = nullptr;
  // Number of the next payload, used for the printed line, the RTP header and the capture time. It
  // wraps after 65535, while the payload count beside it is 64 bits wide.
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  // Indexed by dependency id; the last slot also takes any id above 2.
  uint64_t packets[3] = {};
  uint64_t bytes = 0;
  uint64_t payloads = 0;
  uint64_t stap_bytes = 0, staps = 0;
  uint64_t intra = 0;
  // What was sent, for the decode afterwards.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
};

// The owner the plug-in sends to: its first member is the owner record.
struct SvcSendSink {
  // Must stay at offset 0: main hands the plug-in the address of this member, and SvcSendOnPayload
  // casts that pointer back to the whole sink to reach the record.
  dez::DezPlugInOwner owner;
  SvcSendRecord record;
};

// The fields go out in host byte order, and a reader tells the order from the magic number. On a
// little-endian host 0x00040002 lands as major version 2 followed by minor version 4. Link type
// 101 means that packets start at the IP header, so SvcSendPcapPacket writes no Ethernet header.
void SvcSendPcapHeader(FILE* f) {
  const uint32_t header[6] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 65535, 101};  // raw IP
  std::fwrite(header, sizeof(header), 1, f);
}

// Builds 20 bytes of IPv4, 8 of UDP and 12 of RTP header in front of the payload. The vector
// starts zeroed, so fields not set here are 0, among them the UDP checksum, where 0 means none
// over IPv4. Lengths are 16 bits: a payload of 1200 bytes gives an IP length of 1240 and a UDP
// length of 1220. The caller holds the record's lock and has checked that the capture is open.
void SvcSendPcapPacket(SvcSendRecord* r, const uint8_t* payload, size_t length, bool marker) {
  std::vector<uint8_t> p(20 + 8 + 12);
  const size_t total = p.size() + length;
  p[0] = 0x45;
  p[2] = static_cast<uint8_t>(total >> 8);
  p[3] = static_cast<uint8_t>(total);
  p[8] = 64;
  p[9] = 17;
  const uint8_t addresses[8] = {10, 0, 0, 1, 10, 0, 0, 2};
  std::memcpy(&p[12], addresses, 8);
  uint32_t sum = 0;
  // The IP checksum is the complement of the one's complement sum of the ten header words, taken
  // while its own field is still 0, so every other header byte must be set before this. With a
  // total length of 1240 the words add up to 0x9DEC, there is no carry to fold, and 0x6213 is
  // stored.
  for (int i = 0; i < 20; i += 2) sum += p[i] << 8 | p[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  p[10] = static_cast<uint8_t>(~sum >> 8);
  p[11] = static_cast<uint8_t>(~sum);
  const uint16_t port = 5004, udp = static_cast<uint16_t>(total - 20);
  p[20] = p[22] = port >> 8;
  p[21] = p[23] = port & 0xFF;
  p[24] = udp >> 8;
  p[25] = udp & 0xFF;
  // RTP version 2 without padding, extension or contributing sources, which is why the header is
  // exactly 12 bytes.
  p[28] = 0x80;
  // The marker is the top bit and the payload type the low seven: type 100 gives 0x64, or 0xE4
  // with the marker.
  p[29] = static_cast<uint8_t>((marker ? 0x80 : 0) | kSvcSendPayloadType);
  p[30] = r->seq >> 8;
  p[31] = r->seq & 0xFF;
  for (int i = 0; i < 4; ++i) p[32 + i] = static_cast<uint8_t>(r->timestamp >> (24 - 8 * i));
  const uint8_t ssrc[4] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(&p[36], ssrc, 4);
  p.insert(p.end(), payload, payload + length);
  // The capture time is made up from the sequence number at ten packets a second, not taken from a
  // clock or the RTP time stamp: packet 25 is put at 2 s and 500000 microseconds.
  const uint32_t time = r->seq / 10;
  const uint32_t record[4] = {time, (r->seq % 10) * 100000u, static_cast<uint32_t>(p.size()),
                              static_cast<uint32_t>(p.size())};
  std::fwrite(record, sizeof(record), 1, r->pcap);
  std::fwrite(p.data(), p.size(), 1, r->pcap);
}

// Runs for one payload at a time under the record's lock, which also keeps the printed lines and
// the capture in sequence order. The return value is the payload's full length.
uint32_t SvcSendOnPayload(void* owner, const platform::DezDataBuffer* payload,
                          const void* frame_info, bool restart) {
  SvcSendRecord* r = &static_cast<SvcSendSink*>(owner)->record;
  const auto* info = static_cast<const dez::DezEncodedFrameInfo*>(frame_info);
  std::lock_guard<std::mutex> hold(r->lock);
  // The layer ids from the first unit that carries them.
  const uint8_t* unit = payload->data;
  size_t unit_length = payload->length;
  const bool stap = (unit[0] & 31) == platform::DEZ_H264_NAL_STAP_A;
  // In a STAP-A the first unit follows one header byte and a 16-bit big-endian size, so it starts
  // at byte 3. Sizes 0x00 0x0E, for example, mean 14 bytes. The length test makes sure that at
  // least one byte of the unit is there. Units further back do not influence the layer counted.
  if (stap && payload->length > 3) {
    unit = payload->data + 3;
    unit_length = static_cast<size_t>(payload->data[1]) << 8 | payload->data[2];
  }
  // Starts zeroed and the call's result is not looked at, so ids that the parser leaves unset
  // count as layer 0.
  platform::DezH264SvcNalHeader h{};
  platform::DezH264SvcNalHeaderFromNalUnit(unit, unit_length, &h);
  const int layer = h.dependency_id < 3 ? h.dependency_id : 2;
  // Added before the capture and the sent list use the stamp, so a payload carries the sum of the
  // increments up to and including its own.
  r->timestamp += info->timestamp_increment;
  ++r->packets[layer];
  r->bytes += payload->length;
  ++r->payloads;
  if (stap) {
    r->stap_bytes += payload->length;
    ++r->staps;
  }
  if (info->intra_start) ++r->intra;
  if (!r->quiet) {
    std::printf("packet %u layer %d t %d d %d q %d size %zu priority %u drop %u%s%s%s%s%s\n",
                r->seq, layer, h.temporal_id, h.dependency_id, h.quality_id, payload->length,
                info->shaper_value, info->packet_class, info->cacheable ? " cache" : "",
                info->intra_start ? " clear" : "", info->fec_values[0] ? " fec" : "",
                info->marker ? " marker" : "", restart ? " restart" : "");
  }
  if (r->pcap != nullptr) SvcSendPcapPacket(r, payload->data, payload->length, info->marker);
  // Copied because the decoding runs after the plug-in has been released.
  r->sent.emplace_back(r->timestamp,
                       std::vector<uint8_t>(payload->data, payload->data + payload->length));
  ++r->seq;
  return static_cast<uint32_t>(payload->length);
}
uint32_t SvcSendInputRate(void*) { return kSvcSendFps; }

// The moving pattern of the virtual camera: diagonal bands and a box.
void SvcSendPattern(platform::DezImage420* image, int frame) {
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // The luma is a ramp along the diagonal that wraps at 256 and moves on by 4 levels a frame.
      uint8_t v = static_cast<uint8_t>((x + y + frame * 4) & 0xFF);
      // The box steps 6 pixels a frame and starts again before it would cross the right edge. At
      // width 640 the start is taken modulo 560: frame 93 gives 558, frame 94 gives 4. The image
      // must be wider than 80.
      const int bx = (frame * 6) % (image->width - 80);
      if (x >= bx && x < bx + 80 && y >= 200 && y < 280) v = 235;
      image->y[y * image->pitch_y + x] = v;
    }
  }
  for (int y = 0; y < image->height / 2; ++y) {
    // Flat chroma that drifts in opposite directions and repeats every 32 frames: frame 33 gives
    // 129 in one plane and 127 in the other.
    std::memset(image->u + y * image->pitch_u, 128 + (frame % 32), image->width / 2);
    std::memset(image->v + y * image->pitch_v, 128 - (frame % 32), image->width / 2);
  }
}

// PSNR of |decoded|'s luma against 2 x 2 means of |source| when it is half
// the source's size, else against the source.
double SvcSendPsnr(const platform::DezImage420* source, const platform::DezImage420* decoded) {
  const int f = decoded->width * 2 == source->width ? 2 : 1;
  double sse = 0;
  for (int y = 0; y < decoded->height; ++y) {
    for (int x = 0; x < decoded->width; ++x) {
      double sum = 0;
      for (int dy = 0; dy < f; ++dy) {
        for (int dx = 0; dx < f; ++dx) {
          sum += source->y[(f * y + dy) * source->pitch_y + f * x + dx];
        }
      }
      const double d = sum / (f * f) - decoded->y[y * decoded->pitch_y + x];
      sse += d * d;
    }
  }
  const double mse = sse / (static_cast<double>(decoded->width) * decoded->height);
  // Identical pictures have no finite PSNR and report 99. Otherwise a mean squared error of
  // 65.025, for instance, gives 30 dB.
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

void SvcSendDumpLuma(const std::string& path, const platform::DezImage420* image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  // Row by row, since the pitch may be larger than the width and the file is to hold picture bytes
  // alone. If the file cannot be opened the dump is skipped silently; fopen does not create the
  // directory.
  for (int y = 0; y < image->height; ++y) {
    std::fwrite(image->y + y * image->pitch_y, 1, image->width, f);
  }
  std::fclose(f);
}

struct SvcSendDecoded {
  int pictures = 0;
  int errors = 0;
  double psnr_sum = 0;
  double psnr_min = 99;
  int width = 0;
  int height = 0;
};

// Decodes the base layer of every payload sent (PACSI units are the
// transport's) and measures each picture against its source frame; the
// time stamps tell the frames (3000 ticks apart, the first at 1).
SvcSendDecoded SvcSendDecodeBase(const SvcSendRecord& r, const std::string& dump) {
  SvcSendDecoded result;
  platform::DezH264DecCfg cfg;
  platform::DezH264DecCfgConstruct(&cfg);
  platform::DezH264DecCfgSetMaxSLyrs(&cfg, 2);
  platform::DezH264DecoderEngine decoder;
  if (platform::DezH264DecoderConstruct(&decoder, &cfg, platform::DezGetDefaultAllocator()) !=
      platform::DEZ_H264_OK) {
    return result;
  }
  platform::DezImage420* source = platform::DezImage420Construct(kSvcSendWidth, kSvcSendHeight);
  // These two live across calls of the lambda: a new time stamp clears the flag, and the first
  // base picture obtained under that stamp sets it, so further units of the same frame are decoded
  // but not measured again.
  bool taken = false;
  uint32_t current = 0;
  auto decode = [&](uint32_t timestamp, const uint8_t* nal, size_t length) {
    if ((nal[0] & 31) == platform::DEZ_H264_NAL_PACSI) return;
    if (timestamp != current) taken = false;
    current = timestamp;
    int layers = 0;
    // A failure is counted and decoding goes on with the next unit.
    if (platform::DezH264DecoderDecode(&decoder, nal, length, timestamp, &layers) !=
        platform::DEZ_H264_OK) {
      ++result.errors;
    }
    if (layers < 1 || taken) return;
    taken = true;
    platform::DezImage420* base = nullptr;
    if (platform::DezH264DecoderGetYuv420Image(&decoder, 0, &base, nullptr) !=
        platform::DEZ_H264_OK) {
      return;
    }
    // Going by the stamp keeps source and picture paired even when a frame was refused or not
    // decoded: stamp 1 is frame 0, 3001 is frame 1.
    const int frame = static_cast<int>((timestamp - 1) / 3000);
    SvcSendPattern(source, frame);
    const double psnr = SvcSendPsnr(source, base);
    result.psnr_sum += psnr;
    result.psnr_min = std::min(result.psnr_min, psnr);
    result.width = base->width;
    result.height = base->height;
    // Counts measured pictures, whereas the file name carries the frame number, so the two drift
    // apart if frames are missing.
    if (!dump.empty() && result.pictures % 30 == 0) {
      char name[32];
      std::snprintf(name, sizeof(name), "/%03d", frame);
      SvcSendDumpLuma(dump + name + ".base.y", base);
      SvcSendDumpLuma(dump + name + ".source.y", source);
      std::printf("psnr frame %d %.3f\n", frame, psnr);
    }
    ++result.pictures;
    platform::DezImage420Destruct(base);
  };
  for (const auto& [timestamp, payload] : r.sent) {
    platform::DezH264StapAIterator it;
    // A payload that does not parse as a STAP-A goes to the decoder as one unit.
    if (!platform::DezH264RtpPacketParseStapA(payload.data(), payload.size(), &it, nullptr)) {
      decode(timestamp, payload.data(), payload.size());
      continue;
    }
    const uint8_t* nal;
    size_t length;
    while (platform::DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &length, nullptr)) {
      decode(timestamp, nal, length);
    }
  }
  platform::DezImage420Destruct(source);
  platform::DezH264DecoderDestruct(&decoder);
  return result;
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: svcsend [--codec NAME] [--frames N] [--pcap FILE] [--dump DIR] [--quiet]\n"
    "       svcsend --help         this text\n"
    "  --codec NAME         the payload name: H264-SVC, H264 or H264-SVC-draft-02 (H264-SVC)\n"
    "  --frames N           frames of the moving pattern, 1..100000 (300)\n"
    "  --pcap FILE          the payloads as RTP over UDP in a capture\n"
    "  --dump DIR           NNN.base.y and NNN.source.y: luma of every 30th decoded base picture\n"
    "  --quiet              no line per payload\n";

}  // namespace

// Returns 2 for bad arguments and 1 when the setup fails. Refused frames and decoding errors
// appear in the summary but leave the result at 0.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string codec_name = "H264-SVC", pcap_path, dump;
  int frames = 300;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--codec" && i + 1 < argc) {
      codec_name = argv[++i];
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (a == "--pcap" && i + 1 < argc) {
      pcap_path = argv[++i];
    } else if (a == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Also catches text that is not a number, for which atoi gives 0.
  if (frames < 1 || frames > 100000) {
    std::fprintf(stderr, "svcsend: frames must be 1 to 100000\n");
    return 2;
  }
  if (!dez::DezH264SvcInitialize()) return 1;
  SvcSendSink sink;
  dez::DezPlugInOwnerOps ops{};
  ops.send_encoded_frame = SvcSendOnPayload;
  ops.input_frame_rate = SvcSendInputRate;
  sink.owner.ops = &ops;
  sink.record.quiet = quiet;
  if (!pcap_path.empty()) {
    sink.record.pcap = std::fopen(pcap_path.c_str(), "wb");
    if (sink.record.pcap == nullptr) {
      std::fprintf(stderr, "svcsend: cannot write %s\n", pcap_path.c_str());
      return 1;
    }
    SvcSendPcapHeader(sink.record.pcap);
  }
  const bool draft = codec_name == "H264-SVC-draft-02";
  const platform::DezEncoderPlugInOps* table =
      draft ? dez::DezH264SvcDraft02EncoderPlugInGetOps() : dez::DezH264SvcEncoderPlugInGetOps();
  dez::DezMediaCodec codec;
  if (dez::DezMediaCodecConstruct(&codec, kSvcSendPayloadType, codec_name.c_str(),
                                  platform::DezGetDefaultAllocator()) == nullptr) {
    return 1;
  }
  codec.clock_rate = 90000;
  auto* plugin = static_cast<dez::DezH264SvcEncoderPlugIn*>(
      table->construct(nullptr, &codec, &sink.owner, nullptr, platform::DezGetDefaultAllocator()));
  dez::DezMediaCodecDestruct(&codec);
  if (plugin == nullptr) {
    std::fprintf(stderr, "svcsend: no encoder for %s\n", codec_name.c_str());
    return 1;
  }
  // 2 spatial layers (1 for AVC), 3 temporal layers, 4 slices a layer, 2 threads.
  const bool avc = plugin->coding_mode == dez::DEZ_H264_CODING_AVC;
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[2];
  // Slots without a layer stay null.
  platform::DezH264EncSLyrCfg* slots[platform::kDezH264MaxSpatialLayers] = {};
  platform::DezH264EncCfgConstructDefault(&cfg, platform::DezGetDefaultAllocator());
  cfg.width = kSvcSendWidth;
  cfg.height = kSvcSendHeight;
  cfg.slices_per_layer = 4;
  cfg.num_threads = 2;
  cfg.bit_rate = kSvcSendKbps;
  for (int i = 0; i < (avc ? 1 : 2); ++i) {
    platform::DezH264EncSLyrCfgConstructDefault(&layers[i], platform::DezGetDefaultAllocator());
    layers[i].num_temporal_layers = avc ? 1 : 3;
    slots[i] = &layers[i];
  }
  const bool configured = dez::DezH264SvcEncoderPlugInSetParams(plugin, &cfg, slots);
  // Released before the result is checked, so a refused configuration takes the same path.
  for (int i = 0; i < (avc ? 1 : 2); ++i) platform::DezH264EncSLyrCfgDestruct(&layers[i]);
  platform::DezH264EncCfgDestruct(&cfg);
  if (!configured) {
    std::fprintf(stderr, "svcsend: configuration refused\n");
    return 1;
  }
  // The enumerators count from 1, the table's entries from 0.
  auto send = reinterpret_cast<dez::DezEncoderSendFrameFn>(table->entries[dez::DEZ_ENCODER_SEND_FRAME - 1]);
  platform::DezImage420* image = platform::DezImage420Construct(kSvcSendWidth, kSvcSendHeight);
  int refused = 0;
  for (int i = 0; i < frames; ++i) {
    SvcSendPattern(image, i);
    dez::DezVideoFrame frame;
    // The time is in nanoseconds, multiplied in 64 bits and divided last so that rounding does not
    // add up: frame 1 is at 33333333. The loop itself does not wait between frames.
    dez::DezVideoFrameConstructYuv420(&frame, image, 1, 1,
                                      static_cast<int64_t>(i) * 1000000000 / kSvcSendFps, i,
                                      platform::DezGetDefaultAllocator());
    if (!send(&plugin->common, &frame)) ++refused;
    dez::DezVideoFrameDestruct(&frame);
  }
  dez::DezEncoderPlugInStopAndRelease(&plugin->common);  // drains the queue, joins the thread
  platform::DezImage420Free(image);
  SvcSendRecord& r = sink.record;
  const double seconds = static_cast<double>(frames) / kSvcSendFps;
  std::printf("summary codec %s frames %d refused %d\n", codec_name.c_str(), frames, refused);
  std::printf("summary packets layer0 %llu layer1 %llu layer2 %llu\n",
              static_cast<unsigned long long>(r.packets[0]),
              static_cast<unsigned long long>(r.packets[1]),
              static_cast<unsigned long long>(r.packets[2]));
  std::printf("summary intra %llu\n", static_cast<unsigned long long>(r.intra));
  // 1000 kbit/s times 125 is a target of 125000 bytes a second, measured over the pattern's
  // duration (300 frames are 10 s), not the running time.
  std::printf("summary bytes_per_second %.0f target %d\n", r.bytes / seconds, kSvcSendKbps * 125);
  // Fill is the mean STAP-A size relative to 1200 bytes, so a mean of 600 prints 0.50.
  std::printf("summary stap_a %llu fill %.2f\n", static_cast<unsigned long long>(r.staps),
              r.staps ? static_cast<double>(r.stap_bytes) / r.staps / 1200.0 : 0.0);
  if (r.pcap != nullptr) std::fclose(r.pcap);
  const SvcSendDecoded d = SvcSendDecodeBase(r, dump);
  std::printf("summary base_decoded %d size %dx%d errors %d psnr_mean %.2f psnr_min %.2f\n",
              d.pictures, d.width, d.height, d.errors, d.pictures ? d.psnr_sum / d.pictures : 0.0,
              d.psnr_min);
  return 0;
}
