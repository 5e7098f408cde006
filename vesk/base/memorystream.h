#ifndef VESK_BASE_MEMORYSTREAM_H_
#define VESK_BASE_MEMORYSTREAM_H_

#include "vesk/base/stream.h"

namespace vesk_base {

// A stream over one block of memory: always open, with a position that
// reads and writes share. How the block grows is left to DoReserve.
class MemoryStreamBase : public StreamInterface {
 public:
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
  bool ReserveSize(size_t size) override;

  // The block; its first GetSize() bytes are the stream's data.
  char* GetBuffer() { return buffer_; }
  const char* GetBuffer() const { return buffer_; }

 protected:
  MemoryStreamBase();

  // Makes the block at least |size| bytes long. The base cannot grow and
  // answers SR_EOS when the block is too small.
  virtual StreamResult DoReserve(size_t size, int* error);

  char* buffer_;
  size_t buffer_length_;
  size_t data_length_;
  size_t seek_position_;
};

// A memory stream that owns its block and grows it on demand; the block is
// aligned to 16 bytes.
class MemoryStream : public MemoryStreamBase {
 public:
  MemoryStream();
  // A stream over an exact copy of |data|, positioned at 0.
  MemoryStream(const void* data, size_t length);
  ~MemoryStream() override;

  // Replaces the block with an exact copy of |data| and rewinds.
  void SetData(const void* data, size_t length);

 protected:
  // Grows the block; ENOMEM (12) and SR_ERROR when memory runs out.
  StreamResult DoReserve(size_t size, int* error) override;

 private:
  char* buffer_alloc_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_MEMORYSTREAM_H_
