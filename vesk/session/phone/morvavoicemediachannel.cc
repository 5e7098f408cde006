/*
 * Connects one voice session to the morva engine: it owns a default engine channel, used for
 * sending and for packets of unmapped SSRCs, plus one engine channel per extra receive stream in
 * conference mode. Outgoing packets come back from the engine through SendPacket and
 * SendRTCPPacket to the network interface; incoming ones are routed by SSRC through mux_channels_,
 * which mux_channels_cs_ guards. Send and playout each keep a wanted state beside the current one,
 * so SetSend may come before AddSendStream. Codecs must be set before PressDTMF can work, and a
 * ringback tone before it can be played or sent. Engine calls mostly report failure as a nonzero
 * result, which is logged and turned into false.
 */
#include "vesk/session/phone/morvavoicemediachannel.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_dtmf.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voe_jit_buf_stats.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voe_video_sync.h"
#include "morva/voice_engine/voe_volume_control.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringencode.h"
#include "vesk/session/phone/morvasoundclipstream.h"
#include "vesk/session/phone/morvavoiceengine.h"

namespace phone {

namespace {

// A floor for the capacity of outgoing buffers, not a limit: a longer packet gets a buffer of its
// own length.
constexpr size_t kMorvaMaxRtpPacketLen = 2048;
// The fixed part of an RTP header, whose last four bytes, at offset 8, are the SSRC.
constexpr int kMorvaRtpHeaderLen = 12;
// The start of an RTCP packet up to and including the sender's SSRC, which sits at offset 4.
constexpr int kMorvaRtcpHeaderLen = 8;
// Audio-level extension ids as a description can carry them; the engine
// itself takes 1 to 14.
constexpr int kMorvaMinAudioLevelId = 1;
// The upper bound is the largest value that survives the cast to unsigned char in
// SetSendRtpHeaderExtensions; 256 would become 0 there. Ids from 15 to 255 pass the check here and
// are left to the engine.
constexpr int kMorvaMaxAudioLevelId = 255;
const char kMorvaAudioLevelUri[] = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
// Telephone events: 160 ms at 10 dB below full scale.
constexpr int kMorvaDtmfLengthMs = 160;
constexpr int kMorvaDtmfAttenuationDb = 10;
// Raw 16-bit PCM at 16000 Hz, mono.
constexpr int kMorvaClipFormat = 7;

// Reads four bytes in network order, so the caller must have checked the length; p needs no
// alignment. Bytes 00 00 01 02 give 258. The unsigned view matters because a plain char of 0x80 or
// more could be sign-extended and spoil the higher bits.
uint32_t MorvaReadBe32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// Codec names compare without regard to case, so "cn" in a description matches "CN".
bool MorvaNamed(const std::string& name, const char* wanted) {
  return strcasecmp(name.c_str(), wanted) == 0;
}

}  // namespace

// A failed channel creation leaves voe_channel_ at -1. The object is registered with the engine
// even then, which the destructor relies on when it unregisters without a condition. Failures in
// the later steps are logged only, since a constructor has no result to return.
MorvaVoiceMediaChannel::MorvaVoiceMediaChannel(MorvaVoiceEngine* engine)
    : engine_(engine), voe_channel_(engine->CreateMediaVoiceChannel()) {
  engine_->RegisterChannel(this);
  LOG(LS_VERBOSE) << "MorvaVoiceMediaChannel::MorvaVoiceMediaChannel " << voe_channel_;
  VoEWrapper* voe = engine_->voe();
  if (voe_channel_ == -1) return;
  if (voe->network()->SetExternalTransport(voe_channel_, *this) != 0) {
    LogMorvaCallFailure(MorvaCallText("RegisterExternalTransport", voe_channel_,
                                      static_cast<const void*>(this)),
                        LastError());
  }
  if (voe->rtp()->SetRTCPStatus(voe_channel_, true) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetRTCPStatus", voe_channel_, 1), LastError());
  }
  // Clears the payload numbers on the new channel before SetRecvCodecs assigns the agreed ids.
  ResetRecvCodecs(voe_channel_);
}

// The order matters: the engine must stop using this object as a transport before its members go,
// and the receive channels are removed before the default one.
MorvaVoiceMediaChannel::~MorvaVoiceMediaChannel() {
  LOG(LS_VERBOSE) << "MorvaVoiceMediaChannel::~MorvaVoiceMediaChannel " << voe_channel_;
  VoEWrapper* voe = engine_->voe();
  if (voe_channel_ != -1 && voe->network()->DeRegisterExternalTransport(voe_channel_) != 0) {
    LogMorvaCallFailure(MorvaCallText("DeRegisterExternalTransport", voe_channel_), LastError());
  }
  engine_->UnregisterChannel(this);
  {
    vesk_base::CritScope lock(&mux_channels_cs_);
    // A successful removal erases the map entry itself. When the engine fails to delete the
    // channel the entry stays, so it is erased here; without that the loop would never end. The
    // SSRC is copied first because the removal invalidates the map position.
    while (!mux_channels_.empty()) {
      const uint32_t ssrc = mux_channels_.begin()->first;
      if (!RemoveRecvStreamLocked(ssrc)) mux_channels_.erase(ssrc);
    }
  }
  if (voe_channel_ != -1 && voe->base()->DeleteChannel(voe_channel_) != 0) {
    LogMorvaCallFailure(MorvaCallText("DeleteChannel", voe_channel_), LastError());
  }
  send_codec_.reset();
  recv_codecs_.clear();
  ringback_channels_.clear();
  // The engine was given a raw pointer to this stream, so it is released only after the channels
  // that may be reading from it have been deleted.
  ringback_tone_.reset();
}

int MorvaVoiceMediaChannel::LastError() const { return engine_->voe()->error(); }

// Walks the engine's codec list and registers each entry with payload type -1 in place of its
// listed number. A codec that cannot be read is skipped, while a refused registration stops the
// walk and leaves the earlier codecs already reset.
bool MorvaVoiceMediaChannel::ResetRecvCodecs(int channel) {
  morva::VoECodec* codec_api = engine_->voe()->codec();
  const int count = codec_api->NumOfCodecs();
  for (int i = 0; i < count; ++i) {
    morva::CodecInst inst;
    if (codec_api->GetCodec(i, inst) != 0) continue;
    inst.pltype = -1;
    if (codec_api->SetRecPayloadType(channel, inst) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetRecPayloadType", channel, MorvaCodecText(inst)),
                          LastError());
      return false;
    }
  }
  return true;
}

// Sending and receiving packets.

