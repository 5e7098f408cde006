/*
 * Runs the video of one call over the engine. One default engine channel both sends and receives;
 * further channels are added for single send or receive streams. Their records sit in two maps
 * keyed by SSRC, where key 0 stands for the default channel, so Init has to create that channel
 * before streams are added. Captured frames pass a time stamp step and a check of the encoder size
 * on their way to the engine, while received packets are routed by SSRC. A recursive mutex guards
 * the maps, since locked methods call one another.
 */
#include "vesk/session/phone/morvavideomediachannel.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vieimageprocess.h"
#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/vierender.h"
#include "morva/video_engine/viertprtcp.h"
#include "pixan/argb_scale.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideoframe.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/morvavoicemediachannel.h"
#include "vesk/session/phone/rtputils.h"
#include "vesk/session/phone/videoblackframe.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

namespace {

// Sizes and what they are sent with: simulcast layers and the maximum bit
// rate (kbit/s). A size takes the first row it covers.
struct MorvaResolution {
  // The smallest width and height that qualify for the row; both must be reached.
  int width;
  int height;
  int layers;
  uint32_t max_bitrate;
};
// Ordered from large to small, because the lookup stops at the first match. ConfigureSimulcast
// relies on the same order to find the largest size for a given number of layers.
const MorvaResolution kMorvaResolutions[] = {
    {1280, 720, 3, 1200}, {960, 540, 3, 900}, {640, 360, 2, 500},
    {480, 270, 2, 350},   {320, 180, 1, 100}, {0, 0, 1, 100},
};

// 800x600 skips the first two rows and takes 640x360: 2 layers, 500 kbit/s. 1280x700 misses the
// first row by its height alone and takes 960x540.
const MorvaResolution& MorvaResolutionFor(int width, int height) {
  for (const MorvaResolution& row : kMorvaResolutions) {
    if (row.width <= width && row.height <= height) return row;
  }
  // Reached only with a negative width or height, since the 0x0 row matches everything else.
  return kMorvaResolutions[sizeof(kMorvaResolutions) / sizeof(kMorvaResolutions[0]) - 1];
}

constexpr unsigned int kMorvaVideoMtu = 1200;
constexpr int kMorvaSocketBufferSize = 65536;
// Capacity asked for each outgoing packet buffer; it leaves room above the 1200-byte MTU set on
// the channels.
constexpr size_t kMorvaPacketCapacity = 2048;
// The RTCP packet type that OnRtcpReceived also routes to the sender's own receive channel.
constexpr int kMorvaRtcpSenderReport = 200;
// Screen frames above this many pixels are scaled down before conversion.
constexpr int64_t kMorvaMaxScreenPixels = 5184000;
// In kbit/s, like the minimum below; SetSendBandwidth uses both.
constexpr int kMorvaDefaultStartBitrate = 300;
constexpr int kMorvaDefaultMinBitrate = 50;
constexpr int kMorvaMaxSimulcastSsrcs = 4;
const char kMorvaSimulcastSemantics[] = "SIM";

// True when |result| is 0; else the failure line.
template <class... Args>
bool MorvaVideoCallOk(MorvaVideoEngine* engine, int result, const char* name,
                      const Args&... args) {
  // The engine's error code is read right after the failed call, before another call can replace
  // it.
  if (result == 0) return true;
  LogMorvaCallFailure(MorvaCallText(name, args...), engine->vie()->error());
  return false;
}

std::string MorvaPayloadName(const morva::VideoCodec& codec) {
  // plName is a fixed array that may be filled to its end without a terminator, so the length is
  // bounded by the array size.
  return std::string(codec.plName, strnlen(codec.plName, sizeof(codec.plName)));
}

// The stream's first non-empty "SIM" group, or null.
const SsrcGroup* MorvaSimulcastGroup(const StreamParams& stream) {
  for (const SsrcGroup& group : stream.ssrc_groups) {
    if (group.has_semantics(kMorvaSimulcastSemantics)) return &group;
  }
  return nullptr;
}

// A stream counts as simulcast only with at least two SSRCs and at least two of them in its group;
// code that indexes the group's SSRCs by layer relies on this.
bool MorvaIsSimulcastStream(const StreamParams& stream) {
  const SsrcGroup* group = MorvaSimulcastGroup(stream);
  return stream.ssrcs.size() >= 2 && group != nullptr && group->ssrcs.size() >= 2;
}

// An all-zero format means that no adaptation was asked for, and the codec's own size and frame
// rate apply.
bool MorvaFormatIsUnset(const VideoFormat& format) {
  return format.width == 0 && format.height == 0 && format.interval == 0 && format.fourcc == 0;
}

// The engine's frame rate field has 8 bits. Without the limit a very short interval giving 256
// frames per second would wrap to 0.
uint8_t MorvaFramerateOf(int64_t interval) {
  return static_cast<uint8_t>(std::min(VideoFormat::IntervalToFps(interval), 255));
}

}  // namespace

MorvaVideoMediaChannel::MorvaVideoMediaChannel(MorvaVideoEngine* engine,
                                               VoiceMediaChannel* voice_channel)
    : engine_(engine), voice_channel_(voice_channel) {
  // Only the registration happens here. Engine channels are created in Init, which can report
  // failure where a constructor cannot.
  engine_->RegisterChannel(this);
}

// Passes vie_channel_ itself as the output, so the default channel's number is already in place
// while CreateChannel configures it.
bool MorvaVideoMediaChannel::Init() { return CreateChannel(0, kSendRecv, &vie_channel_); }

// Sending and rendering stop first, then the send records go, then the receive records. The order
// matters for the default channel: DeleteSendChannel leaves that engine channel alive, and it is
// deleted with the receive record under key 0.
MorvaVideoMediaChannel::~MorvaVideoMediaChannel() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SetSend(false);
  SetRender(false);
  while (!send_channels_.empty()) {
    const uint32_t key = send_channels_.begin()->first;
    if (!DeleteSendChannel(key)) {
      LOG(LS_ERROR) << "Unable to delete channel with ssrc key " << key;
      // A record that cannot be deleted stays in the map, so going on would loop forever.
      break;
    }
  }
  while (!recv_channels_.empty()) RemoveRecvStreamOf(recv_channels_.begin()->first);
  engine_->UnregisterChannel(this);
  send_codec_.reset();
}

int MorvaVideoMediaChannel::LastError() const { return engine_->vie()->error(); }

// Channels and keys.

bool MorvaVideoMediaChannel::CreateChannel(uint32_t ssrc_key, Direction direction,
                                           int* channel_id) {
  // The default channel can only be made while both maps are empty, and no other channel can be
  // made on top of records when there is no default one. The further channels are created in
  // relation to vie_channel_, so it must exist first.
  if ((vie_channel_ == -1 || direction == kSendRecv) &&
      !(send_channels_.empty() && recv_channels_.empty())) {
    return false;
  }
  *channel_id = -1;
  morva::ViEBase* base = engine_->vie()->base();
  if (direction == kRecv) {
    if (!MorvaVideoCallOk(engine_, base->CreateReceiveChannel(*channel_id, vie_channel_),
                          "CreateReceiveChannel", vie_channel_)) {
      return false;
    }
  } else if (direction == kSend) {
    if (!MorvaVideoCallOk(engine_, base->CreateChannel(*channel_id, vie_channel_),
                          "CreateChannel", vie_channel_)) {
      return false;
    }
  } else if (!MorvaVideoCallOk(engine_, base->CreateChannel(*channel_id), "CreateChannel")) {
    return false;
  }
  if (!ConfigureChannel(*channel_id, direction, ssrc_key)) {
    // ConfigureChannel may fail halfway. The engine channel is deleted and the output set back to
    // -1, so that the caller never keeps the number of a deleted channel.
    base->DeleteChannel(*channel_id);
    *channel_id = -1;
    return false;
  }
  return true;
}

// Applies what all directions need, then the receiving and the sending part. A default channel
// runs through both and so gets a record under key 0 in each map.
bool MorvaVideoMediaChannel::ConfigureChannel(int channel_id, Direction direction,
                                              uint32_t ssrc_key) {
  ViEInterfaceSet* vie = engine_->vie();
  // This object becomes the channel's transport: the engine hands finished packets to SendPacket
  // and SendRTCPPacket. RemoveRecvStreamOf takes the registration back.
  if (!MorvaVideoCallOk(engine_, vie->network()->RegisterSendTransport(channel_id, *this),
                        "RegisterSendTransport", channel_id) ||
      !MorvaVideoCallOk(engine_, vie->network()->SetMTU(channel_id, kMorvaVideoMtu), "SetMTU",
                        channel_id, kMorvaVideoMtu) ||
      !MorvaVideoCallOk(engine_,
                        vie->rtp()->SetRTCPStatus(channel_id, morva::kRtcpCompound_RFC4585),
                        "SetRTCPStatus", channel_id, morva::kRtcpCompound_RFC4585) ||
      !MorvaVideoCallOk(
          engine_,
          vie->rtp()->SetKeyFrameRequestMethod(channel_id, morva::kViEKeyFrameRequestPliRtcp),
          "SetKeyFrameRequestMethod", channel_id, morva::kViEKeyFrameRequestPliRtcp)) {
    return false;
  }
  if ((direction == kRecv || direction == kSendRecv) && !ConfigureReceiving(channel_id, ssrc_key)) {
    return false;
  }
  if ((direction == kSend || direction == kSendRecv) && !ConfigureSending(channel_id, ssrc_key)) {
    return false;
  }
  return true;
}

