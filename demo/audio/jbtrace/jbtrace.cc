// jbtrace: the jitter buffer's packet side on a packet trace.
//
//   jbtrace --trace t.txt --codec pcmu|l16|g722|ilbc [--red] [--events] [--cn] [--streaming]
//   jbtrace --jobs   (runs of the form above read from standard input, one a
//                     line with tab-separated arguments: platform/testing/job_lines.h)
//
// Payloads of the codec's size enter the packet input at the trace's arrival
// times; every 10 ms the playout controller answers a stand-in for the
// signal-processing half that counts samples instead of decoding them. Each
// second it prints the packets buffered, the filtered and optimal levels (in
// packets), the histogram's quantile B, whether peak mode is on, the packets
// discarded as late and that second's rates; at the end the mean statistics
// over the trace's seconds, the trace's ideal, the modes played, the lost
// packets whose redundant copy was handed over, the errors, and a line per
// speech packet:
// "packet <line> arrival <ms> reordered <0|1> ahead <0|1> played <0|1>"
// (ahead: its time stamp was not yet passed by playout when it arrived).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "morva/audio_coding/jitbuf/delay_estimator.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"
#include "morva/audio_coding/jitbuf/packet_input.h"
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"
#include "morva/audio_coding/jitbuf/testing/jbsignaldouble.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefeed.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"
#include "platform/testing/job_lines.h"

namespace {

using jitbuf_testing::JbController;
using jitbuf_testing::JbFedPacket;
using jitbuf_testing::JbFeedOptions;
using jitbuf_testing::JbSignalDouble;
using jitbuf_testing::JbTestCodec;
using jitbuf_testing::JbTraceFeed;
using jitbuf_testing::JbTraceFile;

constexpr char kUsage[] =
    "usage: jbtrace --trace t.txt --codec pcmu|l16|g722|ilbc [--red] [--events] [--cn] "
    "[--streaming]\n"
    "       jbtrace --jobs   (runs read from standard input, arguments tab-separated)\n"
    "  --trace t.txt   the packets' arrival times (\"seq send_ms arrival_ms\", \"-\": lost)\n"
    "  --codec         the payloads' codec and size\n"
    "  --red           each payload in RFC 2198 RED with the previous packet as redundancy\n"
    "  --events        with telephone events (three 160 ms key presses)\n"
    "  --cn            with comfort noise (two 5 s silences, a SID every 200 ms)\n"
    "  --streaming     the streaming playout mode\n";

// The status 2 marks a bad command line, as opposed to the 1 that RunOnce returns when the trace
// cannot be read or a decoder type is refused.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Turns a Q14 fraction into percent: 16384 stands for the whole, so 8192 gives 50.0.
double Percent(uint16_t q14) { return 100.0 * q14 / 16384.0; }

// Filled in stages: arrival_ms and reordered before the simulation starts, ahead just before the
// packet is inserted, played when a step hands its payload over. A packet that is never handed
// over keeps the default false.
struct PacketFate {
  int arrival_ms = 0;
  bool reordered = false;
  bool ahead = false;
  bool played = false;
};

// Holds one run's whole state in local variables, so consecutive job lines share nothing through
// this function. Errors from inserting packets or from playout steps are only counted and printed;
// the result is still 0 then.
int RunOnce(int argc, char** argv) {
  std::string trace_path;
  std::string codec_name;
  JbFeedOptions options;
  bool streaming = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option with a value matches only when another argument follows, so a trailing --trace
    // falls through to the usage text.
    if (arg == "--trace" && i + 1 < argc) {
      trace_path = argv[++i];
    } else if (arg == "--codec" && i + 1 < argc) {
      codec_name = argv[++i];
    } else if (arg == "--red") {
      options.red = true;
    } else if (arg == "--events") {
      options.events = true;
    } else if (arg == "--cn") {
      options.cng = true;
    } else if (arg == "--streaming") {
      streaming = true;
    } else {
      return Usage();
    }
  }
  // A missing --codec leaves the name empty and is looked up like any other; the null check has to
  // come before the first use of codec below.
  const JbTestCodec* codec = jitbuf_testing::JbFindTestCodec(codec_name);
  if (trace_path.empty() || codec == nullptr) return Usage();
  JbTraceFile trace;
  std::string error;
  if (!trace.Read(trace_path, &error)) {
    std::fprintf(stderr, "jbtrace: %s\n", error.c_str());
    return 1;
  }