int MorvaVoiceMediaChannel::SendPacket(int, const void* data, int length) {
  // The engine's way out for RTP. The channel number is ignored, as all channels share one network
  // interface. Returns the length on success and -1 when there is no interface, no data, less than
  // a full header, or a failed send.
  NetworkInterface* iface = network_interface();
  if (!iface || !data || length < kMorvaRtpHeaderLen) return -1;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The sequence number is big-endian in bytes 2 and 3: 0x12 0x34 gives 4660. Its range of 0 to
  // 65535 leaves -1 free to mean that nothing has been sent.
  const int seq = (bytes[2] << 8) | bytes[3];
  if (last_sequence_number_.load() == -1) {
    LOG(LS_INFO) << "MorvaVoiceMediaChannel sends first packet seqnum=" << seq;
  }
  // Recorded before the network send, so a number counts as used even if the send then fails.
  // RestoreSequenceNumber continues from here.
  last_sequence_number_.store(seq);
  vesk_base::Buffer packet(data, static_cast<size_t>(length),
                           std::max(kMorvaMaxRtpPacketLen, static_cast<size_t>(length)));
  return iface->SendPacket(&packet) ? length : -1;
}

// Works like SendPacket, but needs only a nonempty packet and leaves the sequence number alone,
// since RTCP has none of the RTP kind.
int MorvaVoiceMediaChannel::SendRTCPPacket(int, const void* data, int length) {
  NetworkInterface* iface = network_interface();
  if (!iface || !data || length <= 0) return -1;
  vesk_base::Buffer packet(data, static_cast<size_t>(length),
                           std::max(kMorvaMaxRtpPacketLen, static_cast<size_t>(length)));
  return iface->SendRtcp(&packet) ? length : -1;
}

// An SSRC without its own channel falls back to the default one. That is how streams added outside
// conference mode are heard, because AddRecvStream makes no map entry for them. Use
// GetReceiveChannelNum where an unknown SSRC must be told apart.
int MorvaVoiceMediaChannel::ChannelOfSsrc(uint32_t ssrc) {
  vesk_base::CritScope lock(&mux_channels_cs_);
  auto it = mux_channels_.find(ssrc);
  return it == mux_channels_.end() ? voe_channel_ : it->second;
}

void MorvaVoiceMediaChannel::OnPacketReceived(vesk_base::Buffer* packet) {
  if (!packet) return;
  // A packet too short to hold an SSRC is looked up as 0, which normally leads to the default
  // channel; it is still handed on, so the engine decides what to do with it.
  const uint32_t ssrc =
      packet->length() >= static_cast<size_t>(kMorvaRtpHeaderLen) ? MorvaReadBe32(packet->data() + 8)
                                                                   : 0;
  const int channel = ChannelOfSsrc(ssrc);
  VoEWrapper* voe = engine_->voe();
  // Real media ends the ringback on the channel it arrives for. The mark is erased even if the
  // tone had already run out, so later packets skip the query to the engine.
  if (voe->file() && ringback_channels_.count(channel)) {
    if (voe->file()->IsPlayingFileLocally(channel) == 1) {
      voe->file()->StopPlayingFileLocally(channel);
      LOG(LS_INFO) << "Stopped ringback on channel " << channel << " due to incoming media";
    }
    ringback_channels_.erase(channel);
  }
  voe->network()->ReceivedRTPPacket(channel, packet->data(),
                                    static_cast<unsigned int>(packet->length()));
}

void MorvaVoiceMediaChannel::OnRtcpReceived(vesk_base::Buffer* packet) {
  if (!packet) return;
  // RTCP carries the sender's SSRC right after its first four bytes, hence offset 4 here against 8
  // for RTP.
  const uint32_t ssrc = packet->length() >= static_cast<size_t>(kMorvaRtcpHeaderLen)
                            ? MorvaReadBe32(packet->data() + 4)
                            : 0;
  engine_->voe()->network()->ReceivedRTCPPacket(ChannelOfSsrc(ssrc), packet->data(),
                                                static_cast<unsigned int>(packet->length()));
}

// Send stream and sending.

bool MorvaVoiceMediaChannel::AddSendStream(const StreamParams& stream) {
  // Zero in local_ssrc_ means that there is no send stream. It is set only after each engine call
  // below has succeeded, so a failed attempt can be repeated.
  if (local_ssrc_ != 0) {
    LOG(LS_ERROR) << "MorvaVoiceMediaChannel supports one sending channel.";
    return false;
  }
  VoEWrapper* voe = engine_->voe();
  const uint32_t ssrc = stream.first_ssrc();
  if (voe->rtp()->SetLocalSSRC(voe_channel_, ssrc) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetSendSSRC", voe_channel_, ssrc), LastError());
    return false;
  }
  {
    vesk_base::CritScope lock(&mux_channels_cs_);
    // Receive channels that already exist take over the new local SSRC; those added later copy it
    // from the default channel in AddRecvStream.
    for (const auto& [recv_ssrc, channel] : mux_channels_) {
      if (voe->rtp()->SetLocalSSRC(channel, ssrc) != 0) {
        LogMorvaCallFailure(MorvaCallText("SetLocalSSRC", channel, recv_ssrc), LastError());
        return false;
      }
    }
  }
  char cname[256] = {};
  // Copies at most 255 characters; the zeroed array guarantees the terminator, so a longer name is
  // cut rather than left open.
  std::strncpy(cname, stream.cname.c_str(), sizeof(cname) - 1);
  if (voe->rtp()->SetRTCP_CNAME(voe_channel_, cname) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetRTCP_CNAME", voe_channel_, stream.cname), LastError());
    return false;
  }
  local_ssrc_ = ssrc;
  // Catches up with a SetSend call that came before there was a stream to send.
  if (desired_send_ != send_) return ChangeSend(desired_send_);
  return true;
}

// Leaves desired_send_ as it was, so a send stream added later resumes the wanted state. Stopping
// cannot fail from the caller's view, because ChangeSend only logs a failed StopSend.
bool MorvaVoiceMediaChannel::RemoveSendStream(uint32_t ssrc) {
  if (ssrc != local_ssrc_) return false;
  local_ssrc_ = 0;
  ChangeSend(SEND_NOTHING);
  return true;
}

// Without a send stream the wish is only recorded and the call succeeds; AddSendStream applies it
// later.
bool MorvaVoiceMediaChannel::SetSend(SendFlags flag) {
  desired_send_ = flag;
  if (local_ssrc_ != 0) return ChangeSend(flag);
  return true;
}

