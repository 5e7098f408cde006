// Decoder of one motion-JPEG sample (a complete JPEG image) into raw
// component rows at their own sampling, handed to a callback one row block at
// a time. Errors of the JPEG library become a false result.
//
// Lifecycle: idle -> LoadFrame -> loaded -> DecodeToCallback or UnloadFrame ->
// idle. Row buffers are kept and reused while the layout stays the same. A
// decoder is used by one thread at a time.

#ifndef PIXAN_MJPEG_DECODER_H_
#define PIXAN_MJPEG_DECODER_H_

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;
struct jpeg_source_mgr;

namespace pixan {

// Frames larger than this on a side, or with more pixels than
// kMaxJpegPixels, are refused before anything is sized by them: a header
// from the network can name up to 65535 by 65535 pixels, and the buffers
// sized by it would take gigabytes for a sample of a few bytes.
constexpr int kMaxJpegSide = 16384;
constexpr int64_t kMaxJpegPixels = 4096 * 4096;

// The marker test applied before the library sees a sample: at least 64
// bytes, a leading start-of-image marker and an end-of-image marker inside
// the image (bytes after it are allowed).
bool ValidateJpeg(const uint8_t* sample, size_t size);

class MJpegDecoder {
 public:
  // The library's colour-space codes that callers test.
  static constexpr int kColorSpaceGrayscale = 1;
  static constexpr int kColorSpaceYCbCr = 3;

  // Receives |rows| image rows: |planes[i]| is the first row of component i
  // in this delivery, |strides[i]| its stride. Component i holds
  // rows / GetVertSubSampFactor(i) rows (rounded by the caller's layout).
  using Callback = void (*)(void* opaque, const uint8_t* const* planes, const int* strides,
                            int rows);

  MJpegDecoder();
  ~MJpegDecoder();
  MJpegDecoder(const MJpegDecoder&) = delete;
  MJpegDecoder& operator=(const MJpegDecoder&) = delete;

  // Reads the header; true when the getters describe the frame.
  bool LoadFrame(const uint8_t* sample, size_t size);
  // Returns the library to idle; false only if it raised an error meanwhile.
  bool UnloadFrame();

  int GetWidth() const;
  int GetHeight() const;
  int GetColorSpace() const;
  int GetNumComponents() const;
  int GetHorizSampFactor(int component) const;
  int GetVertSampFactor(int component) const;
  int GetVertSubSampFactor(int component) const;
  int GetComponentStride(int component) const;

  // Delivers the |height| rows at the vertical centre of the frame, top to
  // bottom; |width| must be the frame's width and |height| between 0 and the
  // frame's height, or minus the frame's height, which skips the whole
  // frame: every row block is read and discarded and none is delivered.
  // True when every row was delivered (or read); the library is idle again
  // afterwards.
  bool DecodeToCallback(Callback callback, void* opaque, int width, int height);

  struct Buffer {
    const uint8_t* data;
    size_t size;
  };
  struct BufferList {
    const Buffer* buffers;
    int count;
    int next;
  };
  // The library's error manager extended by a recovery point.
  struct ErrorManager;

 private:

  void AllocOutputBuffers(int components);
  void DestroyOutputBuffers();
  bool StartDecode();
  void SetScanlinePointers();
  bool DecodeImcuRow();
  bool DecodeRows(Callback callback, void* opaque, int height);
  int RowBlock() const;

  Buffer buffer_ = {nullptr, 0};
  BufferList list_ = {&buffer_, 1, 0};
  jpeg_decompress_struct* decompress_;
  jpeg_source_mgr* source_;
  ErrorManager* error_;
  int components_ = 0;
  uint8_t*** row_pointers_ = nullptr;  // per component: its row pointers
  int* row_counts_ = nullptr;
  uint8_t** row_buffers_ = nullptr;
  int* row_strides_ = nullptr;
};

}  // namespace pixan

#endif  // PIXAN_MJPEG_DECODER_H_
