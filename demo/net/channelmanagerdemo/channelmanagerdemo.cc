// The channel manager on a media thread, in a call between two sides of one
// process over loopback ICE: each side's manager (with this build's media
// engine) makes a voice, a video and a data channel on its session; the
// offer and answer are applied, the channels enabled, the media and audio
// monitors run every 100 ms and the connection monitor every 250 ms. The
// device lists come from the fixtures; adding a camera to the fixture and
// removing it again is seen on the main thread. The video channel shares a
// window of the virtual desktop, which is then minimised, restored and
// closed.
//
//   channelmanagerdemo [-q]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dez/dez.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/loopbacksession_testutil.h"
#include "vesk/p2p/base/testportallocator_testutil.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/mediacontentdescription.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/videochannel.h"
#include "vesk/session/phone/voicechannel.h"

namespace {

constexpr int kCallTimeoutMs = 20000;
// The same number as the window id 23130 in the desktop fixture, written in hexadecimal. The two
// must agree, or there is no such window to share.
constexpr uint64_t kSharedWindow = 0x5A5A;
// A row for each side, the initiator first, and in it the audio, video and data streams. All six
// differ, so a stream's SSRC also tells its side.
constexpr uint32_t kSsrc[2][3] = {{0x1001, 0x1002, 0x1003},
                                  {0x2001, 0x2002, 0x2003}};

// Builds the description of side n, 0 for the initiator and 1 for the responder. Both list the
// same codecs, so offer and answer agree without any selection; only the SSRCs and the transport
// details depend on n.
p2p::SessionDescription* MakeDescription(int n) {
  auto* desc = new p2p::SessionDescription();
  auto* audio = new phone::AudioContentDescription();
  audio->AddCodec(phone::AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  audio->AddLegacyStream(kSsrc[n][0]);
  // RTP and RTCP share one transport, here and in the other two contents.
  audio->set_rtcp_mux(true);
  desc->AddContent("audio", phone::kNsJingleRtp, audio);
  auto* video = new phone::VideoContentDescription();
  video->AddCodec(phone::VideoCodec(100, "VP8", 640, 400, 30, 0));
  video->AddLegacyStream(kSsrc[n][1]);
  video->set_rtcp_mux(true);
  desc->AddContent("video", phone::kNsJingleRtp, video);
  auto* data = new phone::DataContentDescription();
  data->AddCodec(phone::DataCodec(phone::kDataCodecId, phone::kDataCodecName, 0));
  data->AddLegacyStream(kSsrc[n][2]);
  data->set_rtcp_mux(true);
  desc->AddContent("data", phone::kNsJingleRtp, data);
  for (const char* content : {"audio", "video", "data"}) {
    // Added once the contents exist, under the same names. CallSide::Start opens its channels by
    // these names, so a change must be made in both places.
    p2p::AddDemoTransportInfo(desc, content, n + 1);
  }
  return desc;
}

// Counts each monitor's updates and the gaps between them.
struct MonitorCount {
  int updates = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  void Tick() {
    last = vesk_base::Time();
    // Only the first tick sets the start, and last moves with each one.
    if (updates++ == 0) first = last;
  }
  int MeanGapMs() const {
    // n updates have n - 1 gaps between them: 11 updates over 1000 ms give 100. With fewer than
    // two there is no gap, and the test also avoids dividing by zero.
    return updates > 1 ? vesk_base::TimeDiff(last, first) / (updates - 1) : 0;
  }
};

// One end of the call: a manager, its session and the three channels made on it. The order of use
// is Start, then the negotiation on the session, then Enable, since Enable and Writable use the
// channel pointers without testing them. The slots run on the main thread and only count and
// print, so RunDemo can read the public counters there without a lock.
class CallSide : public sig::has_slots<> {
 public:
  CallSide(vesk_base::Thread* main, vesk_base::Thread* media,
           p2p::PortAllocator* allocator, const char* role, bool initiator,
           p2p::SessionDescription* local, p2p::SessionDescription* remote)
      : main_(main),
        manager_(media),
        session_(main, media, allocator, role, initiator, phone::kNsJingleRtp) {
    session_.set_verbose(false);
    session_.set_local_description(local);
    session_.set_remote_description(remote);
    manager_.SignalDevicesChange.connect(this, &CallSide::OnDevicesChange);
  }
  // The channels go while the manager and session still exist, as members are destroyed after this
  // body. Video goes before the voice channel it was created with. The tests cover a Start that
  // stopped halfway.
  ~CallSide() override {
    if (video_) manager_.DestroyVideoChannel(video_);
    if (voice_) manager_.DestroyVoiceChannel(voice_);
    if (data_) manager_.DestroyDataChannel(data_);
  }

  // The manager must be initialised before it can make channels, and voice comes before video,
  // which is given the voice channel. The signals are connected only when all three exist, and
  // well before Enable starts the monitors, so no update is missed.
  bool Start() {
    if (!manager_.Init()) return false;
    voice_ = manager_.CreateVoiceChannel(&session_, "audio", false);
    video_ = manager_.CreateVideoChannel(&session_, "video", false, voice_);
    data_ = manager_.CreateDataChannel(&session_, "data", false);
    if (!voice_ || !video_ || !data_) return false;
    voice_->SignalMediaMonitor.connect(this, &CallSide::OnVoiceMedia);
    voice_->SignalAudioMonitor.connect(this, &CallSide::OnAudio);
    voice_->SignalConnectionMonitor.connect(this, &CallSide::OnConnections);
    video_->SignalMediaMonitor.connect(this, &CallSide::OnVideoMedia);
    video_->SignalScreencastWindowEvent.connect(this, &CallSide::OnWindowEvent);
    return true;
  }
  void Enable() {
    voice_->Enable(true);
    video_->Enable(true);
    data_->Enable(true);
    voice_->StartMediaMonitor(100);
    voice_->StartAudioMonitor(100);
    video_->StartMediaMonitor(100);
    voice_->StartConnectionMonitor(250);
  }
  bool Writable() const {
    return voice_->writable() && video_->writable() && data_->writable();
  }
  void PrintDevices() {
    std::vector<std::string> names;
    const char* kinds[] = {"microphones", "speakers", "cameras"};
    for (int k = 0; k < 3; ++k) {
      k == 0   ? manager_.GetAudioInputDevices(&names)
      : k == 1 ? manager_.GetAudioOutputDevices(&names)
               : manager_.GetVideoCaptureDevices(&names);
      std::printf("%s %s:", session_.role(), kinds[k]);
      for (const std::string& n : names) std::printf(" [%s]", n.c_str());
      std::printf("\n");
    }
  }

  phone::ChannelManager* manager() { return &manager_; }
  p2p::LoopbackSession* session() { return &session_; }
  phone::VideoChannel* video() { return video_; }
  MonitorCount voice_media, audio, connections, video_media;
  int device_changes = 0;
  // Signals that arrived on some other thread than main. One is enough to fail the demo.
  int off_thread = 0;
  std::vector<int> window_events;

 private:
  // Called first in each slot, so that every signal is checked for its thread.
  void Check() {
    if (!main_->IsCurrent()) ++off_thread;
  }
  void OnDevicesChange() {
    Check();
    ++device_changes;
    std::printf("%s devices changed\n", session_.role());
  }
  void OnVoiceMedia(phone::VoiceChannel*, const phone::VoiceMediaInfo&) {
    Check();
    voice_media.Tick();
  }
  void OnAudio(phone::VoiceChannel*, const phone::AudioInfo&) {
    Check();
    audio.Tick();
  }
  void OnConnections(phone::VoiceChannel*,
                     const std::vector<p2p::ConnectionInfo>&) {
    Check();
    connections.Tick();
  }
  void OnVideoMedia(phone::VideoChannel*, const phone::VideoMediaInfo&) {
    Check();
    video_media.Tick();
  }
  void OnWindowEvent(uint32_t ssrc, phone::WindowEvent event) {
    Check();
    window_events.push_back(event);
    std::printf("%s screencast %u window event %d\n", session_.role(), ssrc,
                static_cast<int>(event));
  }

  vesk_base::Thread* main_;
  // Declared before the session, so it is built first and destroyed after it.
  phone::ChannelManager manager_;
  p2p::LoopbackSession session_;
  phone::VoiceChannel* voice_ = nullptr;
  phone::VideoChannel* video_ = nullptr;
  phone::DataChannel* data_ = nullptr;
};

bool WriteFile(const std::string& path, const std::string& text) {
  // Truncating replaces the old list, which is how a camera is added or removed while the demo
  // runs.
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int RunDemo() {
  // The fixtures of the virtual devices, in a folder of our own.
  char dir[] = "/tmp/vesk_cmdemo_XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so dir has to be an array and not a
  // pointer to a literal.
  if (!mkdtemp(dir)) return 1;
  const std::string cameras = std::string(dir) + "/cameras.json";
  const std::string desktop = std::string(dir) + "/desktop.json";
  // In a raw string the backslashes stay as typed, and JSON then halves them: four become two, and
  // two become one.
  const std::string one_camera =
      R"({"cameras": [{"name": "Front Camera", "id": "\\\\?\\usb#vid_0001&pid_0002"}]})";
  const std::string two_cameras =
      R"({"cameras": [{"name": "Front Camera", "id": "\\\\?\\usb#vid_0001&pid_0002"},
                      {"name": "Document Camera", "id": "pci#doc"}]})";
  WriteFile(cameras, one_camera);
  WriteFile(desktop, R"({"screens": [{"width": 1280, "height": 720}],
      "windows": [{"id": 23130, "title": "Shared notes", "width": 320, "height": 240}]})");
  // Set before the media thread and the managers exist: changing the environment while other
  // threads read it is not allowed, and the managers find their devices through these files.
  setenv("VESK_CAMERA_FIXTURE", cameras.c_str(), 1);
  setenv("VESK_DESKTOP_FIXTURE", desktop.c_str(), 1);

  vesk_base::Thread* main = vesk_base::Thread::Current();
  vesk_base::Thread media;
  media.SetName("media");
  if (!media.Start()) return 1;
  bool ok = true;
  {
    // The block makes both sides and the allocator go away before media.Stop(), since destroying
    // the channels still needs the running media thread.
    p2p::LoopbackPortAllocator allocator(false);
    // Each session gets descriptions of its own: the original is the local one on its own side,
    // and a copy is the remote one on the other.
    p2p::SessionDescription* offer = MakeDescription(0);
    p2p::SessionDescription* answer = MakeDescription(1);
    CallSide initiator(main, &media, &allocator, "initiator", true, offer,
                       answer->Copy());
    CallSide responder(main, &media, &allocator, "responder", false, answer,
                       offer->Copy());
    initiator.session()->set_peer(responder.session());
    responder.session()->set_peer(initiator.session());
    // If the initiator fails, the responder is not started at all; its destructor copes with
    // channels that were never made.
    if (!initiator.Start() || !responder.Start()) {
      std::printf("channels failed to start\n");
      ok = false;
    }
    if (ok) {
      initiator.PrintDevices();
      for (CallSide* s : {&initiator, &responder}) {
        s->session()->ConnectAllChannelsEarly();
      }
      // The states follow the order of a call: the offer is sent and received, then the answer is
      // sent and received. Each side needs the remote description before it can answer or finish.
      initiator.session()->SetState(p2p::BaseSession::STATE_SENTINITIATE);
      responder.session()->SetState(p2p::BaseSession::STATE_RECEIVEDINITIATE);
      responder.session()->SetState(p2p::BaseSession::STATE_SENTACCEPT);
      initiator.session()->SetState(p2p::BaseSession::STATE_RECEIVEDACCEPT);
      initiator.session()->CompleteAllNegotiations();
      responder.session()->CompleteAllNegotiations();
      initiator.Enable();
      responder.Enable();
      // Waiting has to happen on the main thread in a way that lets its messages run, because that
      // is where the slots are called.
      const bool writable = p2p::WaitFor(
          main, [&] { return initiator.Writable() && responder.Writable(); },
          kCallTimeoutMs);
      std::printf("channels %s\n", writable ? "writable" : "NOT writable");
      // A failure skips the steps below but still passes through the cleanup at the end.
      ok = writable;
    }
    if (ok) {
      // The monitors, about five rounds of each (a loaded machine may take
      // longer than the second they take alone).
      auto enough = [](CallSide* s) {
        // Five updates at 100 ms and two at 250 ms both take about half a second, so neither kind
        // holds up the other.
        return s->voice_media.updates >= 5 && s->audio.updates >= 5 &&
               s->video_media.updates >= 5 && s->connections.updates >= 2;
      };
      // The result is not looked at here. The loop below prints the counts first and then tests
      // them again, so a failed run still shows how far each monitor got.
      p2p::WaitFor(main, [&] { return enough(&initiator) && enough(&responder); },
                   kCallTimeoutMs);
      for (CallSide* s : {&initiator, &responder}) {
        std::printf(
            "%s monitors: voice media %d (every %d ms), audio %d (every %d "
            "ms), video media %d (every %d ms), connections %d (every %d ms)\n",
            s->session()->role(), s->voice_media.updates,
            s->voice_media.MeanGapMs(), s->audio.updates, s->audio.MeanGapMs(),
            s->video_media.updates, s->video_media.MeanGapMs(),
            s->connections.updates, s->connections.MeanGapMs());
        ok &= enough(s);
      }

      // A camera is plugged in, then taken away again.
      WriteFile(cameras, two_cameras);
      // &= evaluates its right side even when ok is already false, so the later steps still run
      // and print. The counter is never reset, hence 1 for the plugged camera and 2 after its
      // removal.
      ok &= p2p::WaitFor(main, [&] { return initiator.device_changes >= 1; }, 3000);
      initiator.PrintDevices();
      WriteFile(cameras, one_camera);
      ok &= p2p::WaitFor(main, [&] { return initiator.device_changes >= 2; }, 3000);
      initiator.PrintDevices();

      // The initiator shares a window; the window is minimised, restored and
      // closed.
      phone::VideoChannel* video = initiator.video();
      const bool shared = video->AddScreencast(
          kSsrc[0][1], phone::ScreencastId::ForWindow(kSharedWindow), 5);
      std::printf("screencast %s\n", shared ? "started" : "NOT started");
      // The same SSRC is already in use, so this call has to be refused; success here fails the
      // demo.
      const bool again = video->AddScreencast(
          kSsrc[0][1], phone::ScreencastId::ForWindow(kSharedWindow), 5);
      std::printf("second screencast on that SSRC %s\n",
                  again ? "started" : "refused");
      ok &= shared && !again;
      for (int event : {phone::WE_MINIMIZE, phone::WE_RESTORE, phone::WE_CLOSE}) {
        platform::DezVirtualWindowEvent(kSharedWindow, event);
      }
      // The events come back as signals on the main thread, so they are waited for and not
      // expected at once.
      ok &= p2p::WaitFor(main, [&] { return initiator.window_events.size() >= 3; },
                         3000);
      // The window has been closed by now, but its screencast is still registered and has to be
      // removable.
      ok &= video->RemoveScreencast(kSsrc[0][1]);
      ok &= initiator.off_thread == 0 && responder.off_thread == 0;
    }
  }
  media.Stop();
  unlink(cameras.c_str());
  unlink(desktop.c_str());
  // rmdir removes only an empty folder, so both fixtures are deleted first.
  rmdir(dir);
  std::printf(ok ? "channel manager demo passed\n"
                 : "channel manager demo FAILED\n");
  return ok ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: channelmanagerdemo [-q]   voice, video and data channels of two channel managers\n"
    "  -q   leaves out the info log lines\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Line buffering makes each line appear at once even when the output goes to a pipe or a file,
  // in step with the log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  vesk_base::LogMessage::LogToDebug(quiet ? vesk_base::LS_WARNING
                                          : vesk_base::LS_INFO);
  return RunDemo();
}
