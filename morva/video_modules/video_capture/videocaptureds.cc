/*
 * Runs one camera through a filter graph in which the capture filter's output pin feeds the
 * module's sink filter, either directly or through a DV decoder. Init builds the graph, connects
 * it and leaves it paused. StartCapture reconnects only for a different format and then runs the
 * graph; StopCapture pauses it, so the connections last. The sink filter is given this object as
 * its frame input, so samples do not pass through the methods here. Init must have succeeded
 * before capture is started, stopped or queried, because those methods use _mediaControl without
 * testing it.
 */
#include "morva/video_modules/video_capture/videocaptureds.h"

#include <cstring>

#include "morva/system/trace.h"
#include "morva/video_modules/video_capture/capturepins.h"
#include "morva/video_modules/video_capture/refcountedmodule.h"
#include "morva/video_modules/video_capture/sinkfilter.h"

namespace morva {
namespace videocapturemodule {

using platform::HRESULT;

namespace {
// Takes the pointer by reference and nulls it, so a second call on the same member does nothing.
template <class T>
void CaptureDsRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}
}  // namespace

// Returns null for a null device id or when Init fails. A failed object is deleted directly; its
// destructor tests each pointer, so it copes with a graph that Init built only in part.
VideoCaptureModule* VideoCaptureImpl::Create(const int32_t id,
                                             const char* deviceUniqueIdUTF8) {
  if (deviceUniqueIdUTF8 == nullptr)
    return nullptr;
  RefCountedModule<VideoCaptureDS>* capture =
      new RefCountedModule<VideoCaptureDS>(id);
  if (capture->Init(id, deviceUniqueIdUTF8) != 0) {
    delete capture;
    return nullptr;
  }
  return capture;
}

VideoCaptureDeviceInfo* VideoCaptureImpl::CreateDeviceInfo(const int32_t id) {
  DeviceInfoWindows* dsInfo = new DeviceInfoWindows(id);
  if (dsInfo->Init() != 0) {
    delete dsInfo;
    return nullptr;
  }
  return dsInfo;
}

// The null pointers matter: the destructor uses them to tell how far Init got.
VideoCaptureDS::VideoCaptureDS(const int32_t id)
    : VideoCaptureImpl(id),
      _dsInfo(id),
      _captureFilter(nullptr),
      _graphBuilder(nullptr),
      _mediaControl(nullptr),
      _sinkFilter(nullptr),
      _inputSendPin(nullptr),
      _outputCapturePin(nullptr),
      _dvFilter(nullptr),
      _inputDvPin(nullptr),
      _outputDvPin(nullptr) {}

// Takes the graph down in order: stop, remove the filters, break the connections, release the
// references. Stopping comes first because the sink filter holds a reference to this object as its
// frame input.
VideoCaptureDS::~VideoCaptureDS() {
  if (_mediaControl)
    _mediaControl->Stop();
  if (_graphBuilder) {
    if (_sinkFilter)
      _graphBuilder->RemoveFilter(_sinkFilter);
    if (_captureFilter)
      _graphBuilder->RemoveFilter(_captureFilter);
    if (_dvFilter)
      _graphBuilder->RemoveFilter(_dvFilter);
  }
  // Break the connections, which hold references across the filters.
  if (_outputCapturePin)
    _outputCapturePin->Disconnect();
  if (_inputSendPin)
    _inputSendPin->Disconnect();
  if (_inputDvPin)
    _inputDvPin->Disconnect();
  if (_outputDvPin)
    _outputDvPin->Disconnect();
  CaptureDsRelease(_inputSendPin);
  CaptureDsRelease(_outputCapturePin);
  CaptureDsRelease(_inputDvPin);
  CaptureDsRelease(_outputDvPin);
  CaptureDsRelease(_captureFilter);
  CaptureDsRelease(_dvFilter);
  CaptureDsRelease(_mediaControl);
  CaptureDsRelease(_graphBuilder);
  CaptureDsRelease(_sinkFilter);
}

// Builds the graph step by step and returns -1 at the first failure. Nothing is undone here except
// a sink filter that failed to construct; what has been acquired stays in the members for the
// destructor to release.
int32_t VideoCaptureDS::Init(const int32_t id, const char* deviceUniqueIdUTF8) {
  _id = id;
  const size_t nameLength = std::strlen(deviceUniqueIdUTF8);
  if (nameLength > kVideoCaptureUniqueNameLength)
    return -1;
  // One byte more for the terminating zero: an id of 1024 bytes, the longest accepted, takes 1025.
  _deviceUniqueId = new char[nameLength + 1];
  std::memcpy(_deviceUniqueId, deviceUniqueIdUTF8, nameLength + 1);

  if (_dsInfo.Init() != 0)
    return -1;

  _captureFilter = _dsInfo.GetDeviceFilter(deviceUniqueIdUTF8);
  if (!_captureFilter) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to create capture filter.");
    return -1;
  }
  HRESULT hr = platform::CoCreateInstance(
      platform::CLSID_FilterGraph, nullptr, platform::CLSCTX_INPROC_SERVER,
      platform::IID_IGraphBuilder, reinterpret_cast<void**>(&_graphBuilder));
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to create graph builder.");
    return -1;
  }
  hr = _graphBuilder->QueryInterface(platform::IID_IMediaControl,
                                     reinterpret_cast<void**>(&_mediaControl));
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to create media control builder.");
    return -1;
  }
  hr = _graphBuilder->AddFilter(_captureFilter, u"VideoCaptureFilter");
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to add the capture device to the graph.");
    return -1;
  }
  // This may give null; SetCameraOutput tests the pin before using it.
  _outputCapturePin = GetOutputPin(_captureFilter, platform::PIN_CATEGORY_CAPTURE);

  _sinkFilter = new CaptureSinkFilter(u"SinkFilter", &hr, *this, _id);
  if (hr != platform::S_OK) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to create send filter");
    // The filter's destructor is private, so a failed filter cannot be deleted here. It goes
    // through its reference count instead: take a reference, then release it.
    _sinkFilter->AddRef();
    CaptureDsRelease(_sinkFilter);
    return -1;
  }
  // The module's own reference, kept apart from the graph's and released in the destructor.
  _sinkFilter->AddRef();
  hr = _graphBuilder->AddFilter(_sinkFilter, u"SinkFilter");
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to add the send filter to the graph.");
    return -1;
  }
  _inputSendPin = GetInputPin(_sinkFilter);

  // Connect and pause now, so that a camera that cannot be set up fails in Init, and a later
  // StartCapture with an equal capability only has to run the graph.
  if (SetCameraOutput(_requestedCapability) != 0)
    return -1;
  hr = _mediaControl->Pause();
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to Pause the Capture device. Is it already occupied? %d.",
               static_cast<int>(hr));
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVideoCapture, _id,
             "Capture device '%s' initialized.", deviceUniqueIdUTF8);
  return 0;
}

