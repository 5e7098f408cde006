// The process-wide manager of the engines' UDP sockets: worker threads that
// wait on one epoll instance and serve whichever socket has data.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKETMANAGER_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKETMANAGER_H_

#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class UdpSocketWrapper;

class UdpSocketManager {
 public:
  static constexpr int kWaitMs = 200;

  // Takes a reference on the process-wide manager, made and started with
  // |numOfWorkThreads| on the first reference (later numbers are ignored and
  // the one in use is written back).
  static UdpSocketManager* Create(int32_t id, uint8_t& numOfWorkThreads);
  static void Return();

  bool Init(int32_t id, uint8_t& numOfWorkThreads);
  int32_t ChangeUniqueId(int32_t id);
  bool Start();
  // False while sockets are still added (the workers keep running).
  bool Stop();
  uint8_t NumberOfWorkerThreads() const { return numOfWorkThreads_; }
  bool AddSocket(UdpSocketWrapper* socket);
  bool RemoveSocket(UdpSocketWrapper* socket);
  uint32_t NumberOfSockets() const;

  ~UdpSocketManager();

 private:
  UdpSocketManager();
  bool StartWorkerThreads();
  bool StopWorkerThreads();
  void WorkerLoop(int workerId);

  int32_t id_ = -1;
  uint8_t numOfWorkThreads_ = 0;
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  bool stopped_ = true;
  bool initialized_ = false;
  uint32_t numActiveSockets_ = 0;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::vector<std::thread> workers_;
  // The sockets a worker may still call; a removed one is never touched.
  std::unordered_set<UdpSocketWrapper*> sockets_;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKETMANAGER_H_