// Makes the numbering go on where the last packet left off when sending starts again, so the
// receiver sees one continuous stream. It has to run before StartSend, as it sets the initial
// number. Before the first packet the engine keeps its own choice.
void MorvaVoiceMediaChannel::RestoreSequenceNumber() {
  const int last = last_sequence_number_.load();
  if (last == -1) return;
  LOG(LS_INFO) << "MorvaVoiceMediaChannel restores seqnum=" << last + 1;
  // The cast keeps the low 16 bits, which gives the wrap that RTP expects: after 65535 the sum is
  // 65536 and the engine gets 0.
  if (engine_->voe()->sync()->SetInitSequenceNumber(voe_channel_,
                                                    static_cast<short>(last + 1)) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetInitSequenceNumber", voe_channel_, last + 1),
                        LastError());
  }
}

// Moves the engine from send_ to the requested state; asking for the current state does nothing.
// send_ changes only at the end, so after a failure it still holds the old state and the same
// request is tried again.
bool MorvaVoiceMediaChannel::ChangeSend(SendFlags send) {
  if (send == send_) return true;
  VoEWrapper* voe = engine_->voe();
  if (send == SEND_MICROPHONE) {
    // Options stored by SetOptions while the channel was idle reach the engine here.
    engine_->SetOptionOverrides(options_);
    RestoreSequenceNumber();
    if (voe->base()->StartSend(voe_channel_) != 0) {
      LogMorvaCallFailure(MorvaCallText("StartSend", voe_channel_), LastError());
      return false;
    }
    // The microphone may be replaced by the ringback file from an earlier SEND_RINGBACKTONE, so
    // that file is stopped. The file interface can be absent, in which case there is nothing to
    // stop.
    if (voe->file() && voe->file()->StopPlayingFileAsMicrophone(voe_channel_) != 0) {
      LogMorvaCallFailure(MorvaCallText("StopPlayingFileAsMicrophone", voe_channel_),
                          LastError());
      return false;
    }
  } else if (send == SEND_RINGBACKTONE) {
    // Sending the tone needs both a tone from SetRingbackTone and the engine's file interface.
    if (!ringback_tone_ || !voe->file()) return false;
    // The file replaces the microphone before StartSend, so no microphone audio goes out ahead of
    // the tone.
    if (voe->file()->StartPlayingFileAsMicrophone(voe_channel_, ringback_tone_.get(), false,
                                                  kMorvaClipFormat, 1.0f) != 0) {
      LogMorvaCallFailure(MorvaCallText("StartPlayingFileAsMicrophone", voe_channel_,
                                        static_cast<const void*>(ringback_tone_.get()), 0),
                          LastError());
      return false;
    }
    LOG(LS_INFO) << "File StartPlayingFileAsMicrophone Succeeded. channel:" << voe_channel_;
    RestoreSequenceNumber();
    if (voe->base()->StartSend(voe_channel_) != 0) {
      LogMorvaCallFailure(MorvaCallText("StartSend", voe_channel_), LastError());
      return false;
    }
  } else {
    // A failed stop is logged, yet the state still becomes the requested one and the engine's
    // option overrides are cleared.
    if (voe->base()->StopSend(voe_channel_) != 0) {
      LogMorvaCallFailure(MorvaCallText("StopSend", voe_channel_), LastError());
    }
    engine_->ClearOptionOverrides();
  }
  send_ = send;
  return true;
}

// Receive streams and playout.

bool MorvaVoiceMediaChannel::AddRecvStream(const StreamParams& stream) {
  // The lock is held for the whole call, so a packet cannot be routed by a half-finished change.
  // The code below may therefore use only helpers that do not take the lock themselves, such as
  // the SetPlayout overload with a channel number.
  vesk_base::CritScope lock(&mux_channels_cs_);
  bool conference = false;
  // Outside conference mode no channel is made: the stream plays through the default channel by
  // the fallback in ChannelOfSsrc. The mode is read at this moment, so changing it later does not
  // move streams already added.
  if (!options_.conference_mode.Get(&conference) || !conference) {
    LOG(LS_INFO) << "Recv stream " << stream.first_ssrc() << " reuse default channel";
    return true;
  }
  // A conference stream maps exactly one SSRC to one channel, and a duplicate is refused so that
  // the existing channel is not lost from the map.
  if (stream.ssrcs.size() != 1) return false;
  const uint32_t ssrc = stream.first_ssrc();
  if (mux_channels_.count(ssrc)) return false;
  VoEWrapper* voe = engine_->voe();
  const int channel = engine_->CreateMediaVoiceChannel();
  if (channel == -1) {
    LogMorvaCallFailure(MorvaCallText("CreateChannel"), LastError());
    return false;
  }
  // A channel that is not kept is deleted again.
  auto fail = [&]() {
    voe->network()->DeRegisterExternalTransport(channel);
    voe->base()->DeleteChannel(channel);
    return false;
  };
  if (voe->network()->SetExternalTransport(channel, *this) != 0) {
    LogMorvaCallFailure(
        MorvaCallText("SetExternalTransport", channel, static_cast<const void*>(this)),
        LastError());
    return fail();
  }
  unsigned int local_ssrc = 0;
  // The default channel holds the local SSRC; the new channel takes the same one so that both
  // report under a single identity.
  if (voe->rtp()->GetLocalSSRC(voe_channel_, local_ssrc) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetSendSSRC", voe_channel_, &local_ssrc), LastError());
    return fail();
  }
  if (voe->rtp()->SetLocalSSRC(channel, local_ssrc) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetSendSSRC", channel, local_ssrc), LastError());
    return fail();
  }
  ResetRecvCodecs(channel);
  // Payload numbers are copied from the default channel, which SetRecvCodecs always configures
  // too. A codec with no number there is skipped. With no receive codecs set yet there is nothing
  // to copy, and SetRecvCodecs will reach this channel through the map.
  if (!recv_codecs_.empty()) {
    morva::VoECodec* codec_api = voe->codec();
    const int count = codec_api->NumOfCodecs();
    for (int i = 0; i < count; ++i) {
      morva::CodecInst inst;
      if (codec_api->GetCodec(i, inst) != 0) continue;
      inst.rate = 0;
      if (codec_api->GetRecPayloadType(voe_channel_, inst) != 0) continue;
      if (codec_api->SetRecPayloadType(channel, inst) != 0) {
        LogMorvaCallFailure(MorvaCallText("SetRecPayloadType", channel, MorvaCodecText(inst)),
                            LastError());
        return fail();
      }
    }
  }
  // The first separate stream takes over playout from the default channel. The test must come
  // before the insertion below, since afterwards the map is no longer empty.
  if (mux_channels_.empty() && playout_) {
    LOG(LS_INFO) << "Disabling playback on the default voice channel";
    SetPlayout(voe_channel_, false);
  }
  mux_channels_[ssrc] = channel;
  LOG(LS_INFO) << "New audio stream " << ssrc << " registered to VoiceEngine channel #"
               << channel << ".";
  // The new channel follows the current playout state, so a stream added while playout is off
  // stays silent until ChangePlayout turns it on.
  return SetPlayout(channel, playout_);
}

