/*
 * Runs the client side of a Negotiate or NTLM login through GSSAPI and reports the outcome as
 * SEC_* codes. Credentials are acquired first, and the mechanism chosen then is stored with them.
 * A context borrows those credentials and trades tokens with the server, one Initialize call per
 * round, until one returns SEC_E_OK. The context holds a plain pointer, so the credentials must
 * outlive its Initialize calls.
 */
#include "platform/securityprovider.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <cstring>

namespace platform {

namespace {

// SPNEGO and the NTLM security support provider.
gss_OID_desc kSpnegoMechanism = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
// Both descriptors are static because a gss_OID is only a pointer to one, and the credentials keep
// that pointer.
gss_OID_desc kNtlmMechanism = {
    10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// An unknown name gives GSS_C_NO_OID, which the caller must check before using the result.
gss_OID MechanismOf(const std::string& package) {
  if (package == kNegotiatePackage) return &kSpnegoMechanism;
  if (package == kNtlmPackage) return &kNtlmMechanism;
  return GSS_C_NO_OID;
}

// Looks for the mechanism in the set the library reports. The membership call's status is not
// needed: present starts at 0, so a failure there reads as absent.
bool MechanismInstalled(gss_OID mechanism) {
  OM_uint32 minor = 0;
  gss_OID_set mechanisms = GSS_C_NO_OID_SET;
  if (GSS_ERROR(gss_indicate_mechs(&minor, &mechanisms))) return false;
  int present = 0;
  gss_test_oid_set_member(&minor, mechanism, mechanisms, &present);
  gss_release_oid_set(&minor, &mechanisms);
  return present != 0;
}

// The system's text for a major status and the mechanism's for its minor.
std::string StatusText(OM_uint32 major, OM_uint32 minor, gss_OID mechanism) {
  std::string text;
  for (int kind : {GSS_C_GSS_CODE, GSS_C_MECH_CODE}) {
    const OM_uint32 code = kind == GSS_C_GSS_CODE ? major : minor;
    // A zero minor status has nothing to add to the major one's text.
    if (kind == GSS_C_MECH_CODE && code == 0) break;
    // Cursor of gss_display_status: it starts at 0 for each code, and a return to 0 marks the last
    // message.
    OM_uint32 context = 0;
    // Bounded: a broken mechanism must not loop for ever.
    for (int n = 0; n < 8; ++n) {
      OM_uint32 ignored = 0;
      gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
      if (GSS_ERROR(gss_display_status(&ignored, code, kind, mechanism,
                                       &context, &message)))
        break;
      if (!text.empty()) text += "; ";
      text.append(static_cast<const char*>(message.value), message.length);
      gss_release_buffer(&ignored, &message);
      if (context == 0) break;
    }
  }
  return text;
}

int CredentialStatus(OM_uint32 major) {
  // The macro isolates the routine error, so calling errors and supplementary bits do not disturb
  // the comparison.
  switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_BAD_MECH:
      return SEC_E_SECPKG_NOT_FOUND;
    case GSS_S_NO_CRED:
    case GSS_S_CREDENTIALS_EXPIRED:
      return SEC_E_NO_CREDENTIALS;
    default:
      return SEC_E_UNKNOWN_CREDENTIALS;
  }
}

// Failures during the token exchange. Those without a case of their own, GSS_S_FAILURE among them,
// count as a denied logon.
int ContextStatus(OM_uint32 major) {
  switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG:
    case GSS_S_DUPLICATE_TOKEN:
    case GSS_S_OLD_TOKEN:
      return SEC_E_INVALID_TOKEN;
    case GSS_S_NO_CRED:
    case GSS_S_CREDENTIALS_EXPIRED:
      return SEC_E_NO_CREDENTIALS;
    case GSS_S_DEFECTIVE_CREDENTIAL:
      return SEC_E_UNKNOWN_CREDENTIALS;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE:
      return SEC_E_TARGET_UNKNOWN;
    case GSS_S_BAD_MECH:
      return SEC_E_SECPKG_NOT_FOUND;
    case GSS_S_NO_CONTEXT:
      return SEC_E_INVALID_HANDLE;
    default:
      return SEC_E_LOGON_DENIED;
  }
}

}  // namespace

