/*
 * Implements a render back end that keeps no record of streams, layout, text or bitmaps. Requests
 * about those take the lock, ignore their arguments and answer 0; the only state is the id, the
 * window pointer and the full-screen flag. Adding a stream hands back the object itself, whose
 * RenderFrame drops what it is given. Queries answer with zeros or fixed values, and
 * GetGraphicsMemory alone reports failure.
 */
#include "morva/video_modules/video_render/passivevideorender.h"

namespace morva {

// The render type argument is dropped, so RenderType() answers kRenderExternal whatever was passed
// here. The critical section comes from a factory and is held by reference, which leaves its
// release to the destructor.
PassiveVideoRender::PassiveVideoRender(const int32_t id,
                                       const VideoRenderType, void* window,
                                       const bool fullscreen)
    : _id(id),
      _critSect(*CriticalSectionWrapper::CreateCriticalSection()),
      _ptrWindow(window),
      _fullscreen(fullscreen) {}

// A reference member is not freed by itself, hence the delete through its address. No other thread
// may still be inside a method, since each one holds this lock until it returns.
PassiveVideoRender::~PassiveVideoRender() { delete &_critSect; }

int32_t PassiveVideoRender::Init() {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::ChangeUniqueId(const int32_t id) {
  CriticalSectionScoped cs(&_critSect);
  _id = id;
  return 0;
}
int32_t PassiveVideoRender::ChangeWindow(void* window) {
  CriticalSectionScoped cs(&_critSect);
  // Only the pointer is stored. Nothing in this class dereferences or frees it, so the window
  // stays the caller's.
  _ptrWindow = window;
  return 0;
}
VideoRenderCallback* PassiveVideoRender::AddIncomingRenderStream(
    const uint32_t, const uint32_t, const float, const float, const float,
    const float) {
  CriticalSectionScoped cs(&_critSect);
  // Every stream id gets this same pointer, so callers must not use it to tell streams apart.
  return this;
}
int32_t PassiveVideoRender::DeleteIncomingRenderStream(const uint32_t) {
  CriticalSectionScoped cs(&_critSect);
  // With no stream list to search, an id that was never added also gives 0.
  return 0;
}
int32_t PassiveVideoRender::GetIncomingRenderStreamProperties(
    const uint32_t, uint32_t& zOrder, float& left, float& top, float& right,
    float& bottom) const {
  // Locking works in a const method because constness does not reach the object behind a reference
  // member.
  CriticalSectionScoped cs(&_critSect);
  zOrder = 0;
  left = top = right = bottom = 0.0f;
  return 0;
}
int32_t PassiveVideoRender::StartRender() {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::StopRender() {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
VideoRenderType PassiveVideoRender::RenderType() {
  CriticalSectionScoped cs(&_critSect);
  return kRenderExternal;
}
RawVideoType PassiveVideoRender::PerferedVideoType() {
  CriticalSectionScoped cs(&_critSect);
  return kVideoI420;
}
bool PassiveVideoRender::FullScreen() {
  CriticalSectionScoped cs(&_critSect);
  return _fullscreen;
}
int32_t PassiveVideoRender::GetGraphicsMemory(uint64_t& totalMemory,
                                              uint64_t& availableMemory) const {
  CriticalSectionScoped cs(&_critSect);
  totalMemory = 0;
  availableMemory = 0;
  // The outputs are zeroed before failing, so a caller that ignores the result still reads defined
  // values.
  return -1;
}
int32_t PassiveVideoRender::GetScreenResolution(uint32_t& screenWidth,
                                                uint32_t& screenHeight) const {
  CriticalSectionScoped cs(&_critSect);
  screenWidth = 0;
  screenHeight = 0;
  // Unlike the memory query this reports success, so a caller has to check for a 0 x 0 size
  // itself.
  return 0;
}
uint32_t PassiveVideoRender::RenderFrameRate(const uint32_t) {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::SetStreamCropping(const uint32_t, const float,
                                              const float, const float,
                                              const float) {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::ConfigureRenderer(const uint32_t,
                                              const unsigned int, const float,
                                              const float, const float,
                                              const float) {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::SetTransparentBackground(const bool) {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::SetText(const uint8_t, const uint8_t*,
                                    const int32_t, const uint32_t,
                                    const uint32_t, const float, const float,
                                    const float, const float) {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}
int32_t PassiveVideoRender::SetBitmap(const void*, const uint8_t, const void*,
                                      const float, const float, const float,
                                      const float) {
  CriticalSectionScoped cs(&_critSect);
  return 0;
}

}  // namespace morva
