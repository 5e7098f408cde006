// Runs the audio device module on a process thread with a probe transport
// and observer, both directions open, and reports what went through it.
//
//   adm_probe [--layer dummy|default|wave|core|N] [--seconds S]
//             [--fixture devices.json] [--rec-file rec.raw]
//             [--play-file play.raw] [--render speech.wav]
//             [--log blocks.txt] [--builtin-aec]
//
// --fixture names the virtual audio fixture (its endpoints, and for the wave
// layer its wave devices and mixers) in place of $VESK_AUDIO_FIXTURE.
// rec.raw receives the recorded samples and play.raw the played ones, raw
// 16-bit PCM as exchanged with the engine. --render plays a WAV file (its first channel, repeated, at the
// playout rate by nearest sample) instead of a tone; --log writes one line
// per block: "play <ns> <index> <frames>" when a block is handed out and
// "rec <ns> <index> <frames> <total delay ms> <drift>" when one arrives
// (ns of the monotonic clock). --builtin-aec records through the built-in
// echo-cancelling capture. On the wave layer every change of the audio
// thread's playout thresholds is printed as "threshold: ..." from the
// thread's own trace lines.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "morva/audio_device/audiodevicemoduleimpl.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"
#include "platform/clock.h"
#include "platform/wavfile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the blocks of one direction.
struct BlockTimes {
  int blocks = 0;
  Clock::time_point last;
  double minMs = 1e9;
  double maxMs = 0;
  void Add() {
    const Clock::time_point now = Clock::now();
    if (blocks > 0) {
      const double ms =
          std::chrono::duration<double, std::milli>(now - last).count();
      minMs = std::min(minMs, ms);
      maxMs = std::max(maxMs, ms);
    }
    last = now;
    ++blocks;
  }
};

class ProbeTransport : public morva::AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, const uint32_t nSamples,
                                  const uint8_t, const uint8_t nChannels,
                                  const uint32_t samplesPerSec,
                                  const uint32_t totalDelayMS,
                                  const int32_t clockDrift, const uint32_t,
                                  uint32_t& newMicLevel) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (log)
      fprintf(log, "rec %llu %d %u %u %d\n",
              static_cast<unsigned long long>(platform::MonotonicNanos()),
              rec.blocks, nSamples, totalDelayMS, clockDrift);
    rec.Add();
    recSamples = nSamples;
    recRate = samplesPerSec;
    recChannels = nChannels;
    delay = totalDelayMS;
    drift = clockDrift;
    newMicLevel = 0;
    return 0;
  }

  int32_t NeedMorePlayData(const uint32_t nSamples,
                           const uint8_t nBytesPerSample,
                           const uint8_t nChannels,
                           const uint32_t samplesPerSec, void* audioSamples,
                           uint32_t& nSamplesOut) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (log)
      fprintf(log, "play %llu %d %u\n",
              static_cast<unsigned long long>(platform::MonotonicNanos()),
              play.blocks, nSamples);
    play.Add();
    playRate = samplesPerSec;
    playChannels = nChannels;
    // The WAV file, or a 500 Hz tone at half scale, continuous across blocks.
    int16_t* out = static_cast<int16_t*>(audioSamples);
    const uint32_t perFrame = nBytesPerSample / 2;
    for (uint32_t i = 0; i < nSamples; ++i) {
      const double t = static_cast<double>(playFrames++) / samplesPerSec;
      int16_t v = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 500 * t));
      if (wav.channels > 0) {
        const size_t frame = static_cast<size_t>(t * wav.rate) % wav.frames();
        v = wav.samples[frame * wav.channels];
      }
      for (uint32_t c = 0; c < perFrame && c < nChannels; ++c)
        out[i * perFrame + c] = v;
    }
    nSamplesOut = nSamples;
    return 0;
  }

  std::mutex mutex;
  BlockTimes rec;
  BlockTimes play;
  uint32_t recSamples = 0;
  uint32_t recRate = 0;
  uint32_t recChannels = 0;
  uint32_t playRate = 0;
  uint32_t playChannels = 0;
  platform::WavAudio wav;
  FILE* log = nullptr;
  uint32_t delay = 0;
  int32_t drift = 0;
  uint64_t playFrames = 0;
};

class ProbeObserver : public morva::AudioDeviceObserver {
 public:
  void OnErrorIsReported(const morva::AudioDeviceError error) override {
    printf("observer: error %d\n", static_cast<int>(error));
  }
  void OnWarningIsReported(const morva::AudioDeviceWarning warning) override {
    printf("observer: warning %d\n", static_cast<int>(warning));
  }
};

