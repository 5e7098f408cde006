/*
 * Plays a file of recorded video frames as if it were a live camera. Init opens the file and takes
 * the one supported format from the first frame header; Start then rewinds and launches a reader
 * thread. That thread alternates between emitting the frame it holds and reading the next, waiting
 * between them as the format or the recorded timestamps dictate. The frame, its buffer and the
 * file position are shared between these steps without a lock, so Init and Start refuse to run
 * while the reader is active.
 */
#include "vesk/session/phone/filevideocapturer.h"

#include <algorithm>
#include <atomic>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace phone {

namespace {

// Most significant byte first: 00 00 02 80 gives 0x280, or 640. The result holds at most 8 bytes;
// more would push the leading ones out.
uint64_t FileCapturerReadBe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Nanoseconds cut down to a whole millisecond, so 1234567890 becomes 1234000000.
int64_t FileCapturerNowNs() {
  return static_cast<int64_t>(vesk_base::TimeNanos() / 1000000) * 1000000;
}

}  // namespace

// Reads ahead one frame and emits it when its time comes, by delayed
// messages on its own queue.
class FileVideoCapturer::FileReadThread : public vesk_base::Thread,
                                          public vesk_base::MessageHandler {
 public:
  explicit FileReadThread(FileVideoCapturer* capturer) : capturer_(capturer) {}
  // Stops here, while the derived part still exists, because Run and OnMessage use its members.
  ~FileReadThread() override { Stop(); }

  void Run() override {
    int wait_ms = 0;
    if (capturer_->ReadFrame(true, &wait_ms)) {
      // Queued before the message loop starts, so the loop has its first frame waiting. If the
      // first read fails, the loop is never entered.
      PostDelayed(wait_ms, this);
      vesk_base::Thread::Run();
    }
    finished_ = true;
  }
  void OnMessage(vesk_base::Message* /*msg*/) override {
    // Emit has to come before the read, which overwrites the same frame and buffer.
    capturer_->EmitFrame();
    int wait_ms = 0;
    if (capturer_->ReadFrame(false, &wait_ms)) {
      PostDelayed(wait_ms, this);
    } else {
      // Ends the loop entered in Run, which then marks the thread finished.
      Quit();
    }
  }
  bool finished() const { return finished_; }

 private:
  FileVideoCapturer* capturer_;
  // Atomic because the reader thread sets it while IsRunning may look at it from another thread.
  std::atomic<bool> finished_{false};
};

FileVideoCapturer::FileVideoCapturer() = default;

// The reader holds a raw pointer to this object, so it is stopped before the members go away.
FileVideoCapturer::~FileVideoCapturer() { Stop(); }

bool FileVideoCapturer::Init(const Device& device) {
  if (device.id != kVideoFileDevicePrefix) return false;
  return Init(device.name);
}

bool FileVideoCapturer::Init(const std::string& filename) {
  if (IsRunning()) {
    LOG(LS_ERROR) << "The file video capturer is already running";
    return false;
  }
  int err = 0;
  if (!file_.Open(filename, "rb", &err)) {
    LOG(LS_ERROR) << "Unable to open the file " << filename << " err=" << err;
    return false;
  }
  file_open_ = true;
  CapturedFrame frame;
  // Reads into a local frame, just to learn the size and fourcc; the file is rewound afterwards.
  if (!ReadFrameHeader(&frame)) {
    LOG(LS_ERROR) << "Failed to read the first frame header";
    file_.Close();
    file_open_ = false;
    return false;
  }
  if (!file_.SetPosition(0)) {
    LOG(LS_ERROR) << "Failed to seek back to beginning of the file";
    file_.Close();
    file_open_ = false;
    return false;
  }
  // The interval of 100000 ns matches the threshold in ReadFrame, so choosing this format paces
  // playback by the file's own timestamps.
  SetSupportedFormats(
      {VideoFormat(frame.width, frame.height, 100000, frame.fourcc)});
  SetId(filename);
  return true;
}

