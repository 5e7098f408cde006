// The video-conferencing kit's capture operations, over the machine's
// cameras or virtual devices: with $VESK_CAMERA_FIXTURE set, the cameras it
// describes (a moving test pattern at their frame rate); else the Video/Source
// nodes of the PipeWire graph when a daemon answers (platform/pipewire);
// else none. A virtual desktop with screens and windows described by a
// fixture. Frames arrive on the kit's own capture thread, paced by the
// real-time clock or, for a graph camera, as the graph delivers them. A
// camera's frame is read from its file, made, or converted from the graph's
// straight into a kit image that the receiver may take (DezFrame::image).
//
// Camera fixture (file named by $VESK_CAMERA_FIXTURE, or set from code):
//   {"cameras": [{"name": "Front Camera", "id": "\\\\?\\usb#vid_1&pid_2",
//                 "width": 640, "height": 480, "fps": 30},
//                {"name": "Clip", "id": "clip", "y4m": "/path/clip.y4m"}]}
// The desktop's screens and windows are those of platform/desktop/windowlist.h:
// the virtual desktop (its fixture, $VESK_DESKTOP_FIXTURE, is described in
// platform/desktop/desktopfixture.h) or the X server's. A window capturer
// looks at its window before each frame: when it was closed, minimised or
// restored since, that is its window event.
#ifndef PLATFORM_DEZ_DEZ_H_
#define PLATFORM_DEZ_DEZ_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktopfixture.h"

