// An input pin: it accepts a connection whose type CheckMediaType takes,
// and receives samples while its filter is not stopped.
#ifndef PLATFORM_CAMERA_BASEINPUTPIN_H_
#define PLATFORM_CAMERA_BASEINPUTPIN_H_

#include "platform/camera/basepin.h"

namespace platform {

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char16_t* name, CBaseFilter* filter, CCritSec* lock,
                HRESULT* hr, const char16_t* pinName);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override { return CBasePin::AddRef(); }
  uint32_t Release() override { return CBasePin::Release(); }

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector,
                            const AM_MEDIA_TYPE* type) override;
  // The checks of every sample: VFW_E_WRONG_STATE while the filter is
  // stopped, S_FALSE while flushing, else S_OK.
  HRESULT Receive(IMediaSample* sample) override;

  HRESULT Inactive() override;
  void SetFlushing(bool flushing) { m_bFlushing = flushing; }

 protected:
  bool m_bFlushing = false;
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_BASEINPUTPIN_H_
