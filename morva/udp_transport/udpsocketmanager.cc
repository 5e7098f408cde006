/*
 * Keeps one reference-counted manager for the process. Create() and Return() change the count and
 * the pointer under the same lock, and each Create() needs its own Return().
 */
#include "morva/udp_transport/udpsocketmanager.h"

#include <mutex>

#include "morva/udp_transport/udpsocket2managerwindows.h"

namespace morva {

namespace {

std::mutex gUdpManagerLock;
UdpSocketManager* gUdpManager = nullptr;
int gUdpManagerRefs = 0;

}  // namespace

UdpSocketManager* UdpSocketManager::Create(int32_t id,
                                           uint8_t& numOfWorkThreads) {
  std::lock_guard<std::mutex> lock(gUdpManagerLock);
  if (gUdpManagerRefs++ == 0) gUdpManager = new UdpSocket2ManagerWindows();
  if (gUdpManager->Init(id, numOfWorkThreads)) gUdpManager->Start();
  numOfWorkThreads = gUdpManager->NumberOfWorkerThreads();
  return gUdpManager;
}

void UdpSocketManager::Return() {
  std::lock_guard<std::mutex> lock(gUdpManagerLock);
  // A surplus call is ignored, so the count cannot fall below 0.
  if (gUdpManagerRefs == 0) return;
  if (--gUdpManagerRefs == 0) {
    // Deleted with the lock held, so a concurrent Create() waits and then makes a new manager.
    delete gUdpManager;
    gUdpManager = nullptr;
  }
}

}  // namespace morva
