// An XMPP address split into node, domain and resource, each normalised with
// a simplified byte-wise form of the address rules: ASCII letters of the node
// and the domain lower-cased, forbidden characters refused, domain labels of
// 1 to 63 bytes that neither begin nor end with "-", parts of at most 1023
// bytes. Either all three parts hold a valid address or all three are empty.

#ifndef VESK_VERNOSTIN_JID_H_
#define VESK_VERNOSTIN_JID_H_

#include <string>

namespace ostin {

class Jid {
 public:
  Jid() = default;
  explicit Jid(const std::string& text);

  const std::string& node() const { return node_; }
  const std::string& domain() const { return domain_; }
  const std::string& resource() const { return resource_; }

  // The normalised part, or the empty text with |*valid| false.
  static std::string PrepNode(const std::string& node, bool* valid);
  static std::string PrepDomain(const std::string& domain, bool* valid);
  static std::string PrepResource(const std::string& resource, bool* valid);

  // Bytes below 0x80 of each part: the byte as normalised, or 0 with
  // |*valid| false.
  static char PrepNodeAscii(char ch, bool* valid);
  static char PrepResourceAscii(char ch, bool* valid);
  static char PrepDomainLabelAscii(char ch, bool* valid);

  static const size_t kMaxPartLength = 1023;
  static const size_t kMaxLabelLength = 63;

 private:
  std::string node_;
  std::string domain_;
  std::string resource_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_JID_H_
