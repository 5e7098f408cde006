// Client logins to a server or proxy through the system's security support:
// the packages "Negotiate" (SPNEGO: Kerberos, or NTLM where the peer wants
// it) and "NTLM", in the token-exchange model of a security provider. The
// caller carries each token to the peer and back; nothing here touches a
// socket. Results are the provider status values of platform/tls.h.
//
// The mechanisms are those the system's GSSAPI offers: a package whose
// mechanism is not installed (NTLM needs its mechanism module) gives
// SEC_E_SECPKG_NOT_FOUND.
#ifndef PLATFORM_SECURITYPROVIDER_H_
#define PLATFORM_SECURITYPROVIDER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tls.h"

namespace platform {

inline constexpr char kNegotiatePackage[] = "Negotiate";
inline constexpr char kNtlmPackage[] = "NTLM";

// The largest token a round may produce.
inline constexpr size_t kMaxSecurityTokenSize = 12000;

// Context requirements.
inline constexpr uint32_t ISC_REQ_REPLAY_DETECT = 0x4;
inline constexpr uint32_t ISC_REQ_SEQUENCE_DETECT = 0x8;
inline constexpr uint32_t ISC_REQ_CONFIDENTIALITY = 0x10;

// Explicit credentials, as single-byte text. The password is not copied
// beyond the call that uses it.
struct SecurityIdentity {
  std::string user;
  std::string domain;  // may be empty
  const char* password = nullptr;
  size_t password_length = 0;
};

// Outbound credentials of one package.
class SecurityCredentials {
 public:
  ~SecurityCredentials();
  SecurityCredentials(const SecurityCredentials&) = delete;
  SecurityCredentials& operator=(const SecurityCredentials&) = delete;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  friend int AcquireSecurityCredentials(const std::string&,
                                        const SecurityIdentity*,
                                        std::unique_ptr<SecurityCredentials>*,
                                        std::string*);
  SecurityCredentials();
  std::unique_ptr<Impl> impl_;
};

// The credentials of |identity|, or with null those of the logged-on user
// (a Kerberos ticket cache, the NTLM mechanism's own user file). SEC_E_OK,
// SEC_E_SECPKG_NOT_FOUND for an unknown or missing package, or
// SEC_E_NO_CREDENTIALS / SEC_E_UNKNOWN_CREDENTIALS; |detail| (may be null)
// gets the system's words for a failure.
int AcquireSecurityCredentials(const std::string& package,
                               const SecurityIdentity* identity,
                               std::unique_ptr<SecurityCredentials>* credentials,
                               std::string* detail);

// One login's context. Not thread-safe.
class SecurityContext {
 public:
  // |credentials| must outlive the context.
  explicit SecurityContext(SecurityCredentials* credentials);
  ~SecurityContext();
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;

  // One round towards |target| ("HTTP/host[:port]", a service on a host):
  // |input| is the peer's last token (none in the first round). Gives
  // SEC_I_CONTINUE_NEEDED (send |output|, another token is expected),
  // SEC_E_OK (send |output| when not empty; done), or a failure
  // (SEC_E_INVALID_TOKEN for a token the mechanism refuses,
  // SEC_E_BUFFER_TOO_SMALL for an output beyond kMaxSecurityTokenSize).
  int Initialize(const std::string& target, uint32_t requirements,
                 const uint8_t* input, size_t input_length,
                 std::vector<uint8_t>* output);
  // Finishes a token a round asked to complete; the tokens here never need
  // it: SEC_E_OK.
  int CompleteToken();
  // The system's words for the last failure.
  const std::string& last_error_text() const { return last_error_text_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string last_error_text_;
};

}  // namespace platform

#endif  // PLATFORM_SECURITYPROVIDER_H_
