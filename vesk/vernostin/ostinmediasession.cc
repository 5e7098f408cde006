/*
 * Runs one call between the page's messages and the media channels. Initiate reads a plan, builds
 * transport proxies and channels, then starts ringing and statistics; descriptions, candidates and
 * the accept then carry the session through its states until Terminate takes the channels down.
 * Channels are raw pointers made and destroyed through the channel manager, so code that handles
 * page messages tests a pointer before calling through it: a call may lack video or data, or have
 * ended. A call timer covers the setup and later losses of writability, and what happens is
 * reported back to the page as JSON messages.
 */
#include "vesk/vernostin/ostinmediasession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/stringencode.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/dtlstransport.h"
#include "vesk/p2p/base/transport.h"
#include "vesk/p2p/base/transportproxy.h"
#include "vesk/session/phone/audiomonitor.h"
#include "vesk/session/phone/channel.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/mediacontentdescription.h"
#include "vesk/session/phone/soundclip.h"
#include "vesk/session/phone/videochannel.h"
#include "vesk/session/phone/voicechannel.h"
#include "vesk/effects/commoneffectfactory.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/mediaprocessor.h"
#include "vesk/effects/tarselfacedetectorfactory.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/calloptionsjson.h"
#include "vesk/vernostin/candidatejson.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/ostinpathhelper.h"
#include "vesk/vernostin/peerdomainrules.h"
#include "vesk/vernostin/sessionjson.h"
#include "vesk/vernostin/sessionportallocator.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/simplerenderingmanager.h"
#include "vesk/vernostin/win32/win32windowpickerdialog.h"

namespace ostin {

namespace {

const int kMonitorPeriodMs = 1000;
const int kAudioMonitorPeriodMs = 100;
// These four settings build both the send and the receive bandwidth estimator, so a change here
// moves both directions alike.
const int kInitialBandwidth = 100000000;
const uint32_t kBandwidthIncreaseIntervalMs = 2000;
const double kBandwidthIncreaseFactor = 1.1;
const size_t kBandwidthSamples = 20;
const size_t kCnameLength = 16;
// Bits of the video channel's option word. ParseInitiate starts from the base bit and adds the
// other two by experiment; with both experiments on the word is 0x40000 | 0x20000 | 0x80000 =
// 0xE0000.
const int kVideoOptionsBase = 0x40000;
const int kVideoOptionCpuAdaptation = 0x20000;
const int kVideoOptionNoiseReduction = 0x80000;
const int kSeverityInfo = 2;

// 16-bit mono samples at 16 kHz of a tone switched on and off with the
// given cadence; |bytes| long.
std::vector<char> MakeCallTone(int bytes, double frequency, int on_samples,
                               int period_samples) {
  std::vector<char> tone(static_cast<size_t>(bytes), 0);
  // Two bytes make a sample, so an odd |bytes| leaves its last byte zero.
  const int samples = bytes / 2;
  for (int i = 0; i < samples; ++i) {
    int16_t value = 0;
    // The remainder is the position within the current period, and the tone sounds in the first
    // |on_samples| of it. At 16000 samples a second the ringback's 32000 of 64000 is two seconds
    // on and two off; the ring's 16000 of 42213 is one second on and about 1.64 off.
    if (i % period_samples < on_samples) {
      value = static_cast<int16_t>(
          6000.0 * std::sin(2.0 * M_PI * frequency * i / 16000.0));
    }
    // The low byte goes first: a sample of 6000, which is 0x1770, is stored as 0x70, 0x17.
    tone[2 * i] = static_cast<char>(value & 0xff);
    tone[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
  }
  return tone;
}

const std::vector<char>& RingbackTone() {
  // Built on first use and then kept until the process ends, so one buffer serves all calls and a
  // pointer to its data outlives the channels that are given it.
  static const std::vector<char> tone = MakeCallTone(
      OstinMediaSession::kRingbackToneBytes, 440.0, 32000, 64000);
  return tone;
}

const std::vector<char>& RingTone() {
  static const std::vector<char> tone =
      MakeCallTone(OstinMediaSession::kRingToneBytes, 480.0, 16000, 42213);
  return tone;
}

// The freshly parsed description is ours until it is stored, so its
// contents may still be completed.
template <class T>
T* MutableContent(const T* content) {
  return const_cast<T*>(content);
}

// A media processor's notification carried to the signalling thread.
struct EffectNotification : public vesk_base::MessageData {
  // Holds a copy, because the notifier's own value may be gone by the time the message runs.
  // OnMessage deletes the object after use.
  explicit EffectNotification(const Json::Value& v) : value(v) {}
  Json::Value value;
};

// The first audio, video and data contents of a description.
struct MediaContents {
  // Each pointer reaches into the description, which keeps ownership, and is null when the
  // description has no such content. None may be used once the description is gone.
  phone::AudioContentDescription* audio;
  phone::VideoContentDescription* video;
  phone::DataContentDescription* data;
};

MediaContents ContentsOf(p2p::SessionDescription* description) {
  return MediaContents{
      MutableContent(phone::GetFirstAudioContentDescription(description)),
      MutableContent(phone::GetFirstVideoContentDescription(description)),
      MutableContent(phone::GetFirstDataContentDescription(description))};
}

// The description of the page's message; null, after |warning|, when it
// does not parse.
std::unique_ptr<p2p::SessionDescription> ParseDescription(
    const Json::Value& message, const char* warning) {
  auto description = std::make_unique<p2p::SessionDescription>();
  if (!ParseSessionDescription(message, description.get())) {
    LOG(LS_WARNING) << warning;
    return nullptr;
  }
  return description;
}

// The content a candidate of |channel_name| belongs to; empty for none.
std::string ContentOfChannelName(const std::string& channel_name) {
  // The RTP and RTCP names of one medium give the same content, so "video_rtp" and "video_rtcp"
  // both lead to the video transport. The bare names are those of audio.
  if (channel_name == "rtp" || channel_name == "rtcp") return "audio";
  if (channel_name == "video_rtp" || channel_name == "video_rtcp")
    return "video";
  if (channel_name == "data_rtp" || channel_name == "data_rtcp") return "data";
  return std::string();
}

bool IsConnectedState(int state) {
  // OnAccept leaves the session in one of the two accept states, so a call counts as connected
  // from the accept on. Description updates and SetFocus are refused outside these states, and the
  // end statistics record whether the call was in one.
  return state == p2p::BaseSession::STATE_SENTACCEPT ||
         state == p2p::BaseSession::STATE_RECEIVEDACCEPT ||
         state == p2p::BaseSession::STATE_INPROGRESS;
}

uint32_t SsrcElement(const Json::Value& message, size_t index) {
  // Zero stands for an element that is missing or not an unsigned number, which is why the stream
  // handlers take SSRC 0 to mean that there is no stream to act on.
  unsigned int ssrc = 0;
  if (!vesk_base::GetUIntFromJsonArray(message, index, &ssrc)) return 0;
  return ssrc;
}

}  // namespace

OstinMediaSession::OstinMediaSession(
    BrowserConnection* connection, const std::string& jid,
    const std::string& session_id, const std::string& session_type,
    const std::string& direction, p2p::PortAllocator* port_allocator,
    OstinChannelManager* channel_manager, RenderingManager* rendering_manager,
    LogManager* log_manager, SettingsStore* settings)
    : JingleSession(connection, jid, session_id, session_type, direction,
                    channel_manager->worker_thread(), port_allocator),
      channel_manager_(channel_manager),
      rendering_manager_(rendering_manager),
      log_manager_(log_manager),
      settings_(settings),
      allocator_(
          std::make_unique<SessionPortAllocator>(port_allocator, session_id)),
      stats_(std::make_unique<OstinMediaStats>()),
      send_bandwidth_(kInitialBandwidth, kBandwidthIncreaseIntervalMs,
                      kBandwidthIncreaseFactor, kBandwidthSamples),
      recv_bandwidth_(kInitialBandwidth, kBandwidthIncreaseIntervalMs,
                      kBandwidthIncreaseFactor, kBandwidthSamples) {
  // Only this kind of manager is asked for the first-frame signal. The cast also gives null for a
  // null manager, so a call without rendering simply logs no first-frame event.
  if (auto* simple = dynamic_cast<SimpleRenderingManager*>(rendering_manager)) {
    simple->SignalStreamReady.connect(this,
                                      &OstinMediaSession::OnFirstFrameRendered);
  }
}

OstinMediaSession::~OstinMediaSession() {
  // Terminate does not test the state itself, so this test is what keeps a call that has already
  // ended from going through its end a second time.
  if (state() != STATE_RECEIVEDTERMINATE) Terminate();
  DestroyMediaProcessor();
  route_candidates_.clear();
  last_transport_state_ = Json::Value();
  latency_events_.clear();
  if (ring_tone_clip_) {
    channel_manager_->DestroySoundclip(ring_tone_clip_);
    ring_tone_clip_ = nullptr;
  }
  stats_.reset();
  // Terminate destroyed the channels; whatever is still held goes through
  // the channel manager all the same, so its lists never keep a deleted
  // channel.
  if (data_channel_) channel_manager_->DestroyDataChannel(data_channel_);
  if (video_channel_) channel_manager_->DestroyVideoChannel(video_channel_);
  if (voice_channel_) channel_manager_->DestroyVoiceChannel(voice_channel_);
  data_channel_ = nullptr;
  video_channel_ = nullptr;
  voice_channel_ = nullptr;
  // Removes the call timer and any effect notification still queued for this object; delivered
  // later, they would run on a deleted session.
  signaling_thread()->Clear(this);
  // The transports gather through this call's allocator: they go first.
  std::vector<std::string> names;
  // The names are copied first because destroying a proxy while walking the map that holds it
  // could invalidate the iterator.
  for (const auto& [name, proxy] : transport_proxies()) names.push_back(name);
  for (const std::string& name : names) DestroyTransportProxy(name);
}

p2p::Transport* OstinMediaSession::CreateTransport(
    const std::string& content_name) {
  // The transport gathers through the session's own allocator, the one whose flags BuildChannels
  // sets, and not through the allocator passed to the constructor. It keeps a raw pointer, so the
  // allocator has to outlive the transports; the destructor removes the proxies for that reason.
  return new p2p::DtlsTransport(signaling_thread(), worker_thread(),
                                content_name, allocator_.get());
}

// ---------------------------------------------------------------------------
// Errors and the call timer

std::string OstinMediaSession::ConnectionName() const {
  return connection() ? connection()->name() : std::string();
}

void OstinMediaSession::SetError(int error) {
  BaseSession::SetError(error);
  // The code is read back from the base class rather than taken from the argument, so the page
  // hears what was actually stored. Setting 0 clears the error and sends nothing.
  if (this->error() != 0) SendError(this->error());
}

void OstinMediaSession::SendError(int code) {
  Json::Value message = MessageHead("fe");
  // The code travels as decimal text, so 5 is sent as "5"; SendMediaError, by contrast, sends its
  // code as a number.
  message.append(std::to_string(code));
  Send(message, kSeverityInfo);
}

void OstinMediaSession::ArmCallTimer(int delay_ms) {
  // Adds a timer message without removing an earlier one, so a caller that wants to restart the
  // wait must disarm first, as OnAck does.
  signaling_thread()->PostDelayed(delay_ms, this, MSG_CALL_TIMER);
}

void OstinMediaSession::DisarmCallTimer() {
  signaling_thread()->Clear(this, MSG_CALL_TIMER);
}

void OstinMediaSession::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_CALL_TIMER:
      // UpdateWritableState disarms the timer when the last transport becomes writable, so a
      // timeout in that condition is unexpected and gets its own log line. The timeout error is
      // reported in either case.
      if (AllChannelsWritable()) {
        LOG(LS_ERROR) << "Call timed out although all channels are writable";
      }
      SetError(kErrorTimeout);
      break;
    case MSG_EFFECT_NOTIFY: {
      // The payload was allocated in OnEffectNotify on another thread. Calling that method again
      // from here, now on the signalling thread, makes it send instead of posting once more; the
      // payload is then freed here.
      auto* data = static_cast<EffectNotification*>(msg->data);
      OnEffectNotify(data->value);
      delete data;
      break;
    }
    default:
      BaseSession::OnMessage(msg);
      break;
  }
}

