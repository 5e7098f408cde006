/*
 * Lends the voice engine a copied clip, read forward by Read until Rewind sets the position back.
 */
#include "vesk/session/phone/morvasoundclipstream.h"

namespace phone {

MorvaSoundclipStream::MorvaSoundclipStream(const char* data, size_t length)
    : mem_(data, length) {}

MorvaSoundclipStream::~MorvaSoundclipStream() = default;

int MorvaSoundclipStream::Read(void* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  size_t read = 0;
  // End of data and errors both read as 0.
  if (mem_.Read(buffer, static_cast<size_t>(length), &read, nullptr) != vesk_base::SR_SUCCESS) {
    return 0;
  }
  return static_cast<int>(read);
}

int MorvaSoundclipStream::Rewind() {
  // Done even when the result is -1.
  mem_.SetPosition(0);
  return loop_ ? 0 : -1;
}

}  // namespace phone