// Prints the trace lines in which the wave audio thread changes its playout
// threshold or minimum threshold (or switches its delay method).
class ThresholdPrinter : public morva::TraceCallback {
 public:
  void OnTraceLine(morva::TraceLevel, const char* line, int length) override {
    static const char* const kChanges[] = {
        "New playout states", "Playout threshold is",
        "Minimum playout threshold is", "Modification #"};
    const std::string text(line, strnlen(line, static_cast<size_t>(length)));
    for (const char* change : kChanges) {
      const size_t at = text.find(change);
      if (at != std::string::npos) {
        size_t end = text.find_last_not_of("\r\n");
        printf("threshold: %s\n",
               text.substr(at, end == std::string::npos ? 0 : end + 1 - at)
                   .c_str());
        return;
      }
    }
  }
};

int ProbeLayer(const std::string& name) {
  if (name == "dummy")
    return morva::kDummyAudio;
  if (name == "default")
    return morva::kPlatformDefaultAudio;
  if (name == "wave")
    return morva::kWindowsWaveAudio;
  if (name == "core")
    return morva::kWindowsCoreAudio;
  return atoi(name.c_str());
}

int Fail(const char* what) {
  fprintf(stderr, "adm_probe: %s\n", what);
  return 1;
}

constexpr char kUsage[] =
    "usage: adm_probe [--layer dummy|default|wave|core|N] [--seconds S] [--fixture F] [--rec-file F]"
    " [--play-file F] [--render F.wav] [--log F] [--builtin-aec]\n"
    "  --layer L         the audio layer, by name or number (default dummy)\n"
    "  --seconds S       length of the run, above 0 up to 3600 (default 2)\n"
    "  --fixture F       the virtual audio fixture in place of $VESK_AUDIO_FIXTURE\n"
    "  --rec-file F      writes the recorded samples (raw 16-bit PCM)\n"
    "  --play-file F     writes the played samples (raw 16-bit PCM)\n"
    "  --render F.wav    plays the file's first channel, repeated, in place of a tone\n"
    "  --log F           a line per block: \"play NS INDEX FRAMES\", \"rec NS INDEX FRAMES DELAY DRIFT\"\n"
    "  --builtin-aec     records through the built-in echo-cancelling capture\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string layerName = "dummy";
  double seconds = 2;
  std::string recFile;
  std::string playFile;
  std::string renderFile;
  std::string logFile;
  bool builtinAec = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--layer" && hasValue) {
      layerName = argv[++i];
    } else if (arg == "--seconds" && hasValue) {
      seconds = atof(argv[++i]);
    } else if (arg == "--rec-file" && hasValue) {
      recFile = argv[++i];
    } else if (arg == "--play-file" && hasValue) {
      playFile = argv[++i];
    } else if (arg == "--fixture" && hasValue) {
      // Read when the module makes its devices.
      setenv("VESK_AUDIO_FIXTURE", argv[++i], 1);
    } else if (arg == "--render" && hasValue) {
      renderFile = argv[++i];
    } else if (arg == "--log" && hasValue) {
      logFile = argv[++i];
    } else if (arg == "--builtin-aec") {
      builtinAec = true;
    } else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!(seconds > 0 && seconds <= 3600))
    return Fail("--seconds must lie in (0, 3600]");

  ProbeTransport transport;
  if (!renderFile.empty()) {
    std::string why;
    if (!platform::ReadWavFile(renderFile, &transport.wav, &why) ||
        transport.wav.frames() == 0) {
      fprintf(stderr, "adm_probe: %s\n", why.empty() ? "empty WAV file" : why.c_str());
      return 1;
    }
  }
  if (!logFile.empty()) {
    transport.log = fopen(logFile.c_str(), "w");
    if (transport.log == nullptr)
      return Fail("cannot write the block log");
  }

  const int layer = ProbeLayer(layerName);
  ThresholdPrinter thresholds;
  if (layer == morva::kWindowsWaveAudio) {
    morva::Trace::CreateTrace();
    morva::Trace::SetLevelFilter(morva::kTraceDebug | morva::kTraceDebugInfo);
    morva::Trace::SetTraceCallback(&thresholds);
  }
  morva::AudioDeviceModule* adm = morva::AudioDeviceModuleImpl::Create(
      99, static_cast<morva::AudioLayer>(layer));
  if (adm == nullptr)
    return Fail("no audio device module for this layer");
  adm->AddRef();
  morva::ProcessThread* processThread =
      morva::ProcessThread::CreateProcessThread();
  processThread->RegisterModule(adm);
  processThread->Start();

  ProbeObserver observer;
  adm->RegisterEventObserver(&observer);
  adm->RegisterAudioCallback(&transport);

  int rc = 0;
  if (adm->Init() != 0) {
    rc = Fail("Init failed");
  } else {
    morva::AudioLayer active;
    if (adm->GetAudioLayer(&active) == 0)
      printf("layer: %d (asked for %s)\n", static_cast<int>(active),
             layerName.c_str());
    char name[morva::kAdmMaxDeviceNameSize];
    char guid[morva::kAdmMaxGuidSize];
    if (adm->PlayoutDeviceName(0, name, guid) == 0)
      printf("playout device: \"%s\" (%d devices)\n", name,
             adm->PlayoutDeviceCount());
    if (adm->RecordingDeviceName(0, name, guid) == 0)
      printf("recording device: \"%s\" (%d devices)\n", name,
             adm->RecordingDeviceCount());
    if (!recFile.empty() && adm->StartInputFileRecording(recFile.c_str()) != 0)
      rc = Fail("cannot write the recording file");
    if (!playFile.empty() &&
        adm->StartOutputFileRecording(playFile.c_str()) != 0)
      rc = Fail("cannot write the playout file");
    // The default communications devices, as the engine chooses them.
    if (layer != morva::kDummyAudio &&
        (adm->SetPlayoutDevice(morva::kDefaultCommunicationDevice) != 0 ||
         adm->SetRecordingDevice(morva::kDefaultCommunicationDevice) != 0)) {
      rc = Fail("cannot select the default devices");
    }
    if (builtinAec && adm->EnableBuiltInAEC(true) != 0)
      rc = Fail("the built-in echo cancellation is not available");
    if (rc == 0 && (adm->InitPlayout() != 0 || adm->InitRecording() != 0 ||
                    adm->StartPlayout() != 0 || adm->StartRecording() != 0)) {
      rc = Fail("cannot start both directions");
    }
    uint16_t cpuLoad = 0;
    uint16_t playDelay = 0;
    uint16_t recDelay = 0;
    if (rc == 0) {
      std::this_thread::sleep_for(
          std::chrono::duration<double>(seconds));
      // Read while both directions still run (stopping clears the delays).
      adm->CPULoad(&cpuLoad);
      adm->PlayoutDelay(&playDelay);
      adm->RecordingDelay(&recDelay);
      adm->StopRecording();
      adm->StopPlayout();
    }
    adm->StopInputFileRecording();
    adm->StopOutputFileRecording();
    {
      std::lock_guard<std::mutex> lock(transport.mutex);
      printf("playout format: %u Hz, %u channels\n", transport.playRate,
             transport.playChannels);
      printf("recording format: %u Hz, %u channels\n", transport.recRate,
             transport.recChannels);
    }
    // Read while both directions ran.
    printf("PlayoutDelay: %u ms, RecordingDelay: %u ms, CPULoad: %u %%\n",
           playDelay, recDelay, cpuLoad);
    printf("time until next process: %d ms\n", adm->TimeUntilNextProcess());
    adm->Terminate();
    std::lock_guard<std::mutex> lock(transport.mutex);
    printf("recorded blocks: %d of %u samples at %u Hz, interval %.2f-%.2f ms\n",
           transport.rec.blocks, transport.recSamples, transport.recRate,
           transport.rec.blocks > 1 ? transport.rec.minMs : 0.0,
           transport.rec.maxMs);
    printf("played blocks: %d, interval %.2f-%.2f ms\n", transport.play.blocks,
           transport.play.blocks > 1 ? transport.play.minMs : 0.0,
           transport.play.maxMs);
    printf("delays: playout %u ms, recording %u ms, total %u ms; drift %d\n",
           playDelay, recDelay, transport.delay, transport.drift);
  }

  adm->RegisterAudioCallback(nullptr);
  adm->RegisterEventObserver(nullptr);
  processThread->Stop();
  processThread->DeRegisterModule(adm);
  delete processThread;
  adm->Release();
  if (transport.log)
    fclose(transport.log);
  if (layer == morva::kWindowsWaveAudio)
    morva::Trace::ReturnTrace();  // hands out the lines still queued
  return rc;
}
