// The media buffer that the echo-cancelling capture object writes its
// output into: a fixed capacity, a length in use, an interlocked count.
#ifndef MORVA_AUDIO_DEVICE_DMOOUTPUTBUFFER_H_
#define MORVA_AUDIO_DEVICE_DMOOUTPUTBUFFER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/voicecapturedmo.h"

namespace morva {

class DmoOutputBuffer : public platform::IMediaBuffer {
 public:
  // The count starts at 0: the owner takes its reference when it stores it.
  explicit DmoOutputBuffer(uint32_t maxLength);

  platform::HRESULT QueryInterface(platform::REFIID riid,
                                   void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  platform::HRESULT SetLength(uint32_t length) override;
  platform::HRESULT GetMaxLength(uint32_t* maxLength) override;
  platform::HRESULT GetBufferAndLength(uint8_t** buffer,
                                       uint32_t* length) override;

 private:
  ~DmoOutputBuffer() override = default;

  std::atomic<uint32_t> _refCount{0};
  std::unique_ptr<uint8_t[]> _data;
  uint32_t _length = 0;
  const uint32_t _maxLength;
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_DMOOUTPUTBUFFER_H_