// ---------------------------------------------------------------------------
// Setting up

void OstinMediaSession::EnableData() { data_enabled_ = true; }

bool OstinMediaSession::IsConferencePeer() const {
  return PeerDomainRules::FromSettings(settings_).IsConferenceDomain(jid());
}

void OstinMediaSession::ApplyConferenceSettings(
    phone::AudioContentDescription* audio,
    phone::VideoContentDescription* video) const {
  // The qualifier selects the free function. The bare name would find this member, whose two
  // parameters do not fit the call.
  ostin::ApplyConferenceSettings(PeerDomainRules::FromSettings(settings_),
                                 jid(), audio, video);
}

p2p::TransportProxy* OstinMediaSession::GetOrCreateProxy(
    const std::string& content_name) {
  // The early return keeps the readable signal from being connected twice. It also means that a
  // proxy has to be created through this method to have the signal connected at all.
  if (p2p::TransportProxy* proxy = GetTransportProxy(content_name))
    return proxy;
  p2p::TransportProxy* proxy = GetOrCreateTransportProxy(content_name);
  proxy->impl()->SignalReadableState.connect(
      this, &OstinMediaSession::OnTransportReadable);
  return proxy;
}

void OstinMediaSession::StartTypingMonitor() {
  // Options come from three sources, each overriding the one before: the defaults, the "typing"
  // member of the connection's arguments, and the local "typing" setting. The local value is
  // parsed into fresh options and replaces the others whole, so a member that only the page gave
  // is not kept. A local value that does not parse leaves the earlier options in force. The voice
  // channel must exist, as it does when BuildVoiceChannel calls this.
  TypingOptions options;
  const Json::Value* vn_args =
      connection() ? &connection()->vn_args : nullptr;
  if (vn_args && vn_args->isObject() && vn_args->isMember("typing")) {
    if (!ParseTypingOptions((*vn_args)["typing"], &options)) {
      LOG(LS_WARNING) << "Couldn't parse typing mute parameters.";
    }
  }
  std::string local;
  if (settings_ && settings_->GetString("typing", &local)) {
    Json::Value value;
    TypingOptions local_options;
    if (vesk_base::ParseJson(local, &value, nullptr) &&
        ParseTypingOptions(value, &local_options)) {
      options = local_options;
      LOG(LS_INFO) << "Using locally specified typing mute parameters.";
    }
  }
  voice_channel_->StartTypingMonitor(options);
}

bool OstinMediaSession::Initiate() {
  LogLatencyEvent("send initiate");
  // The plan is read once, so the building and the starting steps act on the same choices. When a
  // channel cannot be built, the page has already been sent the error; whatever was built before
  // it stays until Terminate or the destructor takes it down.
  const InitiatePlan plan = ParseInitiate();
  if (!BuildChannels(plan)) return false;
  StartCall(plan);
  return true;
}

OstinMediaSession::InitiatePlan OstinMediaSession::ParseInitiate() const {
  const ExperimentSet* experiments =
      connection() ? &connection()->experiments : nullptr;
  // Without a connection every experiment counts as off.
  auto experiment = [experiments](const char* name) {
    return experiments && experiments->Contains(name);
  };
  InitiatePlan plan;
  plan.conference = IsConferencePeer();
  // Type "v" adds video to the voice channel and "t" makes a text-only call; any other type is a
  // plain voice call. A voice channel is built for all of them.
  plan.video = session_type() == "v";
  plan.text_only = session_type() == "t";
  plan.shared_ufrag = experiment("gii");
  plan.typing_monitor = experiment("tm");
  int options = kVideoOptionsBase;
  if (experiment("cpuadaptation")) options |= kVideoOptionCpuAdaptation;
  if (experiment("vnr")) options |= kVideoOptionNoiseReduction;
  plan.video_options = static_cast<uint32_t>(options);
  return plan;
}

bool OstinMediaSession::BuildChannels(const InitiatePlan& plan) {
  // Starts from the flags already on the allocator and changes only the bits decided here. The
  // relay bit is cleared explicitly for an ordinary peer, so a value left over from before cannot
  // keep relays off. The flags are set before the proxies are created, so no transport starts out
  // under the old ones.
  uint32_t flags = allocator_->session_flags();
  if (plan.conference) {
    flags |= p2p::PORTALLOCATOR_DISABLE_RELAY;
  } else {
    flags &= ~static_cast<uint32_t>(p2p::PORTALLOCATOR_DISABLE_RELAY);
  }
  if (plan.shared_ufrag) flags |= p2p::PORTALLOCATOR_ENABLE_SHARED_UFRAG;
  allocator_->SetSessionFlags(flags);

  // The proxies are made here, ahead of the channels, so that OnTransportReadable is connected to
  // each. If a channel brought its proxy into being first, GetOrCreateProxy would find it and
  // return without connecting the signal.
  GetOrCreateProxy(kAudioContentName);
  if (plan.video) GetOrCreateProxy(kVideoContentName);
  if (data_enabled_) GetOrCreateProxy(kDataContentName);

  // Voice has to come first because the video channel is created with a pointer to it. The
  // short-circuit stops at the first failure, so BuildVideoChannel does not run without a voice
  // channel.
  return BuildVoiceChannel(plan) && (!plan.video || BuildVideoChannel(plan)) &&
         (!data_enabled_ || BuildDataChannel());
}

bool OstinMediaSession::BuildVoiceChannel(const InitiatePlan& plan) {
  voice_channel_ =
      channel_manager_->CreateVoiceChannel(this, kAudioContentName, plan.video);
  if (!voice_channel_) {
    LOG(LS_ERROR) << "Failed to create voice channel";
    SendError(kErrorChannelCreation);
    return false;
  }
  const std::vector<char>& ringback = RingbackTone();
  // Only a pointer and a length are passed, which is fine for a buffer that lives as long as the
  // process.
  voice_channel_->SetRingbackTone(ringback.data(),
                                  static_cast<int>(ringback.size()));
  // For each monitor the signal is connected before the monitor is started, so that the first
  // report already has a receiver.
  voice_channel_->SignalConnectionMonitor.connect(
      this, &OstinMediaSession::OnVoiceConnections);
  voice_channel_->StartConnectionMonitor(kMonitorPeriodMs);
  voice_channel_->SignalMediaMonitor.connect(
      this, &OstinMediaSession::OnVoiceMediaInfo);
  voice_channel_->StartMediaMonitor(kMonitorPeriodMs);
  voice_channel_->SignalAudioMonitor.connect(
      this, &OstinMediaSession::OnAudioMonitor);
  voice_channel_->StartAudioMonitor(kAudioMonitorPeriodMs);
  voice_channel_->SignalFirstPacketReceived.connect(
      this, &OstinMediaSession::OnFirstAudioPacket);
  // The caller's voice channel runs from the start, as early media and the ringback tone play
  // before the peer accepts. The callee's stays off until OnAccept.
  if (initiator()) voice_channel_->Enable(true);
  voice_channel_->SignalMediaError.connect(
      this, &OstinMediaSession::OnVoiceMediaError);
  if (plan.typing_monitor) StartTypingMonitor();
  return true;
}