bool MorvaVideoMediaChannel::ConfigureReceiving(int channel_id, uint32_t remote_ssrc) {
  // Key 0 is the default channel; other keys are the remote SSRC. A second record for a key would
  // replace the first while the engine still used its adapter.
  if (recv_channels_.count(remote_ssrc) != 0) return false;
  ViEInterfaceSet* vie = engine_->vie();
  // Only the default channel is tied to the voice channel for lip sync. With a voice channel of
  // another class the cast gives null and -1 is passed. A failure is logged and the video goes on
  // without sync.
  if (remote_ssrc == 0 && voice_channel_ != nullptr) {
    auto* voice = dynamic_cast<MorvaVoiceMediaChannel*>(voice_channel_);
    const int voice_channel = voice ? voice->voe_channel() : -1;
    if (!MorvaVideoCallOk(engine_, vie->base()->ConnectAudioChannel(vie_channel_, voice_channel),
                          "ConnectAudioChannel", vie_channel_, voice_channel)) {
      LOG(LS_WARNING) << "A/V not synchronized";
    }
  }
  // The engine is given pointers into this record, so it is made before the calls that register
  // them. Moving the unique_ptr into the map later does not change the record's address.
  auto record = std::make_unique<MorvaVideoRecvChannel>(channel_id);
  if (!MorvaVideoCallOk(engine_,
                        vie->render()->AddRenderer(channel_id, morva::kVideoI420,
                                                   &record->render_adapter),
                        "AddRenderer", channel_id, morva::kVideoI420)) {
    return false;
  }
  // Gathers the steps after AddRenderer, so that a failure in any one of them leads to the same
  // single clean-up below.
  auto configured = [&]() {
    if (!MorvaVideoCallOk(engine_, vie->rtp()->SetRembStatus(channel_id, false, true),
                          "SetRembStatus", channel_id, 0, 1)) {
      return false;
    }
    // A separate receive channel takes over the default channel's local SSRC, so that its RTCP
    // comes from the SSRC this side sends with. AddSendStream repeats this when the default stream
    // gets its SSRC later.
    if (remote_ssrc != 0) {
      unsigned int local_ssrc = 0;
      if (!MorvaVideoCallOk(engine_, vie->rtp()->GetLocalSSRC(vie_channel_, local_ssrc),
                            "GetLocalSSRC", vie_channel_) ||
          !MorvaVideoCallOk(engine_, vie->rtp()->SetLocalSSRC(channel_id, local_ssrc, 0, 0),
                            "SetLocalSSRC", channel_id, local_ssrc, 0, 0)) {
        return false;
      }
    }
    if (!MorvaVideoCallOk(engine_, vie->image()->EnableColorEnhancement(channel_id, false),
                          "EnableColorEnhancement", channel_id, 0)) {
      return false;
    }
    if (!SetReceiveCodecs(channel_id)) return false;
    // SetRender only reaches channels that exist when it is called, so a channel added afterwards
    // starts its rendering here.
    if (render_started_ &&
        !MorvaVideoCallOk(engine_, vie->render()->StartRender(channel_id), "StartRender",
                          channel_id)) {
      return false;
    }
    // The observer hears of each key frame the channel asks for only once
    // told to: without it the receiver's statistics would count none, also
    // while it asks a hundred times a second.
    return MorvaVideoCallOk(engine_,
                            vie->codec()->RegisterDecoderObserver(channel_id,
                                                                  record->decoder_observer),
                            "RegisterDecoderObserver", channel_id) &&
           MorvaVideoCallOk(engine_,
                            vie->codec()->SetKeyFrameRequestCallbackStatus(channel_id, true),
                            "SetKeyFrameRequestCallbackStatus", channel_id, 1);
  };
  if (!configured()) {
    // The engine must not keep the adapter the record takes with it.
    vie->render()->RemoveRenderer(channel_id);
    return false;
  }
  // Stored only once everything has succeeded, so each record in the map has a configured engine
  // channel.
  recv_channels_[remote_ssrc] = std::move(record);
  return true;
}

bool MorvaVideoMediaChannel::ConfigureSending(int channel_id, uint32_t local_ssrc_key) {
  uint32_t found = 0;
  // The explicit test for key 0 is needed because GetSendChannelKey finds nothing while the
  // default record is alone and has no stream.
  if ((local_ssrc_key == 0 && send_channels_.count(0) != 0) ||
      GetSendChannelKey(local_ssrc_key, &found)) {
    return false;
  }
  ViEInterfaceSet* vie = engine_->vie();
  // Each sending channel has an external capture device of its own; SendFrame pushes the pictures
  // into it. From here on, each failure undoes the steps already taken, in reverse order.
  int capture_id = -1;
  morva::ExternalCapture* external_capture = nullptr;
  if (!MorvaVideoCallOk(engine_,
                        vie->capture()->AllocateExternalCaptureDevice(capture_id,
                                                                      external_capture),
                        "AllocateExternalCaptureDevice")) {
    return false;
  }
  if (!MorvaVideoCallOk(engine_, vie->capture()->ConnectCaptureDevice(capture_id, channel_id),
                        "ConnectCaptureDevice", capture_id, channel_id)) {
    vie->capture()->ReleaseCaptureDevice(capture_id);
    return false;
  }
  auto record = std::make_unique<MorvaVideoSendChannel>(channel_id, capture_id, external_capture);
  if (!MorvaVideoCallOk(engine_,
                        vie->codec()->RegisterEncoderObserver(channel_id,
                                                              record->encoder_observer),
                        "RegisterEncoderObserver", channel_id)) {
    vie->capture()->DisconnectCaptureDevice(channel_id);
    vie->capture()->ReleaseCaptureDevice(capture_id);
    return false;
  }
  // The engine reads the peer's RTCP about what a channel sends (receiver
  // reports, retransmission and key-frame requests, rate estimates) only
  // while that channel receives. Set up as a sender alone, a channel would
  // never start receiving and its stream would get none of it: a stream
  // beside the default one, a screencast among them, could then never be
  // asked for a key frame. So every sending channel starts receiving here.
  if (!SetNackFec(channel_id, send_red_type_, send_fec_type_) || !StartReceiving(channel_id)) {
    vie->codec()->DeregisterEncoderObserver(channel_id);
    vie->capture()->DisconnectCaptureDevice(channel_id);
    vie->capture()->ReleaseCaptureDevice(capture_id);
    return false;
  }
  send_channels_[local_ssrc_key] = std::move(record);
  return true;
}

// Maps an SSRC to the key of its send record. With key 0 holding SSRC 11 and key 22 holding 22 and
// 23, 11 gives key 0, 22 and 23 give key 22, and 99 is not found. A found SSRC may also give key
// 0, so callers must test the return value and not the key.
bool MorvaVideoMediaChannel::GetSendChannelKey(uint32_t local_ssrc, uint32_t* key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *key = 0;
  if (send_channels_.empty()) return false;
  auto first = send_channels_.find(0);
  const StreamParams* default_stream =
      first != send_channels_.end() ? first->second->stream.get() : nullptr;
  // A lone default record without a stream is a channel that waits for its first stream; it
  // answers to no SSRC yet.
  if (send_channels_.size() == 1 && first != send_channels_.end() && default_stream == nullptr) {
    return false;
  }
  const uint32_t default_ssrc = default_stream ? default_stream->first_ssrc() : 0;
  if (local_ssrc == default_ssrc) return true;
  if (send_channels_.count(local_ssrc) != 0) {
    *key = local_ssrc;
    return true;
  }
  // The remaining case is a secondary SSRC of a stream, such as a simulcast layer, which is not a
  // map key itself.
  for (const auto& entry : send_channels_) {
    if (entry.second->stream && entry.second->stream->has_ssrc(local_ssrc)) {
      *key = entry.first;
      return true;
    }
  }
  return false;
}

// Chooses the key for a new stream, and fails when the SSRC is already known. The first stream
// takes key 0 and with it the default channel; later ones are keyed by their first SSRC. After the
// default stream is removed, the next new one gets key 0 again.
bool MorvaVideoMediaChannel::CreateSendChannelKey(uint32_t local_ssrc, uint32_t* key) {
  if (GetSendChannelKey(local_ssrc, key)) return false;
  auto first = send_channels_.find(0);
  *key = (first != send_channels_.end() && first->second->stream) ? local_ssrc : 0;
  return true;
}

// The first stream outside conference mode has no map entry of its own: only its SSRC is
// remembered, and it lives on the default channel. -1 means that the SSRC is unknown.
int MorvaVideoMediaChannel::GetRecvChannelNum(uint32_t ssrc) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ssrc == first_receive_ssrc_) return vie_channel_;
  auto it = recv_channels_.find(ssrc);
  return it != recv_channels_.end() ? it->second->channel_id : -1;
}

// The default record exists from Init on, so a non-empty map is not enough: there must be a stream
// on it or a second record.
bool MorvaVideoMediaChannel::HasReadySendChannels() {
  auto first = send_channels_.find(0);
  return !send_channels_.empty() &&
         (send_channels_.size() > 1 || (first != send_channels_.end() && first->second->stream));
}

// Takes any SSRC of a stream, where send_channel below takes the map key. The callers here hold
// mutex_, and the map owns the record, so the pointer is good only until DeleteSendChannel.
MorvaVideoSendChannel* MorvaVideoMediaChannel::GetSendChannel(uint32_t local_ssrc) {
  uint32_t key = 0;
  if (!GetSendChannelKey(local_ssrc, &key)) return nullptr;
  auto it = send_channels_.find(key);
  return it != send_channels_.end() ? it->second.get() : nullptr;
}

MorvaVideoSendChannel* MorvaVideoMediaChannel::send_channel(uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = send_channels_.find(key);
  return it != send_channels_.end() ? it->second.get() : nullptr;
}

MorvaVideoRecvChannel* MorvaVideoMediaChannel::recv_channel(uint32_t ssrc) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = recv_channels_.find(ssrc);
  return it != recv_channels_.end() ? it->second.get() : nullptr;
}

int MorvaVideoMediaChannel::SimulcastLayersFor(int width, int height) {
  return MorvaResolutionFor(width, height).layers;
}

uint32_t MorvaVideoMediaChannel::MaxBitrateFor(int width, int height) {
  return MorvaResolutionFor(width, height).max_bitrate;
}

void MorvaVideoMediaChannel::SetInterface(NetworkInterface* iface) {
  MediaChannel::SetInterface(iface);
  // Socket options go out through the interface, so they are set when one is given and skipped
  // when it is taken away with null.
  if (iface != nullptr) {
    SetRtpOption(vesk_base::Socket::OPT_RCVBUF, kMorvaSocketBufferSize);
    SetRtpOption(vesk_base::Socket::OPT_SNDBUF, kMorvaSocketBufferSize);
  }
}