namespace platform {

struct DezImage420;  // platform/dez/dezimage.h

// First word of a kit record whose construction failed: the bytes F7 BE C4 FF.
constexpr uint32_t kDezConstructionFailed = 0xFFC4BEF7u;

// The kit's picture formats.
enum DezFormat : int32_t {
  DEZ_FORMAT_UNKNOWN = 0,
  DEZ_FORMAT_I420 = 1,
  DEZ_FORMAT_YUY2 = 2,
  DEZ_FORMAT_ARGB = 3,
};
// The FOURCC code of a kit format (0 for an unknown one), and back.
uint32_t DezFormatToFourcc(int32_t format);
int32_t DezFourccToFormat(uint32_t fourcc);

// Window events of a window capturer.
enum DezWindowEvent { DEZ_WINDOW_CLOSED = 1, DEZ_WINDOW_MINIMIZED = 2,
                      DEZ_WINDOW_RESTORED = 3 };

struct DezFrame {
  uint32_t header = 0;  // kDezConstructionFailed when it could not be built
  int width = 0;
  int height = 0;
  int32_t format = DEZ_FORMAT_UNKNOWN;
  uint32_t pixel_width = 1;
  uint32_t pixel_height = 1;
  int64_t elapsed_time = 0;  // ns since the capture started
  int64_t time_stamp = 0;    // ns
  uint32_t data_size = 0;
  // Valid only during the callback: the capturer writes its next frame there.
  const uint8_t* buffer = nullptr;
  // A camera's I420 frame is a kit image of the frame's size whose planes,
  // one after another, are |buffer|; null for other frames. The callback
  // may take the image instead of copying it, putting in its place an image
  // of its own (a whole one of the same size is used again) or null; the
  // capturer writes its next frame into what it finds there, or into a new
  // image. What stays here the callback may not keep.
  DezImage420** image = nullptr;
};

struct DezCapability {
  int width = 0;
  int height = 0;
  int64_t frame_interval = 0;  // ns
  int32_t format = DEZ_FORMAT_UNKNOWN;
};

struct DezWindow {
  uint64_t handle = 0;
};

struct DezCapturer;  // its first word is the construction marker

typedef void (*DezFrameCallback)(DezCapturer* capturer, const DezFrame* frame,
                                 void* context);
typedef void (*DezWindowEventCallback)(DezCapturer* capturer, int event,
                                       void* context);

// Once per process each; false when a test made them fail.
bool DezOsInitialize();
bool DezCameraModuleInitialize();
bool DezDesktopModuleInitialize();
bool DezWindowModuleInitialize();

// Constructors never return null: a failed record carries the marker and is
// released with DezFree, never destructed. DezDestruct stops and frees.
bool DezConstructionFailedRecord(const DezCapturer* capturer);
void DezFree(DezCapturer* capturer);
void DezDestruct(DezCapturer* capturer);

// Camera capturer, over the virtual camera of that id (or name).
DezCapturer* DezVideoCapturerConstruct(const std::string& name,
                                       const std::string& id,
                                       const std::string& extra);
bool DezVideoCapturerGetCapabilities(DezCapturer* capturer,
                                     std::vector<DezCapability>* caps);
// 0 on success.
int DezVideoCapturerStart(DezCapturer* capturer, int width, int height,
                          int32_t format, int64_t interval,
                          DezFrameCallback callback, void* context);
bool DezVideoCapturerIsStarted(DezCapturer* capturer);
void DezVideoCapturerStop(DezCapturer* capturer);

// Desktop capturer: one screen by index; ARGB frames of the screen's size.
DezCapturer* DezDesktopCapturerConstruct();
int DezDesktopCapturerStart(DezCapturer* capturer, int screen,
                            DezFrameCallback callback, int flags,
                            int64_t interval, void* context);
void DezDesktopCapturerStop(DezCapturer* capturer);

// Window capturer: one window; its events come through |events|.
DezCapturer* DezWindowCapturerConstruct();
int DezWindowCapturerStart(DezCapturer* capturer, const DezWindow* window,
                           DezFrameCallback callback,
                           DezWindowEventCallback events, int flags,
                           int64_t interval, void* context);
void DezWindowCapturerStop(DezCapturer* capturer);

// One capture format a virtual camera lists (the fixture's "formats").
struct DezCameraFormat {
  std::string subtype = "YUY2";  // a FOURCC, "RGB24" or "RGB565"
  bool video_info2 = false;      // "format": "VideoInfo2"
  int width = 640;
  int height = 480;              // signed: RGB formats stored bottom up > 0
  int64_t frame_duration = 333333;  // 100 ns units ("fps" sets it)
  bool rate_list = true;         // a frame-rate list is offered
  bool interlaced = false;
  // A graph camera's own form that this format carries ("NV12", "BGRx",
  // "MJPG" ...; see platform/pipewire/pwformat.h); "" for a virtual camera.
  std::string source;
};
// A time without pictures: from |start_ms| after the camera began running,
// for |length_ms|.
struct DezCameraStall {
  int64_t start_ms = 0;
  int64_t length_ms = 0;
};

// The virtual devices.
struct DezVirtualCamera {
  std::string name;
  std::string id;
  int width = 640;
  int height = 480;
  int fps = 30;
  // A Y4M file (4:2:0) played in a loop in place of the pattern; its header
  // gives the size and frame rate.
  std::string y4m;
  // The formats its capture pin lists; none given: YUY2, MJPG and RGB24 at
  // its size and frame rate.
  std::vector<DezCameraFormat> formats;
  bool busy = false;      // another program holds it: it cannot start
  bool external = false;  // an external (tape) device
  std::vector<DezCameraStall> stalls;
  // A node of the PipeWire graph: |name| is its description, |id| its node
  // name, |formats| its own, each as the capture filter offers it.
  bool graph = false;
};

// The formats |camera| lists (its own, or the default three).
std::vector<DezCameraFormat> DezCameraFormats(const DezVirtualCamera& camera);

// The stream header line of a Y4M file (without its line feed): size and
// frame rate (rounded, at least 1); only 4:2:0 sampling. False for any other.
bool DezParseY4mHeader(const std::string& line, int* width, int* height,
                       int* fps);
// The virtual desktop's screens and windows (platform/desktop/desktopfixture.h).
using DezVirtualScreen = desktop::VirtualScreen;
using DezVirtualWindow = desktop::VirtualWindow;

// Fixture texts; false with |*error| when the text is not a valid fixture
// (the devices stay as they were).
bool DezParseCameraFixture(const std::string& text,
                           std::vector<DezVirtualCamera>* cameras,
                           std::string* error);
bool DezParseDesktopFixture(const std::string& text,
                            std::vector<DezVirtualScreen>* screens,
                            std::vector<DezVirtualWindow>* windows,
                            std::string* error);
// The cameras now present: the ones set from code; else the fixture file
// read afresh each call (so that a changed file shows); else the PipeWire
// graph's. The first call says in one line which it uses.
std::vector<DezVirtualCamera> DezCameras();
// Readable (an event descriptor) when the graph's cameras change, or the
// daemon comes or goes; the reader drains it (8 bytes). -1 while the
// cameras are a fixture's or set from code.
int DezCameraChangeFd();
// The camera fixture file in use, "" when none.
std::string DezCameraFixturePath();
void DezSetCamerasForTesting(const std::vector<DezVirtualCamera>* cameras);
void DezSetDesktopForTesting(const std::vector<DezVirtualScreen>& screens,
                             const std::vector<DezVirtualWindow>& windows);
// The window |id| was closed, minimised or restored: its capturers report it.
void DezVirtualWindowEvent(uint64_t id, int event);
// The next construction of a kit capturer fails.
void DezFailNextConstructionForTesting();
void DezFailInitializeForTesting(bool fail);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZ_H_
