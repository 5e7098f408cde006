/*
 * Serves stream calls straight from the caller's string, with no buffer in between. Reads and size
 * queries go through str_ in both modes; writable_ points to the same string only if it was passed
 * as non-const, and decides whether Write and ReserveSize may act.
 */
#include "vesk/base/stringstream.h"

#include <algorithm>
#include <new>

namespace vesk_base {

StringStream::StringStream(std::string& str)
    : str_(str), writable_(&str), read_pos_(0) {}

StringStream::StringStream(const std::string& str)
    : str_(str), writable_(nullptr), read_pos_(0) {}

StreamState StringStream::GetState() const { return SS_OPEN; }

StreamResult StringStream::Read(void* buffer, size_t buffer_len, size_t* read,
                                int* /*error*/) {
  // The owner may have shortened the string below read_pos_; a plain subtraction would then wrap
  // to a huge count.
  size_t available = str_.size() > read_pos_ ? str_.size() - read_pos_ : 0;
  // At the end *read is left as it was.
  if (available == 0)
    return SR_EOS;
  size_t count = std::min(buffer_len, available);
  str_.copy(static_cast<char*>(buffer), count, read_pos_);
  read_pos_ += count;
  if (read)
    *read = count;
  return SR_SUCCESS;
}

StreamResult StringStream::Write(const void* data, size_t data_len,
                                 size_t* written, int* error) {
  if (!writable_) {
    if (error)
      *error = -1;
    return SR_ERROR;
  }
  writable_->append(static_cast<const char*>(data), data_len);
  if (written)
    *written = data_len;
  return SR_SUCCESS;
}

void StringStream::Close() {}

bool StringStream::SetPosition(size_t position) {
  // A position equal to the size is accepted; the next Read then reports SR_EOS.
  if (position > str_.size())
    return false;
  read_pos_ = position;
  return true;
}

bool StringStream::GetPosition(size_t* position) const {
  if (position)
    *position = read_pos_;
  return true;
}

bool StringStream::GetSize(size_t* size) const {
  if (size)
    *size = str_.size();
  return true;
}

bool StringStream::GetAvailable(size_t* size) const {
  if (size)
    *size = str_.size() > read_pos_ ? str_.size() - read_pos_ : 0;
  return true;
}

bool StringStream::ReserveSize(size_t size) {
  // Checking max_size() first keeps reserve() from throwing std::length_error, which the handler
  // below does not catch.
  if (!writable_ || size > writable_->max_size())
    return false;
  try {
    writable_->reserve(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace vesk_base
