// Pin lookup on a capture graph's filters.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_CAPTUREPINS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_CAPTUREPINS_H_

#include "platform/camera/dshow.h"

namespace morva {
namespace videocapturemodule {

// The first unconnected input pin of |filter| (one reference), or null.
platform::IPin* GetInputPin(platform::IBaseFilter* filter);
// The first output pin of |category| (any with GUID_NULL), one reference,
// or null.
platform::IPin* GetOutputPin(platform::IBaseFilter* filter,
                             const platform::GUID& category);
bool PinMatchesCategory(platform::IPin* pin, const platform::GUID& category);

}  // namespace videocapturemodule
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_CAPTUREPINS_H_
