// The video formats of the PipeWire graph's camera nodes as this layer takes
// them: the forms of their enumerated formats (raw YUY2, UYVY, NV12, I420,
// the packed RGB forms and MJPG), a node's format list read from its
// EnumFormat params, the format a capture stream connects with, and the
// frames of one negotiated format: copied out of the graph's buffers into a
// compact picture (rows without padding), checked against the negotiated
// size, and converted into the pictures the layers above take (I420, or the
// sample of a capture-filter media type). MJPG frames are decoded with
// libjpeg-turbo.
#ifndef PLATFORM_PIPEWIRE_PWFORMAT_H_
#define PLATFORM_PIPEWIRE_PWFORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct spa_pod;
struct spa_pod_builder;

namespace platform {

enum class PwPixels {
  kI420,
  kYUY2,
  kUYVY,
  kNV12,
  kRGB,   // bytes R, G, B
  kBGR,
  kRGBx,  // four bytes a pixel, in the order of the name
  kBGRx,
  kxRGB,
  kxBGR,
  kRGBA,
  kBGRA,
  kARGB,
  kABGR,
  kMJPG,
};

// "I420", "YUY2", ..., "MJPG"; and back (false for another name).
const char* PwPixelsName(PwPixels pixels);
bool PwPixelsFromName(const std::string& name, PwPixels* pixels);
bool PwPixelsRaw(PwPixels pixels);

// Largest side a format may have.
constexpr int kPwMaxSide = 8192;
// Largest MJPG frame taken.
constexpr size_t kPwMaxJpegBytes = 16u << 20;

struct PwVideoFormat {
  PwPixels pixels = PwPixels::kYUY2;
  int width = 0;
  int height = 0;
  // Frames a second as a fraction; 0/1 when the node gives no rate.
  int rate_num = 0;
  int rate_den = 1;

  bool SameFrames(const PwVideoFormat& o) const {
    return pixels == o.pixels && width == o.width && height == o.height;
  }
  bool operator==(const PwVideoFormat& o) const {
    return SameFrames(o) && static_cast<int64_t>(rate_num) * o.rate_den ==
                                static_cast<int64_t>(o.rate_num) * rate_den;
  }
  // The rate rounded, at least 1 (30 without a rate).
  int Fps() const;
  // "YUY2 640x480 at 30/1".
  std::string ToString() const;
};

// Appends the formats of one EnumFormat param to |formats|: each pixel form
// offered at each size offered (for a size range: its default and those of
// 1280x720, 640x480 and 320x240 inside it), at the highest rate offered.
// Media types, forms and values this layer does not take are skipped. At
// most |limit| formats are kept in |formats|.
void PwParseEnumFormat(const spa_pod* param, std::vector<PwVideoFormat>* formats,
                       size_t limit = 64);
// The one format of a Format param (the negotiated one); false when it is
// not a single video format this layer takes.
bool PwParseFormat(const spa_pod* param, PwVideoFormat* format);
// A Format object of |format| (fixed values) built with |builder|; null when
// the builder's buffer is too small.
const spa_pod* PwBuildFormat(spa_pod_builder* builder, uint32_t param_id,
                             const PwVideoFormat& format);

// The bytes of a compact picture of a raw format (0 for MJPG).
size_t PwCompactSize(const PwVideoFormat& format);

// One data block of a graph buffer as it came.
struct PwPlane {
  const uint8_t* data = nullptr;
  size_t size = 0;   // valid bytes from |data|
  int32_t stride = 0;  // 0: rows without padding
};

// Copies a frame of the negotiated |format| into |out| as a compact picture
// (for MJPG the image bytes). The planes come one per data block, or all in
// the first block one after another with the chroma stride following from
// the first plane's. False with |*why| when the frame does not hold the
// negotiated picture (too few bytes, a stride narrower than a row, an empty
// or oversized MJPG frame).
bool PwCompactFrame(const PwVideoFormat& format, const PwPlane* planes,
                    int plane_count, std::vector<uint8_t>* out, std::string* why);

// The capture-filter subtype a form is offered as: its own for I420, YUY2,
// UYVY and MJPG; "I420" for NV12 and "RGB24" for the RGB forms.
const char* PwSampleSubtype(PwPixels pixels);

// The bytes of a compact I420 picture of the format's size (0 for a format
// without a size).
size_t PwI420Size(const PwVideoFormat& format);

// Turns compact frames into the pictures above. Keeps the JPEG decoder of
// one capture; used by one thread at a time.
class PwFrameConverter {
 public:
  PwFrameConverter();
  ~PwFrameConverter();
  PwFrameConverter(const PwFrameConverter&) = delete;
  PwFrameConverter& operator=(const PwFrameConverter&) = delete;

  // A compact I420 picture of the format's size (BT.601 studio range from
  // the RGB forms). False with |*why| for a frame of another size than the
  // format's, or an MJPG frame that is truncated or cannot be decoded.
  bool ToI420(const PwVideoFormat& format, const uint8_t* frame, size_t size,
              std::vector<uint8_t>* i420, std::string* why);
  // The same picture written at |i420|, which has |room| bytes (at least
  // PwI420Size(format)): the caller's buffer, a kit image's planes one
  // after another, so that no copy of the picture follows.
  bool ToI420(const PwVideoFormat& format, const uint8_t* frame, size_t size, uint8_t* i420,
              size_t room, std::string* why);
  // A sample of PwSampleSubtype(format.pixels): the compact picture itself,
  // NV12 as I420, the RGB forms as bottom-up B, G, R rows; MJPG as it came.
  bool ToSample(const PwVideoFormat& format, const uint8_t* frame, size_t size,
                std::vector<uint8_t>* sample, std::string* why);

 private:
  bool DecodeJpeg(const PwVideoFormat& format, const uint8_t* frame, size_t size,
                  uint8_t* i420, std::string* why);

  void* jpeg_ = nullptr;  // the library's decompressor
  std::vector<uint8_t> scratch_;
};

// The frame a test source shows: clip frame |number| of a 640x480-style
// pattern at any size, as a compact I420 picture: a luma ramp moving three
// pixels a frame (a triangle wave), the number in 16 blocks of 16 pixels
// from row 232, column 192 (black for a 0 bit, white for a 1), and mild
// colour.
void PwTestPicture(int width, int height, uint32_t number, std::vector<uint8_t>* i420);
// The compact frame of |format| (raw forms; MJPG is encoded with quality 90)
// of an I420 picture of the format's size; false when it cannot be made.
bool PwPictureToFrame(const PwVideoFormat& format, const std::vector<uint8_t>& i420,
                      std::vector<uint8_t>* frame);

}  // namespace platform

#endif  // PLATFORM_PIPEWIRE_PWFORMAT_H_