CaptureResult FileVideoCapturer::Start(const VideoFormat& format) {
  if (IsRunning()) {
    LOG(LS_ERROR) << "The file video capturer is already running";
    return CR_FAILURE;
  }
  if (!file_open_) {
    LOG(LS_ERROR) << "File not opened yet";
    return CR_NO_DEVICE;
  }
  if (!file_.SetPosition(0)) {
    LOG(LS_ERROR) << "Failed to seek back to beginning of the file";
    return CR_FAILURE;
  }
  SetCaptureFormat(&format);
  // A reader that ended by itself is still held here, since IsRunning reports false for it; it is
  // destroyed before a new one is made.
  read_thread_.reset();
  read_thread_ = std::make_unique<FileReadThread>(this);
  // Set before the thread starts, because EmitFrame subtracts it from the current time.
  start_time_ns_ = FileCapturerNowNs();
  if (read_thread_->Start()) {
    LOG(LS_INFO) << "File video capturer '" << GetId() << "' started";
    return CR_SUCCESS;
  }
  LOG(LS_ERROR) << "File video capturer '" << GetId() << "' failed to start";
  read_thread_.reset();
  return CR_FAILURE;
}

// May be called repeatedly or without a start. The reader goes first, as it consults the capture
// format cleared below. The file stays open, so Start can play it again.
void FileVideoCapturer::Stop() {
  if (read_thread_) {
    read_thread_->Stop();
    read_thread_.reset();
    LOG(LS_INFO) << "File video capturer '" << GetId() << "' stopped";
  }
  SetCaptureFormat(nullptr);
}

bool FileVideoCapturer::IsRunning() {
  return read_thread_ && !read_thread_->finished();
}

bool FileVideoCapturer::GetPreferredFourccs(std::vector<uint32_t>* fourccs) {
  if (!fourccs) return false;
  const std::vector<VideoFormat>* formats = GetSupportedFormats();
  // Appends to the caller's list without clearing it; with no supported format the list is
  // unchanged and the call still succeeds.
  if (formats && !formats->empty()) fourccs->push_back(formats->front().fourcc);
  return true;
}

void FileVideoCapturer::ParseFrameHeader(const uint8_t* header,
                                         CapturedFrame* frame) {
  // Clamped so that a stored 0xFFFFFFFF becomes 2147483647 instead of a negative width, which the
  // size check would turn into a huge unsigned number.
  frame->width = static_cast<int>(
      std::min<uint64_t>(FileCapturerReadBe(header, 4), INT32_MAX));
  frame->height = static_cast<int>(
      std::min<uint64_t>(FileCapturerReadBe(header + 4, 4), INT32_MAX));
  frame->fourcc = static_cast<uint32_t>(FileCapturerReadBe(header + 8, 4));
  frame->pixel_width = static_cast<uint32_t>(FileCapturerReadBe(header + 12, 4));
  frame->pixel_height =
      static_cast<uint32_t>(FileCapturerReadBe(header + 16, 4));
  frame->elapsed_time = static_cast<int64_t>(FileCapturerReadBe(header + 20, 8));
  frame->time_stamp = static_cast<int64_t>(FileCapturerReadBe(header + 28, 8));
  frame->data_size = static_cast<uint32_t>(FileCapturerReadBe(header + 36, 4));
}

// A 640x480 record may carry up to 307200 * 4 = 1228800 bytes, or kMaxFrameDataSize if that is
// smaller. With zero width or height only an empty payload passes.
bool FileVideoCapturer::FrameDataSizeAllowed(const CapturedFrame& frame) {
  const uint64_t pixels = static_cast<uint64_t>(frame.width) *
                          static_cast<uint64_t>(frame.height);
  const uint64_t limit = std::min<uint64_t>(
      std::min<uint64_t>(pixels, kMaxFrameDataSize) * 4, kMaxFrameDataSize);
  return frame.data_size <= limit;
}