bool OstinMediaSession::BuildVideoChannel(const InitiatePlan& plan) {
  video_channel_ = channel_manager_->CreateVideoChannel(
      this, kVideoContentName, true, voice_channel_);
  if (!video_channel_) {
    LOG(LS_ERROR) << "Failed to create video channel";
    SendError(kErrorChannelCreation);
    return false;
  }
  if (rendering_manager_) {
    // SSRC 0 names the call's default stream, so the first video stream has a renderer before its
    // real SSRC is known. Further streams get renderers of their own from
    // RegisterFurtherRemoteStreams, OnStreamAdd or UpdateStreamRenderers.
    video_channel_->SetRenderer(
        0, rendering_manager_->RegisterStream(
               ConnectionName(), jid(),
               id(), 0));
  }
  video_channel_->SetChannelOptions(plan.video_options);
  video_channel_->SignalConnectionMonitor.connect(
      this, &OstinMediaSession::OnVideoConnections);
  video_channel_->StartConnectionMonitor(kMonitorPeriodMs);
  video_channel_->SignalMediaMonitor.connect(
      this, &OstinMediaSession::OnVideoMediaInfo);
  video_channel_->StartMediaMonitor(kMonitorPeriodMs);
  video_channel_->SignalScreencastWindowEvent.connect(
      this, &OstinMediaSession::OnScreencastWindowEvent);
  video_channel_->SignalMediaError.connect(
      this, &OstinMediaSession::OnVideoMediaError);
  video_channel_->SignalFirstPacketReceived.connect(
      this, &OstinMediaSession::OnFirstVideoPacket);
  return true;
}

bool OstinMediaSession::BuildDataChannel() {
  data_channel_ =
      channel_manager_->CreateDataChannel(this, kDataContentName, false);
  if (!data_channel_) {
    LOG(LS_ERROR) << "Failed to create data channel";
    SendError(kErrorChannelCreation);
    return false;
  }
  data_channel_->SignalConnectionMonitor.connect(
      this, &OstinMediaSession::OnDataConnections);
  data_channel_->StartConnectionMonitor(kMonitorPeriodMs);
  data_channel_->SignalMediaMonitor.connect(
      this, &OstinMediaSession::OnDataMediaInfo);
  data_channel_->StartMediaMonitor(kMonitorPeriodMs);
  // As with voice, the caller's data channel is enabled at once and the callee's in OnAccept;
  // video waits for OnAccept on both sides.
  if (initiator()) data_channel_->Enable(true);
  data_channel_->SignalMediaError.connect(
      this, &OstinMediaSession::OnDataMediaError);
  data_channel_->SignalDataReceived.connect(
      this, &OstinMediaSession::OnDataReceived);
  return true;
}

void OstinMediaSession::StartCall(const InitiatePlan& plan) {
  // The callee hears a looping ring until OnAccept or Terminate destroys the clip; if no clip can
  // be made the call goes on in silence. A caller waits for early media and falls back to the
  // ringback tone when that times out, except towards a conference, where neither is set up. A
  // text call has no ringing and no statistics, and gives its voice channel an empty local offer
  // instead.
  if (!plan.text_only) {
    if (!initiator()) {
      ring_tone_clip_ = channel_manager_->CreateSoundclip();
      if (ring_tone_clip_) {
        const std::vector<char>& ring = RingTone();
        ring_tone_clip_->PlaySound(ring.data(), static_cast<int>(ring.size()),
                                   phone::Soundclip::SF_LOOP);
      }
    } else if (!plan.conference) {
      voice_channel_->SignalEarlyMediaTimeout.connect(
          this, &OstinMediaSession::OnEarlyMediaTimeout);
      voice_channel_->SetEarlyMedia(true);
    }
    stats_->Start(plan.video);
    Json::Value start;
    stats_->BuildStart(jid(), id(), &start);
    SendStats(start, kSeverityInfo);
  } else {
    phone::AudioContentDescription empty;
    voice_channel_->SetLocalContent(&empty, phone::CA_OFFER);
  }
  // A first report gives the page its starting values, even though no transport may be writable
  // yet.
  SendTransportState();
}

void OstinMediaSession::OnEarlyMediaTimeout(phone::VoiceChannel* channel) {
  // The comparison ignores a signal from a channel that the session has already let go.
  if (channel == voice_channel_) channel->PlayRingbackTone(0, true, true);
}

void OstinMediaSession::SetLocalDescription(
    p2p::SessionDescription* description) {
  // Takes ownership of the description. The lookup below is given just a content name, so the
  // description has to be stored before the loop; a proxy whose content has no transport
  // information in it is left as it was.
  set_local_description(description);
  for (const auto& [name, proxy] : transport_proxies()) {
    p2p::TransportInfo info;
    if (GetTransportInfoFromDescription(name, &info)) {
      proxy->impl()->set_local_description(info.description);
    }
  }
}

void OstinMediaSession::SetRemoteDescription(
    p2p::SessionDescription* description) {
  set_remote_description(description);
}

void OstinMediaSession::OnLocalDescription(const Json::Value& message) {
  LogLatencyEvent("recv local description");
  // The caller's local description is the offer and comes first of all, in STATE_INIT. The
  // callee's is the answer, so it is accepted only after a remote description has moved the
  // session to STATE_RECEIVEDINITIATE.
  const int wanted = initiator() ? STATE_INIT : STATE_RECEIVEDINITIATE;
  if (state() != wanted) {
    LOG(LS_WARNING) << "Ignoring invalid local description.";
    return;
  }
  std::unique_ptr<p2p::SessionDescription> description =
      ParseDescription(message, "Failed to parse local description.");
  if (!description) return;
  auto [audio, video, data] = ContentsOf(description.get());
  // A description without data content means that this call will carry none, so the channel and
  // its transport are dropped before the transports start connecting.
  if (!data) DestroyDataChannel();

  // A content without streams gets one with a random SSRC so that there is something to send on.
  // Audio gets it in any case, video and data only when they have codecs.
  if (audio && audio->streams().empty())
    audio->AddStream(phone::StreamParams::CreateLegacy(
        vesk_base::CreateRandomId()));
  if (video && video->streams().empty() && video->has_codecs())
    video->AddStream(phone::StreamParams::CreateLegacy(
        vesk_base::CreateRandomId()));
  if (data && data->streams().empty() && data->has_codecs())
    data->AddStream(phone::StreamParams::CreateLegacy(
        vesk_base::CreateRandomId()));

  // One name is shared by all streams that have none of their own: RTP receivers use the CNAME to
  // tell which streams come from the same source, for example to keep audio and video in step. If
  // no random string can be made the name stays empty and the call goes on.
  std::string cname;
  if (!vesk_base::CreateRandomString(kCnameLength, &cname)) {
    LOG(LS_ERROR) << "Failed to generate local CNAME.";
    cname.clear();
  }
  for (phone::MediaContentDescription* content :
       {static_cast<phone::MediaContentDescription*>(audio),
        static_cast<phone::MediaContentDescription*>(video),
        static_cast<phone::MediaContentDescription*>(data)}) {
    if (!content) continue;
    for (phone::StreamParams& stream : content->mutable_streams()) {
      if (stream.cname.empty()) stream.cname = cname;
    }
  }

  // The order matters: the transports receive their local description before they begin to
  // connect, and the timer then covers the connecting. The caller's state moves on here, which is
  // what lets OnAck, OnTransport and the peer's answer be accepted; the callee's state changes at
  // OnAccept.
  SetLocalDescription(description.release());
  SpeculativelyConnectAllTransportChannels();
  ArmCallTimer(setup_timeout_ms_);
  if (initiator()) SetState(STATE_SENTINITIATE);
  LOG(LS_INFO) << "Set local description";
}

void OstinMediaSession::OnRemoteDescription(const Json::Value& message) {
  LogLatencyEvent("recv remote description");
  std::unique_ptr<p2p::SessionDescription> description =
      ParseDescription(message, "Failed to parse remote description.");
  if (!description) return;
  auto [audio, video, data] = ContentsOf(description.get());
  // One partial content is enough to make the whole message an update of a connected call. A
  // message without any is a full offer or answer, valid only at its one place in the setup.
  const bool partial = (audio && audio->partial()) ||
                       (video && video->partial()) || (data && data->partial());
  if (partial) {
    if (!IsConnectedState(state())) {
      LOG(LS_WARNING) << "Ignoring invalid remote description.";
      return;
    }
    UpdateRemoteContents(description.release());
    LOG(LS_INFO) << "Updated remote description";
    return;
  }
  // The mirror image of OnLocalDescription: the caller expects the answer after sending its offer,
  // the callee expects the offer before anything else.
  const int wanted = initiator() ? STATE_SENTINITIATE : STATE_INIT;
  if (state() != wanted) {
    LOG(LS_WARNING) << "Ignoring invalid remote description.";
    return;
  }
  if (!data) DestroyDataChannel();
  ApplyConferenceSettings(audio, video);
  SetRemoteDescription(description.release());
  LOG(LS_INFO) << "Set remote description";
  if (!initiator()) {
    // The streams are read from the video channel, so the registration has to follow the state
    // change through which the channel takes the description. For the caller the same step waits
    // until OnAccept.
    SetState(STATE_RECEIVEDINITIATE);
    RegisterFurtherRemoteStreams();
  }
}

