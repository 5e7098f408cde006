// A stream adapter that passes the bytes of a wrapped stream through a
// transformation (a compressor, for instance), in the read direction or in
// the write direction.

#ifndef VESK_BASE_TRANSFORMSTREAMADAPTER_H_
#define VESK_BASE_TRANSFORMSTREAMADAPTER_H_

#include <cstddef>

#include "vesk/base/stream.h"

namespace vesk_base {

// One transformation step. Consumes up to |*in_len| bytes of |input| and
// produces up to |*out_len| bytes into |output|, reporting both counts back.
// |flush| asks for the remaining output once all input has been given.
// Returns SR_EOS once it has produced its last byte; it never blocks.
class StreamTransform {
 public:
  virtual ~StreamTransform() = default;
  virtual StreamResult Transform(const void* input, size_t* in_len,
                                 void* output, size_t* out_len,
                                 bool flush) = 0;
};

class TransformStreamAdapter : public StreamAdapterInterface {
 public:
  // Takes ownership of |stream| and |transform|. With |direction_read| the
  // adapter is read and transforms what it reads from |stream|; otherwise
  // it is written and writes the transformed bytes to |stream|.
  TransformStreamAdapter(StreamInterface* stream, StreamTransform* transform,
                         bool direction_read);
  ~TransformStreamAdapter() override;

  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  // In the write direction, first lets the transformation emit its final
  // bytes. Should the wrapped stream block or fail meanwhile, the rest is
  // given up (and logged) rather than retried forever.
  void Close() override;

  // The transformed length is unknown.
  bool GetAvailable(size_t* size) const override;
  bool ReserveSize(size_t size) override;

 private:
  enum State {
    ST_PROCESSING = 0,
    ST_FLUSHING = 1,
    ST_COMPLETE = 2,
    ST_ERROR = 3,
  };

  // Error code of a failed transformation.
  static constexpr int kTransformError = -1;
  static constexpr size_t kBufferSize = 1024;

  StreamTransform* transform_;
  bool direction_read_;
  State state_;
  int error_;
  char buffer_[kBufferSize];
  size_t len_;  // bytes buffered
};

}  // namespace vesk_base

#endif  // VESK_BASE_TRANSFORMSTREAMADAPTER_H_
