#ifndef VESK_BASE_NULLSTREAM_H_
#define VESK_BASE_NULLSTREAM_H_

#include "vesk/base/stream.h"

namespace vesk_base {

// A sink: always open, swallows every write, fails every read (error -1).
class NullStream : public StreamInterface {
 public:
  NullStream();
  ~NullStream() override;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  void Close() override;
};

}  // namespace vesk_base

#endif  // VESK_BASE_NULLSTREAM_H_
