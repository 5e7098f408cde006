// The only implementation of FileWrapper, over a stdio stream.
#ifndef MORVA_SYSTEM_FILEWRAPPERIMPL_H_
#define MORVA_SYSTEM_FILEWRAPPERIMPL_H_

#include <cstdio>
#include <memory>

#include "morva/system/filewrapper.h"

namespace morva {

class FileWrapperImpl : public FileWrapper {
 public:
  FileWrapperImpl();
  ~FileWrapperImpl() override;

  int FileName(char* file_name_utf8, size_t size) const override;
  bool Open() const override;
  int OpenFile(const char* file_name_utf8, bool read_only, bool loop = false,
               bool text = false) override;
  int CloseFile() override;
  int SetMaxFileSize(size_t bytes) override;
  int Flush() override;

  int Read(void* buf, int length) override;
  bool Write(const void* buf, int length) override;
  int WriteText(const char* format, ...) override
      __attribute__((format(printf, 2, 3)));
  int Rewind() override;

 private:
  static constexpr size_t kReadBufferSize = 64 * 1024;

  FILE* id_;
  std::unique_ptr<char[]> buffer_;  // of a file being read
  bool open_;
  bool looping_;
  bool read_only_;
  size_t max_size_in_bytes_;  // 0: no limit
  size_t size_in_bytes_;      // written since opening or rewinding
  char file_name_utf8_[kMaxFileNameSize];
};

}  // namespace morva

#endif  // MORVA_SYSTEM_FILEWRAPPERIMPL_H_
