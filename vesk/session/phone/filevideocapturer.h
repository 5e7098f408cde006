// Plays the frames of a video file at their recorded pace, for tests and
// demonstrations. The file is a sequence of records, each a 40-byte header
// (big-endian: width, height, fourcc, pixel width, pixel height (4 bytes
// each), elapsed time, time stamp (8 bytes each, ns), data size (4 bytes))
// followed by that many bytes of picture.

#ifndef VESK_SESSION_PHONE_FILEVIDEOCAPTURER_H_
#define VESK_SESSION_PHONE_FILEVIDEOCAPTURER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/filestream.h"
#include "vesk/session/phone/mediaengine.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

class FileVideoCapturer : public VideoCapturer {
 public:
  static constexpr size_t kFrameHeaderSize = 40;
  // No record's picture is larger than this, whatever its size says.
  static constexpr uint32_t kMaxFrameDataSize = 64u << 20;
  static constexpr const char* kVideoFileDevicePrefix = "video-file";

  FileVideoCapturer();
  ~FileVideoCapturer() override;

  // False unless the device's id is "video-file"; its name is the path.
  bool Init(const Device& device);
  bool Init(const std::string& filename);
  // -1 repeats without end.
  void set_repeat(int repeat) { repeat_ = repeat; }

  // The record header at |header| (kFrameHeaderSize bytes) into |frame|.
  static void ParseFrameHeader(const uint8_t* header, CapturedFrame* frame);
  // Whether a record's data size is believable: at most 4 bytes a pixel of
  // its picture and at most kMaxFrameDataSize.
  static bool FrameDataSizeAllowed(const CapturedFrame& frame);

  CaptureResult Start(const VideoFormat& format) override;
  void Stop() override;
  bool IsRunning() override;
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override;

 private:
  class FileReadThread;
  // Reads the next record into the held frame; false ends the reading.
  bool ReadFrame(bool first_frame, int* wait_ms);
  // Fires the held frame with the current times.
  void EmitFrame();
  bool ReadFrameHeader(CapturedFrame* frame);

  vesk_base::FileStream file_;
  CapturedFrame captured_frame_;
  std::vector<uint8_t> buffer_;
  std::unique_ptr<FileReadThread> read_thread_;
  int repeat_ = 0;
  int64_t start_time_ns_ = 0;
  int64_t last_frame_timestamp_ns_ = 0;
  bool file_open_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_FILEVIDEOCAPTURER_H_
