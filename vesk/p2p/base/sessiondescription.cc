/*
 * Stores contents and transports in the order they were added, finds them by a linear search on
 * the name, and frees the content descriptions handed to it.
 */
#include "vesk/p2p/base/sessiondescription.h"

namespace p2p {

SessionDescription::~SessionDescription() {
  for (const ContentInfo& content : contents_) delete content.description;
}

// The caller owns the result. Each cloned description passes to the copy through AddContent, and a
// null description stays null.
SessionDescription* SessionDescription::Copy() const {
  SessionDescription* copy = new SessionDescription;
  for (const ContentInfo& content : contents_) {
    copy->AddContent(
        content.name, content.type,
        content.description ? content.description->Copy() : nullptr);
  }
  copy->transport_infos_ = transport_infos_;
  return copy;
}

void SessionDescription::AddContent(const std::string& name,
                                    const std::string& type,
                                    const ContentDescription* description) {
  // Duplicate names are accepted, but lookup by name finds only the first.
  contents_.emplace_back(name, type, description);
}

// The result points into contents_, so a later AddContent may invalidate it.
const ContentInfo* SessionDescription::GetContentByName(
    const std::string& name) const {
  for (const ContentInfo& content : contents_) {
    if (content.name == name) return &content;
  }
  return nullptr;
}

const ContentDescription* SessionDescription::GetContentDescriptionByName(
    const std::string& name) const {
  const ContentInfo* content = GetContentByName(name);
  return content ? content->description : nullptr;
}

void SessionDescription::AddTransportInfo(const TransportInfo& info) {
  transport_infos_.push_back(info);
}

const TransportInfo* SessionDescription::GetTransportInfoByName(
    const std::string& name) const {
  for (const TransportInfo& info : transport_infos_) {
    if (info.content_name == name) return &info;
  }
  return nullptr;
}

}  // namespace p2p