// Puts the stream on the waiting default channel if there is one, or else on a new sending
// channel. It then sets the SSRC and the CNAME, applies the codec if one is already chosen, and
// starts sending if the other streams are sending.
bool MorvaVideoMediaChannel::AddSendStream(const StreamParams& stream) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LOG(LS_INFO) << "AddSendStream " << stream.ToString();
  // Two forms are accepted: a single SSRC without groups, or a simulcast stream.
  if (!(stream.ssrcs.size() == 1 && stream.ssrc_groups.empty()) &&
      !MorvaIsSimulcastStream(stream)) {
    LOG(LS_ERROR) << "AddSendStream: bad local stream parameters";
    return false;
  }
  const uint32_t ssrc = stream.first_ssrc();
  uint32_t key = 0;
  if (!CreateSendChannelKey(ssrc, &key)) {
    LOG(LS_ERROR) << "Trying to register duplicate ssrc: " << ssrc;
    return false;
  }
  int channel_id = vie_channel_;
  // False when the default record exists but has no stream. That channel is then reused, and it
  // must not be deleted if a later step fails.
  const bool created = !(send_channels_.count(0) != 0 && !send_channels_[0]->stream);
  if (created && !CreateChannel(key, kSend, &channel_id)) {
    LOG(LS_ERROR) << "AddSendStream: unable to create channel";
    return false;
  }
  MorvaVideoSendChannel* record = send_channels_[key].get();
  ViEInterfaceSet* vie = engine_->vie();
  // The zeroed array and the count of 255 keep the text terminated; a longer CNAME is cut.
  char cname[256] = {};
  std::strncpy(cname, stream.cname.c_str(), sizeof(cname) - 1);
  if (!MorvaVideoCallOk(engine_, vie->rtp()->SetLocalSSRC(channel_id, ssrc, 0, 0),
                        "SetLocalSSRC", channel_id, ssrc, 0, 0) ||
      !MorvaVideoCallOk(engine_, vie->rtp()->SetRTCPCName(channel_id, cname), "SetRTCPCName",
                        channel_id, stream.cname)) {
    if (created) DeleteSendChannel(key);
    return false;
  }
  // The separate receive channels copied the default channel's local SSRC when they were made, so
  // they are given the new one now.
  if (IsDefaultChannel(channel_id)) {
    for (const auto& entry : recv_channels_) {
      const int recv_channel = entry.second->channel_id;
      if (recv_channel == vie_channel_) continue;
      MorvaVideoCallOk(engine_, vie->rtp()->SetLocalSSRC(recv_channel, ssrc, 0, 0),
                       "SetLocalSSRC", recv_channel, ssrc, 0, 0);
    }
  }
  // Must come before SetSendCodec, which reads the stream to set up the simulcast layers.
  record->stream = std::make_unique<StreamParams>(stream);
  if (send_codec_) {
    if (!SetSendCodec(record, *send_codec_, send_min_bitrate_, send_start_bitrate_,
                      send_max_bitrate_)) {
      return false;
    }
    LogSendCodecChange("SetSendStreamFormat()");
  }
  return sending_ ? StartSend(record) : true;
}

// A stream on a channel of its own goes with that channel. The default channel also receives, so
// there only the stream is dropped and the record waits for the next one.
bool MorvaVideoMediaChannel::RemoveSendStream(uint32_t ssrc) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t key = 0;
  if (!GetSendChannelKey(ssrc, &key)) {
    LOG(LS_WARNING) << "Try to remove stream with ssrc " << ssrc << " which doesn't exist.";
    return false;
  }
  // StopSend comes while the record is whole, because it also gives back the frame listener that
  // StartSend took.
  MorvaVideoSendChannel* record = send_channels_[key].get();
  if (IsDefaultChannel(record->channel_id) && !record->stream) return false;
  if (sending_) StopSend(record);
  if (!IsDefaultChannel(record->channel_id)) return DeleteSendChannel(key);
  record->stream.reset();
  return true;
}

// The encoder observer belongs to the record and the capture device is known only through it, so
// both are released in the engine before the record is erased. Failures are logged but do not stop
// the removal.
bool MorvaVideoMediaChannel::DeleteSendChannel(uint32_t ssrc_key) {
  auto it = send_channels_.find(ssrc_key);
  if (it == send_channels_.end()) return false;
  MorvaVideoSendChannel* record = it->second.get();
  ViEInterfaceSet* vie = engine_->vie();
  MorvaVideoCallOk(engine_, vie->codec()->DeregisterEncoderObserver(record->channel_id),
                   "DeregisterEncoderObserver", record->channel_id);
  MorvaVideoCallOk(engine_, vie->capture()->DisconnectCaptureDevice(record->channel_id),
                   "DisconnectCaptureDevice", record->channel_id);
  MorvaVideoCallOk(engine_, vie->capture()->ReleaseCaptureDevice(record->capture_id),
                   "ReleaseCaptureDevice", record->capture_id);
  // The default engine channel stays: the receive record under key 0 still uses it.
  if (!IsDefaultChannel(record->channel_id)) vie->base()->DeleteChannel(record->channel_id);
  send_channels_.erase(it);
  return true;
}

bool MorvaVideoMediaChannel::AddRecvStream(const StreamParams& stream) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t ssrc = stream.first_ssrc();
  ViEInterfaceSet* vie = engine_->vie();
  // Outside conference mode the first stream needs no new channel. Remembering its SSRC is enough
  // for GetRecvChannelNum and SetRenderer to lead to the default one. In conference mode each
  // stream gets a channel of its own.
  if (!conference_mode() && first_receive_ssrc_ == 0) {
    LOG(LS_INFO) << "Recv stream " << ssrc << " reuse default channel #" << vie_channel_;
    first_receive_ssrc_ = ssrc;
    if (render_started_) {
      MorvaVideoCallOk(engine_, vie->render()->StartRender(vie_channel_), "StartRender",
                       vie_channel_);
    }
    return true;
  }
  if (recv_channels_.count(ssrc) != 0 || ssrc == first_receive_ssrc_) {
    LOG(LS_ERROR) << "Stream already exists";
    return false;
  }
  if (stream.ssrcs.size() != 1) {
    LOG(LS_ERROR) << "MorvaVideoMediaChannel supports one receiving SSRC per"
                  << " stream";
    return false;
  }
  int channel_id = -1;
  if (!CreateChannel(ssrc, kRecv, &channel_id)) return false;
  // Two records mean the default one and the stream just added, so this is the first stream of a
  // conference. It takes over the renderer that was set on the default channel before any stream
  // was known.
  if (conference_mode() && recv_channels_.size() == 2 && recv_channels_.count(0) != 0) {
    if (VideoRenderer* renderer = recv_channels_[0]->render_adapter.renderer()) {
      SetRenderer(ssrc, renderer);
    }
  }
  LOG(LS_INFO) << "New video stream " << ssrc << " registered to VideoEngine channel #"
               << channel_id << " and connected to channel #" << vie_channel_;
  return true;
}

bool MorvaVideoMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Key 0 is the default engine channel itself, which the send side uses
  // too: it goes only with the channel. Removing it is refused, where the
  // engine channel could be deleted: the send stream would end with it and
  // this channel would go on with an engine channel that is gone.
  if (ssrc == 0) return false;
  return RemoveRecvStreamOf(ssrc);
}

// Two cases. A stream without a record is the first one, on the default channel: it is forgotten,
// its rendering stops and the engine channel lives on. A stream with a record loses its engine
// channel as well. The destructor calls this directly, as RemoveRecvStream refuses key 0.
bool MorvaVideoMediaChannel::RemoveRecvStreamOf(uint32_t ssrc) {
  ViEInterfaceSet* vie = engine_->vie();
  auto it = recv_channels_.find(ssrc);
  if (it == recv_channels_.end()) {
    if (ssrc != first_receive_ssrc_) return false;
    // With 0 here, the next AddRecvStream outside conference mode can use the default channel
    // again.
    first_receive_ssrc_ = 0;
    if (render_started_) {
      MorvaVideoCallOk(engine_, vie->render()->StopRender(vie_channel_), "StopRender",
                       vie_channel_);
    }
    auto first = recv_channels_.find(0);
    if (first != recv_channels_.end()) first->second->render_adapter.SetRenderer(nullptr);
    return true;
  }
  const int channel_id = it->second->channel_id;
  // The engine holds pointers to the record's render adapter and decoder observer, so they are
  // taken back before the record is erased.
  MorvaVideoCallOk(engine_, vie->render()->RemoveRenderer(channel_id), "RemoveRenderer",
                   channel_id);
  MorvaVideoCallOk(engine_, vie->network()->DeregisterSendTransport(channel_id),
                   "DeregisterSendTransport", channel_id);
  MorvaVideoCallOk(engine_, vie->codec()->DeregisterDecoderObserver(channel_id),
                   "DeregisterDecoderObserver", channel_id);
  LOG(LS_INFO) << "Removing video stream " << ssrc << " with VideoEngine channel #"
               << channel_id;
  const bool deleted = MorvaVideoCallOk(engine_, vie->base()->DeleteChannel(channel_id),
                                        "DeleteChannel", channel_id);
  // Erased even when the engine fails to delete its channel; the destructor's loop over this map
  // ends only because the entry goes each time.
  recv_channels_.erase(it);
  return deleted;
}

bool MorvaVideoMediaChannel::Mute(bool on) {
  // Sending goes on while muted: ProcessFrame swaps each picture for a black one of the same size.
  muted_ = on;
  return true;
}

bool MorvaVideoMediaChannel::SetSend(bool send) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Checked before the comparison below, so that starting without a stream is an error in any
  // state.
  if (send && !HasReadySendChannels()) {
    LOG(LS_ERROR) << "No stream added";
    return false;
  }
  if (send == sending_) return true;
  bool ok = true;
  if (send) {
    if (!send_codec_) return false;
    // The call stands before "&& ok" so that every channel is tried even after one has failed.
    // sending_ changes only when all have succeeded.
    for (auto& entry : send_channels_) ok = StartSend(entry.second.get()) && ok;
  } else {
    for (auto& entry : send_channels_) ok = StopSend(entry.second.get()) && ok;
  }
  if (!ok) return false;
  sending_ = send;
  return true;
}

