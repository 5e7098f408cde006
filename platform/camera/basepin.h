// What input and output pins share: the connection (peer and media type),
// direction and name, activation with the filter's state, and references
// that count on the filter.
#ifndef PLATFORM_CAMERA_BASEPIN_H_
#define PLATFORM_CAMERA_BASEPIN_H_

#include <string>

#include "platform/camera/dshow.h"
#include "platform/camera/mediatype.h"

namespace platform {

class CBaseFilter;

class CBasePin : public IPin {
 public:
  CBasePin(const char16_t* name, CBaseFilter* filter, CCritSec* lock,
           PIN_DIRECTION direction);
  virtual ~CBasePin();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;

  // The types this pin accepts and offers.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* type);

  // Called by the filter when it leaves or enters the stopped state.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  CBaseFilter* Filter() const { return m_pFilter; }

 protected:
  // Stores the peer (one reference) and type.
  void SetConnection(IPin* peer, const AM_MEDIA_TYPE& type);

  CBaseFilter* m_pFilter;
  CCritSec* m_pLock;
  IPin* m_Connected = nullptr;
  CMediaType m_mt;
  PIN_DIRECTION m_dir;
  std::u16string m_name;
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_BASEPIN_H_