// A whole remote description, as the channels took it, registered no
// renderer: only "jsa" and description updates did. A page could then draw
// none of the peer's further video streams (its screencast stream, say)
// before adding it with "jsa" of its own, though the description offered it
// and the channel receives it. Each stream beyond the first is registered
// here under its own SSRC; the first stays the call's default stream, SSRC 0,
// whose renderer the channel's default receiver draws with.
void OstinMediaSession::RegisterFurtherRemoteStreams() {
  if (!rendering_manager_ || !video_channel_) return;
  const phone::StreamParamsVec streams = video_channel_->remote_streams();
  for (size_t i = 1; i < streams.size(); ++i) {
    const uint32_t ssrc = streams[i].first_ssrc();
    // Zero is the default stream's key, so registering a stream under it would replace the default
    // renderer.
    if (ssrc == 0) continue;
    video_channel_->SetRenderer(
        ssrc, rendering_manager_->RegisterStream(ConnectionName(), jid(), id(), ssrc));
  }
}

void OstinMediaSession::OnRemoteDescriptionUpdate(const Json::Value& message) {
  // Any description that parses is taken as an update here, whether or not it is marked partial.
  if (!IsConnectedState(state())) {
    LOG(LS_WARNING) << "Ignoring invalid remote description update.";
    return;
  }
  std::unique_ptr<p2p::SessionDescription> description =
      ParseDescription(message, "Failed to parse remote description update.");
  if (!description) return;
  UpdateRemoteContents(description.release());
  LOG(LS_INFO) << "Updated remote description";
}

namespace {

template <class Content>
void UpdateChannelContent(phone::BaseChannel* channel, Content* content,
                          const Content* stored) {
  // The channel applies the update first, and its resulting stream list is then written back into
  // the content. If the channel held stream A and an update adds B, the description that gets
  // stored lists both, although the message named B alone. An update without codecs likewise
  // inherits those of the description it replaces.
  channel->SetRemoteContent(content, phone::CA_UPDATE);
  content->mutable_streams() = channel->remote_streams();
  if (!content->has_codecs() && stored) content->set_codecs(stored->codecs());
}

}  // namespace

void OstinMediaSession::UpdateRemoteContents(
    p2p::SessionDescription* description) {
  // Takes ownership at once, so the description is freed if something returns early. It is stored
  // only at the end, because the calls in between still read the codecs of the previous one
  // through remote_description().
  std::unique_ptr<p2p::SessionDescription> owned(description);
  auto [audio, video, data] = ContentsOf(description);
  ApplyConferenceSettings(audio, video);
  if (audio && voice_channel_) {
    UpdateChannelContent(
        voice_channel_, audio,
        phone::GetFirstAudioContentDescription(remote_description()));
  }
  if (video && video_channel_) {
    // A copy from before the update is needed, since the channel's list changes in the next call
    // and the difference decides which renderers come and go.
    const phone::StreamParamsVec before = video_channel_->remote_streams();
    UpdateChannelContent(
        video_channel_, video,
        phone::GetFirstVideoContentDescription(remote_description()));
    UpdateStreamRenderers(before, video_channel_->remote_streams());
  }
  if (data && data_channel_) {
    UpdateChannelContent(
        data_channel_, data,
        phone::GetFirstDataContentDescription(remote_description()));
  }
  SetRemoteDescription(owned.release());
}

void OstinMediaSession::UpdateStreamRenderers(
    const phone::StreamParamsVec& old_streams,
    const phone::StreamParamsVec& new_streams) {
  if (!rendering_manager_ || !video_channel_) return;
  const std::string connection_name =
      ConnectionName();
  auto contains = [](const phone::StreamParamsVec& streams, uint32_t ssrc) {
    for (const phone::StreamParams& stream : streams) {
      if (stream.has_ssrc(ssrc)) return true;
    }
    return false;
  };
  // Streams are told apart by their first SSRC. With 10 and 20 before and 20 and 30 now, 10 is
  // unregistered, 30 is registered and given to the channel, and 20 keeps the renderer it has, so
  // its picture is not interrupted.
  for (const phone::StreamParams& stream : old_streams) {
    if (!contains(new_streams, stream.first_ssrc())) {
      rendering_manager_->UnregisterStream(connection_name, jid(), id(),
                                           stream.first_ssrc());
    }
  }
  for (const phone::StreamParams& stream : new_streams) {
    if (!contains(old_streams, stream.first_ssrc())) {
      video_channel_->SetRenderer(
          stream.first_ssrc(),
          rendering_manager_->RegisterStream(connection_name, jid(), id(),
                                             stream.first_ssrc()));
    }
  }
}

void OstinMediaSession::OnAccept(const Json::Value& /*message*/) {
  // The page sends the same message on both sides. For the caller it means that the peer accepted,
  // for the callee that the user did, hence the two different target states. A second accept finds
  // neither of the expected states and is ignored.
  if (state() != STATE_SENTINITIATE && state() != STATE_RECEIVEDINITIATE) {
    LOG(LS_WARNING) << "Ignoring invalid Accept.";
    return;
  }
  SetState(initiator() ? STATE_RECEIVEDACCEPT : STATE_SENTACCEPT);
  if (initiator()) RegisterFurtherRemoteStreams();
  if (voice_channel_) {
    if (initiator()) {
      // Early media and ringback end together, so the tone does not go on under the peer's voice.
      voice_channel_->SetEarlyMedia(false);
      voice_channel_->PlayRingbackTone(0, false, false);
    } else {
      // The ring is stopped before the voice channel opens, so it is not heard in the
      // conversation.
      if (ring_tone_clip_) {
        channel_manager_->DestroySoundclip(ring_tone_clip_);
        ring_tone_clip_ = nullptr;
      }
      voice_channel_->Enable(true);
    }
  }
  if (video_channel_) video_channel_->Enable(true);
  if (data_channel_) data_channel_->Enable(true);
  LOG(LS_INFO) << "OstinMediaSession::OnAccept: audio"
               << (video_channel_ ? ", video" : "")
               << (data_channel_ ? ", data" : "");
}

void OstinMediaSession::OnAck(const Json::Value& /*message*/) {
  if (state() != STATE_SENTINITIATE) {
    LOG(LS_WARNING) << "Ignoring invalid Ack.";
    return;
  }
  // The acknowledgement starts the wait afresh: the caller gets the full setup timeout from this
  // moment instead of what is left from OnLocalDescription. Disarming first matters, as the
  // earlier timer would otherwise still fire at its old time.
  DisarmCallTimer();
  ArmCallTimer(setup_timeout_ms_);
}

void OstinMediaSession::OnTransport(const Json::Value& message) {
  if (state() != STATE_SENTINITIATE && state() != STATE_RECEIVEDINITIATE) {
    LOG(LS_WARNING) << "Ignoring invalid Transport.";
    return;
  }
  // Nothing is taken over from the message; an unknown type merely leaves a warning.
  std::string type;
  if (vesk_base::GetStringFromJsonArray(message, 3, &type) && type != "i") {
    LOG(LS_WARNING) << "Unknown transport type: \"" << type << "\".";
  }
}

void OstinMediaSession::OnCandidates(const Json::Value& message) {
  Json::Value candidates;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &candidates) ||
      !candidates.isArray()) {
    return;
  }
  // Candidates are handled one by one, so one that does not parse or names an unknown channel is
  // skipped and the rest still count. A candidate for a content whose proxy is gone, such as data
  // after DestroyDataChannel, is skipped in the same way.
  for (const Json::Value& element : candidates) {
    p2p::Candidate candidate;
    if (!ParseCandidate(element, &candidate)) continue;
    LogLatencyEvent("recv candidate " + candidate.type());
    std::string channel_name;
    vesk_base::GetStringFromJsonArray(element, 2, &channel_name);
    const std::string content = ContentOfChannelName(channel_name);
    p2p::TransportProxy* proxy =
        content.empty() ? nullptr : GetTransportProxy(content);
    if (!proxy) {
      LOG(LS_WARNING) << "Ignoring candidate for unknown channel name: "
                      << channel_name;
      continue;
    }
    proxy->CompleteNegotiation();
    proxy->impl()->OnRemoteCandidates(std::vector<p2p::Candidate>{candidate});
  }
}

void OstinMediaSession::DestroyDataChannel() {
  if (!data_channel_) return;
  // The member is cleared before the manager is called, so code that runs during the destruction
  // sees no data channel. The channel goes before the transport proxy it was using, and the routes
  // of that transport go last, which reports the new state to the page if there were any.
  phone::DataChannel* channel = data_channel_;
  data_channel_ = nullptr;
  channel_manager_->DestroyDataChannel(channel);
  DestroyTransportProxy(kDataContentName);
  OnTransportDestroyed(kDataContentName);
}