// Bandwidth estimates are taken in only on the default channel and only outside conference mode.
// StartSend and StopSend both ask here, so they pass the engine the same value.
bool MorvaVideoMediaChannel::RembReceiver(int channel_id) const {
  return IsDefaultChannel(channel_id) && !conference_mode();
}

bool MorvaVideoMediaChannel::StartSend(MorvaVideoSendChannel* send_channel) {
  ViEInterfaceSet* vie = engine_->vie();
  const int channel_id = send_channel->channel_id;
  const bool receiver = RembReceiver(channel_id);
  if (!MorvaVideoCallOk(engine_, vie->base()->StartSend(channel_id), "StartSend", channel_id) ||
      !MorvaVideoCallOk(engine_,
                        vie->rtp()->SetRembStatus(channel_id, true, receiver),
                        "SetRembStatus", channel_id, 1, receiver ? 1 : 0)) {
    return false;
  }
  send_channel->sending = true;
  // A channel without a capturer of its own lives on the engine's frames and counts as one
  // listener. Going from 0 to 1 makes the engine look again at whether it should capture. StopSend
  // takes the count back, and SetCapturer and RemoveCapturer adjust it while the channel sends.
  if (send_channel->capturer == nullptr) {
    const bool first = engine_->frame_listeners() == 0;
    engine_->AddFrameListener();
    if (first) engine_->UpdateCapturingState();
  }
  return true;
}

bool MorvaVideoMediaChannel::StopSend(MorvaVideoSendChannel* send_channel) {
  ViEInterfaceSet* vie = engine_->vie();
  const int channel_id = send_channel->channel_id;
  const bool receiver = RembReceiver(channel_id);
  // When the engine does not stop, the flag and the listener count stay as they were, in step with
  // a channel that still sends.
  if (!MorvaVideoCallOk(engine_, vie->base()->StopSend(channel_id), "StopSend", channel_id)) {
    return false;
  }
  MorvaVideoCallOk(engine_, vie->rtp()->SetRembStatus(channel_id, false, receiver),
                   "SetRembStatus", channel_id, 0, receiver ? 1 : 0);
  send_channel->sending = false;
  if (send_channel->capturer == nullptr) {
    engine_->RemoveFrameListener();
    // The last listener has gone, so the engine can reconsider its capturing.
    if (engine_->frame_listeners() == 0) engine_->UpdateCapturingState();
  }
  return true;
}

// Starts or stops rendering on all receive channels, the default one included. The state is kept
// only if each of them followed; channels added later read render_started_ in ConfigureReceiving.
bool MorvaVideoMediaChannel::SetRender(bool render) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (render == render_started_) return true;
  ViEInterfaceSet* vie = engine_->vie();
  bool ok = true;
  for (const auto& entry : recv_channels_) {
    const int channel_id = entry.second->channel_id;
    if (render) {
      ok = MorvaVideoCallOk(engine_, vie->render()->StartRender(channel_id), "StartRender",
                            channel_id) && ok;
    } else {
      ok = MorvaVideoCallOk(engine_, vie->render()->StopRender(channel_id), "StopRender",
                            channel_id) && ok;
    }
  }
  if (ok) render_started_ = render;
  return ok;
}

bool MorvaVideoMediaChannel::SendIntraFrame() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bool ok = true;
  // Asks each sending channel for a key frame, also after one has refused; the result is true only
  // if none did.
  for (const auto& entry : send_channels_) {
    const int channel_id = entry.second->channel_id;
    ok = MorvaVideoCallOk(engine_, engine_->vie()->codec()->SendKeyFrame(channel_id),
                          "SendKeyFrame", channel_id) && ok;
  }
  return ok;
}

void MorvaVideoMediaChannel::OnPacketReceived(vesk_base::Buffer* packet) {
  uint32_t ssrc = 0;
  if (packet == nullptr || !ReadRtpSsrc(packet->data(), packet->length(), &ssrc)) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int channel_id = GetRecvChannelNum(ssrc);
  // A packet with an unknown SSRC goes to the default channel, so video can arrive before its
  // stream has been added.
  if (channel_id == -1) channel_id = vie_channel_;
  engine_->vie()->network()->ReceivedRTPPacket(channel_id, packet->data(),
                                               static_cast<int>(packet->length()));
}

// RTCP may be about what this side receives or about what it sends. A sender report goes to the
// receive channel of its SSRC. Then each packet, of whatever type, goes to all send channels,
// because its SSRC names the peer and not the stream it reports on.
void MorvaVideoMediaChannel::OnRtcpReceived(vesk_base::Buffer* packet) {
  if (packet == nullptr) return;
  uint32_t ssrc = 0;
  if (!ReadRtcpSsrc(packet->data(), packet->length(), &ssrc)) {
    LOG(LS_WARNING) << "Failed to parse SSRC from received RTCP packet";
    return;
  }
  int type = 0;
  if (!ReadRtcpType(packet->data(), packet->length(), &type)) {
    LOG(LS_WARNING) << "Failed to parse type from received RTCP packet";
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  morva::ViENetwork* network = engine_->vie()->network();
  const int length = static_cast<int>(packet->length());
  if (type == kMorvaRtcpSenderReport) {
    const int channel_id = GetRecvChannelNum(ssrc);
    // The default channel is left out here because it is also among the send channels and would
    // otherwise get the report twice.
    if (channel_id != -1 && !IsDefaultChannel(channel_id)) {
      network->ReceivedRTCPPacket(channel_id, packet->data(), length);
    }
  }
  for (const auto& entry : send_channels_) {
    network->ReceivedRTCPPacket(entry.second->channel_id, packet->data(), length);
  }
}

// Called by the engine with a finished packet; it gives back the length on success and -1
// otherwise. Without a network interface the packet is refused, not queued. It does not take
// mutex_.
int MorvaVideoMediaChannel::SendPacket(int, const void* data, int length) {
  NetworkInterface* iface = network_interface();
  if (iface == nullptr || data == nullptr || length <= 0) return -1;
  vesk_base::Buffer packet(data, static_cast<size_t>(length), kMorvaPacketCapacity);
  return iface->SendPacket(&packet) ? length : -1;
}

int MorvaVideoMediaChannel::SendRTCPPacket(int, const void* data, int length) {
  NetworkInterface* iface = network_interface();
  if (iface == nullptr || data == nullptr || length <= 0) return -1;
  vesk_base::Buffer packet(data, static_cast<size_t>(length), kMorvaPacketCapacity);
  return iface->SendRtcp(&packet) ? length : -1;
}

// Codecs and bit rates.

bool MorvaVideoMediaChannel::SetNackFec(int channel_id, int red_type, int fec_type) {
  morva::ViERTP_RTCP* rtp = engine_->vie()->rtp();
  if (red_type == -1 || fec_type == -1 || conference_mode()) {
    if (!MorvaVideoCallOk(engine_, rtp->SetNACKStatus(channel_id, true), "SetNACKStatus",
                          channel_id, 1)) {
      return false;
    }
    LOG(LS_INFO) << "NACK enabled for channel " << channel_id;
    return true;
  }
  if (!MorvaVideoCallOk(engine_,
                        rtp->SetHybridNACKFECStatus(channel_id, true,
                                                    static_cast<unsigned char>(red_type),
                                                    static_cast<unsigned char>(fec_type)),
                        "SetHybridNACKFECStatus", channel_id, 1, red_type, fec_type)) {
    return false;
  }
  LOG(LS_INFO) << "Hybrid NACK/FEC enabled for channel " << channel_id;
  return true;
}

bool MorvaVideoMediaChannel::SetSendCodecs(const std::vector<VideoCodec>& codecs) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  VideoCodec current;
  // While sending, the engine is told the codec in use, so that it can weigh the new choice
  // against it. Otherwise current stays empty.
  if (sending_ && send_codec_) MorvaVideoEngine::ConvertToVeskVideoCodec(*send_codec_, &current);
  std::vector<morva::VideoCodec> candidates;
  for (const VideoCodec& codec : codecs) {
    // "red" and "ulpfec" are not picture codecs: only their payload types are kept, for
    // SetNackFec. All other names must pass CanSendCodec.
    if (strcasecmp(codec.name.c_str(), "red") == 0) {
      send_red_type_ = codec.id;
    } else if (strcasecmp(codec.name.c_str(), "ulpfec") == 0) {
      send_fec_type_ = codec.id;
    } else {
      VideoCodec sendable;
      if (!engine_->CanSendCodec(codec, current, &sendable)) {
        LOG(LS_WARNING) << "Unknown codec " << codec.name;
        continue;
      }
      morva::VideoCodec engine_codec;
      if (engine_->ConvertFromVeskVideoCodec(sendable, &engine_codec)) {
        candidates.push_back(engine_codec);
      }
    }
  }
  if (candidates.empty()) {
    LOG(LS_WARNING) << "No matching codecs available";
    return false;
  }
  for (const auto& entry : send_channels_) {
    if (!SetNackFec(entry.second->channel_id, send_red_type_, send_fec_type_)) return false;
  }
  // The list is in order of preference: the first codec the engine can send is used.
  if (!SetSendCodec(candidates.front(), send_min_bitrate_, send_start_bitrate_,
                    send_max_bitrate_)) {
    return false;
  }
  LogSendCodecChange("SetSendCodecs()");
  return true;
}

// Applies one codec to all send records, or to none: if a record refuses, the codec and rates
// stored before are set again on all of them.
bool MorvaVideoMediaChannel::SetSendCodec(const morva::VideoCodec& codec, uint32_t min_bitrate,
                                          uint32_t start_bitrate, uint32_t max_bitrate) {
  bool ok = true;
  for (const auto& entry : send_channels_) {
    ok = SetSendCodec(entry.second.get(), codec, min_bitrate, start_bitrate, max_bitrate) && ok;
  }
  if (ok) {
    auto stored = std::make_unique<morva::VideoCodec>(codec);
    // Stored with even sides, so 641x361 is kept as 640x360. MaybeResetVieSendCodec compares frame
    // sizes with this value.
    stored->width = static_cast<uint16_t>(stored->width & ~1);
    stored->height = static_cast<uint16_t>(stored->height & ~1);
    send_codec_ = std::move(stored);
    send_min_bitrate_ = min_bitrate;
    send_start_bitrate_ = start_bitrate;
    send_max_bitrate_ = max_bitrate;
    return true;
  }
  if (send_codec_) {
    for (const auto& entry : send_channels_) {
      SetSendCodec(entry.second.get(), *send_codec_, send_min_bitrate_, send_start_bitrate_,
                   send_max_bitrate_);
    }
  }
  return false;
}

