// File object of the engines: an input and an output stream over one file,
// used for trace files, recordings, dumps and media files.
#ifndef MORVA_SYSTEM_FILEWRAPPER_H_
#define MORVA_SYSTEM_FILEWRAPPER_H_

#include <cstddef>

namespace morva {

class InStream {
 public:
  // The number of bytes read, or -1.
  virtual int Read(void* buf, int len) = 0;
  // Back to the start: 0, or -1 when not possible.
  virtual int Rewind() { return -1; }
  virtual ~InStream() {}

 protected:
  InStream() {}
};

class OutStream {
 public:
  // True when the bytes were written.
  virtual bool Write(const void* buf, int len) = 0;
  virtual int Rewind() { return -1; }
  virtual ~OutStream() {}

 protected:
  OutStream() {}
};

class FileWrapper : public InStream, public OutStream {
 public:
  // Longest file name kept, in bytes, terminator included.
  static const size_t kMaxFileNameSize = 1024;

  // A new, closed file object owned by the caller.
  static FileWrapper* Create();

  // True while a file is open.
  virtual bool Open() const = 0;

  // Opens |file_name_utf8| for reading (|read_only|) or writing (truncating
  // an existing file). A file that reads with |loop| may be rewound. 0 on
  // success; -1 for a name of kMaxFileNameSize bytes or more or when the open
  // fails, in which case a file open before stays open.
  virtual int OpenFile(const char* file_name_utf8, bool read_only,
                       bool loop = false, bool text = false) = 0;

  // Closes the file, if any, and forgets its name; 0.
  virtual int CloseFile() = 0;

  // Limit for Write, in bytes since opening or rewinding; 0 for none.
  virtual int SetMaxFileSize(size_t bytes) = 0;

  // -1 when no file is open.
  virtual int Flush() = 0;

  // Copies the name of the open file into |file_name_utf8| (cut to fit,
  // always terminated); -1 when there is no name or no room for one.
  virtual int FileName(char* file_name_utf8, size_t size) const = 0;

  // printf-style output; the result of the output, or -1.
  virtual int WriteText(const char* format, ...)
      __attribute__((format(printf, 2, 3))) = 0;

  // Both stream parts rewind the same file.
  int Rewind() override = 0;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_FILEWRAPPER_H_