void OstinMediaSession::OnStreamAdd(const Json::Value& message) {
  const uint32_t audio_ssrc = SsrcElement(message, 3);
  const uint32_t video_ssrc = SsrcElement(message, 4);
  // A message whose audio part is not applied applies no video part either.
  if (!voice_channel_ || audio_ssrc == 0) return;
  voice_channel_->AddRecvStream(phone::StreamParams::CreateLegacy(audio_ssrc));
  if (!video_channel_ || video_ssrc == 0) return;
  video_channel_->AddRecvStream(phone::StreamParams::CreateLegacy(video_ssrc));
  if (rendering_manager_) {
    video_channel_->SetRenderer(
        video_ssrc, rendering_manager_->RegisterStream(
                        ConnectionName(),
                        jid(), id(), video_ssrc));
  }
}

void OstinMediaSession::OnStreamRemove(const Json::Value& message) {
  const uint32_t audio_ssrc = SsrcElement(message, 3);
  const uint32_t video_ssrc = SsrcElement(message, 4);
  // Unlike in OnStreamAdd, the two parts are independent: a message with audio SSRC 0 and video
  // SSRC 20 still removes the video stream.
  if (video_channel_ && video_ssrc != 0) {
    video_channel_->RemoveRecvStream(video_ssrc);
    if (rendering_manager_) {
      rendering_manager_->UnregisterStream(
          ConnectionName(), jid(), id(),
          video_ssrc);
    }
  }
  if (voice_channel_ && audio_ssrc != 0) {
    voice_channel_->RemoveRecvStream(audio_ssrc);
  }
}

bool OstinMediaSession::Terminate() { return Terminate(std::string()); }

bool OstinMediaSession::Terminate(const std::string& /*reason*/) {
  // Read before SetState, after which the session would no longer count as connected and the end
  // statistics would report a call that was never established.
  const bool connected = IsConnectedState(state());
  SetState(STATE_RECEIVEDTERMINATE);
  if (stats_ && stats_->started()) {
    Json::Value end;
    stats_->BuildEnd(jid(), id(), connected, error(), &end);
    SendStats(end, kSeverityInfo);
  }
  if (window_picker_) {
    // The member is cleared before Close, so anything called back from there finds no open dialog.
    WindowPickerDialog* picker = window_picker_;
    window_picker_ = nullptr;
    // Its result must not reach a call that has ended: a late pick would
    // start a screencast on a torn-down call.
    picker->SignalResult.disconnect(this);
    picker->Close();
  }
  DestroyMediaProcessor();
  // The channels go in the reverse of their building order: the video channel was created with a
  // pointer to the voice channel and must not outlive it. Each is disabled first, and its member
  // is cleared before the manager destroys it, so a handler that runs in between sees no channel.
  if (data_channel_) {
    phone::DataChannel* channel = data_channel_;
    channel->Enable(false);
    data_channel_ = nullptr;
    channel_manager_->DestroyDataChannel(channel);
  }
  if (video_channel_) {
    phone::VideoChannel* channel = video_channel_;
    channel->Enable(false);
    video_channel_ = nullptr;
    channel_manager_->DestroyVideoChannel(channel);
  }
  if (voice_channel_) {
    phone::VoiceChannel* channel = voice_channel_;
    channel->Enable(false);
    voice_channel_ = nullptr;
    channel_manager_->DestroyVoiceChannel(channel);
  }
  if (ring_tone_clip_) {
    channel_manager_->DestroySoundclip(ring_tone_clip_);
    ring_tone_clip_ = nullptr;
  }
  // Comes after the video channel is gone, so no renderer is withdrawn from a channel that could
  // still draw with it.
  if (rendering_manager_) {
    rendering_manager_->UnregisterSessionStreams(
        ConnectionName(), jid(), id());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Call-time controls

bool OstinMediaSession::HasFocus() const {
  // Only voice and video decide about the focus; a data channel by itself does not count, although
  // SetFocus and LoseFocus switch it too.
  return (voice_channel_ && voice_channel_->enabled()) ||
         (video_channel_ && video_channel_->enabled());
}

void OstinMediaSession::SetFocus() {
  // The channels may be switched on only in a connected call; otherwise gaining focus could open
  // the microphone or camera before the accept. LoseFocus needs no such test, as it only switches
  // off.
  if (!IsConnectedState(state())) {
    LOG(LS_WARNING) << "OstinMediaSession::SetFocus "
                    << "received set focus while in bad state: " << state();
    return;
  }
  LOG(LS_INFO) << "Call " << id() << " gaining focus";
  if (voice_channel_) voice_channel_->Enable(true);
  if (video_channel_) video_channel_->Enable(true);
  if (data_channel_) data_channel_->Enable(true);
}

void OstinMediaSession::LoseFocus() {
  LOG(LS_INFO) << "Call " << id() << " losing focus";
  if (video_channel_) video_channel_->Enable(false);
  if (voice_channel_) voice_channel_->Enable(false);
  if (data_channel_) data_channel_->Enable(false);
}

void OstinMediaSession::OnMute(const Json::Value& message) {
  // Without a boolean in element 3 the message toggles, so an unmuted call becomes muted. The new
  // value is remembered only after the channel has taken it; a refused change thus leaves the next
  // toggle starting from the real state.
  bool mute = !microphone_muted_;
  Json::Value value;
  if (vesk_base::GetValueFromJsonArray(message, 3, &value) && value.isBool())
    mute = value.asBool();
  if (!voice_channel_) return;
  if (!voice_channel_->Mute(mute)) return;
  microphone_muted_ = mute;
  // A processor that does not exist yet misses nothing: CreateMediaProcessor hands it both mute
  // flags when it is made.
  if (media_processor_) media_processor_->SetMicMuted(mute);
}

void OstinMediaSession::OnVideoMute(const Json::Value& message) {
  Json::Value value;
  // There is no toggle for the camera: a message without a boolean is ignored.
  if (!video_channel_ || !vesk_base::GetValueFromJsonArray(message, 3, &value) ||
      !value.isBool()) {
    return;
  }
  if (!video_channel_->Mute(value.asBool())) return;
  camera_muted_ = value.asBool();
  if (media_processor_) media_processor_->SetCameraMuted(camera_muted_);
}

void OstinMediaSession::OnScaleVolume(const Json::Value& message) {
  if (!voice_channel_) return;
  // The SSRC comes last, after the left and right factors, and is 0 when left out. Both factors
  // have to be numbers, or nothing is changed.
  const uint32_t ssrc = SsrcElement(message, 5);
  Json::Value left, right;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &left) ||
      !vesk_base::GetValueFromJsonArray(message, 4, &right) ||
      !left.isNumeric() || !right.isNumeric()) {
    return;
  }
  voice_channel_->SetOutputScaling(ssrc, left.asDouble(), right.asDouble());
}

void OstinMediaSession::OnTone(const Json::Value& message) {
  // The tone name must be a JSON string: the reading helpers would turn a
  // number such as 7 into a one-character name, that is, into a DTMF digit.
  Json::Value tone;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &tone) || !tone.isString())
    return;
  const std::string name = tone.asString();
  // A name of one character is a DTMF key and is handled from the whole message again. That leaves
  // "ringback" and the empty name as the valid ones for the ringback tone.
  if (name.size() == 1) {
    OnDtmf(message);
    return;
  }
  if (!voice_channel_) return;
  unsigned int ssrc = 0;
  int flags = 0;
  const bool have_ssrc = vesk_base::GetUIntFromJsonArray(message, 4, &ssrc);
  const bool have_flags = vesk_base::GetIntFromJsonArray(message, 5, &flags);
  // The flags count only when both SSRC and flags are readable. Otherwise "ringback" gets 1 and
  // the empty name 0, so a bare "ringback" passes true, false and a bare empty name passes false,
  // false, the same as OnAccept does to end the tone. Flags 3 pass true, true, as on an early
  // media timeout. An empty name with flags other than 0 contradicts itself and is refused.
  if (!have_ssrc || !have_flags) flags = name.empty() ? 0 : 1;
  if (!have_ssrc) ssrc = 0;
  if ((name != "ringback" && !name.empty()) || (name.empty() && flags != 0)) {
    LOG(LS_WARNING) << "Ignoring invalid tone parameters.";
    return;
  }
  voice_channel_->PlayRingbackTone(ssrc, (flags & 1) != 0, (flags & 2) != 0);
}

void OstinMediaSession::OnDtmf(const Json::Value& message) {
  static const char kDtmfDigits[] = "0123456789*#";
  std::string digits;
  // Reached directly, this reads element 3 through a helper that also accepts a number, so 7 works
  // as "7". Only the first character is pressed.
  vesk_base::GetStringFromJsonArray(message, 3, &digits);
  bool playout = true;
  Json::Value value;
  if (vesk_base::GetValueFromJsonArray(message, 4, &value) && value.isBool())
    playout = value.asBool();
  if (!voice_channel_ || digits.empty()) return;
  const char* found = std::strchr(kDtmfDigits, digits[0]);
  // std::strchr also finds the terminating zero, so a string that begins with a NUL character
  // would give index 12. That is why the character is tested as well as the pointer; valid results
  // run from 0 to 11, with "*" as 10 and "#" as 11.
  if (digits[0] == '\0' || !found) return;
  voice_channel_->PressDTMF(static_cast<int>(found - kDtmfDigits), playout);
}