bool MorvaVoiceMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  vesk_base::CritScope lock(&mux_channels_cs_);
  return RemoveRecvStreamLocked(ssrc);
}

// The caller must hold mux_channels_cs_. An unknown SSRC counts as success, which fits streams
// that AddRecvStream accepted without making a channel. If the engine cannot delete the channel,
// the entry stays in the map and the result is false.
bool MorvaVoiceMediaChannel::RemoveRecvStreamLocked(uint32_t ssrc) {
  auto it = mux_channels_.find(ssrc);
  if (it == mux_channels_.end()) return true;
  const int channel = it->second;
  VoEWrapper* voe = engine_->voe();
  if (voe->network()->DeRegisterExternalTransport(channel) != 0) {
    LogMorvaCallFailure(MorvaCallText("DeRegisterExternalTransport", channel), LastError());
  }
  LOG(LS_INFO) << "Removing audio stream " << ssrc << " with VoiceEngine channel #" << channel
               << ".";
  if (voe->base()->DeleteChannel(channel) != 0) {
    LogMorvaCallFailure(MorvaCallText("DeleteChannel", channel), LastError());
    return false;
  }
  mux_channels_.erase(it);
  // Drops the mark along with the channel, so it cannot apply to a later channel that is given the
  // same number.
  ringback_channels_.erase(channel);
  // Mirrors AddRecvStream: once the last separate stream is gone, the default channel plays again.
  if (mux_channels_.empty() && playout_) {
    LOG(LS_INFO) << "Enabling playback on the default voice channel";
    SetPlayout(voe_channel_, true);
  }
  return true;
}

// Two overloads share this name: this one sets the state of the whole object, while the one with a
// channel number acts on a single engine channel and touches no state.
bool MorvaVoiceMediaChannel::SetPlayout(bool playout) {
  desired_playout_ = playout;
  return ChangePlayout(playout);
}

// Either the default channel or the separate receive channels are switched, not both, which keeps
// the default one silent while separate streams exist. The first failure ends the loop, and
// playout_ keeps its old value so that a repeated call goes through all channels again.
bool MorvaVoiceMediaChannel::ChangePlayout(bool playout) {
  if (playout_ == playout) return true;
  bool result = true;
  vesk_base::CritScope lock(&mux_channels_cs_);
  if (mux_channels_.empty()) result = SetPlayout(voe_channel_, playout);
  for (const auto& [ssrc, channel] : mux_channels_) {
    if (!result) break;
    if (!SetPlayout(channel, playout)) {
      LOG(LS_ERROR) << "SetPlayout " << playout << " on channel " << channel << " failed";
      result = false;
    }
  }
  if (result) playout_ = playout;
  return result;
}

// Takes no lock, because callers already hold it. Only starting can fail; the result of stopping
// is not examined, so a call with false returns true.
bool MorvaVoiceMediaChannel::SetPlayout(int channel, bool playout) {
  VoEWrapper* voe = engine_->voe();
  if (playout) {
    LOG(LS_INFO) << "Starting playout for channel #" << channel;
    if (voe->base()->StartPlayout(channel) != 0) {
      LogMorvaCallFailure(MorvaCallText("StartPlayout", channel), LastError());
      return false;
    }
  } else {
    LOG(LS_INFO) << "Stopping playout for channel #" << channel;
    voe->base()->StopPlayout(channel);
  }
  return true;
}

// Codecs.

bool MorvaVoiceMediaChannel::SetRecvCodecs(const std::vector<AudioCodec>& codecs) {
  LOG(LS_INFO) << "Setting receive voice codecs:";
  auto same = [](const AudioCodec& a, const AudioCodec& b) {
    return a.id == b.id && a.name == b.name && a.clockrate == b.clockrate &&
           a.bitrate == b.bitrate && a.channels == b.channels && a.preference == b.preference &&
           a.params == b.params;
  };
  // The same list in the same order needs no engine calls. A reordered list counts as different,
  // as does a change in preference alone.
  if (codecs.size() == recv_codecs_.size() &&
      std::equal(codecs.begin(), codecs.end(), recv_codecs_.begin(), same)) {
    return true;
  }
  VoEWrapper* voe = engine_->voe();
  bool ret = true;
  for (const AudioCodec& codec : codecs) {
    if (!ret) break;
    morva::CodecInst inst;
    if (!engine_->FindMorvaCodec(codec, &inst)) {
      LOG(LS_WARNING) << "Unknown codec " << MorvaCodecText(codec);
      ret = false;
      break;
    }
    LOG(LS_INFO) << MorvaCodecText(codec);
    // The id from the description is the number that incoming packets carry, so it replaces
    // whatever the lookup put there.
    inst.pltype = codec.id;
    // The default channel is configured even when separate channels exist, because AddRecvStream
    // copies its numbers from there.
    if (voe->codec()->SetRecPayloadType(voe_channel_, inst) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetRecPayloadType", voe_channel_, MorvaCodecText(inst)),
                          LastError());
      ret = false;
      break;
    }
    vesk_base::CritScope lock(&mux_channels_cs_);
    for (const auto& [ssrc, channel] : mux_channels_) {
      if (voe->codec()->SetRecPayloadType(channel, inst) != 0) {
        LogMorvaCallFailure(MorvaCallText("SetRecPayloadType", channel, MorvaCodecText(inst)),
                            LastError());
        ret = false;
        // Leaves only the inner loop; the check of ret at the top of the outer loop then ends the
        // whole run.
        break;
      }
    }
  }
  // Stored only after full success. After a failure some codecs may already be registered, but the
  // old list stays here, so repeating the new one is not mistaken for a no-op.
  if (ret) recv_codecs_ = codecs;
  return ret;
}