// Sets the codec for one record, in a fixed order: the bit rates first, then the adapted size,
// then simulcast, which may change both the size and the maximum rate.
bool MorvaVideoMediaChannel::SetSendCodec(MorvaVideoSendChannel* send_channel,
                                          const morva::VideoCodec& codec, uint32_t min_bitrate,
                                          uint32_t start_bitrate, uint32_t max_bitrate) {
  if (send_channel == nullptr) return false;
  morva::VideoCodec target = codec;
  target.startBitrate = start_bitrate;
  target.minBitrate = min_bitrate;
  target.maxBitrate = max_bitrate;
  if (target.codecType == morva::kVideoCodecVP8) {
    target.codecSpecific.VP8.numberOfTemporalLayers = 1;
    target.codecSpecific.VP8.resilience = 0;
    target.codecSpecific.VP8.denoisingOn = denoising();
  }
  ApplyAdaptFormat(send_channel->adapt_format, &target);
  // A size of 0x0 means sending nothing: the engine keeps its old codec, and SendFrame drops the
  // frames.
  if (codec.width == 0 && codec.height == 0) {
    LOG(LS_INFO) << "0x0 resolution selected. We will drop all the frames.";
  } else {
    if (send_channel->stream) ConfigureSimulcast(*send_channel->stream, &target);
    // Simulcast replaces the maximum with the sum of its layers, so the start rate is limited only
    // after it. A start of 300 over a maximum of 100 becomes 100.
    if (target.startBitrate > target.maxBitrate) target.startBitrate = target.maxBitrate;
    ViEInterfaceSet* vie = engine_->vie();
    const int channel_id = send_channel->channel_id;
    if (!MorvaVideoCallOk(engine_, vie->codec()->SetSendCodec(channel_id, target),
                          "SetSendCodec", channel_id, MorvaPayloadName(target))) {
      return false;
    }
    // Remembers what the engine now encodes. MaybeResetVieSendCodec compares each frame with it
    // without asking the engine.
    send_channel->engine_width = target.width;
    send_channel->engine_height = target.height;
    const SsrcGroup* group =
        send_channel->stream ? MorvaSimulcastGroup(*send_channel->stream) : nullptr;
    if (group != nullptr && target.numberOfSimulcastStreams >= 2) {
      const size_t count = std::min<size_t>(target.numberOfSimulcastStreams, group->ssrcs.size());
      // Layer i sends with the i-th SSRC of the group, so the order of SSRCs in the stream decides
      // which one carries the smallest picture, layer 0.
      for (size_t i = 0; i < count; ++i) {
        if (!MorvaVideoCallOk(engine_,
                              vie->rtp()->SetLocalSSRC(channel_id, group->ssrcs[i], 0,
                                                       static_cast<unsigned char>(i)),
                              "SetLocalSSRC", channel_id, group->ssrcs[i], 0, i)) {
          return false;
        }
      }
    }
  }
  // Without an adapted format the time between frames follows the codec's frame rate. ProcessFrame
  // uses it to place the next time stamp after a change of source.
  if (MorvaFormatIsUnset(send_channel->adapt_format)) {
    send_channel->interval = VideoFormat::FpsToInterval(target.maxFramerate);
  }
  return true;
}

// Keeps the list for channels added later and applies it to those that exist, the default one
// included.
bool MorvaVideoMediaChannel::SetRecvCodecs(const std::vector<VideoCodec>& codecs) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  receive_codecs_.clear();
  for (const VideoCodec& codec : codecs) {
    if (!engine_->FindCodec(codec)) {
      LOG(LS_INFO) << "Unknown codec " << codec.name;
      return false;
    }
    morva::VideoCodec engine_codec;
    if (engine_->ConvertFromVeskVideoCodec(codec, &engine_codec)) {
      receive_codecs_.push_back(engine_codec);
    }
  }
  for (const auto& entry : recv_channels_) {
    if (!SetReceiveCodecs(entry.second->channel_id)) return false;
  }
  return true;
}

bool MorvaVideoMediaChannel::SetReceiveCodecs(int channel_id) {
  ViEInterfaceSet* vie = engine_->vie();
  int red_type = -1;
  int fec_type = -1;
  for (const morva::VideoCodec& codec : receive_codecs_) {
    // The error correction types are part of the same codec list; they stay at -1 when the list
    // has none, which SetNackFec takes as retransmission only.
    if (codec.codecType == morva::kVideoCodecRED) red_type = codec.plType;
    if (codec.codecType == morva::kVideoCodecULPFEC) fec_type = codec.plType;
    if (!MorvaVideoCallOk(engine_, vie->codec()->SetReceiveCodec(channel_id, codec),
                          "SetReceiveCodec", channel_id, MorvaPayloadName(codec))) {
      return false;
    }
  }
  // The default channel is left out because it is also a send channel, and its repair mode follows
  // the send types set in SetSendCodecs.
  if (!IsDefaultChannel(channel_id) && !SetNackFec(channel_id, red_type, fec_type)) return false;
  // A channel that already receives keeps receiving with the new codecs.
  return receive_codecs_.empty() || StartReceiving(channel_id);
}

bool MorvaVideoMediaChannel::StartReceiving(int channel_id) {
  ViEInterfaceSet* vie = engine_->vie();
  if (vie->base()->StartReceive(channel_id) == 0) return true;
  const int error = vie->error();
  // An engine channel that receives already answers with an error; that
  // answer is success here, where it would fail every later codec change
  // of a channel that receives while its stream goes on.
  if (error == morva::kViEBaseAlreadyReceiving) return true;
  LogMorvaCallFailure(MorvaCallText("StartReceive", channel_id), error);
  return false;
}

// Reads the codec back from the engine, so the log shows what the default channel really uses and
// not what was asked for.
void MorvaVideoMediaChannel::LogSendCodecChange(const char* reason) {
  morva::VideoCodec codec;
  if (!MorvaVideoCallOk(engine_, engine_->vie()->codec()->GetSendCodec(vie_channel_, codec),
                        "GetSendCodec", vie_channel_)) {
    return;
  }
  LOG(LS_INFO) << reason << " : selected video codec " << MorvaPayloadName(codec) << "/"
               << codec.width << "x" << codec.height << "x"
               << static_cast<int>(codec.maxFramerate) << "fps"
               << "@" << codec.maxBitrate << "kbps";
  if (codec.codecType == morva::kVideoCodecVP8) {
    LOG(LS_INFO) << "VP8 number of temporal layers: "
                 << static_cast<int>(codec.codecSpecific.VP8.numberOfTemporalLayers);
  }
  for (int i = 0; i < codec.numberOfSimulcastStreams && i < morva::kMaxSimulcastStreams; ++i) {
    const morva::SimulcastStream& stream = codec.simulcastStream[i];
    LOG(LS_INFO) << "Simulcast substream " << i << ": " << stream.width << "x" << stream.height
                 << "@" << stream.maxBitrate << "kbps";
  }
}

// The rates come in bit/s and the engine wants kbit/s. With autobw, 500000 gives a maximum of 500,
// a start of 300 and a minimum of 50, while 200000 also lowers the start to 200. Without autobw
// all three become 500, which pins the rate.
bool MorvaVideoMediaChannel::SetSendBandwidth(bool autobw, int bps) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LOG(LS_INFO) << "MorvaVideoMediaChanne::SetSendBandwidth";
  // In conference mode the limit comes from the resolution table, so the call succeeds and changes
  // nothing.
  if (conference_mode()) {
    LOG(LS_INFO) << "Conference mode ignores SetSendBandWidth";
    return true;
  }
  if (!send_codec_) {
    LOG(LS_INFO) << "The send codec has not been set up yet";
    return true;
  }
  const uint32_t kbps = bps > 0 ? static_cast<uint32_t>(bps / 1000) : 0;
  uint32_t min_bitrate = 0;
  uint32_t start_bitrate = 0;
  uint32_t max_bitrate = 0;
  if (autobw) {
    // Zero or less means no limit of its own: the present maximum stays.
    max_bitrate = bps > 0 ? kbps : send_max_bitrate_;
    start_bitrate = std::min<uint32_t>(max_bitrate, kMorvaDefaultStartBitrate);
    min_bitrate = kMorvaDefaultMinBitrate;
  } else {
    min_bitrate = start_bitrate = max_bitrate = bps > 0 ? kbps : kMorvaDefaultStartBitrate;
  }
  const morva::VideoCodec codec = *send_codec_;
  if (!SetSendCodec(codec, min_bitrate, start_bitrate, max_bitrate)) return false;
  LogSendCodecChange("SetSendBandwidth()");
  return true;
}

// Changes are refused while sending. The same options again are accepted at any time, because that
// is tested first.
bool MorvaVideoMediaChannel::SetOptions(uint32_t options) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (options == options_) return true;
  if (sending_) return false;
  // The exclusive or leaves the bits that differ, so this is true only when the denoising bit
  // itself has changed.
  const bool denoising_changed = ((options ^ options_) & kDenoisingOption) != 0;
  options_ = options;
  uint32_t max_bitrate =
      send_codec_ ? MaxBitrateFor(send_codec_->width, send_codec_->height) : 500;
  // In conference mode the size decides, for example 1200 for 1280x720; outside it the limit is
  // 2000 for any size.
  if (!conference_mode()) max_bitrate = 2000;
  // Denoising reaches the encoder only through SetSendCodec, so a change of it sets the codec
  // again even when the rate stays.
  if (send_codec_ && (max_bitrate != send_max_bitrate_ || denoising_changed)) {
    const morva::VideoCodec codec = *send_codec_;
    if (!SetSendCodec(codec, send_min_bitrate_, send_start_bitrate_, max_bitrate)) return false;
    LogSendCodecChange("SetOptions()");
  }
  return true;
}

// The send path.

