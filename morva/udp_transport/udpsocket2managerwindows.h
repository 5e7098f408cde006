// The socket manager over one epoll instance: N workers wait on it, an
// eventfd wakes them to stop, and the sockets' contexts come from one pool.
// The epoll instance and the eventfd stand in on this platform for the
// system's I/O completion port and the empty completions that wake its
// workers.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKET2MANAGERWINDOWS_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKET2MANAGERWINDOWS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/listwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/udp_transport/iocontextpool.h"
#include "morva/udp_transport/udpsocketmanager.h"

namespace morva {

class UdpSocket2Windows;

class UdpSocket2ManagerWindows : public UdpSocketManager {
 public:
  UdpSocket2ManagerWindows();
  ~UdpSocket2ManagerWindows() override;

  bool Init(int32_t id, uint8_t& numOfWorkThreads) override;
  int32_t ChangeUniqueId(int32_t id) override;
  bool Start() override;
  bool Stop() override;
  bool AddSocket(UdpSocketWrapper* s) override;
  bool RemoveSocket(UdpSocketWrapper* s) override;

  uint32_t NumberOfSockets() const;
  IoContext* PopIoContext();
  int32_t PushIoContext(IoContext* pIoContext);
  // Lets the workers see |s| readable once more.
  bool RearmSocket(UdpSocket2Windows* s);
  // A worker found the socket behind |key| readable.
  void SocketReady(void* key);

 private:
  bool StartWorkerThreads();
  bool StopWorkerThreads();
  void DeleteWorkers();

  int32_t id_ = -1;
  std::unique_ptr<CriticalSectionWrapper> pCrit_;
  int32_t managerNumber_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> init_{false};
  int32_t numActiveSockets_ = 0;
  ListWrapper workerThreadsList_;
  std::unique_ptr<EventWrapper> event_;  // set when no socket is left
  int epollFd_ = -1;
  int wakeFd_ = -1;
  IoContextPool ioContextPool_;
  // The sockets a worker may still call; a removed one is never touched.
  // Workers read the set on every wake, so it has a lock of its own.
  std::unique_ptr<RWLockWrapper> socketsLock_;
  std::unordered_set<UdpSocket2Windows*> sockets_;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKET2MANAGERWINDOWS_H_