// Finds the codec that RED protects and writes its engine form to send_codec. The parameter must
// name the same id twice: "111/111" selects 111, while "111/103" is refused because the two parts
// differ. The id must then belong to a listed codec that the engine knows.
bool MorvaVoiceMediaChannel::FindRedCodec(const std::vector<AudioCodec>& codecs,
                                          const AudioCodec& red, morva::CodecInst* send_codec) {
  int red_pt = -1;
  std::string value;
  auto param = red.params.find("");
  if (param != red.params.end()) {
    value = param->second;
    std::vector<std::string> parts;
    vesk_base::split(value, '/', &parts);
    // Any integer names the protected id; one that no listed codec has is
    // reported as invalid below.
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old value
    // has to be removed first.
    errno = 0;
    const long pt = parts.size() == 2 && parts[0] == parts[1] && !parts[0].empty()
                        ? std::strtol(parts[0].c_str(), &end, 10)
                        : 0;
    // end stays null when the text failed the shape test and strtol never ran, which separates a
    // refused value from a genuine "0/0". The null test must come first because *end is read after
    // it. Text such as "12x" stops at the x and is refused.
    if (end != nullptr && end != parts[0].c_str() && *end == '\0' && errno == 0 &&
        pt >= std::numeric_limits<int>::min() && pt <= std::numeric_limits<int>::max()) {
      red_pt = static_cast<int>(pt);
    } else {
      LOG(LS_WARNING) << "RED params " << value << " not supported.";
      return false;
    }
  } else if (red.params.empty()) {
    LOG(LS_WARNING) << "RED params not present, using defaults";
    // Without parameters the second list entry is assumed to be the protected one, as RED normally
    // comes first. In a list of one, red_pt stays -1.
    if (codecs.size() > 1) red_pt = codecs[1].id;
  }
  for (const AudioCodec& codec : codecs) {
    if (codec.id == red_pt && engine_->FindMorvaCodec(codec, send_codec)) return true;
  }
  LOG(LS_WARNING) << "RED params " << value << " are invalid.";
  return false;
}

// Configures sending from a list in order of preference: the first usable codec is sent, and
// telephone events, comfort noise and RED add features around it. Unknown codecs are skipped,
// unlike in SetRecvCodecs, where one makes the call fail.
bool MorvaVoiceMediaChannel::SetSendCodecs(const std::vector<AudioCodec>& codecs) {
  VoEWrapper* voe = engine_->voe();
  // Features of the previous list are switched off first, so that one missing from the new list
  // does not stay on.
  dtmf_allowed_ = false;
  voe->codec()->SetVADStatus(voe_channel_, false, morva::kVadConventional, false);
  voe->rtp()->SetFECStatus(voe_channel_, false, -1);

  bool first = true;
  morva::CodecInst send_codec;
  for (const AudioCodec& codec : codecs) {
    morva::CodecInst inst;
    if (!engine_->FindMorvaCodec(codec, &inst)) {
      LOG(LS_WARNING) << "Unknown codec " << MorvaCodecText(codec);
      continue;
    }
    if (MorvaNamed(codec.name, "telephone-event") ||
        MorvaNamed(codec.name, "audio/telephone-event")) {
      if (voe->dtmf()->SetSendTelephoneEventPayloadType(voe_channel_,
                                                        static_cast<unsigned char>(codec.id)) !=
          0) {
        LogMorvaCallFailure(
            MorvaCallText("SetSendTelephoneEventPayloadType", voe_channel_, codec.id),
            LastError());
        return false;
      }
      // PressDTMF refuses to send until a list with telephone events has come through here.
      dtmf_allowed_ = true;
    }
    if (MorvaNamed(codec.name, "CN")) {
      // Only 16000 and 32000 Hz get their payload number set here. 8000 Hz passes on to the VAD
      // check without it, and other rates are skipped.
      if (codec.clockrate == 16000 || codec.clockrate == 32000) {
        if (voe->codec()->SetSendCNPayloadType(
                voe_channel_, codec.id, static_cast<morva::PayloadFrequencies>(codec.clockrate)) !=
            0) {
          LogMorvaCallFailure(
              MorvaCallText("SetSendCNPayloadType", voe_channel_, codec.id, codec.clockrate),
              LastError());
        }
      } else if (codec.clockrate != 8000) {
        LOG(LS_WARNING) << "CN frequency " << codec.clockrate << " not supported.";
        continue;
      }
      // Comfort noise is useful only at the rate of the codec being sent, so its entry has to
      // follow that codec in the list. With a 16000 Hz codec first, CN/16000 turns VAD on and
      // CN/8000 does not.
      if (codec.clockrate == send_codec.plfreq) {
        LOG(LS_INFO) << "Enabling VAD";
        if (voe->codec()->SetVADStatus(voe_channel_, true, morva::kVadConventional, false) != 0) {
          LogMorvaCallFailure(MorvaCallText("SetVADStatus", voe_channel_, 1), LastError());
          return false;
        }
      }
    }
    // Runs until a send codec is chosen. If RED leads with id 127 and "111/111", codec 111 is sent
    // and 127 becomes the FEC payload type; the later entry for 111 changes nothing. If RED cannot
    // be resolved, first stays true and the next usable codec is taken.
    if (first) {
      if (!MorvaNamed(codec.name, "red")) {
        send_codec = inst;
        first = false;
      } else if (FindRedCodec(codecs, codec, &send_codec)) {
        LOG(LS_INFO) << "Enabling FEC";
        if (voe->rtp()->SetFECStatus(voe_channel_, true, codec.id) != 0) {
          LogMorvaCallFailure(MorvaCallText("SetFECStatus", voe_channel_, 1, codec.id),
                              LastError());
          return false;
        }
        first = false;
      }
    }
  }
  // Reached not only for an empty list but also when no entry was usable. PCMU has the fixed RTP
  // payload type 0, so it needs no agreed number.
  if (first) {
    LOG(LS_WARNING) << "Received empty list of codecs; using PCMU/8000";
    AudioCodec pcmu(0, "PCMU", 8000, 0, 1, 0);
    engine_->FindMorvaCodec(pcmu, &send_codec);
  }
  LOG(LS_INFO) << "Selected voice codec " << MorvaCodecText(send_codec)
               << ", bitrate=" << send_codec.rate;
  if (voe->codec()->SetSendCodec(voe_channel_, send_codec) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetSendCodec", voe_channel_, MorvaCodecText(send_codec)),
                        LastError());
    return false;
  }
  // Replaced only after the engine has accepted the codec, so the name that GetStats reports is
  // that of the last accepted one.
  send_codec_ = std::make_unique<morva::CodecInst>(send_codec);
  return true;
}

// Header extensions and bandwidth.

bool MorvaVoiceMediaChannel::SetRecvRtpHeaderExtensions(const std::vector<RtpHeaderExtension>&) {
  // Accepts whatever list it is given and configures nothing.
  return true;
}

