/*
 * Wraps a stream so that bytes moved by successful Read and Write calls are also written to a
 * second stream. Both paths call the base adapter first and then hand the reported count to
 * CopyToTap, which stops for good once the tap's result is no longer SR_SUCCESS.
 */
#include "vesk/base/streamtap.h"

namespace vesk_base {

StreamTap::StreamTap(StreamInterface* stream, StreamInterface* tap)
    : StreamAdapterInterface(stream, true),
      tap_(tap),
      tap_result_(SR_SUCCESS),
      tap_error_(0) {}

StreamTap::~StreamTap() = default;

StreamResult StreamTap::GetTapResult(int* error) const {
  if (error)
    *error = tap_error_;
  return tap_result_;
}

StreamResult StreamTap::Read(void* buffer, size_t buffer_len, size_t* read,
                             int* error) {
  // A local count is needed because the caller's pointer may be null.
  size_t count = 0;
  StreamResult res =
      StreamAdapterInterface::Read(buffer, buffer_len, &count, error);
  if (res == SR_SUCCESS)
    CopyToTap(buffer, count);
  if (read)
    *read = count;
  return res;
}

StreamResult StreamTap::Write(const void* data, size_t data_len,
                              size_t* written, int* error) {
  size_t count = 0;
  StreamResult res =
      StreamAdapterInterface::Write(data, data_len, &count, error);
  if (res == SR_SUCCESS)
    CopyToTap(data, count);
  if (written)
    *written = count;
  return res;
}

void StreamTap::CopyToTap(const void* data, size_t len) {
  if (!tap_ || tap_result_ != SR_SUCCESS)
    return;
  // The kept result closes the check above to later calls.
  tap_result_ = tap_->WriteAll(data, len, nullptr, &tap_error_);
}

}  // namespace vesk_base
