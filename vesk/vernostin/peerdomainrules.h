// Decisions of a call that depend on the peer's domain: calls into
// group-chat (conference) rooms and with the conference bot are multi-party
// calls with conference settings, and the maker's own domain gates
// diagnostic recordings. The domain names are deployment configuration, read
// from the settings store; compared case-sensitively with the domain of the
// normalised address (an invalid address has an empty domain, which matches
// nothing).

#ifndef VESK_VERNOSTIN_PEERDOMAINRULES_H_
#define VESK_VERNOSTIN_PEERDOMAINRULES_H_

#include <string>
#include <vector>

#include "vesk/session/phone/mediacontentdescription.h"

namespace ostin {

class SettingsStore;

// The audio-level header extension of conference audio.
extern const char kRtpAudioLevelHeaderExtension[];
const int kRtpAudioLevelHeaderExtensionId = 1;

// Settings-store string values; each falls back to its default when absent.
extern const char kConferenceDomain1Setting[];    // "conference_domain_1"
extern const char kConferenceDomain2Setting[];    // "conference_domain_2"
extern const char kConferenceBotDomainSetting[];  // "conference_bot_domain"
extern const char kMakerDomainSetting[];          // "maker_domain"
extern const char
    kMakerExcludedSubdomain1Setting[];  // "maker_excluded_subdomain_1"
extern const char
    kMakerExcludedSubdomain2Setting[];  // "maker_excluded_subdomain_2"

class PeerDomainRules {
 public:
  // The defaults: reserved example names.
  PeerDomainRules();
  // The settings' values over the defaults; |settings| may be null.
  static PeerDomainRules FromSettings(SettingsStore* settings);

  // The domain of |jid| is one of the conference domains.
  bool IsConferenceDomain(const std::string& jid) const;
  // The domain is the bot's and the node contains "vc".
  bool IsConferenceBot(const std::string& jid) const;
  // The domain is the maker domain or one under it ("x." + maker domain),
  // and not an excluded subdomain.
  bool IsMakerDomain(const std::string& jid) const;

  std::vector<std::string> conference_domains;
  std::string conference_bot_domain;
  std::string maker_domain;
  std::vector<std::string> excluded_maker_subdomains;
};

// Conference settings of a remote description of a call with |jid|, for
// whichever of the two contents is given: conference mode for conference
// rooms and the bot; for the bot the gain offset on audio and no header
// extensions on video; for rooms the audio-level header extension appended
// to the audio (every time, also when one is there already).
void ApplyConferenceSettings(const PeerDomainRules& rules,
                             const std::string& jid,
                             phone::AudioContentDescription* audio,
                             phone::VideoContentDescription* video);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PEERDOMAINRULES_H_