  JbController controller({codec->decoder_type, kJitBufDecoderRed, kJitBufDecoderAvt, kJitBufDecoderCng},
                          codec->sample_rate);
  // Borrowed from controller. The signal double receives the same pointer, so controller is
  // declared first and thus destroyed after it.
  MorvaJitBuf_McuInst* mcu = controller.mcu();
  // All four definitions are registered whatever the options say; the options decide what the feed
  // sends. The comfort noise entry takes its payload type and rate from the chosen codec.
  const MorvaJitBuf_CodecDef defs[] = {jitbuf_testing::JbTestCodecDef(*codec), jitbuf_testing::JbRedDef(),
                                       jitbuf_testing::JbEventDef(),
                                       jitbuf_testing::JbCngDef(codec->cng_payload_type, codec->cng_sample_rate)};
  for (const MorvaJitBuf_CodecDef& def : defs) {
    const int added = MorvaJitBuf_DbAdd(&mcu->codec_db, &def);
    if (added != 0) {
      std::fprintf(stderr, "jbtrace: decoder type %d not added: %d\n", def.decoder_type, added);
      return 1;
    }
  }
  mcu->avt_playout = options.events ? 1 : 0;
  mcu->playout_mode = streaming ? kJitBufPlayoutStreaming : kJitBufPlayoutOn;
  JbSignalDouble signal(mcu);
  const JbTraceFeed feed(trace, *codec, options);
  std::printf("jbtrace: %s, codec %s%s%s%s%s, %zu packets arrive, %d slots, %d bytes\n",
              trace_path.c_str(), codec->name, options.red ? ", red" : "", options.events ? ", events" : "",
              options.cng ? ", cn" : "", streaming ? ", streaming" : "", feed.packets().size(),
              controller.slots(), controller.bytes());

  // Being ordered by line, the map makes the closing report follow the trace even where packets
  // arrived out of order.
  std::map<int, PacketFate> fates;  // speech packets by trace line
  int highest_line = -1;
  for (const JbFedPacket& packet : feed.packets()) {
    if (packet.kind != JbFedPacket::kSpeech) continue;
    PacketFate& fate = fates[packet.line];
    fate.arrival_ms = packet.arrival_ms;
    fate.reordered = packet.line < highest_line;
    highest_line = std::max(highest_line, packet.line);
  }

