/*
 * Holds the receiving side of a pin connection. The connecting pin calls ReceiveConnection, which
 * stores the peer and the type once the checks pass, and later hands samples to Receive, which
 * here only judges whether they may be taken.
 */
#include "platform/camera/baseinputpin.h"

#include "platform/camera/basefilter.h"

namespace platform {

CBaseInputPin::CBaseInputPin(const char16_t*, CBaseFilter* filter,
                             CCritSec* lock, HRESULT* hr,
                             const char16_t* pinName)
    : CBasePin(pinName, filter, lock, PINDIR_INPUT) {
  if (hr != nullptr)
    *hr = S_OK;
}

HRESULT CBaseInputPin::QueryInterface(REFIID riid, void** object) {
  if (object != nullptr && riid == IID_IMemInputPin) {
    *object = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return CBasePin::QueryInterface(riid, object);
}

HRESULT CBaseInputPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;  // input pins are connected to
}

HRESULT CBaseInputPin::ReceiveConnection(IPin* connector,
                                         const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr)
    return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected != nullptr)
    return VFW_E_ALREADY_CONNECTED;
  if (!m_pFilter->IsStopped())
    return VFW_E_NOT_STOPPED;
  CMediaType proposed(*type);
  const HRESULT hr = CheckMediaType(&proposed);
  // Only S_OK accepts the type. Another success code such as S_FALSE is turned into an error,
  // because the connecting pin tests the result with Failed.
  if (hr != S_OK)
    return Failed(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  SetConnection(connector, *type);
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr)
    return E_POINTER;
  if (m_pFilter->IsStopped())
    return VFW_E_WRONG_STATE;
  if (m_bFlushing)
    return S_FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Flushing ends with the stop; otherwise Receive would go on answering S_FALSE after the next
  // start.
  m_bFlushing = false;
  return S_OK;
}

}  // namespace platform
