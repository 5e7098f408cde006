/*
 * Adapts a C runtime FILE to the stream interface. A non-null file_ is the whole open state: each
 * operation tests it first and a closed stream answers SR_EOS or false. Opening closes the
 * previous file before anything else, so a failed open leaves the stream closed.
 */
#include "vesk/base/filestream.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/filelock.h"
#include "platform/files.h"
#include "vesk/base/win32.h"

namespace vesk_base {

FileStream::FileStream() : file_(nullptr) {}

// Virtual calls made here reach only this class's DoClose. A derived class that overrides DoClose
// must call Close in its own destructor.
FileStream::~FileStream() { FileStream::Close(); }

bool FileStream::Open(const std::string& filename, const char* mode,
                      int* error) {
  Close();
  std::string path;
  if (!Utf8ToWindowsFilename(filename, &path)) {
    if (error)
      *error = -1;
    return false;
  }
  file_ = fopen(path.c_str(), mode);
  if (!file_ && error)
    *error = errno;
  return file_ != nullptr;
}

bool FileStream::OpenShare(const std::string& filename, const char* mode,
                           int shflag, int* error) {
  if (!Open(filename, mode, error))
    return false;
  // The plus sign catches update modes such as "r+"; a plain "rb" never takes the lock, even when
  // the flag is set.
  const bool writes = mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') ||
                               std::strchr(mode, '+'));
  if ((shflag & kShareDenyWrite) && writes &&
      !platform::LockFileAgainstWriters(file_, error)) {
    Close();
    return false;
  }
  return true;
}

// The C standard allows setvbuf only before other operations on the file, so call this straight
// after opening.
bool FileStream::DisableBuffering() {
  if (!file_)
    return false;
  return setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

StreamState FileStream::GetState() const {
  return file_ ? SS_OPEN : SS_CLOSED;
}

StreamResult FileStream::Read(void* buffer, size_t buffer_len, size_t* read,
                              int* error) {
  if (!file_)
    return SR_EOS;
  size_t result = fread(buffer, 1, buffer_len, file_);
  // A short read is a success, and the end shows up on the next call: with 4 bytes left, asking
  // for 32 gives 4, then SR_EOS. Asking for 0 bytes succeeds with 0.
  if (result == 0 && buffer_len > 0) {
    if (feof(file_))
      return SR_EOS;
    if (error)
      *error = errno;
    return SR_ERROR;
  }
  if (read)
    *read = result;
  return SR_SUCCESS;
}

StreamResult FileStream::Write(const void* data, size_t data_len,
                               size_t* written, int* error) {
  if (!file_)
    return SR_EOS;
  size_t result = fwrite(data, 1, data_len, file_);
  // A partial write counts as success with the smaller count; WriteAll suits callers that need
  // everything written.
  if (result == 0 && data_len > 0) {
    if (error)
      *error = errno;
    return SR_ERROR;
  }
  if (written)
    *written = result;
  return SR_SUCCESS;
}

void FileStream::Close() {
  if (file_) {
    DoClose();
    file_ = nullptr;
  }
}

bool FileStream::SetPosition(size_t position) {
  // fseek takes a long, so a larger position would change value in the cast.
  if (!file_ || position > static_cast<size_t>(LONG_MAX))
    return false;
  return fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool FileStream::GetPosition(size_t* position) const {
  if (!file_)
    return false;
  long result = ftell(file_);
  if (result < 0)
    return false;
  if (position)
    *position = static_cast<size_t>(result);
  return true;
}

bool FileStream::GetSize(size_t* size) const {
  if (!file_)
    return false;
  // Bytes still in the runtime's buffer belong to the file as the caller
  // sees it; push them out before asking the system.
  fflush(file_);
  return platform::FileSize(file_, size);
}

bool FileStream::GetAvailable(size_t* size) const {
  size_t file_size = 0, position = 0;
  if (!GetSize(&file_size) || !GetPosition(&position))
    return false;
  // The position may lie past the end; size 11 and position 20 give 0 instead of a wrapped huge
  // number.
  if (size)
    *size = file_size > position ? file_size - position : 0;
  return true;
}

bool FileStream::Flush() {
  if (!file_)
    return false;
  return fflush(file_) == 0;
}

bool FileStream::GetSize(const std::string& filename, size_t* size) {
  return platform::FileSize(filename, size);
}

void FileStream::DoClose() { fclose(file_); }

}  // namespace vesk_base
