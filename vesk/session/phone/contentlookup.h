// The first audio, video or data content of a session description, and the
// names of the transport channels of each medium and component.
//
//   name         media type  component
//   "rtp"        audio       1 (RTP)
//   "rtcp"       audio       2 (RTCP)
//   "video_rtp"  video       1
//   "video_rtcp" video       2
//   "data_rtp"   data        1
//   "data_rtcp"  data        2

#ifndef VESK_SESSION_PHONE_CONTENTLOOKUP_H_
#define VESK_SESSION_PHONE_CONTENTLOOKUP_H_

#include <string>

#include "vesk/p2p/base/sessiondescription.h"
#include "vesk/session/phone/mediacontentdescription.h"

namespace phone {

// The first content of type kNsJingleRtp whose description has |media_type|.
const p2p::ContentInfo* GetFirstMediaContent(const p2p::ContentInfos& contents,
                                             MediaType media_type);
// Null for a null |sdesc|.
const p2p::ContentInfo* GetFirstAudioContent(
    const p2p::SessionDescription* sdesc);
const p2p::ContentInfo* GetFirstVideoContent(
    const p2p::SessionDescription* sdesc);
const p2p::ContentInfo* GetFirstDataContent(
    const p2p::SessionDescription* sdesc);

const AudioContentDescription* GetFirstAudioContentDescription(
    const p2p::SessionDescription* sdesc);
const VideoContentDescription* GetFirstVideoContentDescription(
    const p2p::SessionDescription* sdesc);
const DataContentDescription* GetFirstDataContentDescription(
    const p2p::SessionDescription* sdesc);

// Exact, case-sensitive names; false, and nothing written, for others.
bool GetComponentFromChannelName(const std::string& name, int* component);
bool GetMediaTypeFromChannelName(const std::string& name,
                                 MediaType* media_type);
// False, |name| unchanged, for a component other than 1 or 2 or a media type
// other than 0-2.
bool GetChannelNameFromComponent(int component, MediaType media_type,
                                 std::string* name);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_CONTENTLOOKUP_H_
