// kitcamera: the kit video engine over virtual cameras. It starts the kit
// (its timer thread shows in /proc), previews a 640x480 and then a 1280x720
// camera cropped to the default aspect with a video processor that drops
// every tenth frame, then sends through a kit video channel: the send codec
// chosen, the connections the session got and the frames it was handed,
// their time stamps across a capturer change, and the media errors of a
// camera that cannot start and of one that has no device.
//
// The cameras come from $VESK_CAMERA_FIXTURE: "vga" (640x480), "hd" (a
// 1280x720 clip, which offers that size alone) and "busy" (held by another
// program), all at 30 frames per second. Results go to stdout, the log to
// stderr.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "platform/dez/dez.h"
#include "platform/threads.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/dezvideoengine.h"
#include "vesk/session/phone/dezvideomediachannel.h"
#include "vesk/session/phone/veskdezvideocapturer.h"
#include "vesk/session/phone/videoframe.h"
#include "vesk/session/phone/videoprocessor.h"
#include "vesk/session/phone/videorenderer.h"

namespace {

void Pump(int ms) { vesk_base::Thread::Current()->ProcessMessages(ms); }

class KitCameraPreview : public phone::VideoRenderer {
 public:
  bool SetSize(int width, int height, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_.push_back(std::to_string(width) + "x" + std::to_string(height));
    return true;
  }
  bool RenderFrame(const phone::VideoFrame* frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    last_ = std::to_string(frame->GetWidth()) + "x" + std::to_string(frame->GetHeight());
    return true;
  }
  void Report(const char* camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    printf("preview %s frames=%d last=%s size=%s\n", camera, frames_, last_.c_str(),
           sizes_.empty() ? "" : sizes_.back().c_str());
    frames_ = 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sizes_;
  int frames_ = 0;
  std::string last_;
};

class KitCameraEffect : public phone::VideoProcessor {
 public:
  void OnFrame(uint32_t, phone::VideoFrame*, bool* drop) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *drop = (++seen_ % 10) == 0;
    if (*drop) ++dropped_;
  }
  int dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

 private:
  std::mutex mutex_;
  int seen_ = 0;
  int dropped_ = 0;
};

class KitCameraSubscriber : public sig::has_slots<> {
 public:
  void OnFrame(phone::VideoCapturer*, const phone::VideoFrame*) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
  }
  void OnFormat(phone::VideoCapturer*, const phone::VideoFormat& format) {
    printf("capture format %dx%d\n", format.width, format.height);
  }
  int frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  int frames_ = 0;
};

class KitCameraErrors : public sig::has_slots<> {
 public:
  void OnError(uint32_t ssrc, phone::VideoMediaChannel::Error error) {
    printf("media error ssrc=%u error=%d\n", ssrc, static_cast<int>(error));
  }
};

// A camera whose device went away before its start completed.
class KitCameraVanished : public phone::VideoCapturer {
 public:
  KitCameraVanished() {
    SetSupportedFormats({phone::VideoFormat(640, 480, 33333333, phone::FOURCC_I420)});
  }
  phone::CaptureResult Start(const phone::VideoFormat&) override {
    vesk_base::Thread::Current()->Post(&handler_);
    return phone::CR_PENDING;
  }
  void Stop() override {}
  bool IsRunning() override { return false; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    fourccs->assign(1, phone::FOURCC_I420);
    return true;
  }

 private:
  struct Report : public vesk_base::MessageHandler {
    explicit Report(KitCameraVanished* c) : camera(c) {}
    void OnMessage(vesk_base::Message*) override {
      camera->SignalStartResult(camera, phone::CR_NO_DEVICE);
    }
    KitCameraVanished* camera;
  };
  Report handler_{this};
};

