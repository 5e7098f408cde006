/*
 * Creates a video engine, fetches its interfaces and holds one reference to each until
 * destruction. The trace setters stand apart: they call static engine functions and work without
 * any interface set.
 */
#include "vesk/session/phone/vieinterfaceset.h"

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vieimageprocess.h"
#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/vierender.h"
#include "morva/video_engine/viertprtcp.h"

namespace phone {

namespace {

// Takes the pointer by reference so that it is null afterwards; a null interface is skipped.
template <class T>
void ViEInterfaceRelease(T*& api) {
  if (api) api->Release();
  api = nullptr;
}

}  // namespace

// The engine comes first because each interface is looked up on it. The result carries live
// references, so it must be handed to a set that will release them.
ViEInterfaceSet::Interfaces ViEInterfaceSet::NewEngine() {
  Interfaces i;
  i.engine = morva::VideoEngine::Create();
  i.base = morva::ViEBase::GetInterface(i.engine);
  i.codec = morva::ViECodec::GetInterface(i.engine);
  i.capture = morva::ViECapture::GetInterface(i.engine);
  i.network = morva::ViENetwork::GetInterface(i.engine);
  i.render = morva::ViERender::GetInterface(i.engine);
  i.rtp = morva::ViERTP_RTCP::GetInterface(i.engine);
  i.image = morva::ViEImageProcess::GetInterface(i.engine);
  return i;
}

ViEInterfaceSet::ViEInterfaceSet() : ViEInterfaceSet(NewEngine()) {}

// Copies the pointers without adding references, so the caller must not release them afterwards.
ViEInterfaceSet::ViEInterfaceSet(const Interfaces& interfaces) : interfaces_(interfaces) {}

ViEInterfaceSet::~ViEInterfaceSet() {
  ViEInterfaceRelease(interfaces_.image);
  ViEInterfaceRelease(interfaces_.rtp);
  ViEInterfaceRelease(interfaces_.render);
  ViEInterfaceRelease(interfaces_.network);
  ViEInterfaceRelease(interfaces_.capture);
  ViEInterfaceRelease(interfaces_.codec);
  ViEInterfaceRelease(interfaces_.base);
  // The engine is deleted only after its interfaces are released, since they belong to it.
  if (interfaces_.engine) morva::VideoEngine::Delete(interfaces_.engine);
}

// The code is read through the base interface, so a set without one also reports -1.
int ViEInterfaceSet::error() const {
  return interfaces_.base ? interfaces_.base->LastError() : -1;
}

int ViETraceControl::SetTraceFilter(unsigned int filter) {
  return morva::VideoEngine::SetTraceFilter(filter);
}

int ViETraceControl::SetTraceFile(const char* file_name) {
  return morva::VideoEngine::SetTraceFileName(file_name, false);
}

int ViETraceControl::SetTraceCallback(morva::TraceCallback* callback) {
  return morva::VideoEngine::SetTraceCallback(callback);
}

}  // namespace phone
