#ifndef VESK_BASE_STRINGSTREAM_H_
#define VESK_BASE_STRINGSTREAM_H_

#include <string>

#include "vesk/base/stream.h"

namespace vesk_base {

// A stream over a caller's string, which must outlive it. Writes append to
// the string; reads start at a read position of their own.
class StringStream : public StreamInterface {
 public:
  explicit StringStream(std::string& str);
  // Read-only: writes fail with error -1.
  explicit StringStream(const std::string& str);
  // A temporary would be gone before the first read.
  explicit StringStream(std::string&& str) = delete;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetAvailable(size_t* size) const override;
  bool ReserveSize(size_t size) override;

 private:
  const std::string& str_;
  std::string* writable_;  // null when read-only
  size_t read_pos_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_STRINGSTREAM_H_
