/*
 * Moves a filter between stopped, paused and running, and tells its connected pins when to start
 * and stop work. The pins come from the derived class through GetPinCount and GetPin, and state
 * changes happen under the lock given to the constructor. Run from stopped goes through Pause, so
 * pins are activated in one place. EnumPins hands callers a list that holds its own pin
 * references.
 */
#include "platform/camera/basefilter.h"

#include <vector>

#include "platform/camera/basepin.h"
#include "platform/com/comobject.h"

namespace platform {

namespace {

// A snapshot of a filter's pins, each with a reference.
class CameraPinList : public ComObject<IEnumPins, IID_IEnumPins> {
 public:
  // GetPin takes no reference, so the list adds one per pin and the destructor gives it back; null
  // pins are left out.
  explicit CameraPinList(CBaseFilter* filter) {
    for (int i = 0; i < filter->GetPinCount(); ++i) {
      if (CBasePin* pin = filter->GetPin(i)) {
        pin->AddRef();
        pins_.push_back(pin);
      }
    }
  }
  // Each pin handed out carries a reference for the caller. With three pins and a count of 2, the
  // first call gives 2 and S_OK, the next gives 1 and S_FALSE.
  HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) override {
    if (pins == nullptr)
      return E_POINTER;
    uint32_t n = 0;
    while (n < count && next_ < pins_.size()) {
      pins[n] = pins_[next_++];
      pins[n]->AddRef();
      ++n;
    }
    if (fetched != nullptr)
      *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  ~CameraPinList() override {
    for (IPin* pin : pins_)
      pin->Release();
  }
  std::vector<IPin*> pins_;
  size_t next_ = 0;
};

}  // namespace

CBaseFilter::CBaseFilter(const char16_t* name, CCritSec* lock,
                         const CLSID& clsid)
    : m_pLock(lock), m_name(name ? name : u""), clsid_(clsid) {}

HRESULT CBaseFilter::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr)
    return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IBaseFilter) {
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t CBaseFilter::Release() {
  // The result is kept in a local because refs_ is gone once the object has deleted itself.
  const uint32_t left = --refs_;
  if (left == 0)
    delete this;
  return left;
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr)
    return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// A failing pin does not end the loop: the rest are still deactivated, the first error is returned
// and the state becomes stopped anyway.
HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        const HRESULT hr = pin->Inactive();
        if (Failed(hr) && Succeeded(result))
          result = hr;
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // From running only the state changes, since the pins are already active.
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        const HRESULT hr = pin->Active();
        if (Failed(hr))
          return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME) {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    // Pause takes the same lock again on this thread, so m_pLock must allow nested locking.
    const HRESULT hr = Pause();
    if (Failed(hr))
      return hr;
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(uint32_t, FILTER_STATE* state) {
  if (state == nullptr)
    return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr)
    return E_POINTER;
  *pins = new CameraPinList(this);
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph,
                                     const char16_t* name) {
  CAutoLock lock(m_pLock);
  m_pGraph = graph;
  if (name != nullptr)
    m_name = name;
  return S_OK;
}

}  // namespace platform
