/*
 * Keeps the incoming streams in a map by id and places each between the caller and the platform
 * back end. Adding a stream joins a back end callback to a new IncomingVideoStream and gives the
 * caller that stream's own callback for its frames. Start and timeout images, mirroring and the
 * incoming rate are then handled by the stream, while layout, cropping, text and bitmaps go to the
 * back end. The public member functions defined here hold _moduleCrit throughout, which keeps a
 * stream found in the map alive until the call ends.
 */
#include "morva/video_modules/video_render/videorenderimpl.h"

#include <new>

#include "morva/system/trace.h"
#include "morva/video_modules/video_render/incomingvideostream.h"
#include "morva/video_modules/video_render/passivevideorender.h"

namespace morva {

namespace {
// The full operation names of the traces.
#define RENDER_IMPL_NAME(op) "morva::ModuleVideoRenderImpl::" #op
}  // namespace

// A request for kRenderDefault is built as kRenderExternal and so gets the passive back end. Any
// other type is passed on unchanged and produces a module without a back end. The caller owns the
// result and hands it to DestroyVideoRender.
VideoRender* VideoRender::CreateVideoRender(const int32_t id, void* window,
                                            const bool fullscreen,
                                            const VideoRenderType videoRenderType) {
  const VideoRenderType resultVideoRenderType =
      videoRenderType == kRenderDefault ? kRenderExternal : videoRenderType;
  // The nothrow form gives null when the module object itself can't be allocated; it does not
  // cover the plain allocations made inside the constructor.
  return new (std::nothrow)
      ModuleVideoRenderImpl(id, resultVideoRenderType, window, fullscreen);
}

// Deletes through the base class, whose destructor is virtual, so the module's full teardown runs.
// A null module is a no-op.
void VideoRender::DestroyVideoRender(VideoRender* module) { delete module; }

// The lock and the map are created on the heap and bound to reference members, which is why the
// destructor has to delete them by address.
ModuleVideoRenderImpl::ModuleVideoRenderImpl(const int32_t id,
                                             const VideoRenderType videoRenderType,
                                             void* window, const bool fullscreen)
    : _id(id),
      _moduleCrit(*CriticalSectionWrapper::CreateCriticalSection()),
      _ptrWindow(window),
      _renderType(videoRenderType),
      _fullScreen(fullscreen),
      _ptrRenderer(nullptr),
      _streamRenderMap(*(new MapWrapper())) {
  // The only place where _ptrRenderer is set. For other types it stays null for the module's whole
  // life, and NoRenderer then stops the calls that need it.
  if (_renderType == kRenderExternal) {
    PassiveVideoRender* ptrRenderer =
        new PassiveVideoRender(_id, videoRenderType, window, _fullScreen);
    _ptrRenderer = ptrRenderer;
    _ptrRenderer->Init();
  }
}

ModuleVideoRenderImpl::~ModuleVideoRenderImpl() {
  // From here on there is no lock, so no other thread may still be inside the module or about to
  // enter it when destruction starts.
  delete &_moduleCrit;
  // Streams go before the back end because each one was given a callback that came from it. Taking
  // the first item each time avoids stepping from an item already erased.
  while (_streamRenderMap.Size() > 0) {
    MapItem* item = _streamRenderMap.First();
    delete static_cast<IncomingVideoStream*>(item->GetItem());
    _streamRenderMap.Erase(item);
  }
  delete &_streamRenderMap;
  if (_ptrRenderer && _ptrRenderer->RenderType() == kRenderExternal)
    delete _ptrRenderer;
}

// Reads _ptrRenderer and _id without locking; the callers already hold _moduleCrit.
bool ModuleVideoRenderImpl::NoRenderer(const char* op) const {
  if (_ptrRenderer)
    return false;
  Trace::Add(kTraceError, kTraceVideoRenderer, _id, "%s: No renderer", op);
  return true;
}

// Call with _moduleCrit held, and don't keep the pointer after releasing it:
// DeleteIncomingRenderStream destroys the object. The map is keyed by int, so callers convert
// their unsigned ids the same way as the insertion does.
IncomingVideoStream* ModuleVideoRenderImpl::FindStream(int streamId,
                                                       const char* op) const {
  MapItem* item = _streamRenderMap.Find(streamId);
  if (!item) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _id,
               "%s: stream doesn't exist", op);
    return nullptr;
  }
  return static_cast<IncomingVideoStream*>(item->GetItem());
}

