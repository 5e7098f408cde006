// A UDP socket of the engine transport, served by the socket manager's
// workers, and the factory that makes one.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPER_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPER_H_

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "morva/system/eventwrapper.h"

namespace morva {

class UdpSocketManager;

using SocketAddress = sockaddr_storage;
using CallbackObj = void*;
using IncomingSocketCallback = void (*)(CallbackObj obj, const int8_t* buf,
                                        int32_t len, const SocketAddress* from);

class UdpSocketWrapper {
 public:
  static constexpr uint32_t kDefaultReceiveBuffers = 8;

  // A socket added to |manager| with its handler, or null.
  static UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* manager,
                                        CallbackObj obj,
                                        IncomingSocketCallback cb, bool ipV6,
                                        bool disableGQOS);

  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  virtual bool SetCallback(CallbackObj obj, IncomingSocketCallback cb) = 0;
  virtual bool Bind(const SocketAddress& name) = 0;
  // Keeps |receiveBuffers| receives posted.
  virtual bool StartReceiving(uint32_t /*receiveBuffers*/) {
    return StartReceiving();
  }
  virtual bool StartReceiving() {
    wantsIncoming_ = true;
    return true;
  }
  virtual bool StopReceiving() {
    wantsIncoming_ = false;
    return true;
  }
  virtual bool ValidHandle() = 0;
  virtual bool SetSockopt(int32_t level, int32_t optname, const void* optval,
                          int32_t optlen) = 0;
  virtual int32_t SetTOS(int32_t serviceType) = 0;
  virtual int32_t SetPCP(int32_t /*pcp*/) { return -1; }
  // The bytes sent, or -1.
  virtual int32_t SendTo(const int8_t* buf, int32_t len,
                         const SocketAddress& to) = 0;
  // Forgets the delete event, so deletion sets none.
  virtual void SetEventToNull() { deleteEvent_ = nullptr; }
  // Stops new calls, waits for those in flight and deletes the socket.
  virtual void CloseBlocking() {}
  virtual bool SetQos(int32_t serviceType, int32_t tokenRate,
                      int32_t bucketSize, int32_t peekBandwith,
                      int32_t minPolicedSize, int32_t maxSduSize,
                      const SocketAddress& stRemName,
                      int32_t overrideDSCP) = 0;
  virtual int32_t ReceiveBuffers() { return 0; }
  // Sets the delete event, when one is held.
  virtual ~UdpSocketWrapper();
  virtual int GetFd() = 0;

  // An event that deletion sets (not owned).
  void SetDeleteEvent(EventWrapper* event) { deleteEvent_ = event; }

 protected:
  UdpSocketWrapper() = default;

  std::atomic<bool> wantsIncoming_{false};
  EventWrapper* deleteEvent_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKETWRAPPER_H_
