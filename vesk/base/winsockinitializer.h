#ifndef VESK_BASE_WINSOCKINITIALIZER_H_
#define VESK_BASE_WINSOCKINITIALIZER_H_

namespace vesk_base {

// The process-wide socket start-up object, built while static objects are
// constructed. On Linux the start-up is to ignore SIGPIPE, so that a write to
// a connection the peer has reset gives an error instead of ending the
// process (sockets also send with MSG_NOSIGNAL).
class WinsockInitializer {
 public:
  WinsockInitializer();
  ~WinsockInitializer();
  WinsockInitializer(const WinsockInitializer&) = delete;
  WinsockInitializer& operator=(const WinsockInitializer&) = delete;

  // 0 when the start-up succeeded, else the system error.
  int error() const { return err_; }

  // The process-wide instance.
  static const WinsockInitializer& Instance();

 private:
  int err_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WINSOCKINITIALIZER_H_
