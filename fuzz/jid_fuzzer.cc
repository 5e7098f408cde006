// Addresses from pages: normalisation and the peer-domain rules over them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/vernostin/jid.h"
#include "vesk/vernostin/peerdomainrules.h"

// Parses the input as an address, rebuilds it from its parts and traps if node or domain change on
// reparsing. The raw text then goes through the peer-domain rules, even when no domain was found.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ostin::Jid jid(text);
  // A valid address normalises to itself.
  if (!jid.domain().empty()) {
    // Separators are added only beside a non-empty part, so a bare domain gains no stray "@" or
    // "/".
    std::string again = jid.node().empty() ? "" : jid.node() + "@";
    again += jid.domain();
    if (!jid.resource().empty()) again += "/" + jid.resource();
    ostin::Jid reparsed(again);
    if (reparsed.domain() != jid.domain() || reparsed.node() != jid.node()) {
      __builtin_trap();
    }
  }
  static const ostin::PeerDomainRules rules;
  phone::AudioContentDescription audio;
  phone::VideoContentDescription video;
  ostin::ApplyConferenceSettings(rules, text, &audio, &video);
  rules.IsMakerDomain(text);
  return 0;
}
