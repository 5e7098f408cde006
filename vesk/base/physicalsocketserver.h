#ifndef VESK_BASE_PHYSICALSOCKETSERVER_H_
#define VESK_BASE_PHYSICALSOCKETSERVER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/poller.h"
#include "platform/sockets.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/physicalsocket.h"
#include "vesk/base/socketserver.h"

namespace vesk_base {

class PhysicalSocketServer;

// What a PhysicalSocketServer waits on: a socket (GetSocket) or an event
// (GetWSAEvent).
class Dispatcher {
 public:
  virtual ~Dispatcher() {}
  virtual uint32_t GetRequestedEvents() = 0;
  virtual void PreEvent(uint32_t ff) = 0;
  virtual void HandleEvent(uint32_t ff, int err) = 0;
  virtual platform::Event* GetWSAEvent() = 0;
  virtual SOCKET GetSocket() = 0;
  // Delivers a held-back close once no data is left to read; true when it
  // did (the dispatcher is then skipped for the pass).
  virtual bool CheckSignalClose() = 0;
};

// A PhysicalSocket registered with its server, which delivers its events.
class SocketDispatcher : public Dispatcher, public PhysicalSocket {
 public:
  explicit SocketDispatcher(PhysicalSocketServer* ss);
  SocketDispatcher(SOCKET s, PhysicalSocketServer* ss);
  ~SocketDispatcher() override;

  // Non-blocking mode and registration with the server.
  bool Initialize();

  bool Create(int family, int type) override;
  // Creates an AF_INET socket of the type.
  virtual bool Create(int type);
  int Close() override;

  uint32_t GetRequestedEvents() override;
  void PreEvent(uint32_t ff) override;
  void HandleEvent(uint32_t ff, int err) override;
  platform::Event* GetWSAEvent() override;
  SOCKET GetSocket() override;
  bool CheckSignalClose() override;

 private:
  static uint32_t NextId();

  uint32_t id_;
  bool signal_close_;
  int signal_err_;
};

// An event the server waits on next to its sockets.
class EventDispatcher : public Dispatcher {
 public:
  explicit EventDispatcher(PhysicalSocketServer* ss);
  ~EventDispatcher() override;

  virtual void Signal();

  uint32_t GetRequestedEvents() override;
  void PreEvent(uint32_t ff) override;
  void HandleEvent(uint32_t ff, int err) override;
  platform::Event* GetWSAEvent() override;
  SOCKET GetSocket() override;
  bool CheckSignalClose() override;

 private:
  PhysicalSocketServer* ss_;
  platform::Event event_;
};

// The server's wake-up: when it fires, the running Wait ends after the pass.
class Signaler : public EventDispatcher {
 public:
  Signaler(PhysicalSocketServer* ss, bool* pf);
  ~Signaler() override;

  void HandleEvent(uint32_t ff, int err) override;

 private:
  bool* pf_;
};

// The socket server of every thread that was not given another one.
class PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;
  PhysicalSocketServer(const PhysicalSocketServer&) = delete;
  PhysicalSocketServer& operator=(const PhysicalSocketServer&) = delete;

  Socket* CreateSocket(int type) override;
  Socket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;

  // A new dispatcher over an existing (connected) handle, or null.
  AsyncSocket* WrapSocket(SOCKET s);

  void SetMessageQueue(MessageQueue* queue) override;
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;
  bool WakesOnlyWaitingGet() const override { return true; }

  void Add(Dispatcher* dispatcher);
  void Remove(Dispatcher* dispatcher);

 private:
  // Delivers the network events of every socket dispatcher from index 0 on.
  void ProcessSocketEvents();

  std::vector<Dispatcher*> dispatchers_;
  // The loop indexes of the walks running now, adjusted by Remove.
  std::vector<size_t*> iterators_;
  CriticalSection crit_;
  bool fWait_;
  // Stands for the one shared socket event: every socket's readiness.
  platform::Poller poller_;
  Signaler* signal_wakeup_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_PHYSICALSOCKETSERVER_H_
