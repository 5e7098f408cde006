// An output stream into memory: a list of chunks of 4096 bytes, joined into
// one block when asked for.
#ifndef TARSEL_COMMON_ESM_OUTMEMSTREAM_H_
#define TARSEL_COMMON_ESM_OUTMEMSTREAM_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class esm_OutMemStream : public esm_OutStream {
 public:
  // The io type is stored as given.
  explicit esm_OutMemStream(esm_IOType ioTypeA);
  ~esm_OutMemStream() override = default;
  esm_OutMemStream& operator=(const esm_OutMemStream& streamA) {
    if (&streamA != this) assign(streamA);
    return *this;
  }

  using esm_OutStream::_write;
  bool open() const override { return dataE != nullptr; }
  bool _put(uint8 byteA) override;
  int64 _write(const void* bufA, int64 sizeA) override;
  // Output memory streams cannot seek.
  int64 seek(int64 indexA, int32 seekTypeA) override;
  int64 tell() override { return size(); }

  // Bytes written.
  int64 size() const { return previousBytesE + positionE; }
  // Bytes of all chunks.
  int64 allocatedSize() const { return previousBytesE + capacityE; }
  // The written bytes as one block (the chunks are joined first); owned by
  // the stream.
  const uint8* buffer();

  static constexpr int32 chunkSizeE = 4096;

  uint8* dataE = nullptr;
  int64 capacityE = 0;
  int64 positionE = 0;
  ert_TmplList<ert_TmplArr<uint8>> chunksE;

 private:
  // Appends a chunk of |sizeA| bytes and makes it the current one.
  void addChunk(int32 sizeA);

  // Length of all chunks but the current one.
  int64 previousBytesE = 0;
};

#endif  // TARSEL_COMMON_ESM_OUTMEMSTREAM_H_