// The credentials handle is owned and released by the destructor; the mechanism points to a static
// descriptor and is not released.
struct SecurityCredentials::Impl {
  gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
  gss_OID mechanism = GSS_C_NO_OID;
};

SecurityCredentials::SecurityCredentials() : impl_(new Impl) {}

SecurityCredentials::~SecurityCredentials() {
  OM_uint32 minor = 0;
  if (impl_->credentials != GSS_C_NO_CREDENTIAL)
    gss_release_cred(&minor, &impl_->credentials);
}

// On failure the caller's pointer stays null and detail, when given, receives the reason. On
// success detail is left untouched.
int AcquireSecurityCredentials(const std::string& package,
                               const SecurityIdentity* identity,
                               std::unique_ptr<SecurityCredentials>* credentials,
                               std::string* detail) {
  credentials->reset();
  const gss_OID mechanism = MechanismOf(package);
  // Checking for the mechanism first gives a missing one its own code and text, whatever acquiring
  // would have reported.
  if (mechanism == GSS_C_NO_OID || !MechanismInstalled(mechanism)) {
    if (detail) *detail = "package not found: " + package;
    return SEC_E_SECPKG_NOT_FOUND;
  }
  // A local owner releases the partly built object on the error return below; the caller receives
  // it only once it is complete.
  std::unique_ptr<SecurityCredentials> made(new SecurityCredentials);
  made->impl_->mechanism = mechanism;
  gss_OID_set_desc mechanisms = {1, mechanism};
  OM_uint32 minor = 0;
  OM_uint32 major = 0;
  if (identity == nullptr) {
    // No name means the default credentials of the calling user.
    major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE,
                             &mechanisms, GSS_C_INITIATE,
                             &made->impl_->credentials, nullptr, nullptr);
  } else {
    // "DOMAIN\user" as the mechanisms read a user name with its domain.
    std::string user = identity->domain.empty()
                           ? identity->user
                           : identity->domain + "\\" + identity->user;
    // The buffer borrows the string's bytes, so the string must live until the import is done.
    gss_buffer_desc user_buffer = {user.size(), user.data()};
    gss_name_t name = GSS_C_NO_NAME;
    major = gss_import_name(&minor, &user_buffer, GSS_C_NT_USER_NAME, &name);
    // A failed import skips the acquisition and reaches the common error handling below with its
    // own status.
    if (!GSS_ERROR(major)) {
      // The password goes with an explicit length, so it need not end in a null character.
      gss_buffer_desc password = {identity->password_length,
                                  const_cast<char*>(identity->password)};
      major = gss_acquire_cred_with_password(
          &minor, name, &password, GSS_C_INDEFINITE, &mechanisms,
          GSS_C_INITIATE, &made->impl_->credentials, nullptr, nullptr);
      // Releasing the name writes a minor status too; a separate variable keeps the one StatusText
      // needs below.
      OM_uint32 ignored = 0;
      gss_release_name(&ignored, &name);
    }
  }
  if (GSS_ERROR(major)) {
    if (detail) *detail = StatusText(major, minor, mechanism);
    return CredentialStatus(major);
  }
  *credentials = std::move(made);
  return SEC_E_OK;
}

// The context and the target name are owned and released by the destructor; the credentials are
// borrowed. Once done is set, further rounds are refused.
struct SecurityContext::Impl {
  SecurityCredentials* credentials = nullptr;
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  gss_name_t target = GSS_C_NO_NAME;
  bool done = false;
};

SecurityContext::SecurityContext(SecurityCredentials* credentials)
    : impl_(new Impl) {
  impl_->credentials = credentials;
}

SecurityContext::~SecurityContext() {
  OM_uint32 minor = 0;
  if (impl_->context != GSS_C_NO_CONTEXT)
    gss_delete_sec_context(&minor, &impl_->context, GSS_C_NO_BUFFER);
  if (impl_->target != GSS_C_NO_NAME) gss_release_name(&minor, &impl_->target);
}

