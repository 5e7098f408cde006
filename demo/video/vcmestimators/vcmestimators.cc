// Replays commands from standard input through the video coding module's
// estimators and timing, one result line per query, for the numpy models of
// morva/video_modules/video_coding/estimators_test.py. Doubles are printed
// with 17 significant digits. The commands are listed in kUsage below
// (vcmestimators --help).

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "morva/video_modules/video_coding/rttfilter.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/vcmcodectimer.h"
#include "morva/video_modules/video_coding/vcminterframedelay.h"
#include "morva/video_modules/video_coding/vcmjitterestimator.h"
#include "morva/video_modules/video_coding/vcmtimestampextrapolator.h"
#include "morva/video_modules/video_coding/vcmtiming.h"

namespace {

// The command line and the commands it reads, printed by --help.
constexpr char kUsage[] =
    "usage: vcmestimators < COMMANDS    one result line per query; doubles to 17 digits\n"
    "       vcmestimators --help        this text\n"
    "commands, one a line (a line it cannot read ends the run with status 2):\n"
    "  je.reset | je.update DELAY SIZE INCOMPLETE | je.nacked | je.rtt MS   jitter estimator\n"
    "  rtt.reset | rtt.update MS                                           round-trip filter\n"
    "  ifd.reset NOW | ifd.calc TS NOW                                     inter-frame delay\n"
    "  ex.reset NOW | ex.update NOW TS | ex.detect RESIDUAL                time stamp extrapolator\n"
    "  ct.reset | ct.stop START NOW                                        codec timer\n"
    "  tm.reset NOW | tm.required MS | tm.renderdelay MS | tm.min MS       timing: delays\n"
    "  tm.incoming TS NOW | tm.update TS | tm.late RENDER ACTUAL           timing: current delay\n"
    "  tm.stopdecode TS START NOW | tm.resetdecode | tm.query TS NOW       timing: decode, render\n";

}  // namespace