int32_t VideoCaptureDS::StartCapture(const VideoCaptureCapability& capability) {
  CriticalSectionScoped cs(&_apiCs);
  // The comparison ignores expectedCaptureDelay. Going from 640x480 at 30 fps to 640x480 at 15 fps
  // reconnects the graph; a change of the expected delay alone does not.
  if (capability != _requestedCapability) {
    DisconnectGraph();
    if (SetCameraOutput(capability) != 0)
      return -1;
  }
  const HRESULT hr = _mediaControl->Run();
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to start the Capture device.");
    return -1;
  }
  return 0;
}

int32_t VideoCaptureDS::StopCapture() {
  CriticalSectionScoped cs(&_apiCs);
  // Pause rather than Stop keeps the graph connected and ready for the next Run.
  const HRESULT hr = _mediaControl->Pause();
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to stop the capture graph. %d", static_cast<int>(hr));
    return -1;
  }
  return 0;
}

bool VideoCaptureDS::CaptureStarted() {
  platform::FILTER_STATE state = platform::State_Stopped;
  // Waits up to 1000 ms for a state change in progress to finish. VFW_S_CANT_CUE is no error: a
  // live source reports it while paused, having no data to cue.
  const HRESULT hr = _mediaControl->GetState(1000, &state);
  if (hr != platform::S_OK && hr != platform::VFW_S_CANT_CUE) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to get the CaptureStarted status");
  }
  Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _id, "CaptureStarted %d",
             static_cast<int>(state));
  return state == platform::State_Running;
}

