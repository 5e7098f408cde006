/*
 * Holds one end of a connection between pins: the peer, kept with one reference, and the agreed
 * media type, which are set together and cleared together. The queries about the connection take
 * the shared lock, so each sees the peer and type as one state. References to the pin are passed
 * on to its filter.
 */
#include "platform/camera/basepin.h"

#include "platform/camera/basefilter.h"

namespace platform {

CBasePin::CBasePin(const char16_t* name, CBaseFilter* filter, CCritSec* lock,
                   PIN_DIRECTION direction)
    : m_pFilter(filter), m_pLock(lock), m_dir(direction),
      m_name(name ? name : u"") {}

CBasePin::~CBasePin() {
  if (m_Connected != nullptr)
    m_Connected->Release();
}

HRESULT CBasePin::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr)
    return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) {
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The pin keeps no count of its own, so its Release never deletes it directly.
uint32_t CBasePin::AddRef() { return m_pFilter->AddRef(); }
uint32_t CBasePin::Release() { return m_pFilter->Release(); }

void CBasePin::SetConnection(IPin* peer, const AM_MEDIA_TYPE& type) {
  // The new peer is referenced before the old one is released, so setting the same peer again
  // cannot drop its last reference.
  peer->AddRef();
  if (m_Connected != nullptr)
    m_Connected->Release();
  m_Connected = peer;
  m_mt = type;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!m_pFilter->IsStopped())
    return VFW_E_NOT_STOPPED;
  // S_FALSE is a success code: disconnecting a free pin is no error.
  if (m_Connected == nullptr)
    return S_FALSE;
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr)
    return E_POINTER;
  CAutoLock lock(m_pLock);
  *pin = m_Connected;
  if (m_Connected == nullptr)
    return VFW_E_NOT_CONNECTED;
  // Taken under the lock, before a Disconnect on another thread can release the peer.
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr)
    return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected == nullptr)
    return VFW_E_NOT_CONNECTED;
  return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr)
    return E_POINTER;
  *direction = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr)
    return E_POINTER;
  CMediaType copy(*type);
  // Every result but S_OK, failures included, becomes S_FALSE.
  return CheckMediaType(&copy) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

}  // namespace platform
