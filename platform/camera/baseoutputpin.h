// An output pin: it connects itself to an input pin with the type it
// chooses and delivers samples to that pin's Receive.
#ifndef PLATFORM_CAMERA_BASEOUTPUTPIN_H_
#define PLATFORM_CAMERA_BASEOUTPUTPIN_H_

#include "platform/camera/basepin.h"

namespace platform {

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char16_t* name, CBaseFilter* filter, CCritSec* lock,
                 HRESULT* hr, const char16_t* pinName);
  ~CBaseOutputPin() override;

  // Connects with the pin's own type (GetMediaType position 0), or with
  // |type| when it is given and CheckMediaType takes it.
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
    return E_UNEXPECTED;
  }
  HRESULT Disconnect() override;

  // Hands |sample| to the connected pin; VFW_E_NOT_CONNECTED without one.
  HRESULT Deliver(IMediaSample* sample);

 private:
  IMemInputPin* m_pInputPin = nullptr;  // one reference while connected
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_BASEOUTPUTPIN_H_
