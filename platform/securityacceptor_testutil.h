// For tests only: the server side of an NTLM login (alone, or chosen
// through Negotiate) through the system's mechanism, whose users come from
// the file named by NTLM_USER_FILE ("DOMAIN:user:password" lines). With it a test plays the proxy that asks
// for the login, and the client's tokens are checked by the provider
// itself.
#ifndef PLATFORM_SECURITYACCEPTOR_TESTUTIL_H_
#define PLATFORM_SECURITYACCEPTOR_TESTUTIL_H_

#include <gssapi/gssapi.h>

#include <cstdint>
#include <string>

namespace platform {

class NtlmAcceptorForTesting {
 public:
  // With |negotiate|, the server side of Negotiate (SPNEGO).
  explicit NtlmAcceptorForTesting(bool negotiate = false) {
    static gss_OID_desc spnego = {
        6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
    gss_OID_set_desc mechanisms = {1, negotiate ? &spnego : Mechanism()};
    OM_uint32 minor = 0;
    ok_ = !GSS_ERROR(gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE,
                                      &mechanisms, GSS_C_ACCEPT, &credentials_,
                                      nullptr, nullptr));
  }
  ~NtlmAcceptorForTesting() {
    OM_uint32 minor = 0;
    if (context_ != GSS_C_NO_CONTEXT)
      gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
    if (credentials_ != GSS_C_NO_CREDENTIAL)
      gss_release_cred(&minor, &credentials_);
  }
  NtlmAcceptorForTesting(const NtlmAcceptorForTesting&) = delete;
  NtlmAcceptorForTesting& operator=(const NtlmAcceptorForTesting&) = delete;

  // Whether the mechanism gave acceptor credentials.
  bool ok() const { return ok_; }

  enum Result { kContinue, kDone, kRefused };
  // Takes the client's token; |reply| gets the token to send back.
  Result Accept(const std::string& token, std::string* reply) {
    reply->clear();
    gss_buffer_desc in = {token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    gss_name_t source = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_accept_sec_context(
        &minor, &context_, credentials_, &in, GSS_C_NO_CHANNEL_BINDINGS,
        &source, nullptr, &out, nullptr, nullptr, nullptr);
    OM_uint32 ignored = 0;
    reply->assign(static_cast<const char*>(out.value), out.length);
    gss_release_buffer(&ignored, &out);
    if (GSS_ERROR(major)) return kRefused;
    if (major & GSS_S_CONTINUE_NEEDED) return kContinue;
    gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
    if (!GSS_ERROR(gss_display_name(&ignored, source, &name, nullptr)))
      user_.assign(static_cast<const char*>(name.value), name.length);
    // Some mechanisms count the terminator.
    while (!user_.empty() && user_.back() == '\0') user_.pop_back();
    gss_release_buffer(&ignored, &name);
    gss_release_name(&ignored, &source);
    return kDone;
  }
  // "DOMAIN\user" once a login is done.
  const std::string& user() const { return user_; }

  static gss_OID Mechanism() {
    static gss_OID_desc ntlm = {
        10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
    return &ntlm;
  }

 private:
  gss_cred_id_t credentials_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  std::string user_;
  bool ok_ = false;
};

}  // namespace platform

#endif  // PLATFORM_SECURITYACCEPTOR_TESTUTIL_H_
