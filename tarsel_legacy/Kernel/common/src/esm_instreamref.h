// An input stream that owns no device: every operation goes to the stream
// attached to it.
#ifndef TARSEL_COMMON_ESM_INSTREAMREF_H_
#define TARSEL_COMMON_ESM_INSTREAMREF_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"

class esm_InStreamRef : public esm_InStream {
 public:
  esm_InStreamRef() = default;
  ~esm_InStreamRef() override = default;
  esm_InStreamRef& operator=(const esm_InStreamRef&) = delete;

  // Shares |streamA| (nothing when it is already attached) and takes its io
  // type, so that typed reads use the stream's encoding.
  void attach(esm_InStream& streamA);
  esm_InStream* stream() const { return streamE.get(); }

  // The safe test: false when nothing is attached.
  bool isOpen() const { return open(); }
  bool open() const override;
  // Without an attached stream the forwarded operations throw esm_Error
  // "... no input stream attached (forgot to initialize library ?)".
  bool eof() override;
  uint8 _get() override;
  int64 _peek(void* bufA, int64 sizeA) override;
  uint8 _peek() override;
  void _putBack(uint8 byteA) override;
  int64 _read(void* bufA, int64 sizeA) override;
  int64 seek(int64 indexA, int32 seekTypeA) override;
  int64 tell() override;

 private:
  esm_InStream& attached(const char* signatureA) const;

  ert_TmplRefPtr<esm_InStream> streamE;
};

#endif  // TARSEL_COMMON_ESM_INSTREAMREF_H_
