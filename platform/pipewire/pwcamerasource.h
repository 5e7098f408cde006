// A camera of our own in the PipeWire graph: a node of the class
// Video/Source that offers one or more formats and, once a consumer agrees
// on one, drives the graph at the format's rate with frames of known
// content (PwTestPicture, numbered from 0 and starting again after 600),
// each stamped with its capture time on CLOCK_MONOTONIC. It can also play a
// faulty camera: refuse the format it offered, send frames shorter than the
// agreed picture, MJPG frames cut short or of another size.
//
// For tests and the demo program graphcamera; the layers above never make
// one.
#ifndef PLATFORM_PIPEWIRE_PWCAMERASOURCE_H_
#define PLATFORM_PIPEWIRE_PWCAMERASOURCE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipewire/pwformat.h"

namespace platform {

// The instant a source stamped each frame with, by its number: a source's
// Options::on_frame Record with the stamps as its context.
struct PwFrameStamps {
  std::mutex mu;
  std::map<uint32_t, int64_t> at;
  static void Record(void* context, uint32_t number, int64_t capture_ns);
};

class PwCameraSource {
 public:
  enum class Fault {
    kNone,
    kRefuseFormat,   // fails the stream when a consumer agrees on a format
    kShortFrames,    // every frame holds half of the agreed picture
    kTruncatedJpeg,  // MJPG frames cut to half their bytes
    kOtherSizeJpeg,  // MJPG frames of half the agreed width and height
  };
  struct Options {
    std::string name = "vesk_test_camera";  // node.name
    std::string description = "Test Camera";
    std::vector<PwVideoFormat> formats;  // in order of preference
    Fault fault = Fault::kNone;
    // Called on the source's loop thread with each frame's number and
    // capture time, before it goes out.
    void (*on_frame)(void* context, uint32_t number, int64_t capture_ns) = nullptr;
    void* context = nullptr;
    // A camera that holds its pictures: each frame is stamped this long
    // before it goes out.
    int64_t stamp_age_ns = 0;
  };

  // |remote|: the daemon's socket path, "" for the environment's.
  PwCameraSource(const std::string& remote, const Options& options);
  ~PwCameraSource();
  PwCameraSource(const PwCameraSource&) = delete;
  PwCameraSource& operator=(const PwCameraSource&) = delete;

  // Connects and puts the node in the graph; false with |*why| when the
  // daemon cannot be reached or the stream cannot be made.
  bool Start(std::string* why);
  // Frames sent so far.
  uint64_t Sent() const { return sent_.load(); }
  // The format a consumer agreed on ("" before one did).
  std::string Agreed() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<uint64_t> sent_{0};
};

}  // namespace platform

#endif  // PLATFORM_PIPEWIRE_PWCAMERASOURCE_H_
