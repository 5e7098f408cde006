// An output stream that owns no device: every operation goes to the stream
// attached to it.
#ifndef TARSEL_COMMON_ESM_OUTSTREAMREF_H_
#define TARSEL_COMMON_ESM_OUTSTREAMREF_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class esm_OutStreamRef : public esm_OutStream {
 public:
  esm_OutStreamRef() = default;
  ~esm_OutStreamRef() override = default;
  // Shares the other reference's stream.
  esm_OutStreamRef& operator=(const esm_OutStreamRef& refA);

  // Shares |streamA| (nothing when it is already attached) and takes its io
  // type, so that typed writes use the stream's encoding.
  void attach(esm_OutStream& streamA);
  esm_OutStream* stream() const { return streamE.get(); }

  // Without an attached stream every operation throws esm_Error "... no
  // output stream attached (forgot to initialize library ?)".
  bool open() const override;
  void sync() override;
  bool _put(uint8 byteA) override;
  int64 _write(const void* bufA, int64 typeSizeA, int64 sizeA) override;
  int64 _write(const void* bufA, int64 sizeA) override;
  const char* fileName() const override;
  const char* filePath() const override;
  int32 fileHandle() const override { return 0; }
  int64 seek(int64 indexA, int32 seekTypeA) override;
  int64 tell() override;

 private:
  esm_OutStream& attached(const char* signatureA) const;

  ert_TmplRefPtr<esm_OutStream> streamE;
};

#endif  // TARSEL_COMMON_ESM_OUTSTREAMREF_H_