// The new id reaches this module's traces and the back end. Streams already in the map are not
// told; they were constructed with the id of their time.
int32_t ModuleVideoRenderImpl::ChangeUniqueId(const int32_t id) {
  CriticalSectionScoped cs(&_moduleCrit);
  _id = id;
  if (_ptrRenderer)
    _ptrRenderer->ChangeUniqueId(_id);
  return 0;
}

// Gives back the pointer passed at construction, which nothing in the class replaces.
void* ModuleVideoRenderImpl::Window() {
  CriticalSectionScoped cs(&_moduleCrit);
  return _ptrWindow;
}

// Builds the chain from the outside in: back end callback first, then the stream that feeds it,
// then the map entry. The pointer returned belongs to the stream, so it must not be used after the
// stream is deleted.
VideoRenderCallback* ModuleVideoRenderImpl::AddIncomingRenderStream(
    const uint32_t streamId, const uint32_t zOrder, const float left,
    const float top, const float right, const float bottom) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(AddIncomingRenderStream)))
    return nullptr;
  // Duplicates are turned away before the back end is asked, so the stream already using this id
  // is left undisturbed.
  if (_streamRenderMap.Find(static_cast<int>(streamId)) != nullptr) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _id,
               "%s: stream already exists",
               RENDER_IMPL_NAME(AddIncomingRenderStream));
    return nullptr;
  }
  VideoRenderCallback* ptrRenderCallback = _ptrRenderer->AddIncomingRenderStream(
      streamId, zOrder, left, top, right, bottom);
  if (ptrRenderCallback == nullptr) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _id,
               "%s: Can't create incoming stream in renderer",
               RENDER_IMPL_NAME(AddIncomingRenderStream));
    return nullptr;
  }
  IncomingVideoStream* ptrIncomingStream =
      new (std::nothrow) IncomingVideoStream(_id, streamId);
  if (ptrIncomingStream == nullptr) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _id,
               "%s: Can't create incoming stream",
               RENDER_IMPL_NAME(AddIncomingRenderStream));
    return nullptr;
  }
  // A stream that can't take the callback is of no use, so both halves are undone: the stream is
  // deleted, then the back end drops its side. The id can then be added again.
  if (ptrIncomingStream->SetRenderCallback(ptrRenderCallback) == -1) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _id,
               "%s: Can't set render callback",
               RENDER_IMPL_NAME(AddIncomingRenderStream));
    delete ptrIncomingStream;
    _ptrRenderer->DeleteIncomingRenderStream(streamId);
    return nullptr;
  }
  // Inserted only once fully connected, so other calls never find a stream without its render
  // callback.
  _streamRenderMap.Insert(static_cast<int>(streamId), ptrIncomingStream);
  return ptrIncomingStream->FrameCallback();
}

int32_t ModuleVideoRenderImpl::DeleteIncomingRenderStream(
    const uint32_t streamId) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(DeleteIncomingRenderStream)))
    return -1;
  // Looks in the map directly and not through FindStream because the item itself is needed for the
  // erase.
  MapItem* mapItem = _streamRenderMap.Find(static_cast<int>(streamId));
  if (!mapItem) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _id,
               "%s: stream doesn't exist",
               RENDER_IMPL_NAME(DeleteIncomingRenderStream));
    return -1;
  }
  // The stream is destroyed first because it holds the callback that the back end gives up in the
  // next call. The item is erased last, as it was the way to reach the stream.
  delete static_cast<IncomingVideoStream*>(mapItem->GetItem());
  _ptrRenderer->DeleteIncomingRenderStream(streamId);
  _streamRenderMap.Erase(mapItem);
  return 0;
}

// Needs no back end check: a stream can be in the map only if a back end existed when it was
// added, and that pointer is never cleared.
int32_t ModuleVideoRenderImpl::AddExternalRenderCallback(
    const uint32_t streamId, VideoRenderCallback* renderObject) {
  CriticalSectionScoped cs(&_moduleCrit);
  IncomingVideoStream* stream =
      FindStream(static_cast<int>(streamId), RENDER_IMPL_NAME(AddExternalRenderCallback));
  if (!stream)
    return -1;
  return stream->SetExternalCallback(renderObject);
}

// Answered by the back end without looking in the map. With no back end the call gives -1 and the
// output arguments keep their old values.
int32_t ModuleVideoRenderImpl::GetIncomingRenderStreamProperties(
    const uint32_t streamId, uint32_t& zOrder, float& left, float& top,
    float& right, float& bottom) const {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(GetIncomingRenderStreamProperties)))
    return -1;
  return _ptrRenderer->GetIncomingRenderStreamProperties(streamId, zOrder, left,
                                                         top, right, bottom);
}

