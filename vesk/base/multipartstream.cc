/*
 * Builds the body from a list of owned streams: each text part becomes one memory stream holding
 * boundary, headers and data, while a stream part takes two entries, a header block and then the
 * caller's stream. EndParts appends the closing boundary and flips adding_, which separates the
 * building phase from the reading phase. Read then drains the entries in order through current_,
 * and position_ counts the bytes handed out. SetPosition maps an offset back to an entry and
 * relies on the entries after current_ standing at their start.
 */
#include "vesk/base/multipartstream.h"

#include <algorithm>

#include "vesk/base/memorystream.h"

namespace vesk_base {

namespace {

const char kCrlf[] = "\r\n";
const char kDashes[] = "--";
const char kHeaderSeparator[] = ": ";
const char kContentDisposition[] = "Content-Disposition";
const char kContentType[] = "Content-Type";

// The array sizes include the terminating NUL, which is never written to the body, hence the minus
// one.
constexpr size_t kCrlfLen = sizeof(kCrlf) - 1;
constexpr size_t kDashesLen = sizeof(kDashes) - 1;
constexpr size_t kHeaderSeparatorLen = sizeof(kHeaderSeparator) - 1;

}  // namespace

MultipartStream::MultipartStream(const std::string& type,
                                 const std::string& boundary)
    : content_type_(type),
      boundary_(boundary),
      adding_(true),
      current_(0),
      position_(0) {}

// The qualified name fixes the call to this class's Close, the version that deletes the parts.
MultipartStream::~MultipartStream() { MultipartStream::Close(); }

std::string MultipartStream::GetContentType() const {
  return content_type_ + "; boundary=" + boundary_;
}

bool MultipartStream::AddPart(const std::string& data,
                              const std::string& content_disposition,
                              const std::string& content_type) {
  if (!adding_) {
    return false;
  }
  std::string text;
  // GetPartSize must see parts_ before the new entry is pushed, since it counts the leading CRLF
  // only when parts_ is not empty. Both functions have to change together.
  text.reserve(GetPartSize(data, content_disposition, content_type));
  // The CRLF before a boundary belongs to the delimiter, not to the preceding data. The first
  // boundary starts the body and needs none.
  if (!parts_.empty()) {
    text += kCrlf;
  }
  text += kDashes;
  text += boundary_;
  text += kCrlf;
  if (!content_disposition.empty()) {
    text += kContentDisposition;
    text += kHeaderSeparator;
    text += content_disposition;
    text += kCrlf;
  }
  if (!content_type.empty()) {
    text += kContentType;
    text += kHeaderSeparator;
    text += content_type;
    text += kCrlf;
  }
  // This blank line ends the header block and is needed even when both headers are empty.
  text += kCrlf;
  text += data;
  parts_.push_back(new MemoryStream(text.data(), text.size()));
  return true;
}

bool MultipartStream::AddPart(StreamInterface* data_stream,
                              const std::string& content_disposition,
                              const std::string& content_type) {
  // The null test comes first, so a null stream leaves no orphaned header block behind. The call
  // with an empty string adds just the header block and also refuses once adding has ended.
  if (data_stream == nullptr ||
      !AddPart(std::string(), content_disposition, content_type)) {
    delete data_stream;
    return false;
  }
  parts_.push_back(data_stream);
  data_stream->SignalEvent.connect(this, &MultipartStream::OnEvent);
  return true;
}

void MultipartStream::EndParts() {
  if (!adding_) {
    return;
  }
  std::string text;
  if (!parts_.empty()) {
    text += kCrlf;
  }
  text += kDashes;
  text += boundary_;
  text += kDashes;
  text += kCrlf;
  parts_.push_back(new MemoryStream(text.data(), text.size()));
  // Cleared before signalling, so that a handler that reads straight from the event gets data
  // instead of SR_BLOCK.
  adding_ = false;
  SignalEvent(this, SE_OPEN | SE_READ, 0);
}

// Mirrors the text AddPart builds. As a first part with boundary "B", data "data" and disposition
// "form-data" take 5 + 32 + 2 + 4 = 43 bytes.
size_t MultipartStream::GetPartSize(const std::string& data,
                                    const std::string& content_disposition,
                                    const std::string& content_type) const {
  size_t size = 0;
  if (!parts_.empty()) {
    size += kCrlfLen;
  }
  size += kDashesLen + boundary_.size() + kCrlfLen;
  if (!content_disposition.empty()) {
    size += sizeof(kContentDisposition) - 1 + kHeaderSeparatorLen +
            content_disposition.size() + kCrlfLen;
  }
  if (!content_type.empty()) {
    size += sizeof(kContentType) - 1 + kHeaderSeparatorLen +
            content_type.size() + kCrlfLen;
  }
  size += kCrlfLen;
  size += data.size();
  return size;
}

size_t MultipartStream::GetEndPartSize() const {
  size_t size = 0;
  if (!parts_.empty()) {
    size += kCrlfLen;
  }
  size += kDashesLen + boundary_.size() + kDashesLen + kCrlfLen;
  return size;
}

StreamState MultipartStream::GetState() const {
  if (adding_) {
    return SS_OPENING;
  }
  return current_ < parts_.size() ? SS_OPEN : SS_CLOSED;
}

StreamResult MultipartStream::Read(void* buffer, size_t buffer_len,
                                   size_t* read, int* error) {
  if (adding_) {
    return SR_BLOCK;
  }
  size_t local_read = 0;
  StreamResult result = SR_EOS;
  while (current_ < parts_.size()) {
    result = parts_[current_]->Read(buffer, buffer_len, &local_read, error);
    // Only the end of a part moves on to the next. A blocked or failing part stays current, so a
    // later call resumes there.
    if (result != SR_EOS) {
      break;
    }
    ++current_;
  }
  // position_ advances even when the caller passes no |read|, which keeps GetPosition correct.
  if (result == SR_SUCCESS) {
    position_ += local_read;
    if (read) *read = local_read;
  }
  return result;
}

StreamResult MultipartStream::Write(const void* /*data*/, size_t /*data_len*/,
                                    size_t* /*written*/, int* error) {
  if (error) *error = -1;
  return SR_ERROR;
}

void MultipartStream::Close() {
  for (StreamInterface* part : parts_) {
    delete part;
  }
  parts_.clear();
  // Clearing adding_ as well makes a closed stream refuse new parts and report SS_CLOSED and
  // SR_EOS, not SS_OPENING and SR_BLOCK.
  adding_ = false;
  current_ = 0;
  position_ = 0;
}

bool MultipartStream::SetPosition(size_t position) {
  if (adding_) {
    return false;
  }
  size_t part_start = 0;
  for (size_t i = 0; i < parts_.size(); ++i) {
    size_t part_size = 0;
    if (!parts_[i]->GetSize(&part_size)) {
      return false;
    }
    // The subtraction cannot wrap, because every earlier part was passed only when the offset
    // reached its end. With sizes 37, 52 and 8, offset 91 leaves 54 and then 2, so it lands on
    // byte 2 of the third part. Empty parts are passed over.
    if (position - part_start < part_size) {
      // Parts after this one that were read must start again from 0.
      const size_t last = std::min(current_, parts_.size() - 1);
      // After the last part has ended, current_ equals parts_.size(), hence the clamp. A forward
      // seek makes this loop empty, as those parts are still at 0.
      for (size_t j = i + 1; j <= last; ++j) {
        if (!parts_[j]->SetPosition(0)) {
          return false;
        }
      }
      if (!parts_[i]->SetPosition(position - part_start)) {
        return false;
      }
      current_ = i;
      position_ = position;
      return true;
    }
    part_start += part_size;
  }
  return false;
}

bool MultipartStream::GetPosition(size_t* position) const {
  if (position) *position = position_;
  return true;
}

bool MultipartStream::GetSize(size_t* size) const {
  size_t total = 0;
  for (const StreamInterface* part : parts_) {
    size_t part_size = 0;
    if (!part->GetSize(&part_size)) {
      return false;
    }
    total += part_size;
  }
  if (size) *size = total;
  return true;
}

bool MultipartStream::GetAvailable(size_t* size) const {
  if (adding_) {
    return false;
  }
  size_t total = 0;
  for (size_t i = current_; i < parts_.size(); ++i) {
    size_t part_size = 0;
    if (!parts_[i]->GetAvailable(&part_size)) {
      return false;
    }
    total += part_size;
  }
  if (size) *size = total;
  return true;
}

bool MultipartStream::GetWriteRemaining(size_t* /*size*/) const {
  return false;
}

bool MultipartStream::Flush() { return false; }

bool MultipartStream::ReserveSize(size_t /*size*/) { return true; }

void MultipartStream::OnEvent(StreamInterface* stream, int events, int error) {
  // Events from a part that is not being read would mislead the listener about this stream. Those
  // arriving while parts are added are dropped too; EndParts raises its own event.
  if (adding_ || current_ >= parts_.size() || parts_[current_] != stream) {
    return;
  }
  SignalEvent(this, events, error);
}

}  // namespace vesk_base