// Only the audio level extension is acted on, and the first entry with its URI wins. Others are
// ignored without an error. Leaving it out of the list switches the indication off.
bool MorvaVoiceMediaChannel::SetSendRtpHeaderExtensions(
    const std::vector<RtpHeaderExtension>& extensions) {
  const RtpHeaderExtension* audio_level = nullptr;
  for (const RtpHeaderExtension& extension : extensions) {
    if (extension.uri == kMorvaAudioLevelUri) {
      audio_level = &extension;
      break;
    }
  }
  if (audio_level &&
      (audio_level->id < kMorvaMinAudioLevelId || audio_level->id > kMorvaMaxAudioLevelId)) {
    LOG(LS_WARNING) << "Invalid RTP header extension id " << audio_level->id;
    return false;
  }
  const bool enable = audio_level != nullptr;
  // The engine refuses id 0 also when the indication is switched off: a
  // description without the extension would fail the whole content. It is
  // switched off with a valid id.
  const int id = enable ? audio_level->id : kMorvaMinAudioLevelId;
  if (engine_->voe()->rtp()->SetRTPAudioLevelIndicationStatus(
          voe_channel_, enable, static_cast<unsigned char>(id)) != 0) {
    LogMorvaCallFailure(
        MorvaCallText("SetRTPAudioLevelIndicationStatus", voe_channel_, enable, id), LastError());
    return false;
  }
  return true;
}

// Refuses each request, so the send rate stays as SetSendCodecs chose it.
bool MorvaVoiceMediaChannel::SetSendBandwidth(bool, int) { return false; }

// Mute, DTMF, typing.

bool MorvaVoiceMediaChannel::Mute(bool muted) {
  if (engine_->voe()->volume()->SetInputMute(voe_channel_, muted) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetInputMute", voe_channel_, muted), LastError());
    return false;
  }
  return true;
}

// Needs telephone events in the last codec list. Here playout controls the local feedback tone,
// which is set before the event is sent so that it applies to this key press.
bool MorvaVoiceMediaChannel::PressDTMF(int event, bool playout) {
  if (!dtmf_allowed_) return false;
  VoEWrapper* voe = engine_->voe();
  if (voe->dtmf()->SetDtmfFeedbackStatus(playout, false) != 0) {
    LogMorvaCallFailure(MorvaCallText("SendDTMF", voe_channel_, playout), LastError());
    return false;
  }
  if (voe->dtmf()->SendTelephoneEvent(voe_channel_, event, true, kMorvaDtmfLengthMs,
                                      kMorvaDtmfAttenuationDb) != 0) {
    LogMorvaCallFailure(MorvaCallText("SendDTMF", voe_channel_, event, 1), LastError());
    return false;
  }
  return true;
}

// The engine counts in seconds and callers get milliseconds, so 3 becomes 3000. The result is -1
// when the engine has no answer.
int MorvaVoiceMediaChannel::GetTimeSinceLastTyping() {
  int seconds = 0;
  if (engine_->voe()->processing()->TimeSinceLastTyping(seconds) != 0) {
    LogMorvaCallFailure(MorvaCallText("TimeSinceLastTyping", &seconds), LastError());
    return -1;
  }
  return seconds * 1000;
}

bool MorvaVoiceMediaChannel::SetTypingDetectionParameters(int time_window, int cost_per_typing,
                                                          int reporting_threshold,
                                                          int penalty_decay) {
  if (engine_->voe()->processing()->SetTypingDetectionParameters(
          time_window, cost_per_typing, reporting_threshold, penalty_decay, 0) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetTypingDetectionParameters", time_window,
                                      cost_per_typing, reporting_threshold, penalty_decay),
                        LastError());
    return false;
  }
  return true;
}

// Levels and scaling.

bool MorvaVoiceMediaChannel::GetActiveStreams(std::vector<std::pair<uint32_t, int>>* actives) {
  // Lists only separate receive streams with a level above zero. The default channel is not
  // included, so outside conference mode the list is empty. A channel whose level cannot be read
  // is left out.
  actives->clear();
  vesk_base::CritScope lock(&mux_channels_cs_);
  for (const auto& [ssrc, channel] : mux_channels_) {
    unsigned int level = 0;
    if (engine_->voe()->volume()->GetSpeechOutputLevel(channel, level) == 0 && level > 0) {
      actives->push_back({ssrc, static_cast<int>(level)});
    }
  }
  return true;
}

int MorvaVoiceMediaChannel::GetOutputLevel() {
  morva::VoEVolumeControl* volume = engine_->voe()->volume();
  unsigned int level = 0;
  // Takes the loudest of the default and the separate channels. A failed query counts as -1, below
  // any real level, so -1 is returned only when none could be read.
  int highest = volume->GetSpeechOutputLevel(voe_channel_, level) == 0 ? static_cast<int>(level)
                                                                        : -1;
  vesk_base::CritScope lock(&mux_channels_cs_);
  for (const auto& [ssrc, channel] : mux_channels_) {
    const int channel_level =
        volume->GetSpeechOutputLevel(channel, level) == 0 ? static_cast<int>(level) : -1;
    highest = std::max(highest, channel_level);
  }
  return highest;
}

bool MorvaVoiceMediaChannel::SetOutputScaling(uint32_t ssrc, double left, double right) {
  vesk_base::CritScope lock(&mux_channels_cs_);
  std::vector<int> channels;
  // SSRC 0 stands for the default channel together with each separate one; any other value must
  // have its own channel.
  if (ssrc == 0) {
    channels.push_back(voe_channel_);
    for (const auto& [recv_ssrc, channel] : mux_channels_) channels.push_back(channel);
  } else {
    auto it = mux_channels_.find(ssrc);
    if (it == mux_channels_.end()) {
      LOG(LS_WARNING) << "Cannot find channel for ssrc:" << ssrc;
      return false;
    }
    channels.push_back(it->second);
  }
  // The engine takes one volume plus a pan for each side, so the louder side becomes the volume
  // and the pans are relative to it. Left 0.5 and right 2.0 give scale 2.0 with pans 0.25 and 1.0.
  const double scale = std::max(left, right);
  // Near zero the division is left out: with both sides at 0 it would be 0 divided by 0, and a
  // volume of zero is silent whatever the pan.
  if (scale > 0.0001) {
    left /= scale;
    right /= scale;
  }
  morva::VoEVolumeControl* volume = engine_->voe()->volume();
  for (int channel : channels) {
    if (volume->SetChannelOutputVolumeScaling(channel, static_cast<float>(scale)) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetChannelOutputVolumeScaling", channel, scale),
                          LastError());
      return false;
    }
    // A failed pan is only logged, as the overall volume has already been applied; a failed volume
    // above ends the call, with earlier channels already changed.
    if (volume->SetOutputVolumePan(channel, static_cast<float>(left),
                                   static_cast<float>(right)) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetOutputVolumePan", channel, left, right),
                          LastError());
    }
    LOG(LS_INFO) << "SetOutputScaling to left=" << left * scale << " right=" << right * scale
                 << " for channel " << channel << " and ssrc " << ssrc;
  }
  return true;
}