void OstinMediaSession::OnSetCallOptions(const Json::Value& message) {
  Json::Value options;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &options)) {
    LOG(LS_WARNING) << "setcalloptions with no options: "
                    << vesk_base::JsonValueToString(message);
    return;
  }
  if (!voice_channel_) {
    LOG(LS_WARNING) << "setcalloptions with no voice channel.";
    return;
  }
  phone::AudioOptions audio;
  // Pairs the page's member name with the option it sets, so a further boolean option takes just
  // one more line in the table.
  struct Member {
    const char* name;
    phone::Settable<bool> phone::AudioOptions::*option;
  };
  static const Member kMembers[] = {
      {"audio_echo_cancellation", &phone::AudioOptions::echo_cancellation},
      {"audio_auto_gain_control", &phone::AudioOptions::auto_gain_control},
      {"audio_noise_suppression", &phone::AudioOptions::noise_suppression},
      {"audio_highpass_filter", &phone::AudioOptions::highpass_filter},
      {"audio_stereo_swapping", &phone::AudioOptions::stereo_swapping},
  };
  for (const Member& member : kMembers) {
    // An absent or non-boolean member leaves its option unset, which is not the same as false. The
    // object test comes first because jsoncpp's isMember may not be called on an array, string or
    // number.
    if (options.isObject() && options.isMember(member.name) &&
        options[member.name].isBool()) {
      (audio.*member.option).Set(options[member.name].asBool());
    }
  }
  const PeerDomainRules rules = PeerDomainRules::FromSettings(settings_);
  // Set in every case and from the peer's address alone, so the page cannot choose it.
  audio.conference_mode.Set(rules.IsConferenceDomain(jid()) ||
                            rules.IsConferenceBot(jid()));
  LOG(LS_INFO) << "Setting call options: " << audio.ToString();
  if (!voice_channel_->SetChannelOptions(audio)) {
    LOG(LS_WARNING) << "Failed to set channel options.";
  }
}

void OstinMediaSession::OnDebug(const Json::Value& message) {
  std::string command;
  if (!vesk_base::GetStringFromJsonArray(message, 3, &command)) {
    LOG(LS_WARNING) << "OstinMediaSession::OnDebug, no debug command";
    return;
  }
  Json::Value args;
  vesk_base::GetValueFromJsonArray(message, 4, &args);
  std::string type, direction, level;
  // With no element 4, |args| stays null and the three flags are false; the commands that need a
  // type, direction or level then refuse with a warning.
  const bool have_type =
      args.isObject() && vesk_base::GetStringFromJsonObject(args, "type", &type);
  const bool have_direction =
      args.isObject() &&
      vesk_base::GetStringFromJsonObject(args, "direction", &direction);
  const bool have_level = args.isObject() &&
      vesk_base::GetStringFromJsonObject(args, "level", &level);
  const bool async =
      connection() && connection()->experiments.Contains("alog");
  if (command == "record") {
    if (!have_type || !have_direction) {
      LOG(LS_WARNING) << "OnDebug/record has no type or direction";
    } else if (!log_manager_ ||
               !log_manager_->OnDebugRecord(id(), type, direction,
                                            voice_channel_, video_channel_,
                                            channel_manager_, async)) {
      LOG(LS_WARNING) << "Log mananger failed to record media";
    }
  } else if (command == "mgl") {
    if (!have_type || !have_direction) {
      LOG(LS_WARNING) << "OnDebug/mgl has no type or direction";
    } else if (!log_manager_ ||
               !log_manager_->OnDebugRecordHeaders(id(), type, direction,
                                                   voice_channel_,
                                                   video_channel_, async)) {
      LOG(LS_WARNING) << "Log mananger failed to RecordMediaHeader";
    }
  } else if (command == "log") {
    if (!have_type || !have_level) {
      LOG(LS_WARNING) << "OnDebug/log has no type or level";
      return;
    }
    int severity = vesk_base::LogMessage::ParseLogSeverity(level);
    // A parsed severity above 4 falls back to 2. The type may hold several letters: "av" sets the
    // level for voice and video, "a" for voice alone.
    if (severity > 4) severity = 2;
    if (type.find('a') != std::string::npos)
      channel_manager_->SetVoiceLogging(severity, std::string());
    if (type.find('v') != std::string::npos)
      channel_manager_->SetVideoLogging(severity, std::string());
  } else {
    LOG(LS_WARNING) << "Unsupported debug command:" << command;
  }
}

// ---------------------------------------------------------------------------
// Screencast removal, data and view requests

void OstinMediaSession::OnShareRemove(const Json::Value& message) {
  const uint32_t ssrc = SsrcElement(message, 3);
  if (video_channel_) video_channel_->RemoveScreencast(ssrc);
}

void OstinMediaSession::OnShareDialogResult(const Json::Value& message) {
  // In this class the choice comes back through the dialog's signal, in OnWindowPicked, so the
  // page's message is only logged.
  LOG(LS_ERROR) << "Message not expected for non-halvexos: "
                << vesk_base::JsonValueToString(message);
}

void OstinMediaSession::OnScreencastWindowEvent(uint32_t ssrc,
                                                phone::WindowEvent event) {
  const char* name = nullptr;
  switch (event) {
    case phone::WE_CLOSE: name = "window-close"; break;
    case phone::WE_MINIMIZE: name = "window-minimize"; break;
    case phone::WE_RESTORE: name = "window-restore"; break;
  }
  // An event without a name in the switch is not reported.
  if (!name) return;
  Json::Value detail(Json::objectValue);
  detail["event"] = name;
  Json::Value message = MessageHead("share-notify");
  message.append(ssrc);
  message.append(detail);
  Send(message, kSeverityInfo);
}

void OstinMediaSession::OnDataSend(const Json::Value& message) {
  if (!data_channel_) {
    LOG(LS_WARNING) << "No data channel to send data on.";
    return;
  }
  Json::Value params;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &params)) {
    LOG(LS_WARNING) << "Failed to get params from data-send.";
    return;
  }
  std::string name;
  if (params.isObject()) {
    vesk_base::GetStringFromJsonObject(params, "streamName", &name);
  }
  Json::Value data;
  if (!vesk_base::GetValueFromJsonArray(message, 4, &data) || !data.isString()) {
    LOG(LS_WARNING) << "Failed to get data from data-send.";
    return;
  }
  // The page names a stream, while the channel needs an SSRC; the local description provides the
  // link between the two.
  const phone::DataContentDescription* content =
      phone::GetFirstDataContentDescription(local_description());
  if (!content) {
    LOG(LS_WARNING) << "Not sending data because"
                    << " this session has no data content.";
    return;
  }
  for (const phone::StreamParams& stream : content->streams()) {
    // Streams that carry a nick are passed over, and the first remaining one with the right name
    // is used. A missing streamName leaves |name| empty, which can match only a stream whose name
    // is empty too.
    if (stream.nick.empty() && stream.name == name) {
      phone::SendDataParams send;
      send.ssrc = stream.first_ssrc();
      data_channel_->SendData(send, data.asString());
      return;
    }
  }
  LOG(LS_WARNING) << "Not sending data because of unknown stream: " << name;
}

void OstinMediaSession::OnDataReceived(phone::DataChannel* /*channel*/,
                                       const phone::ReceiveDataParams& params,
                                       const std::string& data) {
  const phone::DataContentDescription* content =
      phone::GetFirstDataContentDescription(remote_description());
  if (!content) {
    LOG(LS_WARNING) << "Not receiving data because"
                    << " this session has no data content.";
    return;
  }
  for (const phone::StreamParams& stream : content->streams()) {
    // The SSRC may be any of a stream's, not just its first. Streams that were added during the
    // call are found as well, because UpdateRemoteContents stores the channel's complete list in
    // the remote description.
    if (!stream.has_ssrc(params.ssrc)) continue;
    Json::Value detail(Json::objectValue);
    detail["nick"] = stream.nick;
    detail["streamName"] = stream.name;
    detail["ssrc"] = params.ssrc;
    detail["seqnum"] = params.seq_num;
    detail["timestamp"] = params.timestamp;
    Json::Value message = MessageHead("data-receive");
    message.append(detail);
    // The peer's bytes are not trusted to be UTF-8: ill-formed sequences
    // become replacement characters so the page always gets valid JSON.
    const std::u16string wide = vesk_base::ToUtf16(data);
    message.append(vesk_base::ToUtf8(wide.data(), wide.size()));
    Send(message, kSeverityInfo);
    return;
  }
  LOG(LS_WARNING) << "Not receiving data because of unknown ssrc: "
                  << params.ssrc;
}

void OstinMediaSession::OnViewRequest(const Json::Value& message) {
  LogLatencyEvent("recv view request");
  if (!video_channel_) {
    LOG(LS_WARNING) << "Ignore view request since we have no video channel.";
    return;
  }
  phone::ViewRequest request;
  // The request is parsed as a whole before it reaches the channel, so a malformed one leaves the
  // current view as it is.
  if (!ParseStaticVideoStreams(message, &request.static_video_views)) {
    LOG(LS_WARNING) << "Failed to parse view request "
                    << vesk_base::JsonValueToString(message);
    return;
  }
  if (!video_channel_->ApplyViewRequest(request)) {
    LOG(LS_WARNING) << "Failed to ApplyViewRequest.";
  }
}

