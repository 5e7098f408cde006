// Draws a moving test pattern through the rendering manager into a texture
// of a running texturesink (the 3D plugin's stand-in), and prints what the
// page would be told.
//
//   texturesink --name lumet-demo --png-dir /tmp --png-frames 3 &
//   renderdemo --name lumet-demo [--frames 60] [--size 1280x720]
//              [--texture 640x480] [--version 0.1.44.0]
#include <json/json.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/i420testframe_testutil.h"
#include "vesk/vernostin/simplerenderingmanager.h"

namespace {

// A page connection that prints what it is sent.
class PrintingListener : public ostin::BrowserListener {
 public:
  // The base class gets whatever thread is current at construction, so main wraps its own thread
  // before it creates the listener.
  explicit PrintingListener(const std::string& version)
      : BrowserListener(vesk_base::Thread::Current()), page_("page", nullptr) {
    page_.vn_args["lumetVersion"] = version;
  }
  void SendToConnection(const std::string&, const Json::Value& message, int) override {
    // An empty indentation makes the writer put the whole message on one line, so each message is
    // one "page <-" line. The flush shows it at once even when stdout is a pipe.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    printf("page <- %s\n", Json::writeString(builder, message).c_str());
    fflush(stdout);
  }
  // Every id resolves to the one connection held here, so the pointer is valid only as long as the
  // listener lives.
  ostin::BrowserConnection* FindConnection(const std::string&) override { return &page_; }

 private:
  ostin::BrowserConnection page_;
};

bool ParseSize(const std::string& text, int* w, int* h) {
  // Both numbers must parse, so "640x" gives one conversion and is refused. The outputs may
  // already be overwritten when this returns false; main exits in that case.
  return sscanf(text.c_str(), "%dx%d", w, h) == 2 && *w > 0 && *h > 0 && *w <= 8192 &&
         *h <= 8192;
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: renderdemo --name NAME [--frames N] [--size WxH] [--texture WxH] [--version V]\n"
    "       renderdemo --help     this text\n"
    "  --name NAME          the channel name of a running texturesink\n"
    "  --frames N           pattern frames drawn, 33 ms apart, 1..100000 (60)\n"
    "  --size WxH           the stream's frame size, up to 8192x8192 (1280x720)\n"
    "  --texture WxH        the texture's size on the page, up to 8192x8192 (640x480)\n"
    "  --version V          the plugin version the page reports (0.1.44.0)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string name, version = "0.1.44.0";
  int frames = 60, w = 1280, h = 720, tw = 640, th = 480;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i], value = argv[i + 1];
    bool ok = true;
    if (arg == "--name") {
      name = value;
    } else if (arg == "--frames") {
      // Text without a leading number becomes 0 here, which the range check after the loop
      // refuses.
      frames = atoi(value.c_str());
    } else if (arg == "--size") {
      ok = ParseSize(value, &w, &h);
    } else if (arg == "--texture") {
      ok = ParseSize(value, &tw, &th);
    } else if (arg == "--version") {
      version = value;
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "bad option %s %s\n", arg.c_str(), value.c_str());
      return 2;
    }
  }
  if (name.empty() || frames < 1 || frames > 100000) {
    fputs(kUsage, stderr);
    return 2;
  }
  vesk_base::Thread* thread = vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  PrintingListener listener(version);
  ostin::SimpleRenderingManager manager(nullptr);
  manager.Attach(&listener);
  phone::VideoRenderer* stream = manager.RegisterStream("page", "demo@local", "s1", 1234);
  Json::Value on(Json::arrayValue);
  // The arguments are positional and all strings, numbers included: a 640x480 texture ends the
  // array with "640", "480". "demo@local", "s1" and "1234" repeat the values given to
  // RegisterStream.
  for (const std::string& e : {std::string("streamon"), std::string("demo@local"),
                               std::string("s1"), name, std::string("7"), std::string("1234"),
                               std::to_string(tw), std::to_string(th)}) {
    on.append(e);
  }
  manager.OnStreamOn("page", on);
  std::atomic<bool> done{false};
  // Frames are drawn on a second thread so that this one stays free to process its messages. The
  // lambda captures locals by reference, which holds because the thread is joined before main
  // returns.
  std::thread feeder([&] {
    stream->SetSize(w, h, 0);
    ostin::I420TestFrame frame(w, h);
    for (int i = 0; i < frames; ++i) {
      frame.Paint(i);
      stream->RenderFrame(&frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    // Set only after the last frame, since it ends the message loop on the main thread; 60 frames
    // keep that loop going for about 2 seconds.
    done = true;
  });
  while (!done) thread->ProcessMessages(10);
  feeder.join();
  // Messages are pumped for 200 ms more, so that what the last frames left queued for this thread
  // can still be handled before the stream is turned off.
  int64_t end = platform::RealMonotonicMillis() + 200;
  while (platform::RealMonotonicMillis() < end) thread->ProcessMessages(10);
  Json::Value off(Json::arrayValue);
  for (const std::string& e :
       {std::string("streamoff"), std::string("demo@local"), std::string("s1"), name,
        std::string("7")}) {
    off.append(e);
  }
  // The listener is declared before the manager and so outlives it, which keeps the attached
  // pointer valid through these last calls.
  manager.OnStreamOff("page", off);
  manager.Shutdown();
  return 0;
}