void MorvaVideoMediaChannel::ApplyAdaptFormat(const VideoFormat& format,
                                              morva::VideoCodec* codec) {
  if (MorvaFormatIsUnset(format)) return;
  codec->width = static_cast<uint16_t>(std::max(format.width, 0) & ~1);
  codec->height = static_cast<uint16_t>(std::max(format.height, 0) & ~1);
  codec->maxFramerate = MorvaFramerateOf(format.interval);
}

// Splits a picture into layers, but only for a simulcast stream in conference mode; otherwise the
// codec is left alone. The number of layers is the smaller of what the table gives for the size
// and what the group has SSRCs for.
void MorvaVideoMediaChannel::ConfigureSimulcast(const StreamParams& stream,
                                                morva::VideoCodec* codec) {
  if (!MorvaIsSimulcastStream(stream) || !conference_mode()) return;
  const int table_layers = SimulcastLayersFor(codec->width, codec->height);
  const int ssrcs = std::min(static_cast<int>(MorvaSimulcastGroup(stream)->ssrcs.size()),
                             kMorvaMaxSimulcastSsrcs);
  const int layers = std::min(table_layers, ssrcs);
  // With too few SSRCs the top layers are the ones given up: 1280x720 calls for 3 layers, but with
  // 2 SSRCs the codec shrinks to 640x360, the first row with 2 layers.
  if (ssrcs < table_layers) {
    const MorvaResolution* row = nullptr;
    for (const MorvaResolution& candidate : kMorvaResolutions) {
      if (candidate.layers == layers) {
        row = &candidate;
        break;
      }
    }
    if (row == nullptr) {
      LOG(LS_ERROR) << "MorvaVideoMediaChannel::AdjustSimulcastMaxResolution";
      return;
    }
    if (codec->width >= row->width && codec->height >= row->height) {
      codec->width = static_cast<uint16_t>(row->width);
      codec->height = static_cast<uint16_t>(row->height);
      LOG(LS_INFO) << "AdjustSimulcastMaxResolution to width:" << row->width
                   << " height:" << row->height;
    }
  }
  codec->codecSpecific.VP8.numberOfTemporalLayers = 3;
  ConfigureSimulcastStreams(layers, codec->width, codec->height, codec);
}

// Fills the layers from the largest, at index count - 1, down to index 0, halving the size each
// time. For 3 layers, 1366x768 is first cut to 1360x768 and then gives 1360x768, 680x384 and
// 340x192, with 1200, 500 and 100 kbit/s. The codec's maximum is their sum, 1800.
void MorvaVideoMediaChannel::ConfigureSimulcastStreams(int count, int width, int height,
                                                       morva::VideoCodec* codec) {
  count = std::clamp(count, 0, morva::kMaxSimulcastStreams);
  codec->numberOfSimulcastStreams = static_cast<uint8_t>(count);
  codec->maxBitrate = 0;
  // Clears the lowest count bits, so each halving is exact and even the smallest layer has even
  // sides.
  const int mask = ~((1 << count) - 1);
  width &= mask;
  height &= mask;
  codec->width = static_cast<uint16_t>(width);
  codec->height = static_cast<uint16_t>(height);
  for (int i = count - 1; i >= 0; --i) {
    morva::SimulcastStream& stream = codec->simulcastStream[i];
    stream.width = static_cast<uint16_t>(width);
    stream.height = static_cast<uint16_t>(height);
    stream.numberOfTemporalLayers = codec->codecSpecific.VP8.numberOfTemporalLayers;
    stream.maxBitrate = MaxBitrateFor(width, height);
    stream.qpMax = codec->qpMax;
    codec->maxBitrate += stream.maxBitrate;
    width /= 2;
    height /= 2;
  }
}

// Takes the frames of the engine's shared source and passes them to each channel that has no
// capturer of its own. It fails when there is no send channel.
bool MorvaVideoMediaChannel::SendFrame(VideoCapturer*, const VideoFrame* frame) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (send_channels_.empty()) return false;
  bool ok = true;
  for (const auto& entry : send_channels_) {
    if (entry.second->capturer == nullptr) {
      ok = SendFrame(entry.second.get(), frame, false) && ok;
    }
  }
  return ok;
}

