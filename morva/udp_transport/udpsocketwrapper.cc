/*
 * Makes a socket with its handler for a given manager and, when a socket is destroyed, signals the
 * event held for that.
 */
#include "morva/udp_transport/udpsocketwrapper.h"

#include "morva/system/trace.h"
#include "morva/udp_transport/udpsocket2windows.h"

namespace morva {

UdpSocketWrapper* UdpSocketWrapper::CreateSocket(int32_t id,
                                                 UdpSocketManager* manager,
                                                 CallbackObj obj,
                                                 IncomingSocketCallback cb,
                                                 bool ipV6, bool disableGQOS) {
  Trace::Add(kTraceMemory, kTraceTransport, id,
             "UdpSocketWrapper::CreateSocket");
  if (manager == nullptr) return nullptr;
  UdpSocket2Windows* s =
      new UdpSocket2Windows(id, manager, ipV6, disableGQOS);
  // The handle is tested first, so SetCallback() is not tried on a socket without one.
  if (!s->ValidHandle() || !s->SetCallback(obj, cb)) {
    Trace::Add(kTraceError, kTraceTransport, id,
               "UdpSocketWrapper::CreateSocket failed to ser callback");
    // The destructor of UdpSocket2Windows is private, so a failed socket is given up through
    // CloseBlocking() rather than delete.
    s->CloseBlocking();
    return nullptr;
  }
  return s;
}

UdpSocketWrapper::~UdpSocketWrapper() {
  // This base destructor runs after the derived one, so the derived part is already gone when a
  // waiter wakes.
  if (deleteEvent_ != nullptr) {
    deleteEvent_->Set();
    deleteEvent_ = nullptr;
  }
}

}  // namespace morva
