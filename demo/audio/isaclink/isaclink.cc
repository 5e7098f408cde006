// isaclink: two sub-band codec instances in channel-adaptive mode talk to
// each other through a simulated link, so that each one's bandwidth
// estimator measures the packets of the other and steers its rate.
//
//   isaclink --bottleneck B --seconds S
//
// Each direction serialises payload plus 35 header bytes at B bit/s behind a
// 20 ms base delay; send and arrival time stamps are in 1/16000 s. Every
// received packet goes to MorvaIsac_UpdateBwEstimate and is decoded. Once a
// second the tool prints each side's uplink figure (MorvaIsac_GetUplinkBw),
// its mean payload size and payload bit rate, and the link's queueing delay.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "morva/audio_codecs/common/freememory.h"
#include "morva/audio_codecs/isac/isac.h"

namespace {

constexpr double kBaseDelay = 0.020;
constexpr int kHeaderBytes = 35;

struct InFlight {
  std::vector<uint8_t> payload;
  uint16_t sequence;
  double send_time;
  double arrival_time;
};

struct Side {
  IsacInstance* codec = nullptr;
  std::deque<InFlight> link;  // packets on their way to the other side
  double link_free = 0;       // when the link finishes the packet it carries
  uint16_t sequence = 0;
  long long bytes = 0;
  int packets = 0;
  double phase = 0;
};

// A voiced test signal of its own pitch for each side: harmonics falling
// off with frequency, in syllables of 200 ms with short pauses between.
int16_t Voice(Side* s, double t, double f0) {
  s->phase += 2 * M_PI * (f0 + 20 * std::sin(2 * M_PI * 0.5 * t)) / 16000;
  double v = 0;
  for (int h = 1; h <= 12; ++h) v += std::sin(h * s->phase) / (h * h);
  const double syllable = std::fmod(t, 0.25);
  const double envelope = syllable < 0.2 ? std::sin(M_PI * syllable / 0.2) : 0.0;
  return int16_t(3000 * envelope * v);
}

uint32_t Stamp(double seconds) { return uint32_t(int64_t(std::llround(seconds * 16000))); }

constexpr char kUsage[] =
    "usage: isaclink --bottleneck B --seconds S   two adaptive codecs over a simulated link;"
    " each second's figures\n"
    "  --bottleneck B   the link's rate each way, 1000..10000000 bit/s (20 ms base delay)\n"
    "  --seconds S      length of the run, above 0 up to 3600\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  double bottleneck = 0, seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (arg == "--bottleneck") bottleneck = value;
    if (arg == "--seconds") seconds = value;
  }
  if (!(bottleneck >= 1000 && bottleneck <= 1e7) || !(seconds > 0 && seconds <= 3600)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Side sides[2];
  for (Side& s : sides) {
    if (MorvaIsac_Create(&s.codec) != 0 || MorvaIsac_EncoderInit(s.codec, 0) != 0 ||
        MorvaIsac_DecoderInit(s.codec) != 0) {
      std::fprintf(stderr, "isaclink: cannot set up the codec\n");
      return 1;
    }
  }
  uint8_t payload[600];
  int16_t block[160], decoded[960];
  const int steps = int(seconds * 100);
  double queue_delay[2] = {0, 0};
  for (int step = 1; step <= steps; ++step) {
    const double now = step * 0.010;
    for (int k = 0; k < 2; ++k) {
      Side& s = sides[k];
      for (int n = 0; n < 160; ++n) block[n] = Voice(&s, now + n / 16000.0, k ? 180 : 110);
      const int16_t bytes = MorvaIsac_Encode(s.codec, block, payload);
      if (bytes < 0) {
        std::fprintf(stderr, "isaclink: encoding failed (error %d)\n",
                     MorvaIsac_GetErrorCode(s.codec));
        return 1;
      }
      if (bytes == 0) continue;
      s.bytes += bytes;
      ++s.packets;
      const double start = std::max(now, s.link_free);
      s.link_free = start + (bytes + kHeaderBytes) * 8 / bottleneck;
      queue_delay[k] = start - now;
      s.link.push_back({std::vector<uint8_t>(payload, payload + bytes), s.sequence++, now,
                        s.link_free + kBaseDelay});
    }
    for (int k = 0; k < 2; ++k) {
      Side& from = sides[k];
      Side& to = sides[1 - k];
      while (!from.link.empty() && from.link.front().arrival_time <= now) {
        const InFlight& p = from.link.front();
        const int16_t size = int16_t(p.payload.size());
        if (MorvaIsac_UpdateBwEstimate(to.codec, p.payload.data(), size, p.sequence,
                                       Stamp(p.send_time), Stamp(p.arrival_time)) != 0) {
          std::fprintf(stderr, "isaclink: estimator refused a packet (error %d)\n",
                       MorvaIsac_GetErrorCode(to.codec));
        }
        int16_t type = 0;
        if (MorvaIsac_Decode(to.codec, p.payload.data(), size, decoded, &type) < 0) {
          std::fprintf(stderr, "isaclink: decoding failed (error %d)\n",
                       MorvaIsac_GetErrorCode(to.codec));
          return 1;
        }
        from.link.pop_front();
      }
    }
    if (step % 100 == 0) {
      std::printf("t=%3ds", step / 100);
      for (int k = 0; k < 2; ++k) {
        Side& s = sides[k];
        int32_t uplink = 0;
        MorvaIsac_GetUplinkBw(s.codec, &uplink);
        std::printf("  %c: uplink %5d bit/s, payload %5.1f bytes (%5.0f bit/s), queue %6.1f ms",
                    'A' + k, int(uplink), s.packets ? double(s.bytes) / s.packets : 0.0,
                    8.0 * double(s.bytes), 1000 * queue_delay[k]);
        s.bytes = 0;
        s.packets = 0;
      }
      std::printf("\n");
    }
  }
  for (Side& s : sides) FreeMemory(s.codec);
  return 0;
}
