// The system device enumerator over the virtual cameras: one moniker per
// camera, whose property bag holds "FriendlyName" and, when the camera has
// an id, "DevicePath", and which binds to the camera's capture filter.
#include <string>
#include <vector>

#include "platform/camera/cameraclasses.h"
#include "platform/com/comobject.h"

namespace platform {

namespace {

// Converts the name and id to UTF-16 copies when made, so it does not depend on the moniker
// afterwards.
class CameraPropertyBag : public ComObject<IPropertyBag, IID_IPropertyBag> {
 public:
  explicit CameraPropertyBag(const DezVirtualCamera& camera)
      : name_(Utf8ToWide(camera.name)), path_(Utf8ToWide(camera.id)),
        has_path_(!camera.id.empty()) {}
  HRESULT Read(const char16_t* name, VARIANT* value, void*) override {
    if (name == nullptr || value == nullptr)
      return E_POINTER;
    const std::u16string key(name);
    const std::u16string* text = nullptr;
    if (key == u"FriendlyName")
      text = &name_;
    else if (key == u"DevicePath" && has_path_)
      text = &path_;
    if (text == nullptr)
      return E_INVALIDARG;  // no such property
    // The old content of |value| is overwritten without being cleared, so it should own nothing on
    // entry. The string becomes the caller's to free.
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(text->data(),
                                       static_cast<uint32_t>(text->size()));
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string name_;
  std::u16string path_;
  // Lets Read report a missing "DevicePath" as an unknown property instead of returning an empty
  // string.
  bool has_path_;
};

// Keeps its own copy of the camera, so it stays usable after the list that made it is gone. Each
// bind asks for a new object.
class CameraMonikerObject : public ComObject<IMoniker, IID_IMoniker> {
 public:
  explicit CameraMonikerObject(const DezVirtualCamera& camera)
      : camera_(camera) {}
  HRESULT BindToStorage(void*, IMoniker*, REFIID riid,
                        void** object) override {
    if (object == nullptr)
      return E_POINTER;
    CameraPropertyBag* bag = new CameraPropertyBag(camera_);
    const HRESULT hr = bag->QueryInterface(riid, object);
    // Drops the maker's reference. After a successful query the caller's reference keeps the bag
    // alive; after a failed one the bag goes away here.
    bag->Release();
    return hr;
  }
  HRESULT BindToObject(void*, IMoniker*, REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    IBaseFilter* filter = NewVirtualCameraFilter(camera_);
    const HRESULT hr = filter->QueryInterface(riid, object);
    filter->Release();
    return hr;
  }

 private:
  DezVirtualCamera camera_;
};

// Walks a copy of the camera list taken when it was made, so later changes to the cameras do not
// disturb the position.
class CameraMonikerList : public ComObject<IEnumMoniker, IID_IEnumMoniker> {
 public:
  explicit CameraMonikerList(const std::vector<DezVirtualCamera>& cameras)
      : cameras_(cameras) {}
  HRESULT Next(uint32_t count, IMoniker** monikers,
               uint32_t* fetched) override {
    if (monikers == nullptr)
      return E_POINTER;
    // With 3 cameras and a count of 2, the calls give 2 with S_OK, 1 with S_FALSE, then 0 with
    // S_FALSE. Each moniker carries a reference for the caller to release.
    uint32_t n = 0;
    while (n < count && next_ < cameras_.size())
      monikers[n++] = new CameraMonikerObject(cameras_[next_++]);
    if (fetched != nullptr)
      *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<DezVirtualCamera> cameras_;
  size_t next_ = 0;
};

class CameraDeviceEnumerator
    : public ComObject<ICreateDevEnum, IID_ICreateDevEnum> {
 public:
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                uint32_t) override {
    if (enumerator == nullptr)
      return E_POINTER;
    *enumerator = nullptr;
    // S_FALSE counts as success, so a caller has to compare with S_OK or check the pointer, which
    // is already null here.
    if (category != CLSID_VideoInputDeviceCategory)
      return S_FALSE;
    const std::vector<DezVirtualCamera> cameras = DezCameras();
    if (cameras.empty())
      return S_FALSE;
    *enumerator = new CameraMonikerList(cameras);
    return S_OK;
  }
};

}  // namespace

IUnknown* NewCameraDeviceEnumerator() { return new CameraDeviceEnumerator(); }

}  // namespace platform
