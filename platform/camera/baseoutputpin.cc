/*
 * Makes the connection from the sending side and passes samples on. Connect settles a type, asks
 * the other pin to accept it, then records the peer and keeps its IMemInputPin, which Deliver uses
 * until Disconnect or the destructor releases it.
 */
#include "platform/camera/baseoutputpin.h"

#include "platform/camera/basefilter.h"

namespace platform {

CBaseOutputPin::CBaseOutputPin(const char16_t*, CBaseFilter* filter,
                               CCritSec* lock, HRESULT* hr,
                               const char16_t* pinName)
    : CBasePin(pinName, filter, lock, PINDIR_OUTPUT) {
  if (hr != nullptr)
    *hr = S_OK;
}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pInputPin != nullptr)
    m_pInputPin->Release();
}

HRESULT CBaseOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr)
    return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected != nullptr)
    return VFW_E_ALREADY_CONNECTED;
  if (!m_pFilter->IsStopped())
    return VFW_E_NOT_STOPPED;
  CMediaType chosen;
  // A type whose majortype is GUID_NULL counts as none given, so the pin's own first type is used
  // instead.
  if (type != nullptr && type->majortype != GUID_NULL) {
    chosen = *type;
    if (CheckMediaType(&chosen) != S_OK)
      return VFW_E_TYPE_NOT_ACCEPTED;
  } else {
    const HRESULT hr = GetMediaType(0, &chosen);
    if (hr != S_OK)
      return Failed(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Fetched before ReceiveConnection, so a pin that cannot take samples is turned down while
  // neither side has recorded a connection.
  IMemInputPin* input = nullptr;
  if (Failed(receivePin->QueryInterface(IID_IMemInputPin,
                                        reinterpret_cast<void**>(&input)))) {
    return E_NOINTERFACE;
  }
  const HRESULT hr = receivePin->ReceiveConnection(this, &chosen);
  if (Failed(hr)) {
    input->Release();
    return hr;
  }
  SetConnection(receivePin, chosen);
  if (m_pInputPin != nullptr)
    m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::Disconnect() {
  CAutoLock lock(m_pLock);
  const HRESULT hr = CBasePin::Disconnect();
  // The input interface is given up only when the base reports S_OK; with any other result it
  // stays as it was.
  if (hr == S_OK && m_pInputPin != nullptr) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  IMemInputPin* input = m_pInputPin;
  if (input == nullptr)
    return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

}  // namespace platform
