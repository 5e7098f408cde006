/*
 * Finds a pin on a DirectShow filter by walking its pin enumerator and putting a yes-or-no test to
 * the pins in turn. GetInputPin and GetOutputPin supply the tests, on direction and connection or
 * on direction and category, and CapturePinsFind does the walking and the reference counting. The
 * caller has to release the pin it gets.
 */
#include "morva/video_modules/video_capture/capturepins.h"

namespace morva {
namespace videocapturemodule {

using platform::IEnumPins;
using platform::IPin;

namespace {

// The first pin of |filter| for which |take| answers true.
template <typename Take>
IPin* CapturePinsFind(platform::IBaseFilter* filter, Take take) {
  IEnumPins* pins = nullptr;
  if (filter == nullptr || platform::Failed(filter->EnumPins(&pins)) ||
      pins == nullptr) {
    return nullptr;
  }
  pins->Reset();
  IPin* pin = nullptr;
  IPin* found = nullptr;
  // Next hands over a reference with the pin. A match keeps it for the caller, and a rejected pin
  // gives it back here, so the tests themselves must not release the pin.
  while (found == nullptr && pins->Next(1, &pin, nullptr) == platform::S_OK) {
    if (take(pin)) {
      found = pin;
    } else {
      pin->Release();
    }
    pin = nullptr;
  }
  pins->Release();
  return found;
}

}  // namespace

IPin* GetInputPin(platform::IBaseFilter* filter) {
  return CapturePinsFind(filter, [](IPin* pin) {
    platform::PIN_DIRECTION direction;
    if (platform::Failed(pin->QueryDirection(&direction)) ||
        direction != platform::PINDIR_INPUT) {
      return false;
    }
    IPin* peer = nullptr;
    // Success means the pin has a peer, which arrives with a reference of its own to give back.
    if (platform::Succeeded(pin->ConnectedTo(&peer))) {
      peer->Release();
      return false;  // already connected
    }
    return true;
  });
}

IPin* GetOutputPin(platform::IBaseFilter* filter,
                   const platform::GUID& category) {
  return CapturePinsFind(filter, [&category](IPin* pin) {
    platform::PIN_DIRECTION direction;
    if (platform::Failed(pin->QueryDirection(&direction)) ||
        direction != platform::PINDIR_OUTPUT) {
      return false;
    }
    // GUID_NULL is checked first, so a pin without a property set can still match when no category
    // is asked for.
    return category == platform::GUID_NULL ||
           PinMatchesCategory(pin, category);
  });
}

bool PinMatchesCategory(IPin* pin, const platform::GUID& category) {
  platform::IKsPropertySet* properties = nullptr;
  if (platform::Failed(pin->QueryInterface(
          platform::IID_IKsPropertySet,
          reinterpret_cast<void**>(&properties)))) {
    return false;
  }
  platform::GUID pinCategory = platform::GUID_NULL;
  uint32_t returned = 0;
  const platform::HRESULT hr = properties->Get(
      platform::AMPROPSETID_Pin, platform::AMPROPERTY_PIN_CATEGORY, nullptr, 0,
      &pinCategory, sizeof(pinCategory), &returned);
  properties->Release();
  // A category counts only if the driver filled the whole GUID.
  return platform::Succeeded(hr) && returned == sizeof(pinCategory) &&
         pinCategory == category;
}

}  // namespace videocapturemodule
}  // namespace morva
