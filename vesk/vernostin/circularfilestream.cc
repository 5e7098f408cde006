/*
 * Writes fill the file from 0 to the capacity, then jump back to the halfway point and overwrite
 * from there, so the first half stays as first written. Open for reading turns the file size and
 * the place where writing stopped into up to three segments, and Read walks through them with
 * NextSegment, seeking at each change. The stop position lives in this object, not in the file, so
 * the object that wrote the log has to be the one that reopens it.
 */
#include "vesk/vernostin/circularfilestream.h"

#include <cstring>

namespace ostin {

using vesk_base::SR_EOS;
using vesk_base::SR_ERROR;
using vesk_base::SR_SUCCESS;
using vesk_base::StreamResult;

CircularFileStream::CircularFileStream(size_t max_size)
    : max_size_(max_size),
      wrap_position_(max_size / 2),
      position_(0),
      last_write_position_(0),
      file_size_(0),
      segment_(READ_NONE),
      segment_end_(0) {}

bool CircularFileStream::Open(const std::string& filename, const char* mode,
                              int* error) {
  if (!vesk_base::FileStream::Open(filename, mode, error)) {
    segment_ = READ_NONE;
    return false;
  }
  position_ = 0;
  if (mode && strchr(mode, 'r')) {
    if (!GetSize(&file_size_)) {
      if (error) *error = -1;
      Close();
      segment_ = READ_NONE;
      return false;
    }
    segment_ = READ_START;
    // Nothing wrapped: the file is one segment in order.
    segment_end_ = file_size_ == last_write_position_
                       ? file_size_
                       : (wrap_position_ < file_size_ ? wrap_position_
                                                      : file_size_);
  } else {
    segment_ = READ_NONE;
    last_write_position_ = 0;
    file_size_ = 0;
  }
  return true;
}

// Loops so that empty segments are passed over. With a capacity and size of 100 and writing
// stopped at 60, [0, 50) is followed by [60, 100) and then [50, 60).
bool CircularFileStream::NextSegment() {
  while (true) {
    size_t begin = 0;
    switch (segment_) {
      case READ_START:
        if (file_size_ == last_write_position_) {
          segment_ = READ_DONE;
          return false;
        }
        segment_ = READ_OLDEST;
        begin = last_write_position_;
        segment_end_ = file_size_;
        break;
      case READ_OLDEST:
        segment_ = READ_NEWEST;
        begin = wrap_position_;
        segment_end_ = last_write_position_;
        break;
      default:
        segment_ = READ_DONE;
        return false;
    }
    if (begin < segment_end_) {
      if (!SetPosition(begin)) {
        segment_ = READ_DONE;
        return false;
      }
      position_ = begin;
      return true;
    }
  }
}

StreamResult CircularFileStream::Read(void* buffer, size_t buffer_len,
                                      size_t* read, int* error) {
  if (segment_ == READ_NONE || segment_ == READ_DONE) return SR_EOS;
  while (position_ >= segment_end_) {
    if (!NextSegment()) return SR_EOS;
  }
  // One call stays within a segment, so it may return fewer bytes than asked for although more
  // follow.
  size_t want = segment_end_ - position_;
  if (want > buffer_len) want = buffer_len;
  size_t got = 0;
  StreamResult result = vesk_base::FileStream::Read(buffer, want, &got, error);
  if (result == SR_SUCCESS) {
    position_ += got;
    if (read) *read = got;
  } else if (result == SR_EOS) {
    // The file is shorter than it was when opened: nothing more to give.
    segment_ = READ_DONE;
  }
  return result;
}

StreamResult CircularFileStream::Write(const void* data, size_t data_len,
                                       size_t* written, int* error) {
  if (max_size_ == 0) {
    if (error) *error = -1;
    return SR_ERROR;
  }
  // The wrap waits for the next write: a log that ends exactly at the capacity still has its stop
  // position equal to the file size and reads back as one segment.
  if (position_ >= max_size_) {
    if (!SetPosition(wrap_position_)) {
      if (error) *error = -1;
      return SR_ERROR;
    }
    position_ = wrap_position_;
  }
  size_t room = max_size_ - position_;
  // What doesn't fit is not written; the caller learns this from |written| and has to pass the
  // rest again.
  if (data_len > room) data_len = room;
  size_t done = 0;
  StreamResult result =
      vesk_base::FileStream::Write(data, data_len, &done, error);
  if (result == SR_SUCCESS) {
    position_ += done;
    last_write_position_ = position_;
    if (written) *written = done;
  }
  return result;
}

}  // namespace ostin