// Measured by the stream as frames come in, unlike RenderFrameRate, which asks the back end.
uint32_t ModuleVideoRenderImpl::GetIncomingFrameRate(const uint32_t streamId) {
  CriticalSectionScoped cs(&_moduleCrit);
  IncomingVideoStream* stream =
      FindStream(static_cast<int>(streamId), RENDER_IMPL_NAME(GetIncomingFrameRate));
  if (!stream)
    return 0;
  return stream->IncomingRate();
}

uint32_t ModuleVideoRenderImpl::GetNumIncomingRenderStreams() const {
  CriticalSectionScoped cs(&_moduleCrit);
  return static_cast<uint32_t>(_streamRenderMap.Size());
}

// Unlike FindStream, leaves no error trace for a missing id, so it suits a plain check before
// adding or deleting.
bool ModuleVideoRenderImpl::HasIncomingRenderStream(
    const uint32_t streamId) const {
  CriticalSectionScoped cs(&_moduleCrit);
  return _streamRenderMap.Find(static_cast<int>(streamId)) != nullptr;
}

int32_t ModuleVideoRenderImpl::GetLastRenderedFrame(const uint32_t streamId,
                                                    VideoFrame& frame) const {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(GetLastRenderedFrame)))
    return -1;
  IncomingVideoStream* stream =
      FindStream(static_cast<int>(streamId), RENDER_IMPL_NAME(GetLastRenderedFrame));
  if (!stream)
    return 0;
  // Narrows the stream's answer to two values: 0 stays 0 and everything else becomes -1.
  return stream->GetLastRenderedFrame(frame) == 0
             ? 0
             : -1;
}

// Starts the one stream, then the back end as a whole, since the back end's StartRender takes no
// id. If the stream fails to start, the back end is not touched.
int32_t ModuleVideoRenderImpl::StartRender(const uint32_t streamId) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(StartRender)))
    return -1;
  MapItem* item = _streamRenderMap.Find(static_cast<int>(streamId));
  if (!item)
    return -1;
  if (static_cast<IncomingVideoStream*>(item->GetItem())->Start() == -1)
    return -1;
  if (_ptrRenderer->StartRender() == -1)
    return -1;
  return 0;
}

// Stops just this stream. The back end's own StopRender is not called, so the other streams can go
// on rendering.
int32_t ModuleVideoRenderImpl::StopRender(const uint32_t streamId) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (!_ptrRenderer) {
    // Written out here instead of using NoRenderer so that the id appears: for stream 3 the text
    // ends in "StopRender(3): No renderer".
    Trace::Add(kTraceError, kTraceVideoRenderer, _id, "%s(%d): No renderer",
               RENDER_IMPL_NAME(StopRender), static_cast<int>(streamId));
    return -1;
  }
  MapItem* item = _streamRenderMap.Find(static_cast<int>(streamId));
  if (!item)
    return -1;
  if (static_cast<IncomingVideoStream*>(item->GetItem())->Stop() == -1)
    return -1;
  return 0;
}

// Keeps going after a failure, so every stream gets its reset. If the second of three fails, the
// third is still reset and the answer is -1; with no streams it is 0.
int32_t ModuleVideoRenderImpl::ResetRender() {
  CriticalSectionScoped cs(&_moduleCrit);
  int32_t error = 0;
  for (MapItem* item = _streamRenderMap.First(); item;
       item = _streamRenderMap.Next(item)) {
    if (static_cast<IncomingVideoStream*>(item->GetItem())->Reset() == -1)
      error = -1;
  }
  return error;
}

// Falls back to I420 without a trace when there is no back end.
RawVideoType ModuleVideoRenderImpl::PreferredVideoType() const {
  CriticalSectionScoped cs(&_moduleCrit);
  if (_ptrRenderer == nullptr)
    return kVideoI420;
  return _ptrRenderer->PerferedVideoType();
}

// Reports what the back end says and not the _fullScreen flag, so a module without a back end
// answers false even if it was created with fullscreen set.
bool ModuleVideoRenderImpl::IsFullScreen() {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(IsFullScreen)))
    return false;
  return _ptrRenderer->FullScreen();
}

int32_t ModuleVideoRenderImpl::GetScreenResolution(
    uint32_t& screenWidth, uint32_t& screenHeight) const {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(GetScreenResolution)))
    return 0;
  return _ptrRenderer->GetScreenResolution(screenWidth, screenHeight);
}