// ---------------------------------------------------------------------------
// Screen sharing

// The dialog of this platform: a window of the X server, or, where there
// is no display to show one on, the answer that the "window_picker_choice"
// setting gives.
WindowPickerDialog* OstinMediaSession::CreateWindowPicker() {
  std::string choice;
  if (settings_) settings_->GetString(kWindowPickerChoiceSetting, &choice);
  return new Win32WindowPickerDialog(choice);
}

int OstinMediaSession::GetScreencastFps() const {
  int fps = 5;
  // The setting is held between 1 and 30, so 0 becomes 1 and 100 becomes 30; without a setting the
  // rate is 5.
  if (settings_ && settings_->GetInt("screencast_fps", &fps)) {
    fps = std::clamp(fps, 1, 30);
  }
  LOG(LS_INFO) << "Screencast fps set to " << fps;
  return fps;
}

void OstinMediaSession::SendShareResult(uint32_t ssrc, int code) {
  // The codes that the callers use are 0 for a started screencast, 1 for a cancelled dialog and 2
  // for every other outcome.
  Json::Value message = MessageHead("share-result");
  message.append(ssrc);
  message.append(code);
  Send(message, kSeverityInfo);
}

void OstinMediaSession::OnSharePick(const Json::Value& message) {
  unsigned int ssrc = 0;
  // Without a readable SSRC no share-result is sent, since the answer could not say which request
  // it belongs to. The failures further down do answer, so the page is not left waiting.
  if (!vesk_base::GetUIntFromJsonArray(message, 3, &ssrc)) {
    LOG(LS_WARNING) << "Error parsing ssrc from json: "
                    << vesk_base::JsonValueToString(message);
    return;
  }
  if (!video_channel_) {
    LOG(LS_WARNING) << "No valid video channel for screensharing.";
    SendShareResult(ssrc, 2);
    return;
  }
  // One dialog at a time: a second request is answered with a failure and the open dialog is left
  // alone.
  if (window_picker_) {
    LOG(LS_WARNING) << "Ignoring redundant share-pick request.";
    SendShareResult(ssrc, 2);
    return;
  }
  WindowPickerDialog* picker = CreateWindowPicker();
  if (!picker) {
    LOG(LS_ERROR) << "Error creating the window picker dialog.";
    SendShareResult(ssrc, 2);
    return;
  }
  picker->set_ssrc(ssrc);
  Json::Value options;
  if (vesk_base::GetValueFromJsonArray(message, 4, &options) &&
      options.isObject()) {
    std::string hint;
    bool flag = false;
    if (vesk_base::GetStringFromJsonObject(options, "titleHint", &hint))
      picker->set_title_hint(hint);
    if (vesk_base::GetBoolFromJsonObject(options, "onlyShowHintedTitles", &flag))
      picker->set_only_show_hinted_titles(flag);
    if (vesk_base::GetBoolFromJsonObject(options, "onlyShowDesktops", &flag))
      picker->set_only_show_desktops(flag);
  }
  picker->SignalResult.connect(this, &OstinMediaSession::OnWindowPicked);
  if (!picker->Show()) {
    LOG(LS_ERROR) << "Error starting the window picker dialog.";
    // The failure is reported right here, so the dialog is disconnected first and cannot report a
    // second result for the same SSRC. The session's reference is then given back, as the dialog
    // is not kept.
    picker->SignalResult.disconnect(this);
    picker->Release();
    SendShareResult(ssrc, 2);
    return;
  }
  window_picker_ = picker;
}

void OstinMediaSession::OnWindowPicked(WindowPickerDialog* picker,
                                       int result) {
  // Failure is the starting value, so a result of an unknown kind or a screencast that does not
  // start needs no branch of its own to set it. The chosen window is activated only once its
  // screencast runs.
  int code = 2;
  if (result == WindowPickerDialog::kShare) {
    if (video_channel_ &&
        video_channel_->AddScreencast(picker->ssrc(), picker->GetSelection().id,
                                      GetScreencastFps())) {
      picker->ActivateSelection();
      code = 0;
    } else {
      LOG(LS_ERROR) << "Failed to start screencast.";
    }
  } else if (result == WindowPickerDialog::kCancelled) {
    code = 1;
  }
  SendShareResult(picker->ssrc(), code);
  // The picker keeps its own reference through this emission; releasing
  // ours here only queues its deletion.
  picker->Release();
  if (picker == window_picker_) {
    window_picker_ = nullptr;
  } else {
    LOG(LS_ERROR) << "Multiple window picker dialogs are open.";
  }
}

// ---------------------------------------------------------------------------
// Effects

bool OstinMediaSession::GetDataPath(std::string* path) {
  return OstinPathHelper::GetDataPath(path);
}

void OstinMediaSession::OnMediaEffects(const Json::Value& message) {
  LOG(LS_INFO) << "On Media Effect";
  Json::Value command;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &command)) {
    LOG(LS_ERROR) << "Media Effect Needs additional params";
    return;
  }
  // The processor is made at the first effects message, so calls without effects do not pay for
  // it. When making it fails, the next message tries again.
  if (!media_processor_ && !CreateMediaProcessor()) {
    LOG(LS_ERROR) << "Failed Initializing MediaProcessor";
    return;
  }
  media_processor_->BatchCommands(command);
}

bool OstinMediaSession::CreateMediaProcessor() {
  std::string data_path;
  if (!GetDataPath(&data_path)) {
    LOG(LS_ERROR) << "Orvane Vesk Plugin installation path not found.";
    return false;
  }
  // The path was checked first, so a missing installation leaves everything as it was. Each object
  // built below is given a raw pointer to the one before it: the detector handle goes to the
  // effect factory, and that to the processor.
  DestroyMediaProcessor();
  LOG(LS_VERBOSE) << "Creating new media processor.";
  face_detector_handle_ = std::make_unique<vesk_effects::FaceDetectorHandle>(
      std::make_unique<vesk_effects::TarselFaceDetectorFactory>(data_path));
  effect_factory_ = std::make_unique<vesk_effects::CommonEffectFactory>(
      face_detector_handle_.get());
  media_processor_ = std::make_unique<vesk_effects::MediaProcessor>(
      effect_factory_.get(), channel_manager_);
  media_processor_->SignalNotification.connect(
      this, &OstinMediaSession::OnEffectNotify);
  media_processor_->SetCameraMuted(camera_muted_);
  media_processor_->SetMicMuted(microphone_muted_);
  return true;
}

void OstinMediaSession::DestroyMediaProcessor() {
  LOG(LS_VERBOSE) << "Destroying media processor.";
  // The reverse of the order of creation, because the processor was given the factory's pointer
  // and the factory the detector handle's. Calling this when nothing exists does nothing beyond
  // the log line.
  media_processor_.reset();
  effect_factory_.reset();
  face_detector_handle_.reset();
}

void OstinMediaSession::OnEffectNotify(const Json::Value& value) {
  // A notification may arrive on another thread, while messages to the page are sent from the
  // signalling thread. In that case a copy is posted and the method returns; OnMessage calls it
  // again on the right thread, where this test lets it through.
  if (!signaling_thread()->IsCurrent()) {
    signaling_thread()->Post(this, MSG_EFFECT_NOTIFY,
                             new EffectNotification(value));
    return;
  }
  Json::Value message = MessageHead("effect-notify");
  message.append(value);
  Send(message, kSeverityInfo);
}

// ---------------------------------------------------------------------------
// Reports to the page

void OstinMediaSession::SendStats(const Json::Value& message, int severity) {
  // A statistics builder that has nothing to say leaves its value null, and nothing is sent.
  if (!message.isNull()) Send(message, severity);
}

bool OstinMediaSession::AllChannelsWritable() const {
  // Without this test the loop would find no objection in a call that has no transports and report
  // it as writable.
  if (transport_proxies().empty()) return false;
  for (const auto& [name, proxy] : transport_proxies()) {
    if (proxy->impl()->writable() != p2p::TRANSPORT_STATE_ALL) return false;
  }
  return true;
}

bool OstinMediaSession::AnyChannelWritable() const {
  for (const auto& [name, proxy] : transport_proxies()) {
    // One transport that is partly writable is enough here. With audio fully and video partly
    // writable, this returns true while AllChannelsWritable returns false.
    if (proxy->impl()->writable() != p2p::TRANSPORT_STATE_NONE) return true;
  }
  return false;
}

bool OstinMediaSession::AnyTcpRoute() const {
  // Judged by the remote candidate of each route on record, one for each content and component.
  for (const auto& [key, candidate] : route_candidates_) {
    if (candidate.protocol() == "tcp") return true;
  }
  return false;
}

bool OstinMediaSession::AnyRelayRoute() const {
  for (const auto& [key, candidate] : route_candidates_) {
    if (candidate.type() == "relay") return true;
  }
  return false;
}

