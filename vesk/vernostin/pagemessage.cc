/*
 * Builds the JSON arrays sent to pages; the longer overload extends the shorter one's, putting the
 * jid at index 1 and the session id at 2.
 */
#include "vesk/vernostin/pagemessage.h"

namespace ostin {

Json::Value PageMessage(const char* kind) {
  Json::Value message(Json::arrayValue);
  message.append(kind);
  return message;
}

Json::Value PageMessage(const char* kind, const std::string& jid,
                        const std::string& session_id) {
  Json::Value message = PageMessage(kind);
  message.append(jid);
  message.append(session_id);
  return message;
}

}  // namespace ostin
