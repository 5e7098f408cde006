/*
 * Finds contents in a session description by media type, and translates between channel names and
 * pairs of media type and component. The content lookups all end in one scan over the contents;
 * they differ in the media type they ask for and in whether they return the content or its
 * description. The name functions read one constant table in both directions. Returned pointers
 * lead into the caller's contents, without a copy, so they must not be used after those are
 * changed or destroyed.
 */
#include "vesk/session/phone/contentlookup.h"

#include <cstddef>

namespace phone {

namespace {

struct ChannelName {
  const char* name;
  MediaType media_type;
  int component;
};

// Names are unique, and so are the pairs of media type and component, so a search from either side
// has at most one hit. A new row must keep both unique.
const ChannelName kChannelNames[] = {
    {"rtp", MEDIA_TYPE_AUDIO, 1},       {"rtcp", MEDIA_TYPE_AUDIO, 2},
    {"video_rtp", MEDIA_TYPE_VIDEO, 1}, {"video_rtcp", MEDIA_TYPE_VIDEO, 2},
    {"data_rtp", MEDIA_TYPE_DATA, 1},   {"data_rtcp", MEDIA_TYPE_DATA, 2},
};

const ChannelName* FindChannelName(const std::string& name) {
  for (const ChannelName& entry : kChannelNames) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

const p2p::ContentInfo* FirstContentOf(const p2p::SessionDescription* sdesc,
                                       MediaType media_type) {
  return sdesc ? GetFirstMediaContent(sdesc->contents(), media_type) : nullptr;
}

// The lookup finds the kind by its media type, so the cast holds.
template <class D>
const D* FirstDescriptionOf(const p2p::SessionDescription* sdesc,
                            MediaType media_type) {
  const p2p::ContentInfo* content = FirstContentOf(sdesc, media_type);
  return content ? static_cast<const D*>(content->description) : nullptr;
}

}  // namespace

const p2p::ContentInfo* GetFirstMediaContent(const p2p::ContentInfos& contents,
                                             MediaType media_type) {
  for (const p2p::ContentInfo& content : contents) {
    if (content.type != kNsJingleRtp) continue;
    // Gives null for a missing description or one of another class, and such a content is passed
    // over like one of the wrong media type.
    const MediaContentDescription* media =
        dynamic_cast<const MediaContentDescription*>(content.description);
    if (media && media->type() == media_type) return &content;
  }
  return nullptr;
}

const p2p::ContentInfo* GetFirstAudioContent(
    const p2p::SessionDescription* sdesc) {
  return FirstContentOf(sdesc, MEDIA_TYPE_AUDIO);
}

const p2p::ContentInfo* GetFirstVideoContent(
    const p2p::SessionDescription* sdesc) {
  return FirstContentOf(sdesc, MEDIA_TYPE_VIDEO);
}

const p2p::ContentInfo* GetFirstDataContent(
    const p2p::SessionDescription* sdesc) {
  return FirstContentOf(sdesc, MEDIA_TYPE_DATA);
}

const AudioContentDescription* GetFirstAudioContentDescription(
    const p2p::SessionDescription* sdesc) {
  return FirstDescriptionOf<AudioContentDescription>(sdesc, MEDIA_TYPE_AUDIO);
}

const VideoContentDescription* GetFirstVideoContentDescription(
    const p2p::SessionDescription* sdesc) {
  return FirstDescriptionOf<VideoContentDescription>(sdesc, MEDIA_TYPE_VIDEO);
}

const DataContentDescription* GetFirstDataContentDescription(
    const p2p::SessionDescription* sdesc) {
  return FirstDescriptionOf<DataContentDescription>(sdesc, MEDIA_TYPE_DATA);
}

bool GetComponentFromChannelName(const std::string& name, int* component) {
  const ChannelName* entry = FindChannelName(name);
  if (!entry) return false;
  *component = entry->component;
  return true;
}

bool GetMediaTypeFromChannelName(const std::string& name,
                                 MediaType* media_type) {
  const ChannelName* entry = FindChannelName(name);
  if (!entry) return false;
  *media_type = entry->media_type;
  return true;
}

bool GetChannelNameFromComponent(int component, MediaType media_type,
                                 std::string* name) {
  // Both fields have to match: component 2 with MEDIA_TYPE_VIDEO passes over "rtcp", whose
  // component fits but whose media type does not, and gives "video_rtcp".
  for (const ChannelName& entry : kChannelNames) {
    if (entry.component == component && entry.media_type == media_type) {
      *name = entry.name;
      return true;
    }
  }
  return false;
}

}  // namespace phone
