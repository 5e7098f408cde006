#ifndef VESK_BASE_ASYNCRESOLVER_H_
#define VESK_BASE_ASYNCRESOLVER_H_

#include <string>
#include <vector>

#include "vesk/base/ipaddress.h"
#include "vesk/base/signalthread.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

// Resolves the host name of a SocketAddress on a worker thread. Read
// address() and error() in the SignalWorkDone handler.
class AsyncResolver : public SignalThread {
 public:
  AsyncResolver();

  const SocketAddress& address() const { return addr_; }
  void set_address(const SocketAddress& address) { addr_ = address; }
  const std::vector<IPAddress>& addresses() const { return addresses_; }
  // 0 on success, else the resolver's error code.
  int error() const { return error_; }

 protected:
  ~AsyncResolver() override;
  void DoWork() override;
  // Puts the first address found into address() (host name dropped, port
  // kept).
  void OnWorkDone() override;

 private:
  SocketAddress addr_;
  std::vector<IPAddress> addresses_;
  int error_;
};

// Looks up the IPv4 addresses of |hostname| and appends, in the order
// returned, those of |family| (every one for kAfUnspec). 0 on success, -1
// without a list, else the resolver's error code with the list empty.
int ResolveHostname(const std::string& hostname, int family,
                    std::vector<IPAddress>* addresses);

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCRESOLVER_H_
