// The start of every message the helper sends a page: a JSON array whose
// element 0 is the message's kind. Every sender builds its message from
// PageMessage (a call's session from JingleSession::MessageHead, which
// calls it) with the kind written as a string literal, so that the page
// reference (docs/page-api.md) can be checked against the kinds the sources
// name.

#ifndef VESK_VERNOSTIN_PAGEMESSAGE_H_
#define VESK_VERNOSTIN_PAGEMESSAGE_H_

#include <json/json.h>

#include <string>

namespace ostin {

// [kind]
Json::Value PageMessage(const char* kind);
// [kind, jid, session id]: a message about one call.
Json::Value PageMessage(const char* kind, const std::string& jid,
                        const std::string& session_id);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PAGEMESSAGE_H_
