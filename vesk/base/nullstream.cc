/*
 * Answers each call with a fixed result and keeps no state of its own, so calls may come in any
 * order and Close changes nothing.
 */
#include "vesk/base/nullstream.h"

namespace vesk_base {

NullStream::NullStream() = default;
NullStream::~NullStream() = default;

StreamState NullStream::GetState() const { return SS_OPEN; }

StreamResult NullStream::Read(void* /*buffer*/, size_t /*buffer_len*/,
                              size_t* /*read*/, int* error) {
  // The count behind the third parameter is not written, so a caller's old value stays.
  if (error)
    *error = -1;
  return SR_ERROR;
}

StreamResult NullStream::Write(const void* /*data*/, size_t data_len,
                               size_t* written, int* /*error*/) {
  if (written)
    *written = data_len;
  return SR_SUCCESS;
}

void NullStream::Close() {}

}  // namespace vesk_base
