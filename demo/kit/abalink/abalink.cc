// One process, two directions of a kit stream over emulated links: a paced
// source (the rate shaper's video section) sends 1200-byte packets carrying
// their send time, the round-trip time and a session sequence number
// through a bottleneck link to an ABA receiver; its feedback (old ABAFB,
// ABAFB or ALBR by --mode) returns over a second link to the sender's ABA,
// whose local rate becomes the shaper's bandwidth. Writes a CSV (time s,
// bottleneck bit/s, avBw, remote rate, queuing delay ms, drop level) and
// prints, for each step of the trace, the time to settle within +-10 % and
// the mean queuing delay after settling.
//
//   abalink [--mode 0|1|2] [--csv FILE] [--trace FILE] [--delay MS] [--loss P]
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/dezaba.h"
#include "dez/session/dezrateshaper.h"
#include "dez/session/dezratetracker.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezlink.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/dezrtcpsession.h"
#include "platform/dez/deztimer.h"

namespace {

// Both the size given to the shaper and the bytes put on the link, so the pacing matches the load.
constexpr size_t kPacketBytes = 1200;

struct Packet {
  uint32_t rtp_ts;
};

// Both ends of the stream in one object, which the callbacks receive as |user|. receive_mutex
// guards min_owd and receive_rate, while queuing_delay and start are atomic because other threads
// read them without that lock.
struct Demo {
  int mode = 1;
  dez::DezAba sender;
  dez::DezAba receiver;
  dez::DezRateShaper shaper;
  platform::DezRtcpSession rtcp;
  platform::DezLink forward;
  platform::DezLink backward;
  dez::DezRateTracker receive_rate;
  std::mutex receive_mutex;
  // Starts at the maximum, so the first packet sets it and shows a queuing delay of 0.
  int64_t min_owd = INT64_MAX;
  std::atomic<int64_t> queuing_delay{0};
  std::atomic<int64_t> start{0};
};

Demo* g_demo = nullptr;

// Most significant byte first, so 0x01020304 is stored as 1, 2, 3, 4; Get32 reads the same order
// back.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Called when the shaper releases a packet; frees the handle and builds the real payload: send
// time in microseconds at 0, round-trip time at 4, sequence number at 8. Filling these in only now
// keeps the wait in the shaper out of the send time, and packets dropped by the shaper use up no
// sequence number.
bool ShaperSend(void* user, void* handle, int, uint32_t) {
  Demo* d = static_cast<Demo*>(user);
  delete static_cast<Packet*>(handle);
  uint8_t bytes[kPacketBytes] = {};
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  Put32(bytes, static_cast<uint32_t>(now / 1000));
  Put32(bytes + 4, dez::DezAbaGetRoundTripTime(&d->sender));
  Put32(bytes + 8, dez::DezAbaGetNextSessionSeq(&d->sender));
  platform::DezLinkSend(&d->forward, bytes, sizeof bytes);  // a loss is the network's
  return true;
}

// The other end of a packet's life: a handle reaches either this or ShaperSend, and each frees it.
void ShaperDrop(void*, void* handle) { delete static_cast<Packet*>(handle); }

void ForwardDeliver(void* user, const uint8_t* data, size_t length, int64_t sent, int64_t arrival) {
  Demo* d = static_cast<Demo*>(user);
  // The three 4-byte fields read below need 12 bytes.
  if (length < 12) return;
  // The round-trip time comes first in the struct but second in the packet.
  dez::DezTfrcValues tfrc{Get32(data + 4), Get32(data)};
  const uint32_t seq = Get32(data + 8);
  uint32_t rate;
  {
    std::lock_guard<std::mutex> hold(d->receive_mutex);
    const int64_t owd = arrival - sent;
    if (owd < d->min_owd) d->min_owd = owd;
    // What exceeds the smallest one-way delay so far counts as queuing, which removes the fixed
    // propagation delay: 25, 25 and 60 ms give 0, 0 and 35.
    d->queuing_delay = owd - d->min_owd;
    rate = dez::DezRateTrackerUpdateAndGetRate(&d->receive_rate,
                                               static_cast<uint32_t>(length * 8), arrival);
  }
  // Called after the lock is released, so the mutex is not held while the receiver works.
  dez::DezAbaRtpPacketReceived(&d->receiver, &tfrc, &seq, arrival, rate, nullptr);
}

// Queues the one message that |mode| asks for, then writes it out and puts it on the return link.
// An ALBR message carries only the remote rate and leaves the other values unused.
void ReceiverFeedback(void* user, uint32_t ts, uint32_t delay, uint32_t rate, uint32_t loss,
                      uint32_t remote, int32_t dd, uint32_t ad, uint32_t mode) {
  Demo* d = static_cast<Demo*>(user);
  if (mode == dez::DEZ_ABA_FEEDBACK_OLD) {
    platform::DezRtcpSessionSendOldAbaFeedback(&d->rtcp, ts, delay, rate, loss, remote);
  } else if (mode == dez::DEZ_ABA_FEEDBACK_ALBR) {
    platform::DezRtcpSessionSendAvailableLinkBitrate(&d->rtcp, remote);
  } else {
    platform::DezRtcpSessionSendAbaFeedback(&d->rtcp, ts, delay, rate, loss, remote, dd, ad);
  }
  // The RTCP session's feedback timer, at once.
  uint8_t out[512];
  const size_t n = platform::DezRtcpSessionWritePending(&d->rtcp, out, sizeof out);
  if (n > 0) platform::DezLinkSend(&d->backward, out, n);
}

void BackwardDeliver(void* user, const uint8_t* data, size_t length, int64_t, int64_t) {
  Demo* d = static_cast<Demo*>(user);
  size_t pos = 0;
  while (pos + 4 <= length) {
    // An RTCP length field counts 32-bit words less one, so a field of 5 means 24 bytes. The
    // result is at least 4, so the loop always moves forward; a packet that claims more than is
    // left ends it.
    const size_t size = (size_t{(uint32_t{data[pos + 2]} << 8) | data[pos + 3]} + 1) * 4;
    if (pos + size > length) break;
    platform::DezRtcpPacket record;
    switch (platform::DezRtcpFeedbackParse(data + pos, size, &record)) {
      case platform::DEZ_RTCP_FEEDBACK_ABA:
        dez::DezAbaFeedbackReceived(&d->sender, &record);
        break;
      case platform::DEZ_RTCP_FEEDBACK_OLD_ABA:
        dez::DezAbaOldFeedbackReceived(&d->sender, &record);
        break;
      case platform::DEZ_RTCP_FEEDBACK_ALBR:
        dez::DezAbaAlbrReceived(&d->sender, record.bandwidth);
        break;
      default:
        fprintf(stderr, "abalink: feedback packet not decoded\n");
        break;
    }
    pos += size;
  }
  const uint32_t local = dez::DezAbaGetLocalRate(&d->sender);
  // Closes the loop: the sender's estimate becomes the shaper's bandwidth after each delivery.
  // While it is unknown, the shaper keeps the value it has.
  if (local != dez::kDezAbaUnknownRate) dez::DezRateShaperSetBandwidth(&d->shaper, 0, local);
}

void PrintLine(void*, const platform::DezLogRecord* record) {
  // The logger is registered before g_demo and the start time are set, so lines from that time
  // show the plain monotonic clock in seconds.
  const double t =
      (platform::DezTimeGetCurrentMonotonicTime() - (g_demo ? g_demo->start.load() : 0)) / 1e9;
  fprintf(stdout, "%.3f %s: %s\n", t, record->category, record->text);
}

// One sample of the run, taken every 100 ms; the same rows feed the CSV and the settling figures.
struct Row {
  double t;
  uint32_t bottleneck, av_bw, remote;
  double queuing_ms;
  uint32_t drop_level;
};

// The command line, printed by --help.
constexpr char kUsage[] =
    "usage: abalink [--mode 0|1|2] [--csv FILE] [--trace FILE] [--delay MS] [--loss P]\n"
    "       abalink --help         this text\n"
    "  --mode 0|1|2         the receiver's feedback: 0 old ABAFB, 1 ABAFB, 2 ALBR (1)\n"
    "  --csv FILE           time, bottleneck, avBw, remote, queuing delay, drop (abalink.csv)\n"
    "  --trace FILE         bottleneck steps \"ms kbit/s\" (0 4000, 20000 1000, 40000 2500)\n"
    "  --delay MS           the bottleneck link's propagation delay (25)\n"
    "  --loss P             its random loss, a fraction (0.01)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  int mode = 1;
  std::string csv_path = "abalink.csv";
  std::string trace_text = "0 4000\n20000 1000\n40000 2500\n";
  int64_t delay_ms = 25;
  double loss = 0.01;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--mode") {
      mode = atoi(argv[i + 1]);
    } else if (key == "--csv") {
      csv_path = argv[i + 1];
    } else if (key == "--trace") {
      std::ifstream in(argv[i + 1]);
      std::stringstream text;
      text << in.rdbuf();
      trace_text = text.str();
    } else if (key == "--delay") {
      delay_ms = atoll(argv[i + 1]);
    } else if (key == "--loss") {
      loss = atof(argv[i + 1]);
    } else {
      fprintf(stderr, "abalink: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (mode < 0 || mode > 2) {
    fprintf(stderr, "abalink: --mode is 0, 1 or 2\n");
    return 2;
  }
  platform::DezLinkStep steps[64];
  size_t step_count = 0;
  std::string error;
  if (!platform::DezLinkParseTraceSteps(trace_text, steps, 64, &step_count, &error)) {
    fprintf(stderr, "abalink: trace: %s\n", error.c_str());
    return 2;
  }
  // The last step gets 20 seconds of its own, so the default trace runs for 40 + 20 = 60 seconds.
  const int64_t end_ms = steps[step_count - 1].at_ms + 20000;

  const platform::DezAllocator* alloc = platform::DezGetDefaultAllocator();
  platform::DezLogger logger;
  platform::DezLoggerConstruct(&logger, &PrintLine, nullptr, alloc);
  platform::DezLogRegisterLogger(&logger);
  // The receiver decides without a role text, at debug level.
  platform::DezLogConfigure("warning DezAbaAlgorithm:all DezRateShaper:error");

  // Static, so that g_demo and the pointers given to the callbacks do not refer to main's stack
  // frame.
  static Demo demo;
  g_demo = &demo;
  demo.mode = mode;
  platform::DezTimerManager manager;
  if (!platform::DezTimerManagerConstruct(&manager, "abalink", 1, 0, alloc) ||
      dez::DezAbaConstruct(&demo.sender, nullptr, "tx", &demo, alloc) == nullptr ||
      dez::DezAbaConstruct(&demo.receiver, &ReceiverFeedback, "rx", &demo, alloc) == nullptr) {
    fprintf(stderr, "abalink: start-up failed\n");
    return 1;
  }
  dez::DezAbaSetFeedbackMode(&demo.receiver, static_cast<uint32_t>(mode));
  platform::DezRtcpSessionConstruct(&demo.rtcp, 0x52780001, true, alloc);
  dez::DezRateTrackerConstruct(&demo.receive_rate, 1000000000, alloc);
  // Only section 0 gets parameters, and every shaper call for one section uses index 0.
  const uint32_t* params[5] = {dez::kDezShaperVideoParams, nullptr, nullptr, nullptr, nullptr};
  if (dez::DezRateShaperConstruct(&demo.shaper, alloc, &manager, &demo, &ShaperSend, &ShaperDrop,
                                  params) == nullptr) {
    fprintf(stderr, "abalink: shaper construction failed\n");
    return 1;
  }
  // The sender's rate is unknown and the shaper paces at its own start
  // value until the first feedback.
  dez::DezRateShaperSetName(&demo.shaper, 0, "abalink");

  platform::DezLinkConfig forward;
  forward.queue_bytes = 100000;
  forward.delay_ms = delay_ms;
  forward.loss = loss;
  forward.seed = 1;
  forward.steps = steps;
  forward.step_count = step_count;
  const platform::DezLinkStep wide[] = {{0, 100000}};
  // Takes over the queue size, delay and loss, but has a constant 100000 kbit/s, so the feedback
  // meets no bottleneck. The second seed gives it a loss pattern of its own. By default the two
  // delays add up to 50 ms per round trip.
  platform::DezLinkConfig backward = forward;
  backward.seed = 2;
  backward.steps = wide;
  backward.step_count = 1;
  // Set just before the links start, so that the row times line up with the trace steps.
  demo.start = platform::DezTimeGetCurrentMonotonicTime();
  // The callbacks can run from here on, so everything they use is constructed above.
  if (!platform::DezLinkStart(&demo.forward, forward, &ForwardDeliver, &demo) ||
      !platform::DezLinkStart(&demo.backward, backward, &BackwardDeliver, &demo)) {
    fprintf(stderr, "abalink: link start failed\n");
    return 1;
  }

  std::atomic<bool> quit{false};
  std::thread source([&] {
    uint16_t seq = 0;
    uint32_t rtp_ts = 0;
    while (!quit) {
      // Tops the queue up to six packets, so the shaper has data waiting and its bandwidth, not
      // the source, sets the sending rate.
      while (dez::DezRateShaperGetQueueCount(&demo.shaper, 0, dez::kDezShaperNorm) < 6) {
        Packet* p = new Packet{rtp_ts};
        ++seq;
        // Eight packets in a row are fed with one time stamp: numbers 8 to 15 get 3000, 16 to 23
        // get 6000.
        if (seq % 8 == 0) rtp_ts += 3000;
        if (!dez::DezRateShaperFeed(&demo.shaper, 0, p, kPacketBytes, rtp_ts, seq,
                                    dez::kDezShaperNorm, 2, 1)) {
          // A refused packet still belongs to this thread; an accepted one is freed by ShaperSend
          // or ShaperDrop.
          delete p;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::vector<Row> rows;
  FILE* csv = fopen(csv_path.c_str(), "w");
  if (csv == nullptr) {
    fprintf(stderr, "abalink: cannot write %s\n", csv_path.c_str());
    quit = true;
    // The source thread already runs, and destroying a std::thread that has not been joined would
    // end the program.
    source.join();
    return 1;
  }
  fprintf(csv, "time,bottleneck,avbw,remote,queuing_ms,drop_level\n");
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
    const double t = (now - demo.start) / 1e9;
    if (t * 1000 >= end_ms) break;
    uint32_t remote = dez::DezAbaGetRemoteRate(&demo.receiver);
    // An unknown remote rate is recorded as 0, and the queuing delay goes from nanoseconds to
    // milliseconds.
    Row row{t, platform::DezLinkCurrentRate(&demo.forward),
            dez::DezRateShaperGetBandwidth(&demo.shaper, 0),
            remote == dez::kDezAbaUnknownRate ? 0 : remote, demo.queuing_delay.load() / 1e6,
            dez::DezRateShaperGetDropLevel(&demo.shaper, 0)};
    rows.push_back(row);
    fprintf(csv, "%.3f,%u,%u,%u,%.3f,%u\n", row.t, row.bottleneck, row.av_bw, row.remote,
            row.queuing_ms, row.drop_level);
    fflush(csv);
  }
  fclose(csv);
  // The order matters: the source stops feeding, then the shaper stops sending into the forward
  // link, then the links stop. The shaper is destroyed only after that, because BackwardDeliver
  // sets its bandwidth.
  quit = true;
  source.join();
  dez::DezRateShaperShutdown(&demo.shaper, dez::kDezShaperAllMedia);
  platform::DezLinkStop(&demo.forward);
  platform::DezLinkStop(&demo.backward);
  dez::DezRateShaperDestruct(&demo.shaper);

  for (size_t s = 0; s < step_count; ++s) {
    const double from = steps[s].at_ms / 1000.0;
    // A step lasts until the next one begins, the last until the end of the run: the default
    // second step covers 20 to 40 seconds.
    const double to = s + 1 < step_count ? steps[s + 1].at_ms / 1000.0 : end_ms / 1000.0;
    const double target = steps[s].kbps * 1000.0;
    double settled = -1;
    double delay_sum = 0;
    int delay_count = 0;
    for (const Row& r : rows) {
      if (r.t < from || r.t >= to) continue;
      // Takes the first sample within 10 % of the target and keeps it even if the rate leaves that
      // band again: for 1000 kbit/s, the first between 900000 and 1100000 bit/s. The delay is
      // averaged from this sample on.
      if (settled < 0 && std::fabs(r.av_bw - target) <= 0.1 * target) settled = r.t - from;
      if (settled >= 0) {
        delay_sum += r.queuing_ms;
        ++delay_count;
      }
    }
    if (settled < 0) {
      printf("step %zu (%u kbit/s): not settled\n", s, steps[s].kbps);
    } else {
      printf("step %zu (%u kbit/s): settled after %.1f s, mean queuing delay %.1f ms\n", s,
             steps[s].kbps, settled, delay_count ? delay_sum / delay_count : 0.0);
    }
  }
  dez::DezAbaDestruct(&demo.sender);
  dez::DezAbaDestruct(&demo.receiver);
  dez::DezRateTrackerDestruct(&demo.receive_rate);
  platform::DezRtcpSessionDestruct(&demo.rtcp);
  platform::DezTimerManagerDestruct(&manager);
  platform::DezLoggerDestruct(&logger);
  return 0;
}
