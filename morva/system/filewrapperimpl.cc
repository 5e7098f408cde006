#include "morva/system/filewrapperimpl.h"

#include <cstdarg>
#include <cstring>
#include <memory>


namespace morva {

FileWrapper* FileWrapper::Create() { return new FileWrapperImpl(); }

FileWrapperImpl::FileWrapperImpl()
    : id_(nullptr),
      open_(false),
      looping_(false),
      read_only_(false),
      max_size_in_bytes_(0),
      size_in_bytes_(0) {
  file_name_utf8_[0] = '\0';
}

FileWrapperImpl::~FileWrapperImpl() {
  if (id_) std::fclose(id_);
}

int FileWrapperImpl::FileName(char* file_name_utf8, size_t size) const {
  // A zero-sized buffer has no room even for the terminator.
  if (!file_name_utf8 || size == 0) return -1;
  const size_t length = std::strlen(file_name_utf8_);
  if (length == 0 || length > kMaxFileNameSize) return -1;
  const size_t copied = length < size ? length : size - 1;
  std::memcpy(file_name_utf8, file_name_utf8_, copied);
  file_name_utf8[copied] = '\0';
  return 0;
}

bool FileWrapperImpl::Open() const { return open_; }

int FileWrapperImpl::OpenFile(const char* file_name_utf8, bool read_only,
                              bool loop, bool text) {
  if (!file_name_utf8) return -1;
  const size_t length = strnlen(file_name_utf8, kMaxFileNameSize);
  if (length >= kMaxFileNameSize) return -1;

  // Text and binary modes are the same here; writing truncates.
  const char* mode = read_only ? (text ? "r" : "rb") : (text ? "w" : "wb");
  FILE* file = std::fopen(file_name_utf8, mode);
  // A failed open leaves the file open before, and its flags, as they were.
  if (!file) return -1;
  // Media files are read in blocks of 10 ms: a larger buffer spares most of
  // the system calls.
  std::unique_ptr<char[]> buffer;
  if (read_only) {
    buffer.reset(new char[kReadBufferSize]);
    std::setvbuf(file, buffer.get(), _IOFBF, kReadBufferSize);
  }

  std::memcpy(file_name_utf8_, file_name_utf8, length + 1);
  if (id_) std::fclose(id_);
  id_ = file;
  buffer_ = std::move(buffer);
  read_only_ = read_only;
  looping_ = loop;
  open_ = true;
  size_in_bytes_ = 0;
  return 0;
}

int FileWrapperImpl::CloseFile() {
  if (id_) {
    std::fclose(id_);
    id_ = nullptr;
  }
  buffer_.reset();
  file_name_utf8_[0] = '\0';
  open_ = false;
  return 0;
}

int FileWrapperImpl::SetMaxFileSize(size_t bytes) {
  max_size_in_bytes_ = bytes;
  return 0;
}

int FileWrapperImpl::Flush() {
  if (!id_) return -1;
  return std::fflush(id_) == 0 ? 0 : -1;
}

int FileWrapperImpl::Read(void* buf, int length) {
  if (length < 0 || !id_) return -1;
  if (length == 0) return 0;
  if (!buf) return -1;
  const size_t bytes_read =
      std::fread(buf, 1, static_cast<size_t>(length), id_);
  if (bytes_read != static_cast<size_t>(length) && !looping_) CloseFile();
  return static_cast<int>(bytes_read);
}

bool FileWrapperImpl::Write(const void* buf, int length) {
  if (!buf || length < 0 || read_only_ || !id_) return false;
  // Nothing to write is no failure of the file. As a write of no bytes it
  // would count as one that wrote none, and close a good file.
  if (length == 0) return true;
  const size_t bytes = static_cast<size_t>(length);
  if (max_size_in_bytes_ > 0 && size_in_bytes_ + bytes > max_size_in_bytes_) {
    Flush();
    return false;
  }
  const size_t written = std::fwrite(buf, 1, bytes, id_);
  if (written == 0) {
    CloseFile();
    return false;
  }
  size_in_bytes_ += written;
  // A short write lost bytes: no success, where "any written" would report
  // the loss as a write that succeeded.
  return written == bytes;
}

int FileWrapperImpl::WriteText(const char* format, ...) {
  if (!format || read_only_ || !id_) return -1;
  va_list args;
  va_start(args, format);
  const int num_chars = std::vfprintf(id_, format, args);
  va_end(args);
  if (num_chars < 0) {
    CloseFile();
    return -1;
  }
  return num_chars;
}

int FileWrapperImpl::Rewind() {
  if (!(looping_ || !read_only_) || !id_) return -1;
  size_in_bytes_ = 0;
  // A file being written keeps its bytes: what is written next replaces
  // them from the start (a header rewritten at the end of a recording).
  return std::fseek(id_, 0, SEEK_SET);
}

}  // namespace morva
