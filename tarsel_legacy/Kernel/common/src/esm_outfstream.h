// A buffered writer over a file or a descriptor. The write position is
// bufStartE + bufCountE; buffered bytes go to the file at bufStartE.
#ifndef TARSEL_COMMON_ESM_OUTFSTREAM_H_
#define TARSEL_COMMON_ESM_OUTFSTREAM_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class esm_OutFStream : public esm_OutStream {
 public:
  static constexpr int32 bufferSizeE = 16384;

  esm_OutFStream();
  esm_OutFStream(int32 fdA, esm_IOType ioTypeA);
  // Closes; a failure to write the last bytes is reported through
  // ebs_printf.
  ~esm_OutFStream() override;
  esm_OutFStream& operator=(const esm_OutFStream& streamA) {
    if (&streamA != this) assign(streamA);
    return *this;
  }

  using esm_OutStream::open;
  using esm_OutStream::_write;
  // Opens |fileA| for writing (created 0600 when new; cut to zero only with
  // |truncateA|, else overwritten from its start) with the io type as given.
  // Failures throw the stream error of their class and leave the stream
  // closed with the new name stored and the previous io type.
  void open(const char* fileA, esm_IOType ioTypeA, bool truncateA);
  // Writes to |fdA| at its position (closed by close()).
  void attach(int32 fdA, esm_IOType ioTypeA);
  // Writes the buffered bytes, looping on partial writes; a failure throws
  // esm_Error and keeps the unwritten bytes buffered. The count written.
  int64 flush();
  // Flushes and closes the descriptor; it is closed even when the flush
  // throws.
  void close();
  // Refused in esm_IO_ASCII, like tell() and seek().
  int64 length();
  // Moves the write position to an offset between 0 and lengthE.
  void setBuffer(int64 indexA);

  bool open() const override { return fdE != -1; }
  void sync() override { flush(); }
  bool _put(uint8 byteA) override;
  int64 _write(const void* bufA, int64 sizeA) override;
  const char* fileName() const override;
  const char* filePath() const override;
  int32 fileHandle() const override { return fdE; }
  int64 seek(int64 indexA, int32 seekTypeA) override;
  int64 tell() override;

  ert_String fileNameE;
  ert_String filePathE;
  ert_TmplArr<uint8> bufE;
  int64 lengthE = 0;
  int64 bufStartE = 0;
  int64 bufCountE = 0;
  int32 fdE = -1;

 private:
  void refuseInAscii(const char* signatureA) const;
};

#endif  // TARSEL_COMMON_ESM_OUTFSTREAM_H_