bool FileVideoCapturer::ReadFrameHeader(CapturedFrame* frame) {
  uint8_t header[kFrameHeaderSize];
  size_t read = 0;
  int error = 0;
  const vesk_base::StreamResult sr =
      file_.Read(header, sizeof(header), &read, &error);
  LOG(LS_VERBOSE) << "Read frame header: stream_result = " << sr
                  << ", bytes read = " << read << ", error = " << error;
  // A partial header counts as failure too, so ReadFrame treats a truncated tail like the end of
  // the file.
  if (sr != vesk_base::SR_SUCCESS || read != sizeof(header)) return false;
  ParseFrameHeader(header, frame);
  return true;
}

bool FileVideoCapturer::ReadFrame(bool first_frame, int* wait_ms) {
  const uint32_t start_ms = vesk_base::Time();
  if (!file_open_) {
    LOG(LS_ERROR) << "File not opened yet";
    return false;
  }
  if (!ReadFrameHeader(&captured_frame_)) {
    // The end of the file: play it again while repeats are left.
    if (repeat_ != -1) {
      // -1 repeats without end, while a count of 2 plays the file three times in total.
      if (repeat_ < 1) return false;
      --repeat_;
    }
    // Tried once only, so a file without a readable header ends playback instead of looping
    // forever.
    if (!file_.SetPosition(0) || !ReadFrameHeader(&captured_frame_)) {
      LOG(LS_ERROR) << "Failed to read the frame header";
      return false;
    }
  }
  // The size comes from the file: never more than a 4-byte-per-pixel
  // picture of the record's size, nor the absolute limit. A damaged header
  // would otherwise have the buffer grown to up to 4 GiB and that much read.
  if (!FrameDataSizeAllowed(captured_frame_)) {
    LOG(LS_ERROR) << "Failed to read frame data";
    return false;
  }
  // The buffer grows but never shrinks. Resizing may move it, which is why the frame's data
  // pointer is set again after each read.
  if (buffer_.size() < captured_frame_.data_size) {
    buffer_.resize(captured_frame_.data_size);
  }
  size_t read = 0;
  if (captured_frame_.data_size > 0 &&
      (file_.Read(buffer_.data(), captured_frame_.data_size, &read, nullptr) !=
           vesk_base::SR_SUCCESS ||
       read != captured_frame_.data_size)) {
    LOG(LS_ERROR) << "Failed to read frame data";
    return false;
  }
  captured_frame_.data = buffer_.data();
  *wait_ms = 0;
  if (!first_frame) {
    const VideoFormat* format = GetCaptureFormat();
    int64_t interval = format ? format->interval : 0;
    // A tiny or absent interval means pacing by the recorded timestamps. Stamps 33000000 ns apart
    // with 2 ms spent reading give a 31 ms wait. After a rewind the difference can be negative,
    // and the wait becomes 0.
    if (interval <= 100000) {
      interval = captured_frame_.time_stamp - last_frame_timestamp_ns_;
    }
    const int64_t spent =
        vesk_base::TimeDiff(vesk_base::Time(), start_ms);
    const int64_t wait = interval / 1000000 - spent;
    *wait_ms = wait > 0 ? static_cast<int>(std::min<int64_t>(wait, INT32_MAX))
                        : 0;
  }
  // Saved now because EmitFrame replaces the frame's time stamp with the current time.
  last_frame_timestamp_ns_ = captured_frame_.time_stamp;
  return true;
}

void FileVideoCapturer::EmitFrame() {
  const int64_t now = FileCapturerNowNs();
  captured_frame_.elapsed_time = now - start_time_ns_;
  captured_frame_.time_stamp = now;
  // Receivers get a pointer to the shared frame, which the next ReadFrame overwrites, so they must
  // copy what they want to keep.
  SignalFrameCaptured(this, &captured_frame_);
}

}  // namespace phone
