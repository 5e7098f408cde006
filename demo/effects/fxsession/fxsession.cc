// fxsession: the page's effect commands against a media processor, the way
// a call's session code drives it, for the check beside it.
//
//   fxsession --script STEPS.json --out DIR [--seconds S]
//             [--camera WxH | --y4m CLIP.y4m] [--tx RATExCHANNELS] [--rx RATExCHANNELS]
//             [--data DIR] [--seed N] [--loglevel LS_INFO]
//
// With --data the effects that find faces have the shared face detector
// over the face model files of DIR (a folder path ending with "/"). With
// --seed the process's random numbers (the background replacement's choice
// of the frames it learns from) repeat from run to run. --loglevel sends
// the log lines of that severity and above to stderr.
//
// A channel manager over a recording media engine (voice channel ssrc 1234)
// holds the processor's registrations. The kit's virtual camera (its grey
// pattern, or a Y4M clip in a loop) delivers its frames in real time on its
// own thread to the registered video processor
// under the local stream's identifier; a voice engine thread hands over a
// 10 ms block of each direction ("tx" and "rx", default 16000x1 and
// 48000x2) every 10 ms of real time. Each direction's input is a sine (tx
// 440 Hz, rx 1000 Hz, amplitude 3000). The main thread runs the commands and
// the resource requests.
//
// STEPS.json is an array of steps, run before the block they fall on:
//   {"at_ms": T, "mediaeffects": <command object or array>}
//   {"at_ms": T, "mute_camera": bool} / {"at_ms": T, "mute_mic": bool}
//
// stdout gets one JSON line per event, each with the current block:
//   {"block": k, "effect-notify": <notification>}
//   {"block": k, "engine": "register_voice 1234 2"}
//   {"block": k, "chain": [handles of the video stream]}  (after each step)
//   {"block": k, "frame": {"index": i, "size": [w, h], "dropped": bool,
//                          "settled": bool}}
// (a frame counts under the last block whose steps had all run; it is not
// settled when steps ran while it was handed over).
// DIR gets tx_in.wav, tx_out.wav, rx_in.wav, rx_out.wav (every block before
// and after the processor) and video_in.i420, video_out.i420 (every frame,
// packed I420, before and after).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pixan/fourcc.h"
#include "platform/dez/dez.h"
#include "platform/wavfile.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/effects/commoneffectfactory.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/mediaprocessor.h"
#include "vesk/effects/tarselfacedetectorfactory.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/recordingmediaengine_testutil.h"