// Performs one round: takes the server's last token, empty at the start, and puts the next token
// to send in output. SEC_I_CONTINUE_NEEDED asks for another call with the server's answer. The
// final round may produce a token as well, so output matters on SEC_E_OK too.
int SecurityContext::Initialize(const std::string& target,
                                uint32_t requirements, const uint8_t* input,
                                size_t input_length,
                                std::vector<uint8_t>* output) {
  output->clear();
  last_error_text_.clear();
  if (impl_->credentials == nullptr || impl_->done) {
    last_error_text_ = "the context is complete or has no credentials";
    return SEC_E_INVALID_HANDLE;
  }
  const gss_OID mechanism = impl_->credentials->impl()->mechanism;
  OM_uint32 minor = 0;
  // The name is imported in the first round and kept, so the target argument of later rounds has
  // no effect.
  if (impl_->target == GSS_C_NO_NAME) {
    // "HTTP/host:port" names the service "HTTP" on "host".
    std::string service = target;
    const size_t slash = service.find('/');
    // A target without a slash is imported as it stands.
    if (slash != std::string::npos) {
      std::string host = service.substr(slash + 1);
      if (!host.empty() && host[0] == '[') {
        // For "[::1]:80" the bracket closes at index 4, so three characters from index 1 remain:
        // "::1". Without a closing bracket the whole rest is taken.
        const size_t close = host.find(']');
        host = host.substr(1, close == std::string::npos ? std::string::npos
                                                         : close - 1);
      } else if (host.find(':') != host.rfind(':')) {
        // An IPv6 address without brackets keeps its colons.
      } else if (host.find(':') != std::string::npos) {
        // Exactly one colon here, so it starts the port: "HTTP/host:8080" ends up as "HTTP@host".
        host.resize(host.find(':'));
      }
      service = service.substr(0, slash) + "@" + host;
    }
    gss_buffer_desc name = {service.size(), service.data()};
    const OM_uint32 major = gss_import_name(
        &minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &impl_->target);
    if (GSS_ERROR(major)) {
      last_error_text_ = StatusText(major, minor, mechanism);
      return SEC_E_TARGET_UNKNOWN;
    }
  }
  OM_uint32 flags = 0;
  // Only these three requirements are translated; other bits have no effect on the flags.
  if (requirements & ISC_REQ_CONFIDENTIALITY) flags |= GSS_C_CONF_FLAG;
  if (requirements & ISC_REQ_REPLAY_DETECT) flags |= GSS_C_REPLAY_FLAG;
  if (requirements & ISC_REQ_SEQUENCE_DETECT) flags |= GSS_C_SEQUENCE_FLAG;
  gss_buffer_desc in = {input_length,
                        const_cast<uint8_t*>(input_length ? input : nullptr)};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  // The first call creates the context and stores its handle in impl_->context; later calls
  // continue with that handle. An empty input is passed as no buffer, as the first round requires.
  const OM_uint32 major = gss_init_sec_context(
      &minor, impl_->credentials->impl()->credentials, &impl_->context,
      impl_->target, mechanism, flags, GSS_C_INDEFINITE,
      GSS_C_NO_CHANNEL_BINDINGS, input_length ? &in : GSS_C_NO_BUFFER,
      nullptr, &out, nullptr, nullptr);
  OM_uint32 ignored = 0;
  if (GSS_ERROR(major)) {
    // A failed call may still have produced a token; it is freed here and not handed out.
    gss_release_buffer(&ignored, &out);
    last_error_text_ = StatusText(major, minor, mechanism);
    return ContextStatus(major);
  }
  // An oversized token is refused whole, since a truncated one would be useless to the server.
  if (out.length > kMaxSecurityTokenSize) {
    gss_release_buffer(&ignored, &out);
    last_error_text_ = "the token does not fit its buffer";
    return SEC_E_BUFFER_TOO_SMALL;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(out.value);
  // The token is copied because its memory belongs to the library and is released next.
  output->assign(bytes, bytes + out.length);
  gss_release_buffer(&ignored, &out);
  // Success can carry informational bits, so the one bit is tested instead of comparing the whole
  // status.
  if (major & GSS_S_CONTINUE_NEEDED) return SEC_I_CONTINUE_NEEDED;
  impl_->done = true;
  return SEC_E_OK;
}

// The tokens from Initialize are already finished, so nothing is left to do and the call succeeds
// in any state.
int SecurityContext::CompleteToken() { return SEC_E_OK; }

}  // namespace platform
