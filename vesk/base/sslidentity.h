// The local certificate and private key of a TLS or DTLS endpoint.

#ifndef VESK_BASE_SSLIDENTITY_H_
#define VESK_BASE_SSLIDENTITY_H_

namespace vesk_base {

class SSLIdentity {
 public:
  virtual ~SSLIdentity() = default;
  // A new object for the same certificate and key; the caller owns it.
  virtual SSLIdentity* GetReference() const = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SSLIDENTITY_H_
