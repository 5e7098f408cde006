// Media streams of a content: each a set of SSRCs with their groups and the
// names the signalling gives them, and the searches over lists of them.

#ifndef VESK_SESSION_PHONE_STREAMPARAMS_H_
#define VESK_SESSION_PHONE_STREAMPARAMS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace phone {

struct SsrcGroup {
  SsrcGroup() = default;
  SsrcGroup(const std::string& semantics, const std::vector<uint32_t>& ssrcs)
      : semantics(semantics), ssrcs(ssrcs) {}

  // True when |semantics| is this group's exactly and it holds an SSRC.
  bool has_semantics(const std::string& semantics) const;
  // "{semantics:" semantics ";" "ssrcs:[1,2]" "}".
  std::string ToString() const;

  std::string semantics;
  std::vector<uint32_t> ssrcs;
};

struct StreamParams {
  // A stream of that one SSRC, everything else empty.
  static StreamParams CreateLegacy(uint32_t ssrc);

  uint32_t first_ssrc() const { return ssrcs.empty() ? 0 : ssrcs[0]; }
  bool has_ssrc(uint32_t ssrc) const;
  // The text form for logs: {nick:a;ssrcs:[5];ssrc_groups:;cname:c;}.
  std::string ToString() const;

  std::string nick;
  std::string name;
  std::vector<uint32_t> ssrcs;
  std::vector<SsrcGroup> ssrc_groups;
  std::string type;
  std::string display;
  std::string cname;
  std::string sync_label;
};

typedef std::vector<StreamParams> StreamParamsVec;

// The first stream (in list order) that holds |ssrc|, copied to |out| when
// it is given.
bool GetStreamBySsrc(const StreamParamsVec& streams, uint32_t ssrc,
                     StreamParams* out);
// The first stream with exactly that nick and name.
bool GetStreamByNickAndName(const StreamParamsVec& streams,
                            const std::string& nick, const std::string& name,
                            StreamParams* out);
// Removes every stream that holds |ssrc|, keeping the order of the rest;
// true when one was removed.
bool RemoveStreamBySsrc(StreamParamsVec* streams, uint32_t ssrc);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_STREAMPARAMS_H_
