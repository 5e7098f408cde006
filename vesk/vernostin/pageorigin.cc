/*
 * Tells what kind of page is behind a browser connection by matching its URL against a
 * replaceable, process-wide configuration. The URL checks all go through PageUrl, which parses the
 * socket's host description afresh on each call; without a usable URL they answer false or
 * PAGE_KIND_NONE. ConnectionJid reads the connection's own arguments instead.
 */
#include "vesk/vernostin/pageorigin.h"

#include "vesk/base/json.h"
#include "vesk/base/stringops.h"
#include "vesk/base/url.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/messagesocket.h"

namespace ostin {

namespace {

PageOriginConfig MakeDefaultConfig() {
  PageOriginConfig config;
  // The leading dot admits subdomains only: "a.orvane.test" ends with ".orvane.test", while
  // "orvane.test" and "myorvane.test" do not.
  config.internal_host_suffixes = {".orvane.test", ".orvane-corp.test"};
  config.call_path_prefixes = {"/call", "/meeting", "/conference", "/vesk/"};
  config.notification_path_prefixes = {"/notifier"};
  config.mail_path_prefixes = {"/mail"};
  return config;
}

// A separate copy from DefaultPageOriginConfig's, so replacing it leaves the defaults intact.
// Never freed, so it stays valid during static destruction.
PageOriginConfig& CurrentConfig() {
  static PageOriginConfig* config = new PageOriginConfig(MakeDefaultConfig());
  return *config;
}

bool MatchesAnyPrefix(const std::string& path,
                      const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    if (vesk_base::string_match_prefix(path, prefix)) return true;
  }
  return false;
}

}  // namespace

const PageOriginConfig& DefaultPageOriginConfig() {
  static const PageOriginConfig* config =
      new PageOriginConfig(MakeDefaultConfig());
  return *config;
}

const PageOriginConfig& GetPageOriginConfig() { return CurrentConfig(); }

void SetPageOriginConfig(const PageOriginConfig& config) {
  // Assigns in place: references handed out by GetPageOriginConfig see the new values.
  CurrentConfig() = config;
}

bool PageUrl(const BrowserConnection* connection, vesk_base::Url* out) {
  if (!connection || !connection->socket()) return false;
  Json::Value value;
  std::string url;
  if (!BrowserListener::ParseMessage(connection->socket()->host_description(),
                                     &value, nullptr) ||
      !vesk_base::GetStringFromJsonObject(value, "url", &url)) {
    return false;
  }
  // The parse is not checked, so true means only that a "url" string was present; callers that
  // need a host test for an empty one. On false, out is left untouched.
  out->Parse(url);
  return true;
}

bool IsSecurePage(const BrowserConnection* connection) {
  vesk_base::Url url;
  return PageUrl(connection, &url) && url.secure();
}

bool IsInternalHost(const BrowserConnection* connection) {
  vesk_base::Url url;
  if (!PageUrl(connection, &url) || url.host().empty()) return false;
  for (const std::string& suffix : GetPageOriginConfig().internal_host_suffixes) {
    if (vesk_base::string_ends_with(url.host(), suffix)) return true;
  }
  return false;
}

int PageKind(const BrowserConnection* connection) {
  vesk_base::Url url;
  if (!PageUrl(connection, &url) || url.host().empty()) return PAGE_KIND_NONE;
  const PageOriginConfig& config = GetPageOriginConfig();
  // The first match wins, so a path that fits several lists counts as call before notification
  // before mail.
  if (MatchesAnyPrefix(url.path(), config.call_path_prefixes))
    return PAGE_KIND_CALL;
  if (MatchesAnyPrefix(url.path(), config.notification_path_prefixes))
    return PAGE_KIND_NOTIFICATION;
  if (MatchesAnyPrefix(url.path(), config.mail_path_prefixes))
    return PAGE_KIND_MAIL;
  return PAGE_KIND_OTHER;
}

bool ConnectionJid(const BrowserConnection* connection, std::string* out) {
  return connection &&
         vesk_base::GetStringFromJsonObject(connection->vn_args, "jid", out);
}

}  // namespace ostin