  // A set, so a line whose copy is handed over more than once still counts once.
  std::set<int> recovered;  // lines handed over as a redundant copy
  std::map<int, int> input_errors;
  std::map<int, int> step_errors;
  // Uses the same index order as values in the loop and the statistics line after it; a change to
  // one needs the same change in the other two.
  double sums[8] = {};
  int seconds = 0;
  int counted = 0;
  int peak_seconds = 0;
  // Taking the last element relies on the feed being sorted by arrival, as does the insertion
  // loop. An empty feed gives 0, and the run still lasts one second.
  const int last_arrival = feed.packets().empty() ? 0 : feed.packets().back().arrival_ms;
  const int end_ms = last_arrival + 1000;
  size_t next = 0;
  for (int now = 0; now < end_ms; now += 10) {
    // Everything that has arrived by now goes in before the step. A packet arriving at 12 ms
    // therefore enters at the 20 ms tick, but keeps 12 ms as its arrival time.
    while (next < feed.packets().size() && feed.packets()[next].arrival_ms <= now) {
      const JbFedPacket& packet = feed.packets()[next++];
      const MorvaJitBuf_Packet rtp = packet.Packet();
      // Milliseconds become samples at the signal's current rate: 125 ms at 16000 Hz is 125 * 16 =
      // 2000.
      const uint32_t arrival = static_cast<uint32_t>(packet.arrival_ms) * (signal.sample_rate() / 1000);
      if (packet.kind == JbFedPacket::kSpeech) {
        // The time stamp the buffer will see (G.722's on the doubled clock).
        const uint32_t internal = mcu->scaling_active
                                      ? MorvaJitBuf_ScaleTimestampExternalToInternal(mcu, rtp.timestamp)
                                      : rtp.timestamp;
        // Subtracting unsigned and reading the result as signed keeps the comparison right across
        // the 32-bit wrap: internal 5 against an end of 4294967280 gives 21, so the packet is
        // ahead. Equality counts as ahead too. This must be worked out before the insertion and
        // the step, which may move the playout position.
        fates[packet.line].ahead = static_cast<int32_t>(internal - signal.end_timestamp()) >= 0;
      }
      const int result = MorvaJitBuf_RecInInternal(mcu, &rtp, arrival);
      if (result != 0) ++input_errors[result];
    }
    const int step = signal.Step();
    if (step != 0) ++step_errors[step];
    // The trace line is recovered from the payload bytes, which ties what playout received back to
    // the packet that carried it. A redundant copy is noted in recovered only and does not mark
    // the line as played.
    for (const MorvaJitBuf_ListedPayload& payload : signal.payloads()) {
      const int line = JbTraceFeed::LineOf(payload.data, payload.length);
      if (payload.redundant) {
        recovered.insert(line);
        continue;
      }
      // Uses find rather than the index operator, so a line without a speech packet adds no row to
      // the report.
      auto fate = fates.find(line);
      if (fate != fates.end()) fate->second.played = true;
    }
    // The tick at now covers the 10 ms up to now + 10, so the first second closes at 990, after
    // 100 steps.
    if ((now + 10) % 1000 != 0) continue;
    ++seconds;
    const MorvaJitBuf_DelayEstimator& estimator = mcu->playout.estimator;
    // Read before the statistics are queried, so that call cannot affect the printed count.
    const int discards = mcu->packet_buffer.discarded;
    MorvaJitBuf_NetworkStatistics stats;
    MorvaJitBuf_McuGetNetworkStatistics(mcu, signal.stats(), signal.unplayed(), &stats);
    const bool peak = estimator.peak_mode_disabled == 0 && estimator.peak_found;
    peak_seconds += peak ? 1 : 0;
    // The two levels are in Q8 packets, hence the division by 256: a stored 384 prints as 1.50.
    std::printf(
        "second %d: buffered %d filtered %.2f optimal %.2f B %d peak %d discards %d loss %.1f%% "
        "expand %.1f%% accelerate %.1f%% preemptive %.1f%% buffer_ms %u preferred_ms %u\n",
        seconds, mcu->packet_buffer.packets, estimator.filtered_level / 256.0,
        estimator.optimal_level / 256.0, MorvaJitBuf_HistogramQuantile(&estimator, streaming), peak ? 1 : 0,
        discards, Percent(stats.packet_loss_rate), Percent(stats.expand_rate),
        Percent(stats.accelerate_rate), Percent(stats.preemptive_rate), stats.current_buffer_size_ms,
        stats.preferred_buffer_size_ms);
    // With a last arrival at 5230 the run ends at 6230 and prints six seconds. The sixth closes at
    // the tick 5990, past the last arrival, so only five enter the means. peak_seconds is raised
    // above this line and does include the drain.
    if (now >= last_arrival) continue;  // the drain after the trace is not counted
    ++counted;
    const double values[8] = {double(stats.current_buffer_size_ms), double(stats.preferred_buffer_size_ms),
                              Percent(stats.packet_loss_rate),     Percent(stats.discard_rate),
                              Percent(stats.expand_rate),          Percent(stats.preemptive_rate),
                              Percent(stats.accelerate_rate),      double(stats.clock_drift_ppm)};
    for (int k = 0; k < 8; ++k) sums[k] += values[k];
  }
  // A trace too short to complete a counted second would otherwise divide by zero; its means print
  // as 0.
  const double n = counted > 0 ? counted : 1;
  std::printf(
      "statistics: buffer_ms %.1f preferred_ms %.1f loss %.2f%% discard %.2f%% expand %.2f%% "
      "preemptive %.2f%% accelerate %.2f%% drift_ppm %.0f peak_seconds %d\n",
      sums[0] / n, sums[1] / n, sums[2] / n, sums[3] / n, sums[4] / n, sums[5] / n, sums[6] / n,
      sums[7] / n, peak_seconds);
  const jitbuf_testing::JbTraceIdeal ideal = trace.Ideal();
  std::printf("ideal: loss %.4f iat95 %d iat9995 %d d95 %d d100 %d\n", ideal.loss_rate, ideal.iat95,
              ideal.iat9995, ideal.d95_ms, ideal.d100_ms);
  const auto& modes = signal.mode_calls();
  // Both comfort noise modes, RFC 3389 and codec-internal, are added into the single cng figure.
  std::printf(
      "modes: normal %d expand %d merge %d accelerate %d preemptive %d cng %d event %d error %d "
      "decoder_resets %d\n",
      modes[kJitBufModeNormal], modes[kJitBufModeExpand], modes[kJitBufModeMerge],
      modes[kJitBufModeSuccessAccelerate], modes[kJitBufModeSuccessPreemptive],
      modes[kJitBufModeRfc3389Cng] + modes[kJitBufModeCodecInternalCng], modes[kJitBufModeDtmf],
      modes[kJitBufModeError], signal.decoder_resets());
  int lost = 0;
  int lost_recovered = 0;
  for (const jitbuf_testing::JbTracePacket& line : trace.packets()) {
    // A negative arrival time marks a packet lost in the trace.
    if (line.arrival_ms >= 0) continue;
    ++lost;
    // recovered may also hold lines whose own packet arrived, so it is consulted for lost lines
    // only. The lookup needs seq and the line numbers from LineOf to be the same numbering.
    if (recovered.count(line.seq)) ++lost_recovered;
  }
  std::printf("redundancy: lost %d recovered %d\n", lost, lost_recovered);
  std::printf("errors:");
  for (const auto& [code, count] : input_errors) std::printf(" input %d x%d", code, count);
  for (const auto& [code, count] : step_errors) std::printf(" output %d x%d", code, count);
  std::printf("\n");
  for (const auto& [line, fate] : fates) {
    std::printf("packet %d arrival %d reordered %d ahead %d played %d\n", line, fate.arrival_ms,
                fate.reordered ? 1 : 0, fate.ahead ? 1 : 0, fate.played ? 1 : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Recognised only as the sole argument; together with others it reaches RunOnce, which answers
  // with the usage text.
  if (argc == 2 && std::strcmp(argv[1], "--jobs") == 0) {
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