namespace {

constexpr uint32_t kVoiceSsrc = 1234;
constexpr double kPi = 3.14159265358979323846;

struct Direction {
  Direction(const char* name, phone::MediaProcessorDirection id, int rate, int channels,
            double tone)
      : name(name), id(id), rate(rate), channels(channels), tone(tone) {}
  const char* name;
  phone::MediaProcessorDirection id;
  int rate = 16000;
  int channels = 1;
  double tone = 440;
  int64_t position = 0;  // samples per channel so far
  platform::WavWriter in, out;
};

struct Options {
  std::string script, out, y4m, data, loglevel;
  uint64_t seed = 0;
  int seconds = 5;
  int camera_width = 320, camera_height = 240;
};

std::mutex g_print_mutex;
// The block whose steps run now; the block whose steps have all run, which
// is what a frame is counted under.
std::atomic<int> g_block{0};
std::atomic<int> g_frame_block{-1};
// Odd while the steps of a block run: a frame delivered then may have met
// the processor before or after them.
std::atomic<int> g_step_epoch{0};

void PrintLine(const std::string& key, const Json::Value& value, int block = -1) {
  Json::Value line(Json::objectValue);
  line["block"] = block >= 0 ? block : g_block.load();
  line[key] = value;
  std::lock_guard<std::mutex> lock(g_print_mutex);
  printf("%s\n", vesk_base::JsonValueToString(line).c_str());
  fflush(stdout);
}

bool ParseFormat(const std::string& text, Direction* d) {
  return sscanf(text.c_str(), "%dx%d", &d->rate, &d->channels) == 2 && d->rate >= 8000 &&
         d->rate <= 96000 && (d->channels == 1 || d->channels == 2);
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: fxsession --script STEPS.json --out DIR [OPTION ...]\n"
    "       fxsession --help       this text\n"
    "  --script STEPS.json  the steps: effect commands and mutes at their times\n"
    "  --out DIR            the audio before and after the processor as WAV, the video as I420\n"
    "  --seconds S          length of the run (5)\n"
    "  --camera WxH         the virtual camera's grey pattern at that size (320x240)\n"
    "  --y4m CLIP.y4m       a Y4M clip in a loop as the camera\n"
    "  --tx RATExCHANNELS   the sent audio, 8000..96000 Hz, 1 or 2 channels (16000x1)\n"
    "  --rx RATExCHANNELS   the received audio (48000x2)\n"
    "  --data DIR           the face detector over the model files of DIR (a path ending in /)\n"
    "  --seed N             the process's random numbers repeat from run to run\n"
    "  --loglevel LEVEL     log lines of that severity and above to stderr, such as LS_INFO\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Random bytes that repeat for a seed (xorshift64*).
class SeededRandomSource : public vesk_base::RandomSource {
 public:
  explicit SeededRandomSource(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  bool Seed(const void*, size_t) override { return true; }
  bool Fill(void* buffer, size_t length) override {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i) {
      state_ ^= state_ >> 12;
      state_ ^= state_ << 25;
      state_ ^= state_ >> 27;
      bytes[i] = static_cast<uint8_t>((state_ * 2685821657736338717ull) >> 56);
    }
    return true;
  }

 private:
  uint64_t state_;
};

// The session code's side: notifications become lines.
class Page : public sig::has_slots<> {
 public:
  void OnNotification(const Json::Value& value) { PrintLine("effect-notify", value); }
};

// The voice engine's thread: one block of each direction per message.
class VoiceEngineThread : public vesk_base::MessageHandler {
 public:
  VoiceEngineThread(phone::RecordingMediaEngine* engine, Direction* tx, Direction* rx)
      : engine_(engine), directions_{tx, rx} {}

  void OnMessage(vesk_base::Message*) override {
    for (Direction* d : directions_) {
      std::vector<int16_t> samples;
      phone::AudioFrame frame = phone::TestAudioBlock(&samples, d->rate, d->channels == 2);
      const int n = frame.samples_per_channel;
      for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(d->position + i) / d->rate;
        const auto v = static_cast<int16_t>(std::lround(3000 * std::sin(2 * kPi * d->tone * t)));
        for (int c = 0; c < d->channels; ++c) samples[i * d->channels + c] = v;
      }
      d->position += n;
      d->in.Write(samples.data(), n);
      engine_->DeliverVoiceFrame(kVoiceSsrc, d->id, &frame);
      d->out.Write(samples.data(), n);
    }
  }

 private:
  phone::RecordingMediaEngine* const engine_;
  Direction* const directions_[2];
};

// Frames of the kit's camera, straight into the engine's video processors.
struct CameraSink {
  phone::RecordingMediaEngine* engine = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::atomic<int> frames{0};
  std::atomic<bool> running{true};
};

void WriteFrame(const phone::VideoFrame& frame, FILE* file) {
  std::vector<uint8_t> bytes(frame.CopyToBuffer(nullptr, 0));
  frame.CopyToBuffer(bytes.data(), bytes.size());
  fwrite(bytes.data(), 1, bytes.size(), file);
}

void OnCameraFrame(platform::DezCapturer*, const platform::DezFrame* captured, void* context) {
  auto* sink = static_cast<CameraSink*>(context);
  if (!sink->running) return;
  std::vector<uint8_t> buffer(captured->buffer, captured->buffer + captured->data_size);
  phone::DezVideoFrame frame;
  if (!frame.Reset(pixan::FOURCC_I420, captured->width, captured->height, captured->width,
                   captured->height, buffer.data(), buffer.size(), 1, 1, captured->elapsed_time,
                   captured->time_stamp, 0)) {
    return;
  }
  WriteFrame(frame, sink->in);
  const int epoch = g_step_epoch.load();
  const int block = std::max(g_frame_block.load(), 0);
  const bool dropped = sink->engine->DeliverVideoFrame(&frame);
  const bool settled = epoch % 2 == 0 && epoch == g_step_epoch.load();
  WriteFrame(frame, sink->out);
  Json::Value size(Json::arrayValue);
  size.append(static_cast<Json::UInt64>(frame.GetWidth()));
  size.append(static_cast<Json::UInt64>(frame.GetHeight()));
  Json::Value line(Json::objectValue);
  line["index"] = sink->frames++;
  line["size"] = size;
  line["dropped"] = dropped;
  line["settled"] = settled;
  PrintLine("frame", line, block);
}

bool ParseOptions(int argc, char** argv, Options* o, Direction* tx, Direction* rx) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--script") {
      o->script = value;
    } else if (arg == "--out") {
      o->out = value;
    } else if (arg == "--seconds") {
      o->seconds = atoi(value.c_str());
    } else if (arg == "--data") {
      o->data = value;
    } else if (arg == "--loglevel") {
      o->loglevel = value;
    } else if (arg == "--seed") {
      o->seed = strtoull(value.c_str(), nullptr, 10);
    } else if (arg == "--y4m") {
      o->y4m = value;
    } else if (arg == "--camera") {
      if (sscanf(value.c_str(), "%dx%d", &o->camera_width, &o->camera_height) != 2) return false;
    } else if (arg == "--tx") {
      if (!ParseFormat(value, tx)) return false;
    } else if (arg == "--rx") {
      if (!ParseFormat(value, rx)) return false;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !o->script.empty() && !o->out.empty() && o->seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  Direction tx("tx", phone::MPD_TX, 16000, 1, 440);
  Direction rx("rx", phone::MPD_RX, 48000, 2, 1000);
  if (!ParseOptions(argc, argv, &o, &tx, &rx)) return Usage();
  std::ifstream script_file(o.script);
  const std::string text((std::istreambuf_iterator<char>(script_file)),
                         std::istreambuf_iterator<char>());
  Json::Value steps;
  if (!vesk_base::ParseJson(text, &steps, nullptr) || !steps.isArray()) {
    fprintf(stderr, "fxsession: %s is no JSON array of steps\n", o.script.c_str());
    return 1;
  }
  std::string error;
  for (Direction* d : {&tx, &rx}) {
    if (!d->in.Open(o.out + "/" + d->name + "_in.wav", d->rate, d->channels, &error) ||
        !d->out.Open(o.out + "/" + d->name + "_out.wav", d->rate, d->channels, &error)) {
      fprintf(stderr, "fxsession: %s\n", error.c_str());
      return 1;
    }
  }

  // The main thread: commands and resource requests.
  vesk_base::PhysicalSocketServer socket_server;
  vesk_base::ScopedSocketServer scope(&socket_server);
  vesk_base::Thread* main_thread = vesk_base::Thread::Current();
  vesk_base::Thread media_thread;  // the channel manager's worker
  vesk_base::Thread voice_thread;  // the voice engine's audio thread
  media_thread.Start();
  voice_thread.Start();

  phone::RecordingChannelManager media({kVoiceSsrc}, &media_thread);
  phone::RecordingMediaEngine* engine = media.engine();
  if (!media.initialized()) {
    fprintf(stderr, "fxsession: the channel manager does not start\n");
    return 1;
  }
  if (!o.loglevel.empty()) {
    vesk_base::LogMessage::LogToDebug(vesk_base::LogMessage::ParseLogSeverity(o.loglevel));
  }
  std::unique_ptr<SeededRandomSource> random;
  if (o.seed != 0) {
    random = std::make_unique<SeededRandomSource>(o.seed);
    vesk_base::SetRandomSourceForTesting(random.get());
  }
  std::unique_ptr<vesk_effects::FaceDetectorHandle> detector_handle;
  if (!o.data.empty()) {
    detector_handle = std::make_unique<vesk_effects::FaceDetectorHandle>(
        std::make_unique<vesk_effects::TarselFaceDetectorFactory>(o.data));
  }
  vesk_effects::CommonEffectFactory factory(detector_handle.get());
  Page page;
  int status = 0;
  {
    vesk_effects::MediaProcessor processor(&factory, media.channels());
    processor.SignalNotification.connect(&page, &Page::OnNotification);
    processor.SetCameraMuted(false);
    processor.SetMicMuted(false);

    CameraSink sink;
    sink.engine = engine;
    sink.in = fopen((o.out + "/video_in.i420").c_str(), "wb");
    sink.out = fopen((o.out + "/video_out.i420").c_str(), "wb");
    platform::DezVirtualCamera camera;
    camera.name = camera.id = "fxsession";
    camera.width = o.camera_width;
    camera.height = o.camera_height;
    camera.y4m = o.y4m;
    const std::vector<platform::DezVirtualCamera> cameras = {camera};
    platform::DezSetCamerasForTesting(&cameras);
    platform::DezCapturer* capturer = nullptr;
    if (sink.in && sink.out && platform::DezOsInitialize() &&
        platform::DezCameraModuleInitialize()) {
      capturer = platform::DezVideoCapturerConstruct("fxsession", "fxsession", "");
      if (platform::DezConstructionFailedRecord(capturer)) {
        platform::DezFree(capturer);
        capturer = nullptr;
      }
    }
    if (capturer == nullptr ||
        platform::DezVideoCapturerStart(capturer, 0, 0, platform::DEZ_FORMAT_I420, 0,
                                        OnCameraFrame, &sink) != 0) {
      fprintf(stderr, "fxsession: the camera does not start\n");
      status = 1;
    }

    VoiceEngineThread voice(engine, &tx, &rx);
    const uint32_t start = vesk_base::Time();
    const int blocks = o.seconds * 100;
    Json::ArrayIndex next_step = 0;
    for (int k = 0; status == 0 && k < blocks; ++k) {
      g_block = k;
      ++g_step_epoch;
      while (next_step < steps.size()) {
        const Json::Value& step = steps[next_step];
        int at_ms = 0;
        vesk_base::GetIntFromJsonObject(step, "at_ms", &at_ms);
        if (at_ms > k * 10) break;
        ++next_step;
        Json::Value value;
        bool flag = false;
        if (vesk_base::GetValueFromJsonObject(step, "mediaeffects", &value)) {
          processor.BatchCommands(value);
        } else if (vesk_base::GetBoolFromJsonObject(step, "mute_camera", &flag)) {
          processor.SetCameraMuted(flag);
        } else if (vesk_base::GetBoolFromJsonObject(step, "mute_mic", &flag)) {
          processor.SetMicMuted(flag);
        }
        for (const std::string& call : engine->TakeCalls()) PrintLine("engine", call);
        PrintLine("chain", vesk_base::StringVectorToJsonValue(processor.StreamOrder(
                               vesk_effects::StreamKey::Video(phone::kLocalVideoSsrc))));
      }
      g_frame_block = k;
      ++g_step_epoch;
      voice_thread.Send(&voice, 0);
      // Real time runs on: requests complete and the camera captures.
      for (;;) {
        const int32_t wait = vesk_base::TimeDiff(start + 10 * (k + 1), vesk_base::Time());
        if (wait <= 0) break;
        main_thread->ProcessMessages(wait);
      }
    }
    sink.running = false;
    if (capturer) platform::DezDestruct(capturer);
    platform::DezSetCamerasForTesting(nullptr);
    if (sink.in) fclose(sink.in);
    if (sink.out) fclose(sink.out);
  }
  for (const std::string& call : engine->TakeCalls()) PrintLine("engine", call);
  for (Direction* d : {&tx, &rx}) {
    if (!d->in.Close() || !d->out.Close()) status = 1;
  }
  voice_thread.Stop();
  if (random) vesk_base::SetRandomSourceForTesting(nullptr);
  return status;
}
