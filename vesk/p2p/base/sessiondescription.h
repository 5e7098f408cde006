// A session description: the ordered contents of a session, each a name, an
// application type and a description of the content, and the transport
// description of each content.

#ifndef VESK_P2P_BASE_SESSIONDESCRIPTION_H_
#define VESK_P2P_BASE_SESSIONDESCRIPTION_H_

#include <string>
#include <vector>

#include "vesk/p2p/base/transportinfo.h"

namespace p2p {

// Base of every content description; the media layer derives its own.
class ContentDescription {
 public:
  virtual ~ContentDescription() = default;
  // A new description of the same kind with every field copied.
  virtual ContentDescription* Copy() const = 0;
};

// One content. The description belongs to the session description that
// holds the content.
struct ContentInfo {
  ContentInfo() = default;
  ContentInfo(const std::string& name, const std::string& type,
              const ContentDescription* description)
      : name(name), type(type), description(description) {}

  std::string name;
  std::string type;  // the content's application namespace
  const ContentDescription* description = nullptr;
};

typedef std::vector<ContentInfo> ContentInfos;

// Owns the descriptions of its contents and deletes them with itself.
class SessionDescription {
 public:
  SessionDescription() = default;
  ~SessionDescription();

  SessionDescription(const SessionDescription&) = delete;
  SessionDescription& operator=(const SessionDescription&) = delete;

  // A deep copy: every content description is copied.
  SessionDescription* Copy() const;

  // Appends the content and takes |description|.
  void AddContent(const std::string& name, const std::string& type,
                  const ContentDescription* description);
  const ContentInfos& contents() const { return contents_; }
  // The first content of that name, or null.
  const ContentInfo* GetContentByName(const std::string& name) const;
  const ContentDescription* GetContentDescriptionByName(
      const std::string& name) const;

  void AddTransportInfo(const TransportInfo& info);
  const TransportInfos& transport_infos() const { return transport_infos_; }
  // The transport of content |name|, or null.
  const TransportInfo* GetTransportInfoByName(const std::string& name) const;

 private:
  ContentInfos contents_;
  TransportInfos transport_infos_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_SESSIONDESCRIPTION_H_