void OstinMediaSession::SendTransportState() {
  Json::Value state(Json::objectValue);
  state["allWritable"] = all_writable_;
  state["anyWritable"] = AnyChannelWritable();
  state["anyTcp"] = AnyTcpRoute();
  state["anyRelay"] = AnyRelayRoute();
  state["smoothedBWSend"] = send_bandwidth_.estimate();
  state["smoothedBWRecv"] = recv_bandwidth_.estimate();
  Json::Value message = MessageHead("trstate");
  message.append(state);
  // This is called after many events that may change nothing, so the message is compared with the
  // last one sent and goes out only when some value in it differs.
  if (message == last_transport_state_) return;
  last_transport_state_ = message;
  Send(message, kSeverityInfo);
}

void OstinMediaSession::UpdateWritableState() {
  const bool writable = AllChannelsWritable();
  // Only a change touches the timer. Until the transports first become writable the setup timer
  // keeps running; then it is cancelled, and a later loss starts the shorter or longer wait of
  // drop_timeout_ms_. Further signals during the loss do not extend that wait, as the flag is
  // already false.
  if (writable != all_writable_) {
    if (writable) {
      DisarmCallTimer();
    } else {
      ArmCallTimer(drop_timeout_ms_);
    }
    // Stored before the report below, which reads the flag instead of testing the transports
    // again.
    all_writable_ = writable;
  }
  SendTransportState();
}

void OstinMediaSession::OnTransportRequestSignaling(
    p2p::Transport* transport) {
  transport->OnSignalingReady();
}

void OstinMediaSession::OnTransportWritable(p2p::Transport* /*transport*/) {
  LogLatencyEvent("transport writable");
  UpdateWritableState();
}

void OstinMediaSession::OnTransportReadable(p2p::Transport* /*transport*/) {
  LogLatencyEvent("transport readable");
}

void OstinMediaSession::OnTransportProxyCandidatesReady(
    p2p::TransportProxy* proxy,
    const std::vector<p2p::Candidate>& candidates) {
  // The page identifies the medium by number: 0 for audio, 1 for video, 2 for data. A proxy with
  // another content name sends nothing, and the candidates of one call go out together in a single
  // "jc" message.
  int media_index = -1;
  if (proxy->content_name() == kAudioContentName) media_index = 0;
  if (proxy->content_name() == kVideoContentName) media_index = 1;
  if (proxy->content_name() == kDataContentName) media_index = 2;
  if (media_index < 0) {
    LOG(LS_WARNING) << "Candidate from unknown content name: "
                    << proxy->content_name();
    return;
  }
  Json::Value list(Json::arrayValue);
  for (const p2p::Candidate& candidate : candidates) {
    LogLatencyEvent("send candidate " + candidate.type());
    Json::Value value;
    CandidateToJson(candidate, media_index, &value);
    list.append(value);
  }
  Json::Value message = MessageHead("jc");
  message.append(list);
  Send(message, kSeverityInfo);
}

void OstinMediaSession::OnTransportRouteChange(p2p::Transport* transport,
                                               int component,
                                               const p2p::Candidate& remote) {
  std::pair<std::string, int> key(transport->content_name(), component);
  // A component that the transport does not have is filed under an empty name and 0, so its
  // candidate still counts in the relay and TCP flags without passing for a route of a real
  // channel.
  if (!transport->GetChannel(component)) {
    LOG(LS_WARNING) << "Got remote candidate with invalid component: "
                    << component;
    key = std::make_pair(std::string(), 0);
  }
  // Overwrites the earlier route of the same content and component, so a switch from a relay to a
  // direct route clears "anyRelay" if no other route uses one.
  route_candidates_[key] = remote;
  SendTransportState();
}

// Routes are kept by content name and component rather than by channel
// object, and go with their transport: kept for the life of the call, a
// destroyed transport's relay or TCP route would still count in "anyRelay"
// and "anyTcp", and its key would name a channel that is gone.
void OstinMediaSession::OnTransportDestroyed(const std::string& content_name) {
  bool dropped = false;
  for (auto it = route_candidates_.begin(); it != route_candidates_.end();) {
    if (it->first.first == content_name) {
      // Erasing invalidates the iterator, so the walk goes on from the one that erase returns.
      // More than one entry can match, as a content may have a route for each of its components.
      it = route_candidates_.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  if (dropped) SendTransportState();
}

void OstinMediaSession::LogLatencyEvent(const std::string& name) {
  // The first occurrence in a call is the one that counts: a later "transport writable" is neither
  // recorded nor sent. Candidate events carry the type in their name, so the first of each type is
  // reported separately.
  if (latency_events_.count(name)) return;
  const uint32_t now = vesk_base::Time();
  latency_events_[name] = now;
  Json::Value message;
  LatencyEventsToJson(jid(), id(), name, now, &message);
  Send(message, kSeverityInfo);
}

void OstinMediaSession::OnAudioMonitor(phone::VoiceChannel* /*channel*/,
                                       const phone::AudioInfo& info) {
  AudioLevelReport report;
  report.input_level = info.input_level;
  report.output_level = info.output_level;
  report.stream_levels = info.active_streams;
  std::vector<StatsMessage> out;
  // Levels arrive at the fast audio monitor's pace; the statistics object is given the interval
  // and returns the messages that are due, which may be none or several.
  stats_->OnAudioLevels(jid(), id(), report, stats_interval_ms_, &out);
  for (const StatsMessage& m : out) {
    // A connection that is absent or has version 0 has not told its version. That only causes a
    // warning; the message is sent all the same.
    if (m.message[0].asString() == "jai" &&
        (!connection() || connection()->api_version == 0)) {
      LOG(LS_WARNING) << "Don't know API version for connection "
                      << (connection() ? connection()->name() : "(null)")
                      << ", assuming " << 2;
    }
    Send(m.message, m.severity);
  }
}

void OstinMediaSession::OnVideoMediaInfo(phone::VideoChannel* /*channel*/,
                                         const phone::VideoMediaInfo& info) {
  stats_->SetVideoInfo(info);
  // The statistics are stored first, so a report without a bandwidth estimate still updates them.
  // Only the first estimate is used.
  if (info.bw_estimations.empty()) return;
  const uint32_t now = vesk_base::Time();
  bool changed = send_bandwidth_.AddMeasurement(
      now, info.bw_estimations[0].available_send_bandwidth);
  // The |= always runs the second call. Written with ||, a change in the send direction would skip
  // the receive measurement and leave that estimator without the sample.
  changed |= recv_bandwidth_.AddMeasurement(
      now, info.bw_estimations[0].available_recv_bandwidth);
  if (changed) SendTransportState();
}

void OstinMediaSession::OnVoiceMediaInfo(phone::VoiceChannel* /*channel*/,
                                         const phone::VoiceMediaInfo& info) {
  stats_->SetVoiceInfo(info);
}

void OstinMediaSession::OnDataMediaInfo(phone::DataChannel* /*channel*/,
                                        const phone::DataMediaInfo& info) {
  stats_->SetDataInfo(info);
}

void OstinMediaSession::OnVoiceConnections(
    phone::VoiceChannel* /*channel*/,
    const std::vector<p2p::ConnectionInfo>& infos) {
  stats_->SetVoiceConnections(infos);
}

void OstinMediaSession::OnVideoConnections(
    phone::VideoChannel* /*channel*/,
    const std::vector<p2p::ConnectionInfo>& infos) {
  stats_->SetVideoConnections(infos);
}

void OstinMediaSession::OnDataConnections(
    phone::DataChannel* /*channel*/,
    const std::vector<p2p::ConnectionInfo>& infos) {
  stats_->SetDataConnections(infos);
}

void OstinMediaSession::SendMediaError(const char* media, uint32_t ssrc,
                                       int code) {
  // The code is the numeric value of the error enum of one medium, so "c" can be read only
  // together with "t": "a" for voice, "v" for video, "d" for data.
  Json::Value detail(Json::objectValue);
  detail["t"] = media;
  detail["s"] = ssrc;
  detail["c"] = code;
  Json::Value message = MessageHead("fw");
  message.append(detail);
  Send(message, kSeverityInfo);
}

void OstinMediaSession::OnVoiceMediaError(
    phone::VoiceChannel* /*channel*/, uint32_t ssrc,
    phone::VoiceMediaChannel::Error error) {
  SendMediaError("a", ssrc, static_cast<int>(error));
}

void OstinMediaSession::OnVideoMediaError(
    phone::VideoChannel* /*channel*/, uint32_t ssrc,
    phone::VideoMediaChannel::Error error) {
  SendMediaError("v", ssrc, static_cast<int>(error));
}

void OstinMediaSession::OnDataMediaError(phone::DataChannel* /*channel*/,
                                         uint32_t ssrc,
                                         phone::DataMediaChannel::Error error) {
  SendMediaError("d", ssrc, static_cast<int>(error));
}

void OstinMediaSession::OnFirstAudioPacket(phone::BaseChannel* /*channel*/) {
  LogLatencyEvent("recv first audio packet");
}

void OstinMediaSession::OnFirstVideoPacket(phone::BaseChannel* /*channel*/) {
  LogLatencyEvent("recv first video packet");
}

void OstinMediaSession::OnFirstFrameRendered(const std::string& session_id,
                                             uint32_t /*ssrc*/) {
  // The rendering manager's signal names the session it is about, so other calls' frames are
  // filtered out by id. The flag then lets one event through per call, whichever stream draws
  // first.
  if (session_id != id() || first_frame_rendered_) return;
  first_frame_rendered_ = true;
  LogLatencyEvent("render first video frame");
}

}  // namespace ostin