// Undoes the split made in SetOutputScaling: scale 2.0 with pans 0.25 and 1.0 gives back 0.5 and
// 2.0. SSRC 0 reads the default channel alone. On false the outputs are not written.
bool MorvaVoiceMediaChannel::GetOutputScaling(uint32_t ssrc, double* left, double* right) {
  if (!left || !right) return false;
  vesk_base::CritScope lock(&mux_channels_cs_);
  int channel = -1;
  if (ssrc == 0) {
    channel = voe_channel_;
  } else {
    auto it = mux_channels_.find(ssrc);
    if (it != mux_channels_.end()) channel = it->second;
  }
  if (channel == -1) {
    LOG(LS_WARNING) << "Cannot find channel for ssrc:" << ssrc;
    return false;
  }
  morva::VoEVolumeControl* volume = engine_->voe()->volume();
  float scale = 0.0f;
  if (volume->GetChannelOutputVolumeScaling(channel, scale) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetChannelOutputVolumeScaling", channel, &scale),
                        LastError());
    return false;
  }
  float left_pan = 0.0f;
  float right_pan = 0.0f;
  if (volume->GetOutputVolumePan(channel, left_pan, right_pan) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetOutputVolumePan", channel, &left_pan, &right_pan),
                        LastError());
    // Without a pan both sides count as full, so each output equals the overall volume.
    left_pan = 1.0f;
    right_pan = 1.0f;
  }
  *left = static_cast<double>(left_pan) * scale;
  *right = static_cast<double>(right_pan) * scale;
  return true;
}

// Ringback tone.

bool MorvaVoiceMediaChannel::SetRingbackTone(const char* buf, int len) {
  // A null buffer or a length of zero or less gives a stream of size 0, so ringback_tone_ is set
  // after this call in each case.
  ringback_tone_ = std::make_unique<MorvaSoundclipStream>(
      buf, buf && len > 0 ? static_cast<size_t>(len) : 0);
  return true;
}

bool MorvaVoiceMediaChannel::PlayRingbackTone(uint32_t ssrc, bool play, bool loop) {
  VoEWrapper* voe = engine_->voe();
  // This also applies to stopping: without a tone nothing can have been started here.
  if (!ringback_tone_ || !voe->file()) return false;
  int channel = -1;
  {
    vesk_base::CritScope lock(&mux_channels_cs_);
    if (ssrc == 0) {
      channel = voe_channel_;
    } else {
      auto it = mux_channels_.find(ssrc);
      if (it != mux_channels_.end()) channel = it->second;
    }
  }
  if (channel == -1) return false;
  if (play) {
    // All channels share this one stream object, so its loop setting and position belong to the
    // tone and not to a channel. The rewind makes each start begin with the first sample.
    ringback_tone_->set_loop(loop);
    ringback_tone_->Rewind();
    if (voe->file()->StartPlayingFileLocally(channel, ringback_tone_.get(), kMorvaClipFormat,
                                             1.0f, 0, 0) != 0) {
      LogMorvaCallFailure(MorvaCallText("StartPlayingFileLocally", channel,
                                        static_cast<const void*>(ringback_tone_.get())),
                          LastError());
      LOG(LS_ERROR) << "Unable to start ringback tone";
      return false;
    }
    // The mark lets OnPacketReceived end the tone when media arrives for this channel.
    ringback_channels_.insert(channel);
    LOG(LS_INFO) << "Started ringback on channel " << channel;
    return true;
  }
  // A tone that has already ended by itself is not an error, so the stop is issued only while the
  // engine reports it as playing.
  if (voe->file()->IsPlayingFileLocally(channel) == 1 &&
      voe->file()->StopPlayingFileLocally(channel) != 0) {
    LogMorvaCallFailure(MorvaCallText("StopPlayingFileLocally", channel), LastError());
    return false;
  }
  LOG(LS_INFO) << "Stopped ringback on channel " << channel;
  ringback_channels_.erase(channel);
  return true;
}

// Statistics.