// Runs the commands in input order against one set of objects that lives for the whole run, so
// each result line depends on the commands before it. Returns 0 at the end of input, 2 at the
// first line it cannot read. Arguments other than a lone --help are ignored.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Shared by the extrapolator and the timing: an ex. command that sets the time also moves it for
  // the tm. commands, and the other way round.
  morva::VCMTestClock clock(0);
  morva::VCMJitterEstimator estimator;
  morva::RttFilter rtt;
  morva::VCMInterFrameDelay interFrame(0);
  morva::VCMTimestampExtrapolator extrapolator(&clock);
  morva::VCMCodecTimer codecTimer;
  morva::VCMTiming timing(&clock);
  std::string line;
  int lineNumber = 0;
  while (std::getline(std::cin, line)) {
    // Counted before blank lines are skipped, so the number in the error message matches the
    // input's own lines.
    ++lineNumber;
    std::istringstream in(line);
    std::string op;
    if (!(in >> op)) continue;
    // Operands are read as 64-bit values and narrowed at each call, so a time stamp such as
    // 4294967295 is read whole.
    int64_t a = 0, b = 0, c = 0;
    double d = 0;
    // Checked only after the branch: by then the command has acted on its object, and a query has
    // printed its line.
    bool ok = true;
    if (op == "je.reset") {
      estimator.Reset();
    } else if (op == "je.update") {
      // The third operand is a flag: 0 means a complete frame, any other number an incomplete one.
      ok = static_cast<bool>(in >> a >> b >> c);
      estimator.UpdateEstimate(a, static_cast<uint32_t>(b), c != 0);
      // Separate statements fix the order of the two calls; as printf arguments they could run in
      // either order.
      const double e0 = estimator.GetJitterEstimate(0.0);
      const double e1 = estimator.GetJitterEstimate(1.0);
      std::printf("je %.17g %.17g\n", e0, e1);
    } else if (op == "je.nacked") {
      estimator.FrameNacked();
    } else if (op == "je.rtt") {
      ok = static_cast<bool>(in >> a);
      estimator.UpdateRtt(static_cast<uint32_t>(a));
    } else if (op == "rtt.reset") {
      rtt.Reset();
    } else if (op == "rtt.update") {
      ok = static_cast<bool>(in >> a);
      rtt.Update(static_cast<uint32_t>(a));
      std::printf("rtt %u\n", rtt.RttMs());
    } else if (op == "ifd.reset") {
      ok = static_cast<bool>(in >> a);
      interFrame.Reset(a);
    } else if (op == "ifd.calc") {
      ok = static_cast<bool>(in >> a >> b);
      // A marker that shows in the output if the call leaves the delay unwritten.
      int64_t delay = -12345;
      const bool valid =
          interFrame.CalculateDelay(static_cast<uint32_t>(a), &delay, b);
      std::printf("ifd %d %" PRId64 "\n", valid ? 1 : 0, delay);
    } else if (op == "ex.reset") {
      ok = static_cast<bool>(in >> a);
      // The clock moves first, so a reset that reads it sees the same time as the argument.
      clock.SetTimeMs(a);
      extrapolator.Reset(a);
    } else if (op == "ex.update") {
      // The local time comes first here, whereas ifd.calc and tm.incoming take the time stamp
      // first.
      ok = static_cast<bool>(in >> a >> b);
      clock.SetTimeMs(a);
      const uint32_t ts = static_cast<uint32_t>(b);
      extrapolator.Update(a, ts, false);
      // Local times for this time stamp and for 3000 and 90000 ticks later, which is one frame and
      // one second at 30 frames a second with 3000 ticks each. The sums wrap at 32 bits:
      // 4294967295 + 3000 gives 2999.
      std::printf("ex %" PRId64 " %" PRId64 " %" PRId64 "\n",
                  extrapolator.ExtrapolateLocalTime(ts),
                  extrapolator.ExtrapolateLocalTime(ts + 3000),
                  extrapolator.ExtrapolateLocalTime(ts + 90000));
    } else if (op == "ex.detect") {
      ok = static_cast<bool>(in >> d);
      std::printf("alarm %d\n", extrapolator.DelayChangeDetection(d, false));
    } else if (op == "ct.reset") {
      codecTimer.Reset();
    } else if (op == "ct.stop") {
      ok = static_cast<bool>(in >> a >> b);
      // Stopped in a statement of its own, so that the required decode time below is asked for
      // after this sample has gone in.
      const int32_t decodeTime = codecTimer.StopTimer(a, b);
      std::printf("ct %d %d\n", decodeTime,
                  codecTimer.RequiredDecodeTimeMs(morva::kDeltaFrame));
    } else if (op == "tm.reset") {
      ok = static_cast<bool>(in >> a);
      clock.SetTimeMs(a);
      timing.Reset(a);
    } else if (op == "tm.required") {
      ok = static_cast<bool>(in >> a);
      timing.SetRequiredDelay(static_cast<uint32_t>(a));
    } else if (op == "tm.renderdelay") {
      ok = static_cast<bool>(in >> a);
      timing.SetRenderDelay(static_cast<uint32_t>(a));
    } else if (op == "tm.min") {
      ok = static_cast<bool>(in >> a);
      timing.SetMinimumTotalDelay(static_cast<uint32_t>(a));
    } else if (op == "tm.incoming") {
      ok = static_cast<bool>(in >> a >> b);
      clock.SetTimeMs(b);
      timing.IncomingTimestamp(static_cast<uint32_t>(a), b);
    } else if (op == "tm.update") {
      ok = static_cast<bool>(in >> a);
      // Runs at the time the clock was last set to, as this command carries none.
      timing.UpdateCurrentDelay(static_cast<uint32_t>(a));
    } else if (op == "tm.late") {
      ok = static_cast<bool>(in >> a >> b);
      // The overload with two arguments takes render and actual times in 64 bits, not a time
      // stamp.
      timing.UpdateCurrentDelay(a, b);
    } else if (op == "tm.stopdecode") {
      ok = static_cast<bool>(in >> a >> b >> c);
      timing.StopDecodeTimer(static_cast<uint32_t>(a), b, c);
    } else if (op == "tm.resetdecode") {
      timing.ResetDecodeTime();
    } else if (op == "tm.query") {
      ok = static_cast<bool>(in >> a >> b);
      // NOW is only passed along and the clock stays where it was. The render time is needed
      // first, since the waiting time is worked out from it.
      const int64_t render = timing.RenderTimeMs(static_cast<uint32_t>(a), b);
      std::printf("tm %" PRId64 " %u %u\n", render,
                  timing.MaxWaitingTime(render, b), timing.TargetVideoDelay());
    } else {
      // An unknown command ends the run the same way as an unreadable operand.
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "line %d: cannot read \"%s\"\n", lineNumber,
                   line.c_str());
      return 2;
    }
  }
  return 0;
}
