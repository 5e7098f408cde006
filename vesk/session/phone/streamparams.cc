/*
 * Builds the text form of streams and their SSRC groups, and searches or prunes stream lists by
 * linear scan. An SSRC matches a stream wherever it stands in the stream's own list, not just in
 * first place; the groups are not consulted. The scans return at the first match, whereas removal
 * goes through the whole list.
 */
#include "vesk/session/phone/streamparams.h"

#include <algorithm>

namespace phone {

namespace {

std::string SsrcsToString(const std::vector<uint32_t>& ssrcs) {
  std::string text = "ssrcs:[";
  for (size_t i = 0; i < ssrcs.size(); ++i) {
    if (i != 0) text += ",";
    text += std::to_string(ssrcs[i]);
  }
  return text + "]";
}

// An empty value leaves out the label too, so unset fields don't show in the text.
void AppendField(const char* label, const std::string& value,
                 std::string* text) {
  if (value.empty()) return;
  *text += label;
  *text += ":";
  *text += value;
  *text += ";";
}

}  // namespace

bool SsrcGroup::has_semantics(const std::string& other) const {
  // A group without SSRCs matches nothing, not even its own semantics.
  return semantics == other && !ssrcs.empty();
}

std::string SsrcGroup::ToString() const {
  return "{semantics:" + semantics + ";" + SsrcsToString(ssrcs) + "}";
}

StreamParams StreamParams::CreateLegacy(uint32_t ssrc) {
  StreamParams stream;
  stream.ssrcs.push_back(ssrc);
  return stream;
}

bool StreamParams::has_ssrc(uint32_t ssrc) const {
  return std::find(ssrcs.begin(), ssrcs.end(), ssrc) != ssrcs.end();
}

std::string StreamParams::ToString() const {
  std::string text = "{";
  AppendField("nick", nick, &text);
  AppendField("name", name, &text);
  text += SsrcsToString(ssrcs) + ";";
  // Written even without groups, which gives "ssrc_groups:;".
  text += "ssrc_groups:";
  for (size_t i = 0; i < ssrc_groups.size(); ++i) {
    if (i != 0) text += ",";
    text += ssrc_groups[i].ToString();
  }
  text += ";";
  AppendField("type", type, &text);
  AppendField("display", display, &text);
  AppendField("cname", cname, &text);
  // Unlike the other fields this one ends without a semicolon, so the text closes as
  // "sync_label:s}".
  if (!sync_label.empty()) text += "sync_label:" + sync_label;
  return text + "}";
}

// |out| is left as it was when nothing matches, so the result must be checked before reading it.
bool GetStreamBySsrc(const StreamParamsVec& streams, uint32_t ssrc,
                     StreamParams* out) {
  for (const StreamParams& stream : streams) {
    if (stream.has_ssrc(ssrc)) {
      if (out) *out = stream;
      return true;
    }
  }
  return false;
}

bool GetStreamByNickAndName(const StreamParamsVec& streams,
                            const std::string& nick, const std::string& name,
                            StreamParams* out) {
  for (const StreamParams& stream : streams) {
    if (stream.nick == nick && stream.name == name) {
      if (out) *out = stream;
      return true;
    }
  }
  return false;
}

bool RemoveStreamBySsrc(StreamParamsVec* streams, uint32_t ssrc) {
  size_t before = streams->size();
  // remove_if moves the kept streams forward and erase cuts off the tail: removing 2 from {1, 2},
  // {5}, {2} leaves {5}.
  streams->erase(std::remove_if(streams->begin(), streams->end(),
                                [ssrc](const StreamParams& stream) {
                                  return stream.has_ssrc(ssrc);
                                }),
                 streams->end());
  // The size shrinks only if some stream held the SSRC.
  return streams->size() != before;
}

}  // namespace phone