bool Preview(phone::DezVideoEngine* engine, const char* id, KitCameraPreview* preview) {
  phone::VeskDezVideoCapturer camera;
  if (!camera.Init(phone::Device(id, id))) return false;
  if (!engine->SetVideoCapturer(&camera)) return false;
  KitCameraSubscriber subscriber;
  engine->SubscribeFrames(&subscriber, &KitCameraSubscriber::OnFrame,
                          &KitCameraSubscriber::OnFormat);
  Pump(1200);
  printf("subscriber %s frames>0=%d\n", id, subscriber.frames() > 0 ? 1 : 0);
  preview->Report(id);
  engine->UnsubscribeFrames(&subscriber);
  printf("after unsubscribe running=%d\n", camera.IsRunning() ? 1 : 0);
  const int frames = subscriber.frames();
  Pump(200);
  printf("frames after unsubscribe=%d\n", subscriber.frames() - frames);
  return engine->SetVideoCapturer(nullptr);
}

void ShowConnections(dez::DezClientMediaSession* session) {
  int times = 0;
  const dez::DezConnectionVector* v = dez::DezClientMediaSessionGetConnections(session, &times);
  if (v == nullptr) {
    printf("connections none\n");
    return;
  }
  printf("connection vectors=%d connections=%zu\n", times, platform::DezVectorSize(v));
  for (size_t i = 0; i < platform::DezVectorSize(v); ++i) {
    const dez::DezConnection& c = *platform::DezVectorAt(v, i);
    const size_t components = platform::DezVectorSize(&c.components);
    std::string text = "connection profile=" + std::to_string(c.profile) + " components=";
    for (size_t k = 0; k < components; ++k) {
      text += std::to_string(platform::DezVectorAt(&c.components, k)->id) +
              (k + 1 < components ? "," : "");
    }
    text += " codecs=";
    const size_t codecs = platform::DezVectorSize(&c.codecs);
    for (size_t k = 0; k < codecs; ++k) {
      const dez::DezMediaCodec* codec = platform::DezVectorAt(&c.codecs, k);
      text += std::string(platform::DezStringGet(&codec->name)) + "/" +
              std::to_string(codec->payload_type) + "/" + std::to_string(codec->clock_rate) +
              (k + 1 < codecs ? "," : "");
    }
    text += " vendor=";
    const size_t extensions = platform::DezVectorSize(&c.extensions);
    for (size_t k = 0; k < extensions; ++k) {
      text += std::to_string(platform::DezVectorAt(&c.extensions, k)->id) +
              (k + 1 < extensions ? "," : "");
    }
    printf("%s\n", text.c_str());
  }
}

void ShowFrames(dez::DezClientMediaSession* session, const char* label) {
  dez::DezSentFrame frames[64];
  const int n = dez::DezClientMediaSessionGetSentFrames(session, frames, 64);
  int kit420 = 0;
  int64_t min_delta = INT64_MAX, max_delta = 0;
  for (int i = 0; i < n; ++i) {
    if (frames[i].format == dez::kDezFormat420) ++kit420;
    if (i > 0) {
      const int64_t d = frames[i].time_stamp - frames[i - 1].time_stamp;
      min_delta = std::min(min_delta, d);
      max_delta = std::max(max_delta, d);
    }
  }
  printf("%s frames=%d star420=%d size=%dx%d min_delta_ms=%lld max_delta_ms=%lld\n", label, n,
         kit420, n ? frames[n - 1].width : 0, n ? frames[n - 1].height : 0,
         static_cast<long long>(n > 1 ? min_delta / 1000000 : 0),
         static_cast<long long>(n > 1 ? max_delta / 1000000 : 0));
}

