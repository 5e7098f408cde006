// Feeds a file capturer's 640x480 frames through the video adapter and
// prints the output size after each view, encoder and processor request,
// then shows black output and the centre crop.
//
//   capturedemo            (takes about 12 s: the processor steps wait 2 s)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/filevideocapturer.h"
#include "vesk/session/phone/videoadapter.h"

namespace {

// Appends the low bytes of v, highest first: 640 in 4 bytes becomes 00 00 02 80.
void PutBe(std::string* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// One 640x480 I420 record in the capturer's file layout.
std::string WriteClip() {
  const int w = 640, h = 480;
  std::string record;
  const size_t size = phone::VideoFrame::SizeOf(w, h);
  // Field order and widths must match what the file capturer reads. The header takes 40 bytes, its
  // last field gives the size of the picture data, and that data follows directly.
  PutBe(&record, w, 4);
  PutBe(&record, h, 4);
  PutBe(&record, phone::FOURCC_I420, 4);
  PutBe(&record, 1, 4);
  PutBe(&record, 1, 4);
  PutBe(&record, 0, 8);
  PutBe(&record, 0, 8);
  PutBe(&record, size, 4);
  // A repeating pattern, cut to a byte: 0, 7, 14 and on, wrapping after 252 to 3.
  for (size_t i = 0; i < size; ++i) record.push_back(static_cast<char>(i * 7));
  const std::string path = "/tmp/capturedemo_" + std::to_string(getpid()) + ".frames";
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the capturer opens it.
  std::ofstream(path, std::ios::binary) << record;
  return path;
}

// Receives each captured frame, passes it through the adapter and keeps the size, address and
// first luma byte of the latest output. The mutex guards these last_ fields between OnFrame and
// main.
class Pipeline : public sig::has_slots<> {
 public:
  void OnFrame(phone::VideoCapturer*, const phone::CapturedFrame* captured) {
    phone::DezVideoFrame frame;
    if (!frame.InitFromCapturedFrame(captured, captured->width, captured->height)) return;
    const phone::VideoFrame* out = nullptr;
    // A frame without an output leaves the previous result in place, so Output() shows the last
    // frame that came through.
    if (!adapter.AdaptFrame(&frame, &out) || out == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex);
    last_width = out->GetWidth();
    last_height = out->GetHeight();
    // Kept only to compare addresses later and never dereferenced; what is needed from the picture
    // is copied here.
    last_frame = out;
    last_y = out->GetYPlane()[0];
  }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::to_string(last_width) + "x" + std::to_string(last_height);
  }

  phone::VideoAdapter adapter;
  std::mutex mutex;
  size_t last_width = 0, last_height = 0;
  const phone::VideoFrame* last_frame = nullptr;
  int last_y = -1;
};

// At 30 frames a second, 300 ms covers about nine frames, so the next output read reflects the
// request just made.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// The command line, printed by --help.
constexpr char kUsage[] =
    "usage: capturedemo          640x480 frames through the video adapter's steps (about 12 s)\n"
    "       capturedemo --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string path = WriteClip();
  Pipeline pipeline;
  // The time between frames in nanoseconds, 33333333 for 30 frames a second.
  const int64_t interval = phone::VideoFormat::kNumNanosecsPerSec / 30;
  pipeline.adapter.SetInputFormat(phone::VideoFormat(640, 480, interval, phone::FOURCC_I420));
  phone::FileVideoCapturer capturer;
  // The clip holds a single record, so it is the repeat setting that keeps frames coming
  // throughout the run.
  capturer.set_repeat(-1);
  if (!capturer.Init(path)) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  // Connected before Start() so that the first frame is not missed.
  capturer.SignalFrameCaptured.connect(&pipeline, &Pipeline::OnFrame);
  if (capturer.Start(phone::VideoFormat(640, 480, interval, 0)) != phone::CR_SUCCESS) {
    fprintf(stderr, "capturer did not start\n");
    return 1;
  }
  phone::VideoAdapter& a = pipeline.adapter;
  a.OnOutputFormatRequest(phone::VideoFormat(640, 480, interval, phone::FOURCC_I420));
  Settle();
  printf("view 640x480:        %s\n", pipeline.Output().c_str());
  a.OnEncoderResolutionRequest(640, 480, phone::VideoAdapter::DOWNGRADE);
  Settle();
  printf("encoder down:        %s\n", pipeline.Output().c_str());
  a.OnEncoderResolutionRequest(480, 360, phone::VideoAdapter::UPGRADE);
  Settle();
  printf("encoder up:          %s\n", pipeline.Output().c_str());
  a.set_cpu_adaptation(true);
  for (int step = 1; step <= 4; ++step) {
    a.OnCpuLoadUpdated(1, 1, 0.9f, 0.9f);  // system 0.9 >= 0.85, process 0.9 >= 0.35
    Settle();
    printf("cpu high, step %d:    %s\n", step, pipeline.Output().c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  }
  a.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);  // system 0.1 < 0.65
  Settle();
  printf("cpu low:             %s\n", pipeline.Output().c_str());
  a.SetBlackOutput(true);
  Settle();
  // Two samples 300 ms apart, with several frames between them; equal addresses mean that the
  // adapter hands out the same black frame again.
  const phone::VideoFrame* first = nullptr;
  int y = 0;
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    first = pipeline.last_frame;
  }
  Settle();
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    y = pipeline.last_y;
    printf("black output:        Y %d, same frame each time: %s\n", y,
           first == pipeline.last_frame ? "yes" : "no");
  }
  // The capturer stops reading before its file is removed.
  capturer.Stop();
  unlink(path.c_str());

  // 640x360 stretched into 320x240 with crop keeps the centre 480x360.
  std::vector<uint8_t> wide(phone::VideoFrame::SizeOf(640, 360));
  // Each luma value stores its column divided by 4, so 639 becomes 159 and fits a byte;
  // multiplying by 4 gives the column back to within 4.
  for (int row = 0; row < 360; ++row) {
    for (int col = 0; col < 640; ++col) wide[row * 640 + col] = static_cast<uint8_t>(col / 4);
  }
  phone::DezVideoFrame source;
  source.Reset(phone::FOURCC_I420, 640, 360, 640, 360, wide.data(), wide.size(), 1, 1, 0, 0, 0);
  // The target is 4:3, so 360 rows keep 360 * 4 / 3 = 480 columns and (640 - 480) / 2 = 80 are cut
  // on each side. Column 80 holds 20, which prints as 80. The caller owns the new frame.
  phone::VideoFrame* cropped = source.Stretch(320, 240, false, true);
  if (cropped != nullptr) {
    printf("crop 640x360->320x240: first column from source x = %d\n",
           cropped->GetYPlane()[0] * 4);
    delete cropped;
  }
  return 0;
}