int32_t VideoCaptureDS::CaptureSettings(VideoCaptureCapability& settings) {
  // This is the format that was asked for, not the one matched to the camera.
  settings = _requestedCapability;
  return 0;
}

// Matches the request to a camera format, sets that format on the capture pin, tells the sink and
// connects the pins. The pins must be unconnected on entry, which is why StartCapture calls
// DisconnectGraph first.
int32_t VideoCaptureDS::SetCameraOutput(
    const VideoCaptureCapability& requestedCapability) {
  _requestedCapability = requestedCapability;
  VideoCaptureCapability capability;
  const int32_t capabilityIndex = _dsInfo.GetBestMatchedCapability(
      _deviceUniqueId, _requestedCapability, capability);
  if (capabilityIndex < 0)
    return -1;
  // The request caps the matched rate: a 30 fps format requested at 15 runs at 15. A requested 0
  // makes the rate 0, and the tests below then leave the camera's own frame interval alone.
  if (capability.maxFPS > requestedCapability.maxFPS)
    capability.maxFPS = requestedCapability.maxFPS;
  _captureDelay = capability.expectedCaptureDelay;

  VideoCaptureCapabilityWindows windowsCapability;
  // The matched index is only a key into the device information; the number GetStreamCaps needs is
  // the directShowCapabilityIndex found through it.
  if (_dsInfo.GetWindowsCapability(capabilityIndex, windowsCapability) != 0)
    return -1;
  if (_outputCapturePin == nullptr) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Can't get the Capture format settings.");
    return -1;
  }
  platform::IAMStreamConfig* streamConfig = nullptr;
  HRESULT hr = _outputCapturePin->QueryInterface(
      platform::IID_IAMStreamConfig, reinterpret_cast<void**>(&streamConfig));
  if (platform::Failed(hr)) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Can't get the Capture format settings.");
    return -1;
  }
  // GetStreamCaps needs room for the stream's capabilities, though they are not read here; only
  // the media type in pmt is used.
  uint8_t caps[platform::kVideoStreamConfigCapsSize];
  platform::AM_MEDIA_TYPE* pmt = nullptr;
  bool isDVCamera = false;
  hr = streamConfig->GetStreamCaps(windowsCapability.directShowCapabilityIndex,
                                   &pmt, caps);
  if (hr == platform::S_OK && pmt) {
    // The format type and block size are checked before the cast, since the frame interval lies at
    // a different place in each of the two headers.
    if (pmt->formattype == platform::FORMAT_VideoInfo2 && pmt->pbFormat &&
        pmt->cbFormat >= sizeof(platform::VIDEOINFOHEADER2)) {
      auto* h = reinterpret_cast<platform::VIDEOINFOHEADER2*>(pmt->pbFormat);
      if (capability.maxFPS > 0 && windowsCapability.supportFrameRateControl)
        h->AvgTimePerFrame = static_cast<platform::REFERENCE_TIME>(
            10000000.0 / capability.maxFPS);
    } else if (pmt->pbFormat &&
               pmt->cbFormat >= sizeof(platform::VIDEOINFOHEADER)) {
      auto* h = reinterpret_cast<platform::VIDEOINFOHEADER*>(pmt->pbFormat);
      if (capability.maxFPS > 0 && windowsCapability.supportFrameRateControl)
        h->AvgTimePerFrame = static_cast<platform::REFERENCE_TIME>(
            10000000.0 / capability.maxFPS);
    }
    // The sink gets the matched capability, with its capped rate, before the pins connect below.
    _sinkFilter->SetMatchingMediaType(capability);
    hr = streamConfig->SetFormat(pmt);
    // Read the subtype while pmt still exists; it is freed below, before the connection is chosen.
    const uint32_t fourcc = platform::SubtypeFourcc(pmt->subtype);
    isDVCamera = fourcc == platform::MakeFourcc('d', 'v', 's', 'l') ||
                 fourcc == platform::MakeFourcc('d', 'v', 's', 'd') ||
                 fourcc == platform::MakeFourcc('d', 'v', 'h', 'd');
  } else if (hr == platform::S_OK) {
    // Success without a media type has set no format, so it is turned into a failure.
    hr = platform::E_FAIL;
  }
  if (pmt)
    platform::DeleteMediaType(pmt);
  streamConfig->Release();
  // Success codes other than S_OK also count as failure, such as the S_FALSE GetStreamCaps gives
  // for an index out of range.
  if (platform::Failed(hr) || hr != platform::S_OK) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to set capture device output format");
    return -1;
  }

  // ConnectDirect puts no filter between the pins, so a DV stream needs its decoder inserted
  // explicitly.
  if (isDVCamera) {
    hr = ConnectDVCamera();
  } else {
    hr = _graphBuilder->ConnectDirect(_outputCapturePin, _inputSendPin, nullptr);
  }
  if (hr != platform::S_OK) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to connect the Capture graph %d", static_cast<int>(hr));
    return -1;
  }
  return 0;
}

