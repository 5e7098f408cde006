// The filter graph: its filters by name, direct connections, and the media
// control that moves every filter to one state (the last added first, so
// that downstream filters are ready before their sources).
#include <string>
#include <utility>
#include <vector>

#include "platform/camera/cameraclasses.h"

namespace platform {

namespace {

// Holds one reference on each filter in the list, from AddFilter until RemoveFilter or the
// destructor. The destructor is private, so the graph dies only through its own Release.
class CameraFilterGraph : public IGraphBuilder, public IMediaControl {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    // IUnknown is answered through the IGraphBuilder base, so both interfaces yield one identity
    // pointer, as COM asks. With two interface bases a direct cast to IUnknown would be ambiguous.
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder ||
        riid == IID_IFilterGraph) {
      *object = static_cast<IGraphBuilder*>(this);
    } else if (riid == IID_IMediaControl) {
      *object = static_cast<IMediaControl*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is copied first because refs_ is gone after the delete.
    const uint32_t left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

  HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override {
    if (filter == nullptr)
      return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The same filter cannot be added twice; names are not compared, so two filters may share one.
    for (const auto& f : filters_) {
      if (f.first == filter)
        return E_INVALIDARG;
    }
    // Joining comes before AddRef, so a filter that refuses is neither held nor listed.
    const HRESULT hr = filter->JoinFilterGraph(this, name);
    if (Failed(hr))
      return hr;
    filter->AddRef();
    filters_.emplace_back(filter, name ? name : u"");
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (it->first == filter) {
        // The filter is stopped and detached while the graph's reference still keeps it alive;
        // Release may destroy it.
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
        filter->Release();
        filters_.erase(it);
        return S_OK;
      }
    }
    return VFW_E_NOT_IN_GRAPH;
  }
  HRESULT ConnectDirect(IPin* out, IPin* in,
                        const AM_MEDIA_TYPE* type) override {
    if (out == nullptr || in == nullptr)
      return E_POINTER;
    return out->Connect(in, type);
  }
  HRESULT Disconnect(IPin* pin) override {
    if (pin == nullptr)
      return E_POINTER;
    return pin->Disconnect();
  }

  HRESULT Run() override { return ToState(State_Running); }
  HRESULT Pause() override { return ToState(State_Paused); }
  HRESULT Stop() override { return ToState(State_Stopped); }
  HRESULT GetState(int32_t, FILTER_STATE* state) override {
    if (state == nullptr)
      return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    *state = state_;
    return S_OK;
  }

 private:
  ~CameraFilterGraph() {
    // Filters stop first, then lose their pointer to this graph before it goes away.
    ToState(State_Stopped);
    for (auto& f : filters_) {
      f.first->JoinFilterGraph(nullptr, nullptr);
      f.first->Release();
    }
  }

  // The first failure ends the walk: filters already moved stay moved, and state_ keeps its old
  // value. With A, B and C added in that order, Run reaches C, then B; if B fails, A is not asked.
  HRESULT ToState(FILTER_STATE target) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
      HRESULT hr = S_OK;
      switch (target) {
        case State_Running: hr = it->first->Run(0); break;
        case State_Paused: hr = it->first->Pause(); break;
        case State_Stopped: hr = it->first->Stop(); break;
      }
      if (Failed(hr))
        return hr;
    }
    state_ = target;
    return S_OK;
  }

  std::atomic<uint32_t> refs_{1};
  // Recursive, so that a filter calling back into the graph on the same thread, say from
  // JoinFilterGraph, does not deadlock.
  std::recursive_mutex mu_;
  std::vector<std::pair<IBaseFilter*, std::u16string>> filters_;
  FILTER_STATE state_ = State_Stopped;
};

}  // namespace

IUnknown* NewCameraFilterGraph() {
  // The count starts at one, and that reference is the caller's, so no AddRef is needed.
  return static_cast<IGraphBuilder*>(new CameraFilterGraph());
}

}  // namespace platform