bool MorvaVoiceMediaChannel::GetStats(VoiceMediaInfo* info) {
  // Appends one sender and a receiver for each readable channel; info is not cleared first. It
  // returns false only when the default channel cannot give its statistics or local SSRC, and
  // other gaps are filled with markers.
  VoEWrapper* voe = engine_->voe();
  morva::RTCPStatistics stats;
  unsigned int ssrc = 0;
  if (voe->rtp()->GetRTCPStatistics(voe_channel_, stats) != 0 ||
      voe->rtp()->GetLocalSSRC(voe_channel_, ssrc) != 0) {
    return false;
  }
  VoiceSenderInfo sinfo;
  sinfo.ssrc = ssrc;
  // The name is in a fixed array, so strnlen bounds the read even if no terminator is present.
  sinfo.codec_name = send_codec_ ? std::string(send_codec_->plname, strnlen(send_codec_->plname,
                                                                            sizeof(send_codec_->plname)))
                                 : std::string();
  sinfo.bytes_sent = stats.bytesSent;
  sinfo.packets_sent = stats.packetsSent;
  // A round trip below 1 ms is reported as unknown.
  sinfo.rtt_ms = stats.rttMs < 1 ? -1 : stats.rttMs;

  unsigned int ntp_high = 0, ntp_low = 0, timestamp = 0, playout_timestamp = 0, jitter = 0;
  unsigned short fraction_lost = 0;
  morva::CodecInst codec;
  if (voe->rtp()->GetRemoteRTCPData(voe_channel_, ntp_high, ntp_low, timestamp,
                                    playout_timestamp, &jitter, &fraction_lost) == 0 &&
      voe->codec()->GetSendCodec(voe_channel_, codec) == 0) {
    // RTCP gives the loss as a fraction of 256, so 64 means 0.25.
    sinfo.fraction_lost = static_cast<float>(fraction_lost) / 256;
    // Jitter comes in samples: at 16000 Hz there are 16 per millisecond, so 480 gives 30 ms. The
    // test on the rate prevents a division by zero, since below 1000 the integer quotient is 0.
    sinfo.jitter_ms = codec.plfreq >= 1000 ? static_cast<int>(jitter / (codec.plfreq / 1000)) : 0;
  } else {
    sinfo.fraction_lost = -1;
    sinfo.jitter_ms = -1;
  }
  sinfo.packets_lost = -1;
  sinfo.ext_seqnum = -1;
  unsigned int level = 0;
  sinfo.audio_level =
      voe->volume()->GetSpeechInputLevelFullRange(level) == 0 ? static_cast<int>(level) : -1;
  // The markers -100 and -1 stay in place unless the engine has echo metrics switched on and each
  // query succeeds; gain and delay are filled in independently.
  sinfo.echo_return_loss = -100;
  sinfo.echo_return_loss_enhancement = -100;
  sinfo.echo_delay_median_ms = -1;
  sinfo.echo_delay_std_ms = -1;
  bool metrics = false;
  if (voe->processing()->GetEcMetricsStatus(metrics) == 0 && metrics) {
    int erl = 0, erle = 0, rerl = 0, a_nlp = 0;
    if (voe->processing()->GetEchoMetrics(erl, erle, rerl, a_nlp) == 0) {
      sinfo.echo_return_loss = erl;
      sinfo.echo_return_loss_enhancement = erle;
    }
    int median = 0, std_dev = 0;
    if (voe->processing()->GetEcDelayMetrics(median, std_dev) == 0) {
      sinfo.echo_delay_median_ms = median;
      sinfo.echo_delay_std_ms = std_dev;
    }
  }
  info->senders.push_back(sinfo);

  std::vector<int> channels;
  {
    vesk_base::CritScope lock(&mux_channels_cs_);
    // The channel numbers are copied so that the lock is not held during the many engine queries
    // that follow.
    for (const auto& [recv_ssrc, channel] : mux_channels_) channels.push_back(channel);
  }
  // The default channel is reported only when it is the one playing received audio.
  if (channels.empty()) channels.push_back(voe_channel_);
  for (int channel : channels) {
    unsigned int remote_ssrc = 0;
    morva::RTCPStatistics rstats;
    morva::CodecInst rcodec;
    // A channel that cannot give all three is left out of the report without failing the call.
    if (voe->rtp()->GetRemoteSSRC(channel, remote_ssrc) != 0 ||
        voe->rtp()->GetRTCPStatistics(channel, rstats) != 0 ||
        voe->codec()->GetRecCodec(channel, rcodec) != 0) {
      continue;
    }
    VoiceReceiverInfo rinfo;
    rinfo.ssrc = remote_ssrc;
    rinfo.bytes_rcvd = rstats.bytesReceived;
    rinfo.packets_rcvd = rstats.packetsReceived;
    rinfo.packets_lost = static_cast<int>(rstats.cumulativeLost);
    rinfo.ext_seqnum = static_cast<int>(rstats.extendedMax);
    rinfo.fraction_lost = static_cast<float>(rstats.fractionLost) / 256;
    const int per_ms = rcodec.plfreq / 1000;
    rinfo.jitter_ms = per_ms >= 1 ? static_cast<int>(rstats.jitterSamples / per_ms) : 0;
    morva::ACMNetworkStatistics ns;
    // The jitter buffer and sync interfaces may be absent; the fields then keep the values that
    // VoiceReceiverInfo starts with.
    if (voe->jitbuf() && voe->jitbuf()->GetNetworkStatistics(channel, ns) == 0) {
      rinfo.jitter_buffer_ms = ns.current_buffer_size_ms;
      rinfo.jitter_buffer_preferred_ms = ns.preferred_buffer_size_ms;
    }
    int delay = 0;
    if (voe->sync() && voe->sync()->GetDelayEstimate(channel, delay) == 0) {
      rinfo.delay_estimate_ms = delay;
    }
    rinfo.audio_level = voe->volume()->GetSpeechOutputLevelFullRange(channel, level) == 0
                            ? static_cast<int>(level)
                            : -1;
    info->receivers.push_back(rinfo);
  }
  return true;
}

// Errors, options and SSRC lookup.

void MorvaVoiceMediaChannel::GetLastMediaError(uint32_t* ssrc, Error* error) {
  if (ssrc) FindSsrc(voe_channel_, ssrc);
  if (error) *error = MorvaErrorToChannelError(LastError());
}

// Maps an engine channel number back to an SSRC. The default channel answers with the local SSRC,
// the separate ones with the remote SSRC they were added for, and a number that belongs to neither
// gives false.
bool MorvaVoiceMediaChannel::FindSsrc(int channel_num, uint32_t* ssrc) {
  vesk_base::CritScope lock(&mux_channels_cs_);
  if (channel_num == voe_channel_) {
    unsigned int local = 0;
    if (engine_->voe()->rtp()->GetLocalSSRC(voe_channel_, local) == 0) *ssrc = local;
    return true;
  }
  // Channel -1 names no particular channel; this object claims it with SSRC 0, but only while it
  // is sending.
  if (channel_num == -1 && send_ != SEND_NOTHING) {
    *ssrc = 0;
    return true;
  }
  for (const auto& [recv_ssrc, channel] : mux_channels_) {
    if (channel == channel_num) {
      *ssrc = recv_ssrc;
      return true;
    }
  }
  return false;
}

// Gives -1 for an SSRC without its own channel, where ChannelOfSsrc would fall back to the default
// one.
int MorvaVoiceMediaChannel::GetReceiveChannelNum(uint32_t ssrc) {
  vesk_base::CritScope lock(&mux_channels_cs_);
  auto it = mux_channels_.find(ssrc);
  return it == mux_channels_.end() ? -1 : it->second;
}

bool MorvaVoiceMediaChannel::SetOptions(const AudioOptions& options) {
  LOG(LS_INFO) << "Setting voice channel options: " << options.ToString();
  if (options == options_) return true;
  // The engine is touched only while sending; otherwise the options wait in options_ until
  // ChangeSend starts the microphone. If the engine refuses them, the old options stay, so the
  // same request is not taken for a repeat.
  if (send_ != SEND_NOTHING && !engine_->SetOptionOverrides(options)) {
    LOG(LS_WARNING) << "Failed to engine SetOptionOverrides during channel SetOptions.";
    return false;
  }
  options_ = options;
  return true;
}

bool MorvaVoiceMediaChannel::GetOptions(AudioOptions* options) const {
  *options = options_;
  return true;
}

}  // namespace phone
