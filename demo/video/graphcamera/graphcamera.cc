// A camera of known content in the PipeWire graph, for tests and demos: a
// Video/Source node of our own (platform/pipewire/pwcamerasource.h) that
// offers the formats given and, once a consumer agrees on one, sends frames
// whose blocks carry their number, at the format's rate.
//
//   graphcamera [--remote <socket>] [--name <node name>]
//               [--description <text>] --format <FORM>:<W>x<H>@<FPS> ...
//               [--fault refuse|short|truncated|othersize] [--frames]
//
// FORM is one of YUY2, UYVY, NV12, I420, RGB, BGR, RGBx, BGRx, xRGB, xBGR,
// RGBA, BGRA, ARGB, ABGR, MJPG. Prints "graphcamera: started" once the node
// is in the graph; with --frames a line "frame <number> sent at <ns> ns
// monotonic" for each frame; ends on SIGTERM or SIGINT with the count of
// frames sent.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pipewire/pwcamerasource.h"

namespace {

volatile sig_atomic_t g_graphcamera_stop = 0;

void GraphCameraStop(int) { g_graphcamera_stop = 1; }

void GraphCameraFrame(void*, uint32_t number, int64_t ns) {
  printf("frame %u sent at %lld ns monotonic\n", number, static_cast<long long>(ns));
  fflush(stdout);
}

bool GraphCameraFormat(const char* text, platform::PwVideoFormat* f) {
  char form[8] = {0};
  int w = 0, h = 0, fps = 0;
  if (sscanf(text, "%7[A-Za-z0-9]:%dx%d@%d", form, &w, &h, &fps) != 4 ||
      !platform::PwPixelsFromName(form, &f->pixels) || w < 2 || h < 2 ||
      w > platform::kPwMaxSide || h > platform::kPwMaxSide || fps < 1 || fps > 240) {
    return false;
  }
  f->width = w;
  f->height = h;
  f->rate_num = fps;
  f->rate_den = 1;
  return true;
}

int GraphCameraUsage() {
  fprintf(stderr,
          "usage: graphcamera [--remote SOCKET] [--name NAME] [--description TEXT]\n"
          "                   --format FORM:WxH@FPS ... [--fault refuse|short|truncated|"
          "othersize] [--frames]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string remote;
  platform::PwCameraSource::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--remote" && value) {
      remote = argv[++i];
    } else if (arg == "--name" && value) {
      options.name = argv[++i];
    } else if (arg == "--description" && value) {
      options.description = argv[++i];
    } else if (arg == "--format" && value) {
      platform::PwVideoFormat f;
      if (!GraphCameraFormat(argv[++i], &f)) {
        fprintf(stderr, "graphcamera: not a format: %s\n", argv[i]);
        return GraphCameraUsage();
      }
      options.formats.push_back(f);
    } else if (arg == "--fault" && value) {
      const std::string fault = argv[++i];
      using Fault = platform::PwCameraSource::Fault;
      if (fault == "refuse") {
        options.fault = Fault::kRefuseFormat;
      } else if (fault == "short") {
        options.fault = Fault::kShortFrames;
      } else if (fault == "truncated") {
        options.fault = Fault::kTruncatedJpeg;
      } else if (fault == "othersize") {
        options.fault = Fault::kOtherSizeJpeg;
      } else {
        return GraphCameraUsage();
      }
    } else if (arg == "--frames") {
      options.on_frame = GraphCameraFrame;
    } else {
      return GraphCameraUsage();
    }
  }
  if (options.formats.empty()) return GraphCameraUsage();
  signal(SIGTERM, GraphCameraStop);
  signal(SIGINT, GraphCameraStop);
  platform::PwCameraSource source(remote, options);
  std::string why;
  if (!source.Start(&why)) {
    fprintf(stderr, "graphcamera: %s\n", why.c_str());
    return 1;
  }
  printf("graphcamera: started\n");
  fflush(stdout);
  while (!g_graphcamera_stop) pause();
  printf("graphcamera: sent %llu frames\n", static_cast<unsigned long long>(source.Sent()));
  return 0;
}