// Handles a frame from a capturer set with SetCapturer, such as a shared screen: finds the record
// that uses it, shrinks a very large ARGB picture, converts it to I420 and sends it as a
// screencast.
void MorvaVideoMediaChannel::OnFrameCaptured(VideoCapturer* capturer,
                                             const CapturedFrame* captured) {
  if (captured == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  MorvaVideoSendChannel* record = nullptr;
  for (const auto& entry : send_channels_) {
    if (entry.second->capturer == capturer) {
      record = entry.second.get();
      break;
    }
  }
  // A frame may still come from a capturer that is no longer set on any record; it is ignored.
  if (record == nullptr) return;
  // Copies the description only, so that size and height can be changed below; the pixels are
  // still the capturer's.
  CapturedFrame frame = *captured;
  // The height can be negative, so rows are counted by its absolute value, in 64 bits so that the
  // products do not overflow.
  const int64_t rows = std::llabs(static_cast<long long>(frame.height));
  if (static_cast<int64_t>(frame.width) * rows > kMorvaMaxScreenPixels &&
      frame.fourcc == FOURCC_ARGB && frame.width > 0 && frame.data != nullptr) {
    uint32_t size = 0;
    // A known data size must cover all rows at 4 bytes per pixel, as the scaler reads the whole
    // picture.
    const bool whole = !frame.GetDataSize(&size) ||
                       static_cast<int64_t>(size) >= static_cast<int64_t>(frame.width) * rows * 4;
    // Keeps the proportions while bringing the area down to the limit. 3840x2160 gives a root of
    // about 3035.8, cut to a width of 3032; the height is then 5184000 / 3032 = 1709, made even as
    // 1708.
    int width = static_cast<int>(
        std::sqrt(static_cast<double>(frame.width) * kMorvaMaxScreenPixels / rows));
    width &= ~3;
    if (whole && width > 0) {
      const int height = static_cast<int>(kMorvaMaxScreenPixels / width) & ~1;
      // Shrinking in place: the scaler reads each source row before it
      // writes the rows that overlap it.
      uint8_t* pixels = static_cast<uint8_t*>(const_cast<void*>(frame.data));
      pixan::ARGBScale(pixels, frame.width * 4, frame.width, static_cast<int>(rows), pixels,
                       width * 4, width, height, 1);
      frame.width = width;
      // The sign of the height is kept, since the conversion still has to see the row order it
      // stands for.
      frame.height = frame.height < 0 ? -height : height;
      // The size must shrink with the picture; an unknown one stays marked as unknown.
      if (frame.data_size != CapturedFrame::kUnknownDataSize) {
        frame.data_size = static_cast<uint32_t>(width * height * 4);
      }
    }
  }
  MorvaVideoFrame converted;
  // The desired size is the frame's own, so nothing is cut away.
  if (!converted.Init(&frame, frame.width, std::abs(frame.height))) {
    LOG(LS_ERROR) << "Couldn't convert to I420!";
    return;
  }
  SendFrame(record, &converted, true);
}

// The common end of all send paths. It notes the input size and rate, makes the encoder fit the
// frame, adjusts time and muting, and hands the planes to the engine.
bool MorvaVideoMediaChannel::SendFrame(MorvaVideoSendChannel* send_channel,
                                       const VideoFrame* frame, bool screencast) {
  if (send_channel == nullptr || frame == nullptr) return false;
  const int width = static_cast<int>(frame->GetWidth());
  const int height = static_cast<int>(frame->GetHeight());
  {
    // The input figures have a lock of their own, which GetStats also takes when it reads them.
    std::lock_guard<std::mutex> lock(send_channel->local_stream_mutex);
    send_channel->local_width = width;
    send_channel->local_height = height;
    send_channel->local_rate_tracker.Update(1);
  }
  // Without a codec, or with 0x0 chosen, the frame is dropped on purpose and this counts as
  // success.
  if (!send_codec_ || (send_codec_->width == 0 && send_codec_->height == 0)) return true;
  if (!MaybeResetVieSendCodec(send_channel, width, height, screencast)) {
    LOG(LS_ERROR) << "MaybeResetVieSendCodec failed with " << width << "x" << height;
    return false;
  }
  // Owns the black picture that ProcessFrame may put in place of the frame; it has to live until
  // the engine has taken the planes.
  std::unique_ptr<VideoFrame> black;
  const VideoFrame* processed = ProcessFrame(send_channel, frame, &black);
  if (processed == nullptr || processed->GetYPlane() == nullptr) return false;
  // The engine only reads the planes: it copies them before it returns.
  morva::ViEVideoFrameI420 engine_frame;
  engine_frame.y_plane = const_cast<uint8_t*>(processed->GetYPlane());
  engine_frame.u_plane = const_cast<uint8_t*>(processed->GetUPlane());
  engine_frame.v_plane = const_cast<uint8_t*>(processed->GetVPlane());
  engine_frame.y_pitch = processed->GetYPitch();
  engine_frame.u_pitch = processed->GetUPitch();
  engine_frame.v_pitch = processed->GetVPitch();
  engine_frame.width = static_cast<unsigned short>(processed->GetWidth());
  engine_frame.height = static_cast<unsigned short>(processed->GetHeight());
  return send_channel->external_capture->IncomingFrameI420(engine_frame, 0) == 0;
}

const VideoFrame* MorvaVideoMediaChannel::ProcessFrame(MorvaVideoSendChannel* send_channel,
                                                       const VideoFrame* frame,
                                                       std::unique_ptr<VideoFrame>* black) {
  // The engine copies the planes it is given, so the frame goes on as it
  // is; only the channel's record of it takes the time stamp on the
  // channel's own time line.
  const int64_t captured = frame->GetTimeStamp();
  // 0 stands for no frame seen yet, so the first frame starts the time line at its own stamp.
  if (send_channel->next_time_stamp == 0) send_channel->next_time_stamp = captured;
  // After a change of source the new one's clock may be far off, so an offset is worked out once.
  // If the last stamp was 1000 and the interval is 40, the next is due at 1040; a new source
  // starting at 5000 gets the offset -3960, and its frame at 5040 then becomes 1080.
  if (send_channel->rebase.exchange(false)) {
    send_channel->time_stamp_offset = send_channel->next_time_stamp - captured;
  }
  const int64_t time_stamp = captured + send_channel->time_stamp_offset;
  send_channel->next_time_stamp = time_stamp + send_channel->interval.load();
  {
    // FlushBlackFrame later compares this time stamp to learn whether another frame has passed
    // since.
    std::lock_guard<std::mutex> lock(send_channel->last_frame_mutex);
    send_channel->last_frame_width = static_cast<int>(frame->GetWidth());
    send_channel->last_frame_height = static_cast<int>(frame->GetHeight());
    send_channel->last_frame_elapsed_time = frame->GetElapsedTime();
    send_channel->last_frame_time_stamp = time_stamp;
  }
  if (!muted_) return frame;
  // A new picture is made because the frame is const and may go to other channels too.
  auto dark = std::make_unique<MorvaVideoFrame>();
  if (!dark->InitToBlack(static_cast<int>(frame->GetWidth()),
                         static_cast<int>(frame->GetHeight()), 1, 1, frame->GetElapsedTime(),
                         frame->GetTimeStamp())) {
    return nullptr;
  }
  *black = std::move(dark);
  return black->get();
}

// Makes the encoder match the frame, and talks to the engine only when the size has changed. A
// camera frame no larger than the wanted format is sent at its own size; a larger one uses the
// wanted size. With 640x360 wanted, 320x240 stays 320x240 and 1280x720 becomes 640x360. A
// screencast keeps its size.
bool MorvaVideoMediaChannel::MaybeResetVieSendCodec(MorvaVideoSendChannel* send_channel,
                                                    int width, int height, bool screencast) {
  if (!send_codec_) return false;
  morva::VideoCodec wanted = *send_codec_;
  ApplyAdaptFormat(send_channel->adapt_format, &wanted);
  if (!screencast && (wanted.width < width || wanted.height < height)) {
    width = wanted.width;
    height = wanted.height;
  }
  // The engine's codec is only changed here: while it has the size, the
  // engine need not be asked (and its encoder's lock not waited for).
  if (send_channel->engine_width == width && send_channel->engine_height == height) return true;
  ViEInterfaceSet* vie = engine_->vie();
  const int channel_id = send_channel->channel_id;
  morva::VideoCodec codec;
  if (!MorvaVideoCallOk(engine_, vie->codec()->GetSendCodec(channel_id, codec), "GetSendCodec",
                        channel_id)) {
    return false;
  }
  // The engine already had the size, so only the remembered values are brought up to date.
  if (codec.width == width && codec.height == height) {
    send_channel->engine_width = width;
    send_channel->engine_height = height;
    return true;
  }
  const int engine_width = codec.width;
  const int engine_height = codec.height;
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.maxFramerate = wanted.maxFramerate;
  codec.startBitrate = wanted.startBitrate;
  const StreamParams* stream = send_channel->stream.get();
  if (stream != nullptr) {
    ConfigureSimulcast(*stream, &codec);
    // Simulcast may shrink the size to what the engine already uses: 1280x720 with 2 SSRCs ends at
    // 640x360 again. Without this test the encoder would be set anew for each such frame.
    if (codec.width == engine_width && codec.height == engine_height) return true;
  }
  const bool simulcast = stream != nullptr && MorvaIsSimulcastStream(*stream);
  if (screencast && simulcast) {
    LOG(LS_INFO) << "Enabling Screen share settings";
    // A shared screen gets two layers with low fixed rates and few frames, in place of the layers
    // set just above. The maximum of 300 is the sum of the layers' 100 and 200.
    ConfigureSimulcastStreams(2, width, height, &codec);
    if (codec.codecType == morva::kVideoCodecVP8) {
      codec.codecSpecific.VP8.numberOfTemporalLayers = 1;
    }
    codec.maxFramerate = 5;
    codec.simulcastStream[0].maxBitrate = 100;
    codec.simulcastStream[1].maxBitrate = 200;
    codec.maxBitrate = 300;
  }
  if (codec.startBitrate > codec.maxBitrate) codec.startBitrate = codec.maxBitrate;
  if (!MorvaVideoCallOk(engine_, vie->codec()->SetSendCodec(channel_id, codec), "SetSendCodec",
                        channel_id, MorvaPayloadName(codec))) {
    return false;
  }
  // Taken from the codec and not from the frame, as the layers may have rounded the size down.
  send_channel->engine_width = codec.width;
  send_channel->engine_height = codec.height;
  if (simulcast && codec.numberOfSimulcastStreams > 1) {
    const SsrcGroup* group = MorvaSimulcastGroup(*stream);
    // The layer count may have changed with the size, so the SSRC of each layer is set again.
    for (size_t i = 0; i < codec.numberOfSimulcastStreams && i < group->ssrcs.size(); ++i) {
      if (!MorvaVideoCallOk(engine_,
                            vie->rtp()->SetLocalSSRC(channel_id, group->ssrcs[i], 0,
                                                     static_cast<unsigned char>(i)),
                            "SetLocalSSRC", channel_id, group->ssrcs[i], 0, i)) {
        return false;
      }
    }
  }
  LogSendCodecChange("Capture size changed");
  return true;
}

// Gives one stream its own source; null takes it away. While the stream sends, changing over also
// moves it out of the count of the engine's frame listeners.
bool MorvaVideoMediaChannel::SetCapturer(uint32_t ssrc, VideoCapturer* capturer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ssrc == 0) {
    LOG(LS_WARNING) << "Use of SSRC = 0 is deprecated when setting capturer."
                    << "please provide the SSRC for the stream to set the"
                    << "capturer.";
    // SSRC 0 is resolved only when there is exactly one stream and so no doubt about which is
    // meant; the call then runs again with the real SSRC.
    if (send_channels_.size() == 1 && send_channels_.begin()->second->stream) {
      const uint32_t first = send_channels_.begin()->second->stream->first_ssrc();
      LOG(LS_INFO) << "The SSRC of this call was:" << first;
      if (first != 0) return SetCapturer(first, capturer);
    } else if (send_channels_.size() > 1) {
      LOG(LS_WARNING) << "SSRC = 0 is ambiguous. Following local SSRCs have"
                      << "been registered (which one correpsonds to 0?): ";
      for (const auto& entry : send_channels_) LOG(LS_WARNING) << entry.first << ",";
    } else {
      LOG(LS_WARNING) << "No send streams registered";
    }
    return false;
  }
  if (capturer == nullptr) return RemoveCapturer(ssrc);
  MorvaVideoSendChannel* record = GetSendChannel(ssrc);
  if (record == nullptr) {
    // A page's share of an SSRC that none of its streams sends: said here,
    // where it is known, before the share is refused.
    LOG(LS_WARNING) << "No send stream has SSRC " << ssrc << ": nothing to share on";
    return false;
  }
  // Only a stream that has been living on the engine's frames was counted; swapping one capturer
  // for another leaves the count alone.
  if (record->sending && record->capturer == nullptr) {
    engine_->RemoveFrameListener();
    if (engine_->frame_listeners() == 0) engine_->UpdateCapturingState();
  }
  // Setting the same capturer again must not rebase, since its time line goes on unbroken.
  if (capturer != record->capturer) {
    record->rebase = true;
    record->capturer = capturer;
  }
  // One connection per capturer, however often it is set.
  capturer->SignalFrameCaptured.disconnect(this);
  capturer->SignalFrameCaptured.connect(this, &MorvaVideoMediaChannel::OnFrameCaptured);
  // A black picture is queued with the last frame's time stamp, so the receiver is not left with
  // the old source's picture if the new one stays silent.
  if (send_codec_) {
    int64_t time_stamp = 0;
    {
      std::lock_guard<std::mutex> last(record->last_frame_mutex);
      time_stamp = record->last_frame_time_stamp;
    }
    QueueBlackFrame(ssrc, time_stamp, send_codec_->maxFramerate);
  }
  return true;
}

// Returns the stream to the engine's frames. The caller holds mutex_. It fails when the stream has
// no capturer.
bool MorvaVideoMediaChannel::RemoveCapturer(uint32_t ssrc) {
  MorvaVideoSendChannel* record = GetSendChannel(ssrc);
  if (record == nullptr || record->capturer == nullptr) return false;
  VideoCapturer* capturer = record->capturer;
  // The engine's frames run on another clock than the capturer did, so the next frame is fitted to
  // the stream's time line.
  record->rebase = true;
  record->capturer = nullptr;
  bool still_used = false;
  // The same capturer may serve several records, and the connection is shared, so it is cut only
  // when the last of them has let go.
  for (const auto& entry : send_channels_) still_used |= entry.second->capturer == capturer;
  if (!still_used) capturer->SignalFrameCaptured.disconnect(this);
  // The reverse of the step in SetCapturer: the stream depends on the engine's frames again and is
  // counted.
  if (record->sending) {
    const bool first = engine_->frame_listeners() == 0;
    engine_->AddFrameListener();
    if (first) engine_->UpdateCapturingState();
  }
  if (send_codec_) {
    int64_t time_stamp = 0;
    {
      std::lock_guard<std::mutex> last(record->last_frame_mutex);
      time_stamp = record->last_frame_time_stamp;
    }
    QueueBlackFrame(ssrc, time_stamp, send_codec_->maxFramerate);
  }
  return true;
}

void MorvaVideoMediaChannel::QueueBlackFrame(uint32_t ssrc, int64_t time_stamp, int framerate) {
  QueueVideoBlackFrame(this, ssrc, time_stamp, framerate);
}

void MorvaVideoMediaChannel::OnMessage(vesk_base::Message* msg) {
  if (msg == nullptr) return;
  // The stamp was noted when the message was queued; FlushBlackFrame decides whether it still
  // applies.
  if (msg->id == kVideoBlackFrameMessage && msg->data != nullptr) {
    auto* data = static_cast<VideoBlackFrameData*>(msg->data);
    FlushBlackFrame(data->ssrc, data->time_stamp);
  }
  // The message's data is deleted here whatever its id, and the pointer is cleared so that it
  // cannot be deleted twice.
  delete msg->data;
  msg->data = nullptr;
}

