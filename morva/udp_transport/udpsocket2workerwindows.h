// One worker thread of the UDP socket manager: waits on the manager's epoll
// instance (at most 200 ms a pass) and serves the socket that has data.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKET2WORKERWINDOWS_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKET2WORKERWINDOWS_H_

#include <cstdint>
#include <memory>

#include "morva/system/threadwrapper.h"

namespace morva {

class UdpSocket2ManagerWindows;

class UdpSocket2WorkerWindows {
 public:
  static constexpr int kWaitMs = 200;

  UdpSocket2WorkerWindows(UdpSocket2ManagerWindows* manager, int epollFd);
  // Waits for the thread when it still runs.
  virtual ~UdpSocket2WorkerWindows();

  virtual bool Start();
  // False when the thread did not end within its wait; it is then still
  // running and keeps what it uses until this object is deleted.
  virtual bool Stop();
  // Makes the thread; -1 when that fails.
  virtual int32_t Init();
  virtual void SetNotAlive();

  int32_t Id() const { return workerId_; }

 private:
  static bool Run(ThreadObj obj);
  bool Process();

  UdpSocket2ManagerWindows* const manager_;
  const int epollFd_;
  std::unique_ptr<ThreadWrapper> pThread_;
  bool init_ = false;
  const int32_t workerId_;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKET2WORKERWINDOWS_H_
