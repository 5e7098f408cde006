/*
 * Splits text of the form node@domain/resource and normalises each part by its own rules. The
 * constructor stores the parts only when all three pass, so a refused text leaves the fields as an
 * empty text does. Bytes of 0x80 and above bypass the ASCII tables: a node maps them through the
 * runtime, the other parts keep them.
 */
#include "vesk/vernostin/jid.h"

#include <cctype>

namespace ostin {

namespace {

// char may be signed, in which case such a byte would compare as negative without the cast.
bool IsHighByte(char ch) { return static_cast<unsigned char>(ch) >= 0x80; }

char AsciiToLower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Bytes 0x00-0x17 and 0x7F are refused in every part.
bool IsRefusedControl(char ch) { return ch < 0x18 || ch == 0x7F; }

char RefuseJidByte(bool* valid) {
  *valid = false;
  return 0;
}

std::string PrepDomainLabel(const std::string& label, bool* valid) {
  std::string result;
  result.reserve(label.size());
  for (char ch : label) {
    bool ch_valid = true;
    result += IsHighByte(ch) ? ch : Jid::PrepDomainLabelAscii(ch, &ch_valid);
    // *valid is not written on this path; PrepDomain has set it to false before the call.
    if (!ch_valid) return std::string();
  }
  *valid = !result.empty() && result.size() <= Jid::kMaxLabelLength &&
           result.front() != '-' && result.back() != '-';
  return *valid ? result : std::string();
}

}  // namespace

Jid::Jid(const std::string& text) {
  if (text.empty()) return;
  const size_t slash = text.find('/');
  const size_t at = text.find('@');
  std::string node;
  size_t domain_start = 0;
  // An '@' after the first slash belongs to the resource: "example.test/a@b" has no node and the
  // resource "a@b".
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    node = text.substr(0, at);
    domain_start = at + 1;
  }
  const size_t domain_end = (slash == std::string::npos) ? text.size() : slash;
  const std::string domain =
      text.substr(domain_start, domain_end - domain_start);
  const std::string resource =
      (slash == std::string::npos) ? std::string() : text.substr(slash + 1);

  // An empty node or resource passes, as both are optional. An empty domain does not, because its
  // single label is empty.
  bool node_valid = false, domain_valid = false, resource_valid = false;
  std::string prepped_node = PrepNode(node, &node_valid);
  std::string prepped_domain = PrepDomain(domain, &domain_valid);
  std::string prepped_resource = PrepResource(resource, &resource_valid);
  if (node_valid && domain_valid && resource_valid) {
    node_ = std::move(prepped_node);
    domain_ = std::move(prepped_domain);
    resource_ = std::move(prepped_resource);
  }
}

std::string Jid::PrepNode(const std::string& node, bool* valid) {
  *valid = false;
  // Normalising keeps the length, so an overlong part is refused unread.
  if (node.size() > kMaxPartLength) return std::string();
  std::string result;
  result.reserve(node.size());
  for (char ch : node) {
    // The mapping follows the current C locale; the "C" locale leaves these bytes as they are.
    if (IsHighByte(ch)) {
      // The runtime's mapping takes the byte as an unsigned char.
      result += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      continue;
    }
    bool ch_valid = true;
    result += PrepNodeAscii(ch, &ch_valid);
    if (!ch_valid) return std::string();
  }
  *valid = true;
  return result;
}

std::string Jid::PrepDomain(const std::string& domain, bool* valid) {
  *valid = false;
  if (domain.size() > kMaxPartLength) return std::string();
  std::string result;
  result.reserve(domain.size());
  size_t start = 0;
  // Each label is checked by itself, the last one ending at the end of the text. "a..b" and "a."
  // are refused for their empty label.
  while (true) {
    const size_t dot = domain.find('.', start);
    const size_t end = (dot == std::string::npos) ? domain.size() : dot;
    bool label_valid = false;
    result += PrepDomainLabel(domain.substr(start, end - start), &label_valid);
    if (!label_valid) return std::string();
    if (dot == std::string::npos) break;
    result += '.';
    start = dot + 1;
  }
  *valid = true;
  return result;
}

std::string Jid::PrepResource(const std::string& resource, bool* valid) {
  *valid = false;
  if (resource.size() > kMaxPartLength) return std::string();
  for (char ch : resource) {
    bool ch_valid = true;
    if (!IsHighByte(ch)) PrepResourceAscii(ch, &ch_valid);
    if (!ch_valid) return std::string();
  }
  *valid = true;
  return resource;  // no byte of a resource changes
}

char Jid::PrepNodeAscii(char ch, bool* valid) {
  switch (ch) {
    case ' ':
    case '"':
    case '&':
    case '\'':
    case '/':
    case ':':
    case '<':
    case '>':
    case '@':
      return RefuseJidByte(valid);
    default:
      break;
  }
  // Where char is signed, a byte of 0x80 or more is negative and would be refused here, so
  // PrepNode handles those first; PrepResource skips them for the same reason.
  if (IsRefusedControl(ch)) return RefuseJidByte(valid);
  *valid = true;
  return AsciiToLower(ch);
}

char Jid::PrepResourceAscii(char ch, bool* valid) {
  if (IsRefusedControl(ch)) return RefuseJidByte(valid);
  *valid = true;
  return ch;
}

char Jid::PrepDomainLabelAscii(char ch, bool* valid) {
  const char lower = AsciiToLower(ch);
  // Lists what is allowed, unlike the node's list of refusals: 'A' becomes 'a', while '_' is
  // refused. Dots do not get here from PrepDomain, which splits at them.
  if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ||
      lower == '-') {
    *valid = true;
    return lower;
  }
  return RefuseJidByte(valid);
}

}  // namespace ostin