// The command line, printed by --help.
constexpr char kUsage[] =
    "usage: kitcamera          the kit video engine over the cameras of $VESK_CAMERA_FIXTURE\n"
    "       kitcamera --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(kUsage, stdout);
    return 0;
  }
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_VERBOSE);
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  if (thread == nullptr) return 1;
  const char* const kTimerThread = "DezVideoEngine";
  printf("DezVideoEngine threads before=%d\n", platform::ProcessThreadsNamed(kTimerThread));
  {
    phone::DezVideoEngine first;
    if (!first.Init()) return 1;
    printf("DezVideoEngine threads running=%d\n", platform::ProcessThreadsNamed(kTimerThread));
    first.Terminate();
    printf("DezVideoEngine threads after terminate=%d\n",
           platform::ProcessThreadsNamed(kTimerThread));
  }
  // The kit's modules are started once per process: a second engine does
  // not start them again, so their failing now does not matter.
  platform::DezFailInitializeForTesting(true);
  phone::DezVideoEngine engine;
  const bool second = engine.Init();
  platform::DezFailInitializeForTesting(false);
  printf("second engine init=%d\n", second ? 1 : 0);
  if (!second) return 1;

  KitCameraPreview preview;
  KitCameraEffect effect;
  engine.SetLocalRenderer(&preview);
  engine.RegisterVideoProcessor(&effect);
  if (!Preview(&engine, "vga", &preview) || !Preview(&engine, "hd", &preview)) return 1;
  printf("effect dropped>0=%d\n", effect.dropped() > 0 ? 1 : 0);
  engine.UnregisterVideoProcessor(&effect);
  engine.SetLocalRenderer(nullptr);

  phone::VeskDezVideoCapturer hd;
  if (!hd.Init(phone::Device("hd", "hd")) || !engine.SetVideoCapturer(&hd)) return 1;
  KitCameraErrors errors;
  {
    std::unique_ptr<phone::DezVideoMediaChannel> channel(engine.CreateChannel(nullptr));
    if (!channel) return 1;
    channel->SignalMediaError.connect(&errors, &KitCameraErrors::OnError);
    channel->AddSendStream(phone::StreamParams::CreateLegacy(2222));
    channel->SetSendCodecs({phone::VideoCodec(99, "H264-SVC", 1280, 720, 30, 0)});
    const phone::VideoCodec codec = channel->send_codec();
    printf("send codec %s/%d %dx%dx%d\n", codec.name.c_str(), codec.id, codec.width, codec.height,
           codec.framerate);
    printf("set send=%d\n", channel->SetSend(true) ? 1 : 0);
    Pump(1500);
    ShowConnections(channel->session());
    ShowFrames(channel->session(), "camera");
    // The stream takes a capturer of its own: its frames follow on.
    phone::VeskDezVideoCapturer vga;
    if (!vga.Init(phone::Device("vga", "vga"))) return 1;
    // The engine's camera may still deliver a frame while the stream
    // changes over, so the first own frame (640x480, the camera's are
    // 640x360) is measured against the frame sent just before it; both
    // carry their capturer's own time stamp.
    channel->SetCapturer(2222, &vga);
    vga.Start(phone::VideoFormat(640, 480, 33333333, phone::FOURCC_I420));
    Pump(1000);
    dez::DezSentFrame frames[64];
    const int n = dez::DezClientMediaSessionGetSentFrames(channel->session(), frames, 64);
    for (int i = 1; i < n; ++i) {
      if (frames[i].height == 480 && frames[i - 1].height != 480) {
        printf("first own frame after %lld ns\n",
               static_cast<long long>(frames[i].time_stamp - frames[i - 1].time_stamp));
        break;
      }
    }
    ShowFrames(channel->session(), "own capturer");
    vga.Stop();
    channel->SetCapturer(2222, nullptr);

    // Cameras that cannot serve the sending channel.
    engine.SetVideoCapturer(nullptr);
    phone::VeskDezVideoCapturer busy;
    if (!busy.Init(phone::Device("busy", "busy"))) return 1;
    engine.SetVideoCapturer(&busy);
    Pump(500);
    engine.SetVideoCapturer(nullptr);
    KitCameraVanished vanished;
    engine.SetVideoCapturer(&vanished);
    Pump(200);
    engine.SetVideoCapturer(nullptr);
    channel->SetSend(false);
  }
  engine.Terminate();
  printf("kitcamera done\n");
  return 0;
}
