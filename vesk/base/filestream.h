#ifndef VESK_BASE_FILESTREAM_H_
#define VESK_BASE_FILESTREAM_H_

#include <cstdio>
#include <string>

#include "vesk/base/stream.h"

namespace vesk_base {

// A stream over a buffered C runtime file. Reads and writes block on the
// disk like the runtime's own calls; the stream never answers SR_BLOCK.
class FileStream : public StreamInterface {
 public:
  FileStream();
  ~FileStream() override;  // closes the file

  // Closes any open file, then opens |filename| (UTF-8) with the runtime's
  // |mode| text ("rb", "wb", "a", ...). On failure |error| (may be null)
  // receives errno, or -1 when the name cannot be made a file path.
  virtual bool Open(const std::string& filename, const char* mode,
                    int* error);
  // Sharing modes of OpenShare.
  static constexpr int kShareDenyWrite = 0x20;

  // As Open. With kShareDenyWrite in |shflag| and a |mode| that writes, the
  // stream also takes a lock on the file that lasts until it is closed;
  // while it is held, every other such open of the file (in this process or
  // another) fails with EAGAIN. The lock binds only those who ask for it.
  // Other sharing bits are ignored.
  virtual bool OpenShare(const std::string& filename, const char* mode,
                         int shflag, int* error);
  // Turns off the runtime's buffering; true on success.
  virtual bool DisableBuffering();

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
  bool Flush() override;

  // The size of the file named |filename|; false when it cannot be examined.
  static bool GetSize(const std::string& filename, size_t* size);

 protected:
  // Closes |file_| (the runtime's fclose); the caller forgets it.
  virtual void DoClose();

  FILE* file_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_FILESTREAM_H_
