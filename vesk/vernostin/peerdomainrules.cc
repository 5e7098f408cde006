/*
 * Classifies a peer by the domain of its address and turns the result into media settings for a
 * call. The rules start from built-in names, which stored settings may replace, and the address is
 * parsed by Jid before a comparison. ApplyConferenceSettings asks two of these questions and
 * writes the answers into the audio and video descriptions it is given.
 */
#include "vesk/vernostin/peerdomainrules.h"

#include <algorithm>

#include "vesk/vernostin/jid.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {

const char kRtpAudioLevelHeaderExtension[] =
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

const char kConferenceDomain1Setting[] = "conference_domain_1";
const char kConferenceDomain2Setting[] = "conference_domain_2";
const char kConferenceBotDomainSetting[] = "conference_bot_domain";
const char kMakerDomainSetting[] = "maker_domain";
const char kMakerExcludedSubdomain1Setting[] = "maker_excluded_subdomain_1";
const char kMakerExcludedSubdomain2Setting[] = "maker_excluded_subdomain_2";

namespace {

// Matches whole names only. An empty name would match an empty entry, so callers rule out the
// empty domain first.
bool ListHolds(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Both lists need two elements from the start, because FromSettings writes to their indexes 0 and
// 1.
PeerDomainRules::PeerDomainRules()
    : conference_domains{"conference.example.org", "groupchat.example.org"},
      conference_bot_domain("bot.example.org"),
      maker_domain("example.com"),
      excluded_maker_subdomains{"guest.example.com", "public.example.com"} {}

PeerDomainRules PeerDomainRules::FromSettings(SettingsStore* settings) {
  PeerDomainRules rules;
  if (!settings) return rules;
  // The default is already in the target, so an absent setting leaves it in force; a setting
  // stored as empty replaces it and thereby switches that rule off.
  settings->GetString(kConferenceDomain1Setting, &rules.conference_domains[0]);
  settings->GetString(kConferenceDomain2Setting, &rules.conference_domains[1]);
  settings->GetString(kConferenceBotDomainSetting,
                      &rules.conference_bot_domain);
  settings->GetString(kMakerDomainSetting, &rules.maker_domain);
  settings->GetString(kMakerExcludedSubdomain1Setting,
                      &rules.excluded_maker_subdomains[0]);
  settings->GetString(kMakerExcludedSubdomain2Setting,
                      &rules.excluded_maker_subdomains[1]);
  return rules;
}

// An invalid address has an empty domain; it must not match a setting left
// empty, so the empty domain never matches.
bool PeerDomainRules::IsConferenceDomain(const std::string& jid) const {
  const std::string domain = Jid(jid).domain();
  return !domain.empty() && ListHolds(conference_domains, domain);
}

bool PeerDomainRules::IsConferenceBot(const std::string& jid) const {
  const Jid parsed(jid);
  // The "vc" may stand anywhere in the node: "xvcx" counts as the bot, "agent" on the same domain
  // does not.
  return !parsed.domain().empty() && parsed.domain() == conference_bot_domain &&
         parsed.node().find("vc") != std::string::npos;
}

bool PeerDomainRules::IsMakerDomain(const std::string& jid) const {
  const std::string domain = Jid(jid).domain();
  // An empty maker domain would pass the suffix comparison for any address, so it is refused here.
  if (domain.empty() || maker_domain.empty()) return false;
  // The length is tested first because the sizes are unsigned and the subtraction in the
  // comparison would wrap for a shorter domain.
  if (domain.size() < maker_domain.size() ||
      domain.compare(domain.size() - maker_domain.size(), maker_domain.size(),
                     maker_domain) != 0) {
    return false;
  }
  // Exclusion is by exact name: "guest.example.com" is refused by default, but
  // "x.guest.example.com" still counts as under the maker domain.
  if (ListHolds(excluded_maker_subdomains, domain)) return false;
  // The suffix must begin at a label boundary. With "example.com" (11 characters),
  // "eu.example.com" (14) has "." at index 2 and passes, while "myexample.com" (13) has "y" at
  // index 1 and fails. Equal sizes are accepted first, since the index would wrap.
  return domain.size() == maker_domain.size() ||
         domain[domain.size() - maker_domain.size() - 1] == '.';
}

void ApplyConferenceSettings(const PeerDomainRules& rules,
                             const std::string& jid,
                             phone::AudioContentDescription* audio,
                             phone::VideoContentDescription* video) {
  // Both can be true when the settings give rooms and bot the same domain; the audio then gets the
  // header extension and the gain offset.
  const bool muc = rules.IsConferenceDomain(jid);
  const bool bot = rules.IsConferenceBot(jid);
  const bool conference = muc || bot;
  if (audio) {
    // Written for other peers too, so a mode or gain offset set earlier is turned off again.
    audio->set_conference_mode(conference);
    audio->set_agc_minus_10db(bot);
    if (muc) {
      audio->AddRtpHeaderExtension(phone::RtpHeaderExtension(
          kRtpAudioLevelHeaderExtension, kRtpAudioLevelHeaderExtensionId));
    }
  }
  if (video) {
    video->set_conference_mode(conference);
    if (bot) video->ClearRtpHeaderExtensions();
  }
}

}  // namespace ostin