// The rate on the output side, taken from the back end; 0 when there is none.
uint32_t ModuleVideoRenderImpl::RenderFrameRate(const uint32_t streamId) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(RenderFrameRate)))
    return 0;
  return _ptrRenderer->RenderFrameRate(streamId);
}

// The id is not checked against the map, so an unknown one reaches the back end, and its result is
// what the caller sees.
int32_t ModuleVideoRenderImpl::SetStreamCropping(const uint32_t streamId,
                                                 const float left,
                                                 const float top,
                                                 const float right,
                                                 const float bottom) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(SetStreamCropping)))
    return 0;
  return _ptrRenderer->SetStreamCropping(streamId, left, top, right, bottom);
}

// Hands the new stacking order and rectangle to the back end unchanged; no copy is kept here, so
// GetIncomingRenderStreamProperties has to ask the back end as well.
int32_t ModuleVideoRenderImpl::ConfigureRenderer(const uint32_t streamId,
                                                 const unsigned int zOrder,
                                                 const float left,
                                                 const float top,
                                                 const float right,
                                                 const float bottom) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(ConfigureRenderer)))
    return 0;
  return _ptrRenderer->ConfigureRenderer(streamId, zOrder, left, top, right,
                                         bottom);
}

// Applies to the back end as a whole, since no stream id is involved.
int32_t ModuleVideoRenderImpl::SetTransparentBackground(const bool enable) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(SetTransparentBackground)))
    return 0;
  return _ptrRenderer->SetTransparentBackground(enable);
}

// The bitmap and colour key pointers are passed on without a look, null included, so what they may
// be is up to the back end.
int32_t ModuleVideoRenderImpl::SetBitmap(const void* bitMap,
                                         const uint8_t pictureId,
                                         const void* colorKey, const float left,
                                         const float top, const float right,
                                         const float bottom) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(SetBitmap)))
    return -1;
  return _ptrRenderer->SetBitmap(bitMap, pictureId, colorKey, left, top, right,
                                 bottom);
}

// Tied to a text id and not to a stream. The length travels beside the pointer and is not compared
// with the text here.
int32_t ModuleVideoRenderImpl::SetText(const uint8_t textId,
                                       const uint8_t* text,
                                       const int32_t textLength,
                                       const uint32_t textColorRef,
                                       const uint32_t backgroundColorRef,
                                       const float left, const float top,
                                       const float right, const float bottom) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(SetText)))
    return -1;
  return _ptrRenderer->SetText(textId, text, textLength, textColorRef,
                               backgroundColorRef, left, top, right, bottom);
}

// The image is kept with the stream and not the back end, so the stream must have been added
// first; an unknown id gives -1.
int32_t ModuleVideoRenderImpl::SetStartImage(const uint32_t streamId,
                                             const VideoFrame& videoFrame) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(SetStartImage)))
    return -1;
  IncomingVideoStream* stream =
      FindStream(static_cast<int>(streamId), RENDER_IMPL_NAME(SetStartImage));
  if (!stream)
    return -1;
  return stream->SetStartImage(videoFrame);
}

// Passes image and timeout to the stream as they are, with no range check on the timeout.
int32_t ModuleVideoRenderImpl::SetTimeoutImage(const uint32_t streamId,
                                               const VideoFrame& videoFrame,
                                               const uint32_t timeout) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(SetTimeoutImage)))
    return -1;
  IncomingVideoStream* stream =
      FindStream(static_cast<int>(streamId), RENDER_IMPL_NAME(SetTimeoutImage));
  if (!stream)
    return -1;
  return stream->SetTimeoutImage(videoFrame, timeout);
}

// The id is already an int and is used as the map key directly; it names the same stream as the
// unsigned streamId of the other calls.
int32_t ModuleVideoRenderImpl::MirrorRenderStream(const int renderId,
                                                  const bool enable,
                                                  const bool mirrorXAxis,
                                                  const bool mirrorYAxis) {
  CriticalSectionScoped cs(&_moduleCrit);
  if (NoRenderer(RENDER_IMPL_NAME(MirrorRenderStream)))
    return -1;
  IncomingVideoStream* stream =
      FindStream(renderId, RENDER_IMPL_NAME(MirrorRenderStream));
  if (!stream)
    return 0;
  return stream->EnableMirroring(enable, mirrorXAxis, mirrorYAxis);
}

#undef RENDER_IMPL_NAME

}  // namespace morva
