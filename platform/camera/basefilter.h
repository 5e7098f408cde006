// The base of every filter: reference count, state (stopped, paused,
// running) under the filter's lock, its pins through GetPinCount/GetPin,
// the graph it joined and its name.
#ifndef PLATFORM_CAMERA_BASEFILTER_H_
#define PLATFORM_CAMERA_BASEFILTER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/camera/dshow.h"

namespace platform {

class CBasePin;

class CBaseFilter : public IBaseFilter {
 public:
  // |lock| (not owned) guards the state.
  CBaseFilter(const char16_t* name, CCritSec* lock, const CLSID& clsid);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  // The count starts at 0: the maker takes the first reference.
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;

  virtual int GetPinCount() = 0;
  // Pin |n| without a reference taken, or null.
  virtual CBasePin* GetPin(int n) = 0;

  HRESULT GetClassID(CLSID* clsid) override;
  // Stop deactivates the pins, Pause from stopped activates them, Run
  // pauses first when stopped.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t milliseconds, FILTER_STATE* state) override;
  HRESULT EnumPins(IEnumPins** pins) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;

  bool IsStopped() const { return m_State == State_Stopped; }
  bool IsActive() const { return m_State != State_Stopped; }
  FILTER_STATE State() const { return m_State; }
  IFilterGraph* Graph() const { return m_pGraph; }

 protected:
  ~CBaseFilter() override = default;

  CCritSec* m_pLock;
  FILTER_STATE m_State = State_Stopped;
  IFilterGraph* m_pGraph = nullptr;  // not counted
  std::u16string m_name;

 private:
  CLSID clsid_;
  std::atomic<uint32_t> refs_{0};
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_BASEFILTER_H_