// Sends a black picture in the size of the last frame. The stream may have been removed since the
// message was queued, in which case nothing happens.
void MorvaVideoMediaChannel::FlushBlackFrame(uint32_t ssrc, int64_t time_stamp) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  MorvaVideoSendChannel* record = GetSendChannel(ssrc);
  if (record == nullptr) return;
  int width = 0;
  int height = 0;
  int64_t elapsed_time = 0;
  {
    std::lock_guard<std::mutex> last(record->last_frame_mutex);
    // A different stamp means that a frame has gone out since, so the source is alive and black
    // would only flicker.
    if (record->last_frame_time_stamp != time_stamp) return;
    width = record->last_frame_width;
    height = record->last_frame_height;
    elapsed_time = record->last_frame_elapsed_time;
  }
  // No frame has been sent yet, so there is neither an old picture to cover nor a size to use.
  if (width == 0 || height == 0) return;
  MorvaVideoFrame black;
  // Sent as a screencast so that the encoder keeps the size and is not brought to the camera
  // format.
  if (!black.InitToBlack(width, height, 1, 1, elapsed_time, time_stamp) ||
      !SendFrame(record, &black, true)) {
    LOG(LS_ERROR) << "Failed to send black frame.";
  }
}

bool MorvaVideoMediaChannel::SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!send_codec_) {
    LOG(LS_ERROR) << "The send codec has not been set yet.";
    return false;
  }
  MorvaVideoSendChannel* record = GetSendChannel(ssrc);
  if (record == nullptr) {
    LOG(LS_ERROR) << "The specified ssrc " << ssrc << " is not in use.";
    return false;
  }
  // Changes the record's format, and its interval if the format is set; used both to try the new
  // format and to put back the old one.
  auto apply = [record](const VideoFormat& f) {
    record->adapt_format = f;
    if (!MorvaFormatIsUnset(f)) record->interval = f.interval;
  };
  const VideoFormat old_format = record->adapt_format;
  apply(format);
  // The format takes effect through SetSendCodec, which reads it from the record, so it must be
  // stored before the call.
  if (!SetSendCodec(record, *send_codec_, send_min_bitrate_, send_start_bitrate_,
                    send_max_bitrate_)) {
    apply(old_format);
    return false;
  }
  LogSendCodecChange("SetSendStreamFormat()");
  return true;
}

// Receive rendering and statistics.

bool MorvaVideoMediaChannel::SetRenderer(uint32_t ssrc, VideoRenderer* renderer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = recv_channels_.find(ssrc);
  if (it != recv_channels_.end()) {
    it->second->render_adapter.SetRenderer(renderer);
    return true;
  }
  auto first = recv_channels_.find(0);
  if (ssrc != first_receive_ssrc_ || first == recv_channels_.end()) return false;
  LOG(LS_INFO) << "SetRenderer " << ssrc << " reuse default channel #" << vie_channel_;
  first->second->render_adapter.SetRenderer(renderer);
  return true;
}

bool MorvaVideoMediaChannel::GetRenderer(uint32_t ssrc, VideoRenderer** renderer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = recv_channels_.find(ssrc);
  if (it == recv_channels_.end()) {
    // The same fallback as in SetRenderer, so that both always speak of the same adapter.
    it = recv_channels_.find(0);
    if (ssrc != first_receive_ssrc_ || it == recv_channels_.end()) return false;
    LOG(LS_INFO) << " GetRenderer " << ssrc << " reuse default renderer #" << vie_channel_;
  }
  *renderer = it->second->render_adapter.renderer();
  return true;
}

// Gathers one entry per send stream, one per receive channel and one estimate of the bandwidth.
// Values that the engine does not supply are given as -1.
bool MorvaVideoMediaChannel::GetStats(VideoMediaInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  morva::ViERTP_RTCP* rtp = engine_->vie()->rtp();
  if (!send_codec_) {
    LOG(LS_WARNING) << "GetStats: sender information not ready.";
  } else {
    for (const auto& entry : send_channels_) {
      MorvaVideoSendChannel* record = entry.second.get();
      // The default record without a stream sends nothing worth reporting.
      if (!record->stream) continue;
      const int channel_id = record->channel_id;
      unsigned int bytes_sent = 0, packets_sent = 0, bytes_rcvd = 0, packets_rcvd = 0;
      if (!MorvaVideoCallOk(engine_,
                            rtp->GetRTPStatistics(channel_id, bytes_sent, packets_sent,
                                                  bytes_rcvd, packets_rcvd),
                            "GetRTPStatistics", channel_id)) {
        continue;
      }
      VideoSenderInfo sender;
      sender.ssrcs = record->stream->ssrcs;
      sender.codec_name = MorvaPayloadName(*send_codec_);
      sender.bytes_sent = static_cast<int>(bytes_sent);
      sender.packets_sent = static_cast<int>(packets_sent);
      sender.packets_cached = -1;
      unsigned short fraction_lost = 0;
      unsigned int cumulative_lost = 0, extended_max = 0, jitter = 0;
      int rtt_ms = 0;
      if (rtp->GetSentRTCPStatistics(channel_id, fraction_lost, cumulative_lost, extended_max,
                                     jitter, rtt_ms) == 0) {
        sender.packets_lost = static_cast<int>(cumulative_lost);
        // The loss arrives in 256ths: 64 means 0.25, a quarter of the packets.
        sender.fraction_lost = static_cast<float>(fraction_lost) / 256.0f;
        sender.rtt_ms = rtt_ms;
      } else {
        sender.packets_lost = -1;
        sender.fraction_lost = -1.0f;
        sender.rtt_ms = -1;
      }
      // Counted, not left unknown (-1): without the count a page cannot
      // tell whether the peer's key-frame requests reach this stream.
      sender.firs_rcvd = record->encoder_observer.key_frame_requests();
      sender.nacks_rcvd = -1;
      {
        std::lock_guard<std::mutex> local(record->local_stream_mutex);
        sender.frame_width = record->local_width;
        sender.frame_height = record->local_height;
        sender.framerate_input = static_cast<int>(record->local_rate_tracker.units_second());
      }
      sender.framerate_sent = static_cast<int>(record->encoder_observer.framerate());
      sender.nominal_bitrate = static_cast<int>(record->encoder_observer.bitrate());
      sender.preferred_bitrate = static_cast<int>(send_max_bitrate_);
      info->senders.push_back(sender);
    }
  }
  for (const auto& entry : recv_channels_) {
    // With other receive channels present, the default one is left out, as the streams are then
    // reported by their own channels.
    if (entry.first == 0 && recv_channels_.size() > 1) continue;
    MorvaVideoRecvChannel* record = entry.second.get();
    const int channel_id = record->channel_id;
    unsigned int ssrc = 0;
    // A channel without a remote SSRC is passed over, since there is no stream to name in the
    // entry.
    if (rtp->GetRemoteSSRC(channel_id, ssrc) != 0) continue;
    unsigned int bytes_sent = 0, packets_sent = 0, bytes_rcvd = 0, packets_rcvd = 0;
    if (!MorvaVideoCallOk(engine_,
                          rtp->GetRTPStatistics(channel_id, bytes_sent, packets_sent, bytes_rcvd,
                                                packets_rcvd),
                          "GetRTPStatistics", channel_id)) {
      return false;
    }
    VideoReceiverInfo receiver;
    receiver.ssrcs.push_back(ssrc);
    receiver.bytes_rcvd = static_cast<int>(bytes_rcvd);
    receiver.packets_rcvd = static_cast<int>(packets_rcvd);
    unsigned short fraction_lost = 0;
    unsigned int cumulative_lost = 0, extended_max = 0, jitter = 0;
    int rtt_ms = 0;
    if (rtp->GetReceivedRTCPStatistics(channel_id, fraction_lost, cumulative_lost, extended_max,
                                       jitter, rtt_ms) == 0) {
      receiver.packets_lost = static_cast<int>(cumulative_lost);
      receiver.fraction_lost = static_cast<float>(fraction_lost) / 256.0f;
    } else {
      receiver.packets_lost = -1;
      receiver.fraction_lost = -1.0f;
    }
    receiver.packets_concealed = -1;
    receiver.firs_sent = record->decoder_observer.firs_requested();
    receiver.nacks_sent = -1;
    receiver.frame_width = record->render_adapter.width();
    receiver.frame_height = record->render_adapter.height();
    receiver.framerate_rcvd = static_cast<int>(record->decoder_observer.framerate());
    // Measured at the render adapter, after decoding, while the received rate above comes from the
    // decoder observer.
    receiver.framerate_decoded = record->render_adapter.framerate();
    receiver.framerate_output = receiver.framerate_decoded;
    info->receivers.push_back(receiver);
  }
  BandwidthEstimationInfo bwe;
  // The bandwidth figures are asked of the default channel alone. Each query stands by itself: a
  // failed one is logged and leaves its field unset, and the entry is still added.
  unsigned int total = 0, video = 0, fec = 0, nack = 0;
  if (MorvaVideoCallOk(engine_, rtp->GetBandwidthUsage(vie_channel_, total, video, fec, nack),
                       "GetBandwidthUsage", vie_channel_)) {
    bwe.actual_enc_bitrate = static_cast<int>(video);
    bwe.retransmit_bitrate = static_cast<int>(nack);
    bwe.transmit_bitrate = static_cast<int>(total);
  }
  unsigned int estimate = 0;
  if (MorvaVideoCallOk(engine_, rtp->GetEstimatedSendBandwidth(vie_channel_, &estimate),
                       "GetEstimatedSendBandwidth", vie_channel_)) {
    bwe.available_send_bandwidth = static_cast<int>(estimate);
  }
  // Cleared so that the send estimate cannot pass for the receive estimate.
  estimate = 0;
  if (MorvaVideoCallOk(engine_, rtp->GetEstimatedReceiveBandwidth(vie_channel_, &estimate),
                       "GetEstimatedReceiveBandwidth", vie_channel_)) {
    bwe.available_recv_bandwidth = static_cast<int>(estimate);
  }
  unsigned int target = 0;
  if (MorvaVideoCallOk(engine_,
                       engine_->vie()->codec()->GetCodecTargetBitrate(vie_channel_, &target),
                       "GetCodecTargetBitrate", vie_channel_)) {
    bwe.target_enc_bitrate = static_cast<int>(target);
  }
  info->bw_estimations.push_back(bwe);
  return true;
}

}  // namespace phone
