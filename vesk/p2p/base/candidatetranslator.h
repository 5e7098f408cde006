// Maps between a channel's component number and its channel name, as the
// signalling layer names candidates.

#ifndef VESK_P2P_BASE_CANDIDATETRANSLATOR_H_
#define VESK_P2P_BASE_CANDIDATETRANSLATOR_H_

#include <string>

namespace p2p {

class CandidateTranslator {
 public:
  virtual ~CandidateTranslator() = default;
  // False when no channel matches.
  virtual bool GetChannelNameFromComponent(int component,
                                           std::string* channel_name) const = 0;
  virtual bool GetComponentFromChannelName(const std::string& channel_name,
                                           int* component) const = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_CANDIDATETRANSLATOR_H_
