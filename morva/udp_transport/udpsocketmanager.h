// The process-wide manager of the engines' UDP sockets: worker threads that
// serve whichever socket has data.
#ifndef MORVA_UDP_TRANSPORT_UDPSOCKETMANAGER_H_
#define MORVA_UDP_TRANSPORT_UDPSOCKETMANAGER_H_

#include <cstdint>

namespace morva {

class UdpSocketWrapper;

class UdpSocketManager {
 public:
  // Takes a reference on the process-wide manager, made with
  // |numOfWorkThreads| workers and started on the first reference; later
  // numbers are ignored and the one in use is written back.
  static UdpSocketManager* Create(int32_t id, uint8_t& numOfWorkThreads);
  // Drops a reference; the last one deletes the manager.
  static void Return();

  // Only the first call succeeds.
  virtual bool Init(int32_t id, uint8_t& numOfWorkThreads) = 0;
  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  virtual bool Start() = 0;
  // False while sockets are still added (the workers keep running).
  virtual bool Stop() = 0;
  virtual uint8_t NumberOfWorkerThreads() const { return numOfWorkThreads_; }
  virtual bool AddSocket(UdpSocketWrapper* s) = 0;
  virtual bool RemoveSocket(UdpSocketWrapper* s) = 0;
  virtual ~UdpSocketManager() = default;

 protected:
  uint8_t numOfWorkThreads_ = 0;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPSOCKETMANAGER_H_
