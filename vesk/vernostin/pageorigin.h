// What the helper knows about the page behind a connection, from the page
// URL that the plugin sent in its page description: whether it is served
// over https, whether its host is one of the internal domains, and which
// front end its path denotes.

#ifndef VESK_VERNOSTIN_PAGEORIGIN_H_
#define VESK_VERNOSTIN_PAGEORIGIN_H_

#include <string>
#include <vector>

namespace vesk_base {
class Url;
}

namespace ostin {

class BrowserConnection;

// Kinds of front end that PageKind gives.
enum PageKindValue {
  PAGE_KIND_NONE = 0,          // no page URL or no host
  PAGE_KIND_MAIL = 1,          // the mail application
  PAGE_KIND_NOTIFICATION = 2,  // the notification client
  PAGE_KIND_CALL = 3,          // the call application
  PAGE_KIND_OTHER = 4,
};

// Deployment configuration of the checks.
struct PageOriginConfig {
  // Domain suffixes, each beginning with ".".
  std::vector<std::string> internal_host_suffixes;
  // Path prefixes of the three front ends, tested in the order call,
  // notification, mail.
  std::vector<std::string> call_path_prefixes;
  std::vector<std::string> notification_path_prefixes;
  std::vector<std::string> mail_path_prefixes;
};

// The built-in configuration.
const PageOriginConfig& DefaultPageOriginConfig();
// The configuration in force; DefaultPageOriginConfig until replaced.
const PageOriginConfig& GetPageOriginConfig();
// Replaces the configuration in force (main thread only).
void SetPageOriginConfig(const PageOriginConfig& config);

// Parses the "url" string of the connection's page description (JSON) into
// |out|; false when the description is not JSON or has no string "url".
bool PageUrl(const BrowserConnection* connection, vesk_base::Url* out);
bool IsSecurePage(const BrowserConnection* connection);
bool IsInternalHost(const BrowserConnection* connection);
// A PageKindValue.
int PageKind(const BrowserConnection* connection);
// The string "jid" of the connection's vn_args.
bool ConnectionJid(const BrowserConnection* connection, std::string* out);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PAGEORIGIN_H_
