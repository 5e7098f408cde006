#ifndef VESK_BASE_STREAMTAP_H_
#define VESK_BASE_STREAMTAP_H_

#include <memory>

#include "vesk/base/stream.h"

namespace vesk_base {

// An owning adapter that also writes every byte that passes through it (read
// or written) to a second stream, the tap. The first failure of the tap stops
// the copying; reads and writes of the wrapped stream go on regardless.
class StreamTap : public StreamAdapterInterface {
 public:
  // Takes ownership of both streams.
  StreamTap(StreamInterface* stream, StreamInterface* tap);
  ~StreamTap() override;

  // The result of the last write to the tap (SR_SUCCESS until it fails) and,
  // when |error| is given, the error that came with it.
  StreamResult GetTapResult(int* error) const;

  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;

 private:
  void CopyToTap(const void* data, size_t len);

  std::unique_ptr<StreamInterface> tap_;
  StreamResult tap_result_;
  int tap_error_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_STREAMTAP_H_
