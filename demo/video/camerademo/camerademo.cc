// The capture and render modules over the virtual cameras.
//
//   camerademo list
//     every camera: name, unique id, product id and its capabilities.
//   camerademo capture [--device ID] [--size WxH] [--fps N]
//                      [--type yuy2|uyvy|rgb24|mjpeg|i420] [--seconds S]
//                      [--png DIR] [--mirror] [--rotate 0|90|180|270]
//                      [--loopback]
//     the best-matching capability, the capture graph, the capturer's
//     double, a render stream with an external callback (through the VP8
//     coders with --loopback); prints the frame rates, alarms, frames and
//     snapshots (PNG) taken.
//
// Cameras come from $VESK_CAMERA_FIXTURE; without it one built-in camera
// ("Demo Camera", YUY2, MJPG and RGB24 at 640 x 480, 30 fps) pauses for
// a second two seconds after it starts.
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morva/system/ticktime.h"
#include "morva/video_modules/video_capture/testing/capturerdouble.h"
#include "morva/video_modules/video_capture/testing/vp8loopback.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"
#include "morva/video_modules/video_render/videorender.h"
#include "pixan/from_i420.h"
#include "platform/dez/dez.h"

namespace {

using morva::VideoCaptureCapability;

// These names serve both the printed output and the parsing of --type, so changing one changes the
// command line too.
const char* CameraDemoTypeName(morva::RawVideoType t) {
  switch (t) {
    case morva::kVideoI420: return "i420";
    case morva::kVideoYUY2: return "yuy2";
    case morva::kVideoUYVY: return "uyvy";
    case morva::kVideoIYUV: return "iyuv";
    case morva::kVideoRGB24: return "rgb24";
    case morva::kVideoRGB565: return "rgb565";
    case morva::kVideoMJPEG: return "mjpeg";
    default: return "unknown";
  }
}

// Compares the name with CameraDemoTypeName for the five types that may be asked for; "iyuv" and
// "rgb565" can be printed but are not accepted here. On false *t keeps its value.
bool CameraDemoTypeOf(const std::string& name, morva::RawVideoType* t) {
  for (morva::RawVideoType c :
       {morva::kVideoI420, morva::kVideoYUY2, morva::kVideoUYVY,
        morva::kVideoRGB24, morva::kVideoMJPEG}) {
    if (name == CameraDemoTypeName(c)) {
      *t = c;
      return true;
    }
  }
  return false;
}

// An I420 picture as an RGB PNG.
bool CameraDemoWritePng(const std::string& path, const morva::VideoFrame& f) {
  const int w = static_cast<int>(f.Width());
  const int h = static_cast<int>(f.Height());
  // The length check comes before the plane pointers are used, so a frame shorter than its stated
  // size is refused rather than read past its end.
  if (w <= 0 || h <= 0 || f.Length() < morva::I420FrameLength(w, h))
    return false;
  // Chroma sides round up for odd sizes: a 5x3 picture has 3x2 chroma planes, so U starts at byte
  // 15 and V at byte 21.
  const int hw = (w + 1) / 2, hh = (h + 1) / 2;
  const uint8_t* y = f.Buffer();
  const uint8_t* u = y + static_cast<size_t>(w) * h;
  const uint8_t* v = u + static_cast<size_t>(hw) * hh;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  if (pixan::I420ToRAW(y, w, u, hw, v, hw, rgb.data(), w * 3, w, h) != 0)
    return false;
  FILE* volatile file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                            nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Set after setjmp and read after a possible longjmp, so it must be volatile to have a defined
  // value then.
  volatile bool ok = false;
  // An error inside libpng jumps back here with a nonzero value, which skips the block and goes on
  // to the cleanup. The pixel vector is built before this point, so the jump passes over no
  // destructor.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < h; ++r)
      png_write_row(png, rgb.data() + static_cast<size_t>(r) * w * 3);
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached on success, on a libpng error and when one of the structures could not be made; libpng
  // accepts null pointers here.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

int CameraDemoList() {
  morva::VideoCaptureDeviceInfo* info =
      morva::videocapturemodule::VideoCaptureImpl::CreateDeviceInfo(0);
  if (!info) {
    std::fprintf(stderr, "no device information\n");
    return 1;
  }
  const uint32_t count = info->NumberOfDevices();
  std::printf("%u camera(s)\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    // The id read here is the key for the capability queries below; a camera whose names cannot be
    // read is left out of the list, though it is still in the printed count.
    char name[256] = "", id[1025] = "", product[129] = "";
    if (info->GetDeviceName(i, name, sizeof(name), id, sizeof(id), product,
                            sizeof(product)) != 0) {
      continue;
    }
    std::printf("camera %u: name \"%s\" id \"%s\" product \"%s\"\n", i, name,
                id, product);
    const int32_t caps = info->NumberOfCapabilities(id);
    for (int32_t c = 0; c < caps; ++c) {
      VideoCaptureCapability cap;
      if (info->GetCapability(id, static_cast<uint32_t>(c), cap) != 0)
        continue;
      std::printf("  capability %d: %dx%d %d fps %s delay %d ms%s\n", c,
                  cap.width, cap.height, cap.maxFPS,
                  CameraDemoTypeName(cap.rawType), cap.expectedCaptureDelay,
                  cap.interlaced ? " interlaced" : "");
    }
  }
  // The device information belongs to the caller and is deleted after the last query.
  delete info;
  return 0;
}

// The render stream's external callback: counts frames and their delay
// behind their render times, keeps snapshots.
class CameraDemoSink : public morva::VideoRenderCallback {
 public:
  // Runs with the lock held throughout, the PNG writing included, so a reader of the counters
  // waits until a snapshot is finished.
  int32_t RenderFrame(const uint32_t, morva::VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mu);
    ++frames;
    // Positive when the frame arrives after its render time: due at 1000 and seen at 1012 gives
    // 12. Early frames give negative values and never count, as the maximum starts at 0.
    const int64_t lateness = morva::TickTime::Now() - frame.RenderTimeMs();
    if (lateness > worstLateMs) worstLateMs = lateness;
    width = frame.Width();
    height = frame.Height();
    // The counter has already been raised, so the first frame is number 1 and snapshots are taken
    // of frames 1, 31, 61 and so on.
    if (!pngDir.empty() && frames % 30 == 1) {
      const std::string path =
          pngDir + "/frame" + std::to_string(frames) + ".png";
      if (CameraDemoWritePng(path, frame)) {
        ++snapshots;
        std::printf("snapshot %s %ux%u\n", path.c_str(), width, height);
      }
    }
    return 0;
  }
  // Guards the counters and the size, which RenderFrame writes and CameraDemoCapture reads for its
  // summary. pngDir is set before the sink is registered and not changed afterwards.
  std::mutex mu;
  std::string pngDir;
  int frames = 0;
  int snapshots = 0;
  int64_t worstLateMs = 0;
  uint32_t width = 0, height = 0;
};

// Builds the chain from its end to its start: render stream and sink, optional VP8 coders, the
// capturer that feeds them, and last the camera module that calls the capturer. It then drives the
// module on this thread until the time is up and takes the chain down from the camera end. Bad
// arguments give 2, a failure to start gives 1.
int CameraDemoCapture(int argc, char** argv) {
  std::string device, pngDir;
  int width = 640, height = 480, fps = 30, rotate = 0;
  double seconds = 5;
  bool mirror = false, loopback = false;
  morva::RawVideoType type = morva::kVideoYUY2;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    // Options with a value move i past it. --size and --type look at the next argument first and
    // move on only when it parses, so a bad value falls through to the error branch, which names
    // the option.
    if (a == "--device" && more) device = argv[++i];
    else if (a == "--png" && more) pngDir = argv[++i];
    else if (a == "--size" && more && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) ++i;
    else if (a == "--fps" && more) fps = std::atoi(argv[++i]);
    else if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
    else if (a == "--rotate" && more) rotate = std::atoi(argv[++i]);
    else if (a == "--type" && more && CameraDemoTypeOf(argv[i + 1], &type)) ++i;
    else if (a == "--mirror") mirror = true;
    else if (a == "--loopback") loopback = true;
    else {
      std::fprintf(stderr, "unknown or incomplete argument: %s\n", a.c_str());
      return 2;
    }
  }
  // Also catches values that are not numbers, since atoi and atof give 0 for them: "--fps abc"
  // ends here.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || fps <= 0 ||
      fps > 60 || seconds <= 0 || seconds > 600) {
    std::fprintf(stderr, "size, rate or time out of range\n");
    return 2;
  }
  // Without --device the first camera's unique id is used; Create() below takes that id, not the
  // name.
  if (device.empty()) {
    morva::VideoCaptureDeviceInfo* info =
        morva::videocapturemodule::VideoCaptureImpl::CreateDeviceInfo(0);
    char name[256], id[1025];
    if (info && info->GetDeviceName(0, name, sizeof(name), id, sizeof(id)) == 0)
      device = id;
    delete info;
  }

  morva::VideoRender* render =
      morva::VideoRender::CreateVideoRender(1, nullptr, false);
  // This is where frames enter the renderer; the sink below receives them at its output.
  morva::VideoRenderCallback* stream =
      render->AddIncomingRenderStream(0, 0, 0, 0, 1, 1);
  // Registered by address, so it has to live until the renderer is destroyed at the end.
  CameraDemoSink sink;
  sink.pngDir = pngDir;
  render->AddExternalRenderCallback(0, &sink);
  if (mirror) render->MirrorRenderStream(0, true, true, true);
  render->StartRender(0);

  morva::capturetest::Vp8Loopback vp8(stream, 0);
  // A quarter turn swaps the sides, so the coders are set up for the rotated picture: 640x480 at
  // 90 or 270 degrees becomes 480x640, at 0 or 180 it stays.
  if (loopback && vp8.Init(static_cast<uint16_t>(rotate % 180 ? height : width),
                           static_cast<uint16_t>(rotate % 180 ? width : height),
                           500, static_cast<uint8_t>(fps)) != 0) {
    std::fprintf(stderr, "the VP8 coders cannot start\n");
    return 1;
  }
  // Raised in the capture callback and read by the loop below without a lock, hence atomic.
  std::atomic<int> captured{0};
  // Captured frames go straight into the render stream or, with --loopback, to the coders, which
  // were given that same stream. The callback holds references to locals of this function, so the
  // module must stop calling it before they go.
  morva::capturetest::CapturerDouble capturer([&](morva::VideoFrame& frame) {
    ++captured;
    if (loopback) vp8.Process(frame);
    else stream->RenderFrame(0, frame);
  });
  capturer.onFrameRate = [](uint32_t rate) {
    // Flushed at once so that the line appears in time even when standard output is a pipe.
    std::printf("OnCaptureFrameRate %u\n", rate);
    std::fflush(stdout);
  };
  capturer.onAlarm = [](bool raised) {
    std::printf("OnNoPictureAlarm %s\n", raised ? "raised" : "cleared");
    std::fflush(stdout);
  };

  morva::VideoCaptureModule* module =
      morva::videocapturemodule::VideoCaptureImpl::Create(1, device.c_str());
  if (!module) {
    std::fprintf(stderr, "no camera \"%s\"\n", device.c_str());
    return 1;
  }
  // Matched by the Release() at the end and by the one on the path where capture does not start.
  module->AddRef();
  module->RegisterCaptureDataCallback(capturer);
  module->RegisterCaptureCallback(capturer);
  module->EnableFrameRateCallback(true);
  // Any angle other than 90, 180 or 270 selects kCameraRotate0.
  module->SetCaptureRotation(rotate == 90    ? morva::kCameraRotate90
                             : rotate == 180 ? morva::kCameraRotate180
                             : rotate == 270 ? morva::kCameraRotate270
                                             : morva::kCameraRotate0);
  // A grey start picture until the camera's first frame.
  morva::VideoFrame start;
  // Luma plus two quarter-size chroma planes: 640x480 needs 460800 bytes.
  const uint32_t startBytes = static_cast<uint32_t>(morva::I420FrameLength(width, height));
  start.VerifyAndAllocate(startBytes);
  // One fill does for all three planes, since 128 is a middle luma and also the neutral chroma
  // value.
  std::memset(start.Buffer(), 128, startBytes);
  start.SetLength(startBytes);
  start.SetWidth(static_cast<uint32_t>(width));
  start.SetHeight(static_cast<uint32_t>(height));
  module->StartSendImage(start, 10);

  VideoCaptureCapability wanted;
  wanted.width = width;
  wanted.height = height;
  wanted.maxFPS = fps;
  wanted.rawType = type;
  if (module->StartCapture(wanted) != 0) {
    std::fprintf(stderr, "capture does not start\n");
    module->Release();
    return 1;
  }
  VideoCaptureCapability settings;
  // Asks for the capability in use, which need not be the one wanted; the line below prints what
  // was really chosen.
  module->CaptureSettings(settings);
  std::printf("capturing \"%s\" %dx%d %d fps %s\n", device.c_str(),
              settings.width, settings.height, settings.maxFPS,
              CameraDemoTypeName(settings.rawType));
  std::fflush(stdout);

  // The module's process duties on this thread; the no-picture alarm
  // watches from the camera's first frame on.
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  bool alarmOn = false;
  while (std::chrono::steady_clock::now() < end) {
    if (!alarmOn && captured.load() > 0) {
      module->EnableNoPictureAlarm(true);
      alarmOn = true;
    }
    // While nothing is due, the thread sleeps for the time the module names and then tests the end
    // time again, so the run can last one such wait longer than asked.
    const int32_t wait = module->TimeUntilNextProcess();
    if (wait > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      continue;
    }
    module->Process();
  }
  // Capture stops first, then the callbacks are taken out and only then is the reference given up,
  // so the module is not left with pointers to the capturer.
  module->StopCapture();
  module->DeRegisterCaptureDataCallback();
  module->DeRegisterCaptureCallback();
  module->Release();
  // Let the render stream deliver what is queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  render->StopRender(0);
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    // The counts of captured and rendered frames are kept at opposite ends of the chain and may
    // differ.
    std::printf("captured %d rendered %d (%ux%u) snapshots %d latest %lld ms "
                "delay %d ms%s\n",
                captured.load(), sink.frames, sink.width, sink.height,
                sink.snapshots, static_cast<long long>(sink.worstLateMs),
                capturer.CaptureDelay(), loopback ? " through VP8" : "");
  }
  morva::VideoRender::DestroyVideoRender(render);
  return 0;
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: camerademo list                  every camera: name, unique id, product id, capabilities\n"
    "       camerademo capture [OPTION ...]  one camera captured and rendered: rates, alarms, frames\n"
    "       camerademo --help                this text\n"
    "capture options (defaults in parentheses):\n"
    "  --device ID             the camera's unique id (the first camera)\n"
    "  --size WxH              the size asked for, up to 4096x4096 (640x480)\n"
    "  --fps N                 the frame rate asked for, 1..60 (30)\n"
    "  --type yuy2|uyvy|rgb24|mjpeg|i420   the format asked for (yuy2)\n"
    "  --seconds S             length of the capture, up to 600 (5)\n"
    "  --png DIR               a PNG snapshot of every 30th frame rendered\n"
    "  --mirror                the render stream mirrored\n"
    "  --rotate 0|90|180|270   the capture rotation in degrees (0)\n"
    "  --loopback              through the VP8 coders between capture and render\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Handed over by address below, so it is declared at this level to outlive both commands.
  std::vector<platform::DezVirtualCamera> builtIn;
  // The built-in camera is installed only when no fixture path is set, and before a command
  // creates its device information.
  if (platform::DezCameraFixturePath().empty()) {
    platform::DezVirtualCamera cam;
    cam.name = "Demo Camera";
    cam.id = "\\\\?\\virtual#vid_0001&pid_0001&mi_00#demo";
    cam.stalls.push_back({2000, 1000});
    builtIn.push_back(cam);
    platform::DezSetCamerasForTesting(&builtIn);
  }
  if (argc >= 2 && std::string(argv[1]) == "list")
    return CameraDemoList();
  if (argc >= 2 && std::string(argv[1]) == "capture")
    return CameraDemoCapture(argc, argv);
  // Usage goes to stderr with 2 here, but to standard output with 0 when --help asks for it.
  std::fputs(kUsage, stderr);
  return 2;
}
