// Plays a WAV file into a virtual render endpoint and captures its loopback
// (delayed and scaled, a simulated echo path) in real time; both streams
// start on the same tick. Prints how late the ticks ran.
//
//   vaudio_loop --render speech.wav [--delay-ms 80] [--gain-db -6]
//               [--seconds 5] --played p.wav --captured c.wav
//
// p.wav holds what the render endpoint played, c.wav what the capture
// stream delivered: c.wav is p.wav delayed by the given milliseconds and
// scaled by the given gain.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/virtualaudio.h"
#include "platform/wavfile.h"

namespace {

// Returns the exit status 1, so that main can report and leave in one statement. Bad options leave
// with 2 instead.
int LoopFail(const std::string& what) {
  fprintf(stderr, "vaudio_loop: %s\n", what.c_str());
  return 1;
}

// Takes its own copy to sort, leaving the caller's order alone, and turns nanoseconds into
// milliseconds. With four values p 0.5 picks index 2; p 1.0 would pick index 4 and is clamped to
// 3, the maximum. Empty input must return early, since size() - 1 would wrap around.
double LoopPercentile(std::vector<int64_t> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * v.size()));
  return static_cast<double>(v[i]) / 1e6;
}

// The defaults and limits in this text are repeated from main, so a change there has to be made
// here as well.
constexpr char kUsage[] =
    "usage: vaudio_loop --render F.wav [--delay-ms D] [--gain-db G] [--seconds S] --played P.wav"
    " --captured C.wav\n"
    "  --render F.wav     played into a virtual render endpoint in real time\n"
    "  --delay-ms D       the loopback's delay, 0..2000 (default 80)\n"
    "  --gain-db G        the loopback's gain (default -6)\n"
    "  --seconds S        length of the run, above 0 up to 3600 (default 5)\n"
    "  --played P.wav     what the render endpoint played\n"
    "  --captured C.wav   what the loopback capture delivered\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string renderPath, playedPath, capturedPath;
  long delayMs = 80;
  double gainDb = -6;
  double seconds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--render" && hasValue) {
      renderPath = argv[++i];
    } else if (arg == "--delay-ms" && hasValue) {
      delayMs = atol(argv[++i]);
    } else if (arg == "--gain-db" && hasValue) {
      gainDb = atof(argv[++i]);
    } else if (arg == "--seconds" && hasValue) {
      seconds = atof(argv[++i]);
    } else if (arg == "--played" && hasValue) {
      playedPath = argv[++i];
    } else if (arg == "--captured" && hasValue) {
      capturedPath = argv[++i];
    } else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (renderPath.empty() || playedPath.empty() || capturedPath.empty())
    return LoopFail("--render, --played and --captured are needed");
  // Written as a negated condition so that NaN is refused too. Text that atof cannot read becomes
  // 0 and fails here.
  if (!(seconds > 0 && seconds <= 3600))
    return LoopFail("--seconds must lie in (0, 3600]");
  // Has to precede the cast to uint32_t below, which would turn a negative delay into a huge one.
  if (delayMs < 0 || delayMs > static_cast<long>(platform::kVirtualAudioMaxDelayMs))
    return LoopFail("--delay-ms must lie in 0-2000");

  platform::WavAudio speech;
  std::string error;
  if (!platform::ReadWavFile(renderPath, &speech, &error))
    return LoopFail(error);

  // Both endpoints take the file's rate and channel count, so one period size and one frame layout
  // serve the feed, the capture and the output files.
  platform::VirtualEndpointConfig render;
  render.id = "render";
  render.name = "Loop Speakers";
  render.flow = platform::AudioFlow::kRender;
  render.rate = speech.rate;
  render.channels = speech.channels;
  render.sink.kind = platform::AudioSinkConfig::Kind::kWav;
  render.sink.wavPath = playedPath;
  platform::VirtualEndpointConfig capture;
  capture.id = "capture";
  capture.name = "Loop Microphone";
  capture.flow = platform::AudioFlow::kCapture;
  capture.rate = speech.rate;
  capture.channels = speech.channels;
  capture.source.kind = platform::AudioSourceConfig::Kind::kLoopback;
  // Must equal render.id, the name by which the capture endpoint finds its source.
  capture.source.loopbackOf = "render";
  capture.source.delayMs = static_cast<uint32_t>(delayMs);
  capture.source.gainDb = gainDb;

  // Declared before the streams opened from it, so they are destroyed first.
  platform::VirtualAudioEngine engine;
  if (!engine.AddEndpoints({render, capture}, &error))
    return LoopFail(error);
  platform::WavWriter captured;
  if (!captured.Open(capturedPath, speech.rate, speech.channels, &error))
    return LoopFail(error);

  const uint32_t period = render.PeriodFrames();
  // The buffer holds four periods while feed fills it to two at most, which leaves it room to
  // spare.
  auto out = engine.OpenStream("render", 4 * period, &error);
  auto in = engine.OpenStream("capture", 4 * period, &error);
  if (!out || !in)
    return LoopFail(error);

  // Keeps two periods queued from the file (then silence).
  std::mutex feedMutex;
  // Counts frames, not samples, and is touched only under feedMutex.
  size_t cursor = 0;
  // Tops the queue up to two periods: with a period of 480 and 480 frames queued it offers 480
  // more, or fewer at the end of the file. It refers to locals of main, so the callback must be
  // cleared before they go.
  auto feed = [&] {
    std::lock_guard<std::mutex> lock(feedMutex);
    const uint32_t queued = out->Queued();
    if (queued >= 2 * period || cursor >= speech.frames())
      return;
    const size_t n =
        std::min<size_t>(2 * period - queued, speech.frames() - cursor);
    // Advances by what Write accepted, so frames it did not take are offered again on the next
    // tick. The offset is scaled to samples: frame 480 of a stereo file starts at sample 960.
    cursor += out->Write(speech.samples.data() + cursor * speech.channels,
                         static_cast<uint32_t>(n));
  };
  std::mutex drainMutex;
  // As large as the capture stream's buffer, so a single Read can empty it.
  std::vector<int16_t> block(4 * period * speech.channels);
  auto drain = [&] {
    std::lock_guard<std::mutex> lock(drainMutex);
    const uint32_t n = in->Read(block.data(), 4 * period);
    captured.Write(block.data(), n);
  };
  // Queues the first two periods before the start, so that the first tick already finds speech to
  // play.
  feed();
  out->SetTickCallback(feed);
  in->SetTickCallback(drain);
  // A common first tick keeps the two recordings aligned; separate starts would add their offset
  // to the configured delay.
  if (!engine.StartTogether({out.get(), in.get()}))
    return LoopFail("cannot start the streams");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  out->Stop();
  in->Stop();
  out->SetTickCallback(nullptr);
  in->SetTickCallback(nullptr);
  // Collects what was captured after the last callback. It comes after the stop, when no more
  // frames arrive, and before Close, which ends the file.
  drain();
  captured.Close();

  // The lateness of both streams is pooled, so the percentiles cover render and capture ticks
  // together.
  std::vector<int64_t> late = out->TickLateness();
  const std::vector<int64_t> inLate = in->TickLateness();
  late.insert(late.end(), inLate.begin(), inLate.end());
  printf("rate %u Hz, %u channel(s), period %u frames\n", speech.rate,
         speech.channels, period);
  printf("played %llu frames (%llu as silence), captured %llu frames "
         "(%llu dropped)\n",
         static_cast<unsigned long long>(out->position()),
         static_cast<unsigned long long>(out->underrun_frames()),
         static_cast<unsigned long long>(in->position()),
         static_cast<unsigned long long>(in->overrun_frames()));
  printf("tick lateness over %zu ticks: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
         late.size(), LoopPercentile(late, 0.5), LoopPercentile(late, 0.99),
         LoopPercentile(late, 1.0));
  return 0;
}