// Stops the graph first, because connected pins cannot be disconnected while their filters are
// active. Each end of a connection needs its own Disconnect call.
int32_t VideoCaptureDS::DisconnectGraph() {
  HRESULT hr = _mediaControl->Stop();
  hr += _graphBuilder->Disconnect(_outputCapturePin);
  hr += _graphBuilder->Disconnect(_inputSendPin);
  if (_dvFilter) {
    _graphBuilder->Disconnect(_inputDvPin);
    _graphBuilder->Disconnect(_outputDvPin);
  }
  // S_OK is 0, so any other sum means that at least one of the three calls returned something
  // else. The traced value is that sum, not necessarily one call's code. The DV pins' results are
  // not counted.
  if (hr != platform::S_OK) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to Stop the Capture device for reconfiguration %d",
               static_cast<int>(hr));
    return -1;
  }
  return 0;
}

// Connects camera to decoder to sink. The decoder and its pins are created at the first DV
// connection and kept, so later format changes only connect the pins again.
HRESULT VideoCaptureDS::ConnectDVCamera() {
  HRESULT hr = platform::S_OK;
  if (!_dvFilter) {
    hr = platform::CoCreateInstance(
        platform::CLSID_DVVideoCodec, nullptr, platform::CLSCTX_INPROC_SERVER,
        platform::IID_IBaseFilter, reinterpret_cast<void**>(&_dvFilter));
    if (hr != platform::S_OK) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to create the dv decoder: %x",
                 static_cast<unsigned int>(hr));
      return hr;
    }
    hr = _graphBuilder->AddFilter(_dvFilter, u"VideoDecoderDV");
    if (hr != platform::S_OK) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to add the dv decoder to the graph: %x",
                 static_cast<unsigned int>(hr));
      return hr;
    }
    _inputDvPin = GetInputPin(_dvFilter);
    if (_inputDvPin == nullptr) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to get input pin from DV decoder");
      // Not a named HRESULT, but it differs from S_OK, which is what SetCameraOutput tests.
      return -1;
    }
    _outputDvPin = GetOutputPin(_dvFilter, platform::GUID_NULL);
    if (_outputDvPin == nullptr) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to get output pin from DV decoder");
      return -1;
    }
  }
  hr = _graphBuilder->ConnectDirect(_outputCapturePin, _inputDvPin, nullptr);
  if (hr != platform::S_OK) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to connect capture device to the dv devoder: %x",
               static_cast<unsigned int>(hr));
    return hr;
  }
  hr = _graphBuilder->ConnectDirect(_outputDvPin, _inputSendPin, nullptr);
  if (hr != platform::S_OK) {
    // This code only selects the trace message; the caller gets hr unchanged either way.
    if (hr == platform::HRESULT_TOO_MANY_OPEN_FILES) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to connect the capture device, busy");
    } else {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to connect capture device to the send graph: 0x%x",
                 static_cast<unsigned int>(hr));
    }
    return hr;
  }
  return hr;
}

}  // namespace videocapturemodule
}  // namespace morva
