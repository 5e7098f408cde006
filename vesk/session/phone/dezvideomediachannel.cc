/*
 * Runs the video side of a call over one kit client media session. Outgoing frames come from the
 * engine's camera or a stream's own capturer, pass RouteFrame, become kit frames in
 * SendFrameToStream and go to the session; decoded frames return through a session callback to
 * OnDecodedFrame and a renderer. SetSend needs a codec and a send stream first, and its first
 * successful start also applies the connections. Separate locks guard the stream map, the fields
 * of one stream, the renderers, the codec and the transport connections, so methods copy what they
 * need under a lock and call out afterwards.
 */
#include "vesk/session/phone/dezvideomediachannel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dez/session/dezh263codec.h"
#include "dez/svc/dezh264svcdecoderplugin.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "pixan/argb_scale.h"
#include "platform/dez/dezimage.h"
#include "platform/dez/dezkit.h"
#include "vesk/base/cpumonitor.h"
#include "vesk/base/logging.h"
#include "vesk/base/systeminfo.h"
#include "vesk/session/phone/videoblackframe.h"
#include "vesk/session/phone/dezencoderconfig.h"
#include "vesk/session/phone/dezvideoengine.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/videoadapter.h"
#include "vesk/session/phone/videorenderer.h"

namespace phone {

// CheckSendCodec walks this list from front to back, and a later size replaces an earlier one when
// it passes the tests there, so the order of the entries affects the result.
const std::vector<VideoFormat>& DezVideoEngineSupportedFormats();

namespace {

constexpr int kDezChannelCpuPeriodMs = 2000;
constexpr int kDezChannelConnectionKind = 1;
constexpr int64_t kDezChannelMaxScreenPixels = 5184000;
// EnableStream announces this format for a stream that has its own capturer, in place of the size
// and rate of the send codec.
constexpr int kDezChannelOwnCapturerWidth = 640;
constexpr int kDezChannelOwnCapturerHeight = 480;
constexpr int kDezChannelOwnCapturerFps = 30;

// Read once, in the constructor, so it must be set before a channel is built; existing channels
// keep the allocator they started with. Null selects the kit's default allocator.
const platform::DezAllocator* g_dez_channel_allocator = nullptr;

// A codec of 0x0 is legal here and means that frames are dropped, so code that compares shapes has
// to ask this first.
bool DezChannelHasSize(const VideoCodec& c) { return c.width > 0 && c.height > 0; }

// A fraction word of the kit: its upper 16 bits are the fraction of 65536.
float DezChannelFraction(uint32_t word) { return static_cast<float>(word >> 16) / 65536.0f; }

// A zero height yields 0.0 instead of a division by zero.
double DezChannelAspect(int width, int height) {
  return height == 0 ? 0.0 : static_cast<double>(width) / static_cast<double>(height);
}

}  // namespace

// State of one local SSRC. It is held by shared_ptr, so a thread that is sending a frame keeps it
// alive even after RemoveSendStream has taken it out of the map. Its crit guards the capturer, the
// time stamps and the last sizes; when the map lock is needed too, that one is taken first.
struct DezVideoMediaChannel::SendStream {
  StreamParams params;
  uint32_t ssrc = 0;
  // Handed out by the session at registration; null before that, after a failed registration and
  // again once the stream is removed, so users test it first.
  dez::DezClientSender* sender = nullptr;
  dez::DezMediaSource source{};
  // Tells RemoveSendStream whether source holds something to destruct.
  bool source_ok = false;
  vesk_base::CriticalSection crit;
  VideoCapturer* capturer = nullptr;
  // Set when the capturer is replaced or removed; the next sent frame then works out a new offset
  // and clears it.
  bool capturer_changed = false;
  // Stamp of the last frame after the offset was added, with 0 meaning none yet. Black frames are
  // matched against it.
  int64_t last_time_stamp = 0;
  int64_t offset = 0;
  // Frame interval of the selected codec. While it is 0, SendFrameToStream records no time stamps.
  int64_t interval = 0;
  int last_width = 0;
  int last_height = 0;
  int64_t last_elapsed = 0;
};

// Builds the session in stages and returns early when one fails, leaving constructed_ false.
// session_ and session_ok_ record how far it got: memory may exist without a constructed session,
// and the destructor treats the two cases differently.
DezVideoMediaChannel::DezVideoMediaChannel(DezVideoEngine* engine, VoiceMediaChannel* voice_channel,
                                           int number)
    : allocator_(g_dez_channel_allocator ? g_dez_channel_allocator
                                         : platform::DezGetDefaultAllocator()),
      engine_(engine),
      voice_channel_(voice_channel),
      adapter_(new VideoAdapter()) {
  const platform::DezAllocator* allocator = allocator_;
  void* memory = platform::DezAllocate(allocator, sizeof(dez::DezClientMediaSession));
  if (memory == nullptr) {
    LOG(LS_ERROR) << "Failed to construct client media session";
    return;
  }
  std::memset(memory, 0, sizeof(dez::DezClientMediaSession));
  session_ = static_cast<dez::DezClientMediaSession*>(memory);
  const std::string name = std::to_string(number);
  if (dez::DezClientMediaSessionConstruct(session_, name.c_str(), "", false, nullptr,
                                          engine_->timer_manager(), allocator, this) == nullptr) {
    platform::DezMarkConstructionFailed(session_);
    LOG(LS_ERROR) << "Failed to construct client media session";
    return;
  }
  session_ok_ = true;
  // When a link exists, SendDezPacket and SendDezRtcp hand packets to it, and this callback passes
  // what comes out of it on to the network interface. It captures this, so the link must be gone
  // before the channel is.
  link_ = VeskDezLink::FromEnvironment([this](int component, vesk_base::Buffer* packet) {
    if (component == kRtcp) {
      SendRtcp(packet);
    } else {
      SendPacket(packet);
    }
  });
  // The session was constructed with this as its user pointer; the static callbacks cast that
  // pointer back to reach the channel.
  session_->on_unknown_source = &DezVideoMediaChannel::OnSessionUnknownSource;
  session_->on_decoded_frame = &DezVideoMediaChannel::OnSessionDecodedFrame;
  session_->on_encoder_created = &DezVideoMediaChannel::OnSessionEncoderCreated;

  dez::DezConnection local;
  if (!BuildConnection(vendor_extensions_allowed_, &local)) {
    LOG(LS_ERROR) << "Failed to create media connection";
    return;
  }
  // The session gets the connection by address, and the local one is destructed right afterwards
  // whether or not the call succeeded.
  const bool created = dez::DezClientMediaSessionCreateMediaConnection(session_, &local) != nullptr;
  dez::DezConnectionDestruct(&local);
  if (!created) {
    LOG(LS_ERROR) << "Failed to create media connection";
    return;
  }

  struct PlugIns {
    const char* name;
    const platform::DezDecoderPlugInFactory* decoder;
    const platform::DezEncoderPlugInOps* encoder;
  };
  // H264-SVC and H264 share one decoder factory and one set of encoder operations. The registered
  // name is what tells them apart later, when OnEncoderCreated chooses whether to configure
  // layers.
  const PlugIns plugins[] = {
      {"H264-SVC", dez::DezH264SvcDecoderPlugInGetFactory(), dez::DezH264SvcEncoderPlugInGetOps()},
      {"H264-SVC-draft-02", dez::DezH264SvcDraft02DecoderPlugInGetFactory(),
       dez::DezH264SvcDraft02EncoderPlugInGetOps()},
      {"H264", dez::DezH264SvcDecoderPlugInGetFactory(), dez::DezH264SvcEncoderPlugInGetOps()},
      {"H263", dez::DezH263DecoderPlugInGetFactory(), dez::DezH263EncoderPlugInGetOps()}};
  for (const PlugIns& p : plugins) {
    dez::DezClientMediaSessionRegisterDecoderPlugIn(session_, p.name, p.decoder, this);
    dez::DezClientMediaSessionRegisterEncoderPlugIn(session_, p.name, p.encoder, this);
  }
  // Kept as the value that a negative bps in SetSendBandwidth falls back to.
  max_send_bandwidth_ = dez::DezClientMediaSessionGetMaxSendBandwidth(session_);
  engine_->SignalCaptureStateChange.connect(this, &DezVideoMediaChannel::OnCaptureStateChange);
  cpu_monitor_.reset(new vesk_base::CpuMonitor(nullptr));
  // A monitor that does not start is dropped, and the channel carries on without CPU load reports
  // to the adapter.
  if (cpu_monitor_->Start(kDezChannelCpuPeriodMs)) {
    cpu_monitor_->SignalCpuLoad.connect(this, &DezVideoMediaChannel::OnCpuLoad);
  } else {
    cpu_monitor_.reset();
  }
  constructed_ = true;
}

// Takes the channel down from the outside in: sending and rendering stop first, then the session,
// then the send streams, and the session memory is released once nothing is registered with it. It
// also runs after a constructor that returned early, hence the tests of session_, session_ok_ and
// engine_.
DezVideoMediaChannel::~DezVideoMediaChannel() {
  SetSend(false);
  SetRender(false);
  // Stopping is paired with ApplyConnections: a session whose connections were never set is
  // destructed without it.
  if (session_ok_ && connections_applied_) dez::DezClientMediaSessionStop(session_);
  // Works on a copy of the SSRCs because RemoveSendStream erases from the map.
  const std::vector<uint32_t> ssrcs = SendSsrcs();
  for (uint32_t ssrc : ssrcs) {
    if (!RemoveSendStream(ssrc)) {
      LOG(LS_ERROR) << "Failed to remove stream with ssrc " << ssrc;
      break;
    }
  }
  if (engine_ != nullptr && subscribed_) engine_->UnsubscribeFrames(this);
  if (session_ != nullptr) {
    // Destructing needs a session that was fully constructed, whereas the memory has to go back to
    // the allocator in either case.
    if (session_ok_) dez::DezClientMediaSessionDestruct(session_);
    platform::DezRelease(allocator_, session_, sizeof(dez::DezClientMediaSession));
  }
  // Nothing of the kit sends any more.
  link_.reset();
  // OnCpuLoad uses adapter_, so the monitor is stopped before the adapter is freed.
  if (cpu_monitor_) cpu_monitor_->Stop();
  cpu_monitor_.reset();
  adapter_.reset();
}

void DezVideoMediaChannel::SetAllocatorForTesting(const platform::DezAllocator* allocator) {
  g_dez_channel_allocator = allocator;
}

// Connections and packets.

bool DezVideoMediaChannel::BuildConnection(bool vendor_extensions, dez::DezConnection* out) {
  // Fills out with a video connection of two components and the engine's codecs. On false the
  // caller has nothing to destruct: out was either not constructed or has been destructed here. On
  // true the caller owns it. The transport has to be registered with the kit's manager under this
  // name beforehand.
  platform::DezTransport* transport =
      platform::DezTransportManagerFindTransport(VeskDezTransport::kName);
  if (transport == nullptr) return false;
  const platform::DezAllocator* allocator = allocator_;
  if (dez::DezConnectionConstruct(out, kDezChannelConnectionKind, dez::DEZ_MEDIA_VIDEO,
                                  dez::kDezProfileFeedback, allocator) == nullptr) {
    return false;
  }
  bool ok = true;
  for (int id = 0; ok && id < 2; ++id) {
    platform::DezTransportAddress address;
    address.transport = transport;
    address.flags = platform::kDezAddressHasContext;
    // The cast to the base class comes before the pointer turns into a plain context. With several
    // bases the address of a base can differ from this, so whoever reads the context must cast it
    // back to this same type.
    address.context = static_cast<DezTransportMediaChannel*>(this);
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, allocator);
    dez::DezConnectionComponent component;
    // The component is constructed only when the address was stored. The address vector is
    // destructed on both outcomes, and the component after it has been added.
    ok = platform::DezVectorPushBack(&addresses, &address) &&
         dez::DezConnectionComponentConstruct(&component, id, &addresses, allocator) != nullptr;
    platform::DezVectorDestruct(&addresses);
    if (!ok) break;
    ok = dez::DezConnectionAddComponent(out, &component);
    dez::DezConnectionComponentDestruct(&component);
  }
  dez::DezMediaCodecVector codecs;
  dez::DezMediaCodecVectorConstruct(&codecs, allocator);
  for (const VideoCodec& c : engine_->codecs()) {
    if (!ok) break;
    dez::DezMediaCodec codec;
    // A codec that cannot be constructed is left out and the rest go on, while a failed push ends
    // the whole build.
    if (dez::DezMediaCodecConstruct(&codec, c.id, c.name.c_str(), allocator) == nullptr) continue;
    codec.clock_rate = VideoCodec::kVideoClockrate;
    ok = dez::DezMediaCodecVectorPushBack(&codecs, &codec);
    dez::DezMediaCodecDestruct(&codec);
  }
  ok = ok && dez::DezConnectionSetCodecs(out, &codecs);
  dez::DezMediaCodecVectorDestruct(&codecs);
  if (ok && vendor_extensions) ok = dez::DezConnectionAddVendorExtensions(out, allocator);
  if (!ok) dez::DezConnectionDestruct(out);
  return ok;
}

// Gives the session its connections once. SetSend calls it at the start of sending, late enough
// for SetSendRtpHeaderExtensions to have decided about the vendor extensions; a change of that
// flag after a success has no effect here. After a failure connections_applied_ stays false, so
// the next start of sending tries again.
void DezVideoMediaChannel::ApplyConnections() {
  if (connections_applied_ || !session_ok_) return;
  dez::DezConnection connection;
  if (!BuildConnection(vendor_extensions_allowed_, &connection)) return;
  dez::DezConnectionVector vector;
  if (dez::DezConnectionVectorConstruct(&vector, 1, &connection, allocator_) != nullptr) {
    dez::DezClientMediaSessionSetConnections(session_, &vector, false);
    dez::DezConnectionVectorDestruct(&vector);
    connections_applied_ = true;
  }
  dez::DezConnectionDestruct(&connection);
}

// Takes the lock that packet delivery holds, so a connection is not exchanged while a packet is
// being handed to it.
void DezVideoMediaChannel::SetDezConnection(int component, platform::DezConnection* connection) {
  vesk_base::CritScope lock(&connection_crit_);
  if (component == kRtp) {
    rtp_connection_ = connection;
  } else if (component == kRtcp) {
    rtcp_connection_ = connection;
  }
}

int DezVideoMediaChannel::SetDezSocketOption(int component, vesk_base::Socket::Option option,
                                             int value) {
  return component == kRtp ? SetRtpOption(option, value) : SetRtcpOption(option, value);
}

// Goes straight to SendPacket when there is no link; with one, the result tells only whether the
// link took the packet.
bool DezVideoMediaChannel::SendDezPacket(vesk_base::Buffer* packet) {
  return link_ ? link_->Send(kRtp, *packet) : SendPacket(packet);
}

bool DezVideoMediaChannel::SendDezRtcp(vesk_base::Buffer* packet) {
  return link_ ? link_->Send(kRtcp, *packet) : SendRtcp(packet);
}

namespace {

// Hands a packet to the receiver that the kit attached to the connection. Packets that arrive
// before that, or after the connection was set back to null, are dropped with a verbose log line.
// The caller holds connection_crit_.
void DezChannelDeliver(platform::DezConnection* connection, vesk_base::Buffer* packet,
                       const char* kind) {
  const platform::DezReceiver* receiver =
      connection
          ? static_cast<const platform::DezReceiver*>(VeskDezTransport::ReceiveContext(connection))
          : nullptr;
  if (receiver == nullptr || receiver->receive == nullptr) {
    LOG(LS_VERBOSE) << "Dropped " << kind << " packet: the kit has not opened its connection";
    return;
  }
  receiver->receive(receiver->context, packet->data(), packet->length());
}

}  // namespace

// The lock is held until the receiver returns, so the whole handling of the packet inside the kit
// runs under connection_crit_.
void DezVideoMediaChannel::OnPacketReceived(vesk_base::Buffer* packet) {
  vesk_base::CritScope lock(&connection_crit_);
  DezChannelDeliver(rtp_connection_, packet, "RTP");
}

void DezVideoMediaChannel::OnRtcpReceived(vesk_base::Buffer* packet) {
  vesk_base::CritScope lock(&connection_crit_);
  DezChannelDeliver(rtcp_connection_, packet, "RTCP");
}

// Receive side.

bool DezVideoMediaChannel::RegisterRemote(uint32_t ssrc, VideoRenderer* renderer) {
  // Registers the SSRC with the session and then makes its renderer entry. A null renderer is
  // fine: the entry still exists, so SetRenderer can find the SSRC and fill it in later. The
  // source record is needed only for the registration and is destructed on success and failure
  // alike.
  dez::DezMediaSource source;
  if (dez::DezMediaSourceConstruct(&source, dez::DEZ_MEDIA_VIDEO, ssrc, allocator_) == nullptr) {
    return false;
  }
  const bool ok =
      dez::DezMediaSourceSetMediaName(&source, "video") &&
      dez::DezClientMediaSessionRegisterRemoteSource(session_, &source, nullptr) != nullptr;
  if (ok) {
    vesk_base::CritScope lock(&renderer_crit_);
    // A size of 0x0 differs from that of a real picture, so the first decoded frame makes
    // OnDecodedFrame call SetSize.
    renderers_[ssrc] = RendererEntry{renderer, 0, 0};
  }
  dez::DezMediaSourceDestruct(&source);
  return ok;
}

bool DezVideoMediaChannel::AddRecvStream(const StreamParams& stream) {
  if (stream.ssrcs.size() != 1) {
    LOG(LS_ERROR) << "DezVideoMediaChannel supports one receive"
                  << " SSRC per stream.";
    return false;
  }
  const uint32_t ssrc = stream.ssrcs[0];
  VideoRenderer* renderer = nullptr;
  {
    vesk_base::CritScope lock(&renderer_crit_);
    // The default renderer goes to the first remote stream. With one set, adding SSRC 1111 and
    // then 2222 gives it to 1111, while 2222 starts with a null renderer until SetRenderer names
    // it. Without a default renderer the first place stays open.
    if (default_renderer_ != nullptr && first_remote_ssrc_ == 0) {
      first_remote_ssrc_ = ssrc;
      renderer = default_renderer_;
    }
  }
  // Called after the lock is released, since RegisterRemote enters the kit and takes
  // renderer_crit_ itself.
  return RegisterRemote(ssrc, renderer);
}

// Answers true for an unknown SSRC as well, as the erase then does nothing.
bool DezVideoMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  dez::DezClientMediaSessionUnregisterRemoteSource(session_, ssrc);
  vesk_base::CritScope lock(&renderer_crit_);
  renderers_.erase(ssrc);
  return true;
}

// SSRC 0 stands for the default renderer: it is remembered for a stream still to come and also
// given to the first remote stream if there is one. Other SSRCs must already have an entry,
// otherwise the call fails. Each replacement resets the stored size, so the new renderer hears
// SetSize before its first frame.
bool DezVideoMediaChannel::SetRenderer(uint32_t ssrc, VideoRenderer* renderer) {
  vesk_base::CritScope lock(&renderer_crit_);
  if (ssrc == 0) {
    default_renderer_ = renderer;
    if (first_remote_ssrc_ != 0) renderers_[first_remote_ssrc_] = RendererEntry{renderer, 0, 0};
    return true;
  }
  auto it = renderers_.find(ssrc);
  if (it == renderers_.end()) return false;
  it->second = RendererEntry{renderer, 0, 0};
  return true;
}

uint32_t DezVideoMediaChannel::first_remote_ssrc() const {
  vesk_base::CritScope lock(&renderer_crit_);
  return first_remote_ssrc_;
}

// Takes in the first remote source that sends without having been added, and gives it the default
// renderer, which may be null. Once a first source is known, further unregistered ones are just
// logged. The answer is true in both cases, also when the registration fails.
bool DezVideoMediaChannel::OnSessionUnknownSource(dez::DezClientMediaSession*, uint32_t ssrc, int,
                                                  int payload_type, void* session_user) {
  DezVideoMediaChannel* self = static_cast<DezVideoMediaChannel*>(session_user);
  VideoRenderer* renderer = nullptr;
  {
    vesk_base::CritScope lock(&self->renderer_crit_);
    if (self->first_remote_ssrc_ != 0) {
      LOG(LS_WARNING) << "Media (PT=" << payload_type << ") received with SSRC " << ssrc
                      << " but no source has been registered";
      return true;
    }
    // Claimed while the lock is held, so that two sources showing up together cannot both become
    // the first.
    self->first_remote_ssrc_ = ssrc;
    renderer = self->default_renderer_;
  }
  self->RegisterRemote(ssrc, renderer);
  return true;
}

void DezVideoMediaChannel::OnSessionDecodedFrame(dez::DezClientMediaSession*, uint32_t ssrc,
                                                 void* session_user, void*, int,
                                                 const dez::DezVideoFrame* frame) {
  static_cast<DezVideoMediaChannel*>(session_user)->OnDecodedFrame(ssrc, frame);
}

// Copies the renderer entry under the lock and renders without it, so a slow renderer does not
// block SetRenderer or the statistics. Frames are dropped while rendering is off, for an SSRC
// without an entry, and when the renderer is null.
void DezVideoMediaChannel::OnDecodedFrame(uint32_t ssrc, const dez::DezVideoFrame* frame) {
  RendererEntry entry;
  {
    vesk_base::CritScope lock(&renderer_crit_);
    auto it = renderers_.find(ssrc);
    if (!render_ || it == renderers_.end() || it->second.renderer == nullptr) return;
    entry = it->second;
  }
  if (frame == nullptr || frame->kind != 0 || frame->format != dez::kDezFormat420) return;
  platform::DezImage420* image = dez::DezVideoFrameGetBuffer(frame);
  DezVideoFrame wrapper;
  // The wrapper borrows the kit's image instead of copying the picture, so it is valid only during
  // this call.
  if (!wrapper.InitAroundImage(image, frame->pixel_width, frame->pixel_height, frame->elapsed_time,
                               frame->presentation_time)) {
    return;
  }
  const int width = frame->width;
  const int height = frame->height;
  // SetSize comes before RenderFrame so that the renderer knows the new dimensions when the
  // picture arrives.
  if (width != entry.width || height != entry.height) {
    entry.renderer->SetSize(width, height, 0);
    {
      vesk_base::CritScope lock(&renderer_crit_);
      // Looked up again because the lock was released in between and the stream may have been
      // removed.
      auto it = renderers_.find(ssrc);
      if (it != renderers_.end()) {
        it->second.width = width;
        it->second.height = height;
      }
    }
    LOG(LS_INFO) << "Changed rendered resolution of ssrc " << ssrc << " to " << width << "x"
                 << height;
  }
  entry.renderer->RenderFrame(&wrapper);
  // The image belongs to the decoded frame, so the wrapper has to let go of it before its
  // destructor runs.
  wrapper.DetachImage();
}

// Acts as a gate in front of the renderers: remote sources stay registered with the session, and
// OnDecodedFrame drops their pictures while this is off.
bool DezVideoMediaChannel::SetRender(bool render) {
  vesk_base::CritScope lock(&renderer_crit_);
  render_ = render;
  return true;
}

// Asks the sender of each known remote source for a key frame. An on_intra_request hook on the
// session takes precedence; without one, a FIR goes out if the connection's feedback mode is 2. If
// neither way is open for a source, or no source is known, the result is false.
bool DezVideoMediaChannel::RequestIntraFrame() {
  std::vector<uint32_t> ssrcs;
  {
    vesk_base::CritScope lock(&renderer_crit_);
    for (const auto& entry : renderers_) ssrcs.push_back(entry.first);
  }
  bool ok = !ssrcs.empty();
  for (uint32_t ssrc : ssrcs) {
    auto* connection =
        dez::DezClientMediaSessionGetMediaConnection(session_, dez::DEZ_MEDIA_VIDEO);
    if (connection == nullptr) {
      ok = false;
      continue;
    }
    if (dez::DezMediaConnectionGetFeedbackMode(connection) == 2 &&
        session_->on_intra_request == nullptr) {
      // The call stands to the left of ok so that it still runs for this source after an earlier
      // one failed.
      ok = dez::DezMediaConnectionSendFir(connection, ssrc) && ok;
    } else if (session_->on_intra_request != nullptr) {
      ok = session_->on_intra_request(session_, ssrc) && ok;
    } else {
      ok = false;
    }
  }
  return ok;
}

// Codecs, bandwidth, options.

bool DezVideoMediaChannel::SetRecvCodecs(const std::vector<VideoCodec>& codecs) {
  // Only checks the list and stores nothing, because the codecs entered the connection with the
  // engine's own payload types. A name the engine lacks, or a known name under another id, rejects
  // the whole list.
  for (const VideoCodec& codec : codecs) {
    const VideoCodec* known = nullptr;
    for (const VideoCodec& c : engine_->codecs()) {
      if (c.name == codec.name) {
        known = &c;
        break;
      }
    }
    if (known == nullptr) {
      LOG(LS_WARNING) << "Unknown codec " << codec.name;
      return false;
    }
    if (known->id != codec.id) {
      LOG(LS_WARNING) << "Cannot update payload type for " << codec.name << " from " << known->id
                      << " to " << codec.id;
      return false;
    }
  }
  return true;
}

// Matches a requested codec with the engine's and picks the size to send. The frame rate is the
// lower of the two. Of the supported sizes that fit inside the request, the first is taken
// whatever its shape, and later ones replace it only if they pass the tests below. The candidate
// is written only on success.
bool DezVideoMediaChannel::CheckSendCodec(const std::vector<VideoCodec>& engine_codecs,
                                          const VideoCodec& requested, const VideoCodec& reference,
                                          VideoCodec* candidate) {
  for (const VideoCodec& engine_codec : engine_codecs) {
    if (!requested.Matches(engine_codec.id, engine_codec.name)) continue;
    VideoCodec c(requested.id, requested.name, 0, 0,
                 std::min(engine_codec.framerate, requested.framerate), requested.preference);
    // A request for 0x0 is accepted as it stands; SetSendCodec then lets the adapter drop the
    // frames.
    if (requested.width == 0 && requested.height == 0) {
      *candidate = c;
      return true;
    }
    // Exactly one dimension is zero here, which describes no picture.
    if (requested.width == 0 || requested.height == 0) continue;
    const double wanted = DezChannelAspect(requested.width, requested.height);
    for (const VideoFormat& size : DezVideoEngineSupportedFormats()) {
      // The size must fit the request in both directions; of the engine's codec only the width is
      // a limit.
      if (size.width > requested.width || size.height > requested.height ||
          size.width > engine_codec.width) {
        continue;
      }
      // Skips a size that is smaller in both directions than the one held. One that is smaller in
      // a single direction goes on to the shape test.
      if (size.width < c.width && size.height < c.height) continue;
      if (DezChannelHasSize(c)) {
        bool accept;
        if (DezChannelHasSize(reference)) {
          // While a reference size exists, the shape must equal it exactly. Cross products avoid
          // rounding, and 64 bits avoid overflow: 640x360 against 1280x720 gives 640*720 = 460800
          // and 1280*360 = 460800, so it is accepted.
          accept = static_cast<int64_t>(size.width) * reference.height ==
                   static_cast<int64_t>(reference.width) * size.height;
        } else {
          // Without a reference the shape closer to the request wins, and a tie keeps the size
          // already held. For a request of 640x480 (1.333) with 640x360 held (1.778, off by
          // 0.444), a 480x360 entry is off by 0 and replaces it.
          accept = std::fabs(DezChannelAspect(size.width, size.height) - wanted) <
                   std::fabs(DezChannelAspect(c.width, c.height) - wanted);
        }
        if (!accept) continue;
      }
      c.width = size.width;
      c.height = size.height;
    }
    // Without any fitting size, the search goes on with the next engine codec that matches.
    if (c.width > 0) {
      *candidate = c;
      return true;
    }
  }
  return false;
}

// The caller's order is the order of preference: the first codec that CheckSendCodec accepts is
// used. While sending, the current codec serves as the reference, so a renegotiation does not
// change the shape of the picture when a fitting size of the same shape exists.
bool DezVideoMediaChannel::SetSendCodecs(const std::vector<VideoCodec>& codecs) {
  const VideoCodec reference = sending_ ? send_codec() : VideoCodec();
  for (const VideoCodec& codec : codecs) {
    VideoCodec candidate;
    if (CheckSendCodec(engine_->codecs(), codec, reference, &candidate)) {
      return SetSendCodec(candidate);
    }
  }
  LOG(LS_WARNING) << "No compatible codecs supplied to SetSendCodecs.";
  return false;
}

// Applies a codec to the whole channel: the adapter learns the output format first, then the codec
// is stored, then each send stream selects it. It also works with no streams yet, since
// AddSendStream reads the stored codec later.
bool DezVideoMediaChannel::SetSendCodec(const VideoCodec& codec) {
  adapter_->OnOutputFormatRequest(VideoFormat(
      codec.width, codec.height, VideoFormat::FpsToInterval(codec.framerate), FOURCC_I420));
  if (codec.width != 0 || codec.height != 0) {
    // Before sending starts the capture size is left alone; SetSend fits it when it begins.
    if (sending_) engine_->FitCaptureSize(codec.width, codec.height);
  } else {
    LOG(LS_INFO) << "0x0 resolution selected. We will drop all the frames.";
  }
  {
    vesk_base::CritScope lock(&codec_crit_);
    send_codec_ = codec;
  }
  const std::vector<std::shared_ptr<SendStream>> streams = SendStreams();
  for (const auto& stream : streams) SelectCodecForStream(stream.get(), codec);
  LOG(LS_INFO) << "Selected video codec " << codec.name << "/" << codec.width << "x" << codec.height
               << "x" << codec.framerate;
  return true;
}

VideoCodec DezVideoMediaChannel::send_codec() const {
  vesk_base::CritScope lock(&codec_crit_);
  return send_codec_;
}

// Changes size and rate but keeps the codec. SSRC 0 changes the whole channel through
// SetSendCodec, while another SSRC changes just that stream and leaves the stored codec as it was.
// Before a codec has been set, the call reports success and applies nothing.
bool DezVideoMediaChannel::SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) {
  VideoCodec codec = send_codec();
  if (codec.name.empty()) return true;
  codec.width = format.width;
  codec.height = format.height;
  codec.framerate = VideoFormat::IntervalToFps(format.interval);
  if (ssrc == 0) return SetSendCodec(codec);
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream) return false;
  SelectCodecForStream(stream.get(), codec);
  return true;
}

bool DezVideoMediaChannel::SetSendRtpHeaderExtensions(
    const std::vector<RtpHeaderExtension>& extensions) {
  // Vendor extensions are withheld only if the list is empty and the send codec is plain H264; the
  // entries themselves are not looked at. The codec should therefore be set before this call, and
  // the call made before the first start of sending, where ApplyConnections reads the flag.
  vendor_extensions_allowed_ = !(extensions.empty() && send_codec().name == "H264");
  return true;
}

// A negative bps means the limit read from the session at construction; 0 is passed on as given.
// With autobw the value is an upper bound for the kit's adaptation, otherwise it is a fixed rate.
bool DezVideoMediaChannel::SetSendBandwidth(bool autobw, int bps) {
  if (bps < 0) bps = max_send_bandwidth_;
  LOG(LS_INFO) << (autobw ? "Set max auto-bps for sending video to "
                          : "Set fixed bps for sending video to ")
               << bps;
  if (dez::DezAba* aba = dez::DezClientMediaSessionGetAba(session_)) {
    {
      std::lock_guard<std::mutex> lock(aba->lock);
      aba->send_side = autobw;
    }
    std::lock_guard<std::mutex> lock(aba->lock);
    aba->receive_side = autobw;
  }
  dez::DezClientMediaSessionSetMaxSendBandwidth(session_, bps);
  return true;
}

// Frames keep flowing while muted; the adapter replaces their content with black, so its output
// does not simply stop.
bool DezVideoMediaChannel::Mute(bool on) {
  LOG(LS_INFO) << (on ? "Muting" : "Unmuting") << " this video channel.";
  adapter_->SetBlackOutput(on);
  return true;
}

bool DezVideoMediaChannel::SetOptions(uint32_t options) {
  // Bits 17 and 18, with the values 131072 and 262144, switch the two adaptations of the adapter.
  // The other bits are stored but have no effect here, and a repeated value leaves the adapter
  // untouched.
  if (options != options_) {
    adapter_->set_cpu_adaptation((options & (1u << 17)) != 0);
    adapter_->set_gd_adaptation((options & (1u << 18)) != 0);
    options_ = options;
  }
  return true;
}

void DezVideoMediaChannel::OnCpuLoad(int current_cpus, int max_cpus, float process_load,
                                     float system_load) {
  adapter_->OnCpuLoadUpdated(current_cpus, max_cpus, process_load, system_load);
}

// Asks the encoder of each send stream for a key frame. Streams without a sender or an encoder yet
// are passed over, and the result is true even if no encoder was reached.
bool DezVideoMediaChannel::SendIntraFrame() {
  const std::vector<std::shared_ptr<SendStream>> streams = SendStreams();
  for (const auto& stream : streams) {
    if (stream->sender == nullptr) continue;
    dez::DezEncoderPlugIn* plugin = dez::DezClientSenderGetEncoderPlugIn(stream->sender);
    if (plugin == nullptr) continue;
    // Operation numbers start at 1 and the table at 0, hence the subtraction. An empty entry means
    // that the plug-in does not offer the operation.
    auto intra = reinterpret_cast<dez::DezEncoderNoticeFn>(
        plugin->ops->entries[dez::DEZ_ENCODER_INTRA_REQUEST - 1]);
    if (intra != nullptr) intra(plugin);
    // The plug-in is on loan from the sender and has to be given back, also when it offered no
    // such operation.
    dez::DezClientSenderReleaseEncoderPlugIn(stream->sender, plugin);
  }
  return true;
}

// Statistics.

void DezVideoMediaChannel::FillSenderInfo(const dez::DezClientSendStats& stats,
                                          VideoSenderInfo* info) {
  info->bytes_sent = static_cast<int>(stats.payload_bytes);
  info->packets_sent = static_cast<int>(stats.packets);
  info->packets_cached = static_cast<int>(stats.cacheable_packets);
  info->packets_lost = static_cast<int>(stats.cumulative_loss);
  // The upper half of the word counts in 65536ths: 0x40000000 shifted right by 16 is 16384, which
  // gives 0.25.
  info->fraction_lost = DezChannelFraction(stats.fraction_lost);
  info->firs_rcvd = static_cast<int>(stats.firs);
  info->nacks_rcvd = static_cast<int>(stats.nacks);
  // Nanoseconds become whole milliseconds, so 45000000 turns into 45. An unmeasured round trip is
  // reported as -1, to keep it apart from a very short one.
  info->rtt_ms = stats.round_trip_time == dez::kDezUnknownTime
                     ? -1
                     : static_cast<int>(stats.round_trip_time / 1000000);
  info->frame_width = stats.last_width;
  info->frame_height = stats.last_height;
  info->framerate_input = static_cast<int>(stats.input_frame_rate);
  info->framerate_sent = static_cast<int>(stats.sent_frame_rate);
}

void DezVideoMediaChannel::FillReceiverInfo(const dez::DezClientReceiveStats& stats,
                                            VideoReceiverInfo* info) {
  info->bytes_rcvd = static_cast<int>(stats.rtp_bytes);
  info->packets_rcvd = static_cast<int>(stats.packets);
  info->packets_lost = static_cast<int>(stats.lost);
  info->packets_concealed = static_cast<int>(stats.concealed);
  info->fraction_lost = DezChannelFraction(stats.feedback_average);
  info->firs_sent = static_cast<int>(stats.intra_requests);
  info->nacks_sent = static_cast<int>(stats.nack_requests);
  info->frame_width = stats.last_width;
  info->frame_height = stats.last_height;
  info->framerate_rcvd = static_cast<int>(stats.received_frame_rate);
  info->framerate_decoded = static_cast<int>(stats.decoded_frame_rate);
  info->framerate_output = static_cast<int>(stats.delivered_frame_rate);
}

void DezVideoMediaChannel::FillBandwidthInfo(const int32_t s[6], int32_t available,
                                             BandwidthEstimationInfo* info) {
  // The six figures are told apart by position alone, so these assignments must keep to the order
  // in which the session fills the array.
  info->available_send_bandwidth = s[0];
  info->available_recv_bandwidth = available;
  info->target_enc_bitrate = s[1];
  info->actual_enc_bitrate = s[2];
  info->retransmit_bitrate = s[3];
  info->transmit_bitrate = s[4];
  info->bucket_delay = s[5];
}

// Appends to the lists in info without clearing them, so the caller passes an empty record for a
// fresh reading. The codec name is that of the channel and is the same for each sender.
bool DezVideoMediaChannel::GetStats(VideoMediaInfo* info) {
  if (info == nullptr) return false;
  const std::string codec_name = send_codec().name;
  const std::vector<std::shared_ptr<SendStream>> streams = SendStreams();
  for (const auto& stream : streams) {
    VideoSenderInfo sender;
    sender.ssrcs.push_back(stream->ssrc);
    sender.codec_name = codec_name;
    if (stream->sender != nullptr) {
      dez::DezClientSendStats stats;
      {
        // The counters are copied in one piece under the sender's own lock. The rates are asked
        // for after it is released, since a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(stream->sender->lock);
        stats = stream->sender->stats;
      }
      stats.input_frame_rate = dez::DezClientSenderGetInputFrameRate(stream->sender);
      stats.sent_frame_rate = dez::DezClientSenderGetSentFrameRate(stream->sender);
      stats.reserved8 = dez::DezClientSenderGetSentBitRate(stream->sender);
      FillSenderInfo(stats, &sender);
    }
    dez::DezEncoderPlugIn* plugin =
        stream->sender ? dez::DezClientSenderGetEncoderPlugIn(stream->sender) : nullptr;
    // These stand for a stream that has no encoder yet; with an encoder, -1 marks a figure that
    // the plug-in does not offer.
    sender.nominal_bitrate = 0;
    sender.preferred_bitrate = -1;
    if (plugin != nullptr) {
      auto figure = [plugin](int entry) {
        auto f = reinterpret_cast<dez::DezEncoderFigureFn>(plugin->ops->entries[entry - 1]);
        return f != nullptr ? static_cast<int>(f(plugin)) : -1;
      };
      sender.nominal_bitrate = figure(dez::DEZ_ENCODER_MIN_BIT_RATE);
      sender.preferred_bitrate = figure(dez::DEZ_ENCODER_MAX_BIT_RATE);
      dez::DezClientSenderReleaseEncoderPlugIn(stream->sender, plugin);
    }
    info->senders.push_back(sender);
  }
  std::vector<uint32_t> remotes;
  {
    vesk_base::CritScope lock(&renderer_crit_);
    for (const auto& entry : renderers_) remotes.push_back(entry.first);
  }
  for (uint32_t ssrc : remotes) {
    dez::DezClientReceiveStats stats{};
    // A source the session does not know is left out of the report.
    if (!dez::DezClientMediaSessionGetRemoteSourceStats(session_, ssrc, &stats)) continue;
    VideoReceiverInfo receiver;
    receiver.ssrcs.push_back(ssrc);
    FillReceiverInfo(stats, &receiver);
    info->receivers.push_back(receiver);
  }
  int32_t send_stats[6];
  dez::DezClientMediaSessionGetSendStats(session_, dez::DEZ_MEDIA_VIDEO, 1, 1, send_stats);
  BandwidthEstimationInfo bw;
  FillBandwidthInfo(send_stats, dez::DezClientMediaSessionGetAvailableSendBitRate(session_), &bw);
  info->bw_estimations.push_back(bw);
  return true;
}

// Encoder configuration.

void DezVideoMediaChannel::OnSessionEncoderCreated(dez::DezClientMediaSession*, uint32_t,
                                                   void* plugin, void* session_user, void*) {
  static_cast<DezVideoMediaChannel*>(session_user)->OnEncoderCreated(plugin);
}

void DezVideoMediaChannel::OnPlugInResolutionRequest(void* user, uint32_t ssrc,
                                                     const platform::DezH264Degradation* request) {
  // The user pointer is the channel that OnEncoderCreated stored in the plug-in next to this
  // callback.
  if (request == nullptr) return;
  static_cast<DezVideoMediaChannel*>(user)->OnResolutionRequest(ssrc, request->kind, request->width,
                                                                request->height);
}

bool DezVideoMediaChannel::OnEncoderCreated(void* plugin_record) {
  // Every plug-in begins with the kit's common record and its codec: only
  // the H.264 ones are SVC encoder plug-ins.
  std::string name;
  // A null record leaves the name empty; it then fails the prefix test below and the plug-in is
  // not touched.
  if (plugin_record != nullptr) {
    name = platform::DezStringGet(&static_cast<dez::DezEncoderPlugIn*>(plugin_record)->codec.name);
  }
  dez::DezH264SvcEncoderPlugIn* plugin = static_cast<dez::DezH264SvcEncoderPlugIn*>(plugin_record);
  bool ok = true;
  // A prefix test: H264, H264-SVC and H264-SVC-draft-02 pass. H263 does not, needs no
  // configuration here and counts as success.
  if (name.rfind("H264", 0) == 0) {
    LOG(LS_INFO) << "Configuring encoder:" << name;
    // The media thread may replace both meanwhile: work on copies.
    const VideoCodec codec = send_codec();
    const VideoEncoderConfig config = engine_->GetDefaultEncoderConfig();
    vesk_base::SystemInfo system;
    const int processors = system.GetMaxCpus();
    bool svc = true;
    // The draft plug-in keeps svc true and gets no resolution callback. The other two get the
    // callback, and svc is true only for H264-SVC, so plain H264 is configured without it.
    if (name != "H264-SVC-draft-02") {
      svc = name == "H264-SVC";
      plugin->degradation = &DezVideoMediaChannel::OnPlugInResolutionRequest;
      plugin->degradation_user = this;
    }
    ok = DezConfigureEncoder(config, codec, plugin, svc, processors);
  }
  if (ok) {
    LOG(LS_INFO) << "Successfully configured encoder: " << name;
  } else {
    LOG(LS_ERROR) << "Failed to configure encoder: " << name;
  }
  return ok;
}

// Passes an encoder's wish for another picture size on to the shared adapter. Ignored are requests
// for unknown streams, of kind 0 or without a positive size.
void DezVideoMediaChannel::OnResolutionRequest(uint32_t ssrc, int kind, int width, int height) {
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream || kind == 0 || width <= 0 || height <= 0) return;
  {
    vesk_base::CritScope lock(&stream->crit);
    // Frames of a stream with its own capturer bypass the adapter, so changing the adapter for it
    // would only affect the other streams.
    if (stream->capturer != nullptr) return;
  }
  const VideoFormat output = adapter_->output_format();
  // With an output of 0x0 the frames are dropped anyway, and there is nothing to scale.
  if (output.width == 0 && output.height == 0) return;
  const VideoAdapter::AdaptRequest request =
      kind == dez::DEZ_RESOLUTION_LOWER   ? VideoAdapter::DOWNGRADE
      : kind == dez::DEZ_RESOLUTION_RAISE ? VideoAdapter::UPGRADE
                                          : VideoAdapter::KEEP;
  adapter_->OnEncoderResolutionRequest(width, height, request);
}

// Send streams.

std::vector<std::shared_ptr<DezVideoMediaChannel::SendStream>>
DezVideoMediaChannel::SendStreams() const {
  // A snapshot that lets callers enter the kit without holding stream_crit_; the shared pointers
  // keep the streams valid even if one is removed meanwhile.
  std::vector<std::shared_ptr<SendStream>> streams;
  vesk_base::CritScope lock(&stream_crit_);
  for (const auto& entry : streams_) streams.push_back(entry.second);
  return streams;
}

std::vector<uint32_t> DezVideoMediaChannel::SendSsrcs() const {
  std::vector<uint32_t> ssrcs;
  vesk_base::CritScope lock(&stream_crit_);
  for (const auto& entry : streams_) ssrcs.push_back(entry.first);
  return ssrcs;
}

std::shared_ptr<DezVideoMediaChannel::SendStream> DezVideoMediaChannel::FindStream(
    uint32_t ssrc) const {
  vesk_base::CritScope lock(&stream_crit_);
  auto it = streams_.find(ssrc);
  return it == streams_.end() ? nullptr : it->second;
}

std::shared_ptr<DezVideoMediaChannel::SendStream> DezVideoMediaChannel::FindStreamOfCapturer(
    VideoCapturer* capturer) const {
  // Without this test null would match the first stream that has no capturer of its own.
  if (capturer == nullptr) return nullptr;
  vesk_base::CritScope lock(&stream_crit_);
  for (const auto& entry : streams_) {
    // The map lock is taken before the stream's lock, the same order as in
    // UpdateEngineSubscription and SendFrameToAll. Taking them the other way round elsewhere could
    // deadlock.
    vesk_base::CritScope stream_lock(&entry.second->crit);
    if (entry.second->capturer == capturer) return entry.second;
  }
  return nullptr;
}

// Reports the recorded time stamp, offset included, not the one the frame itself carried. A null
// pointer skips that value.
bool DezVideoMediaChannel::GetStreamTimes(uint32_t ssrc, int64_t* last_time_stamp, int* width,
                                          int* height) const {
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream) return false;
  vesk_base::CritScope lock(&stream->crit);
  if (last_time_stamp) *last_time_stamp = stream->last_time_stamp;
  if (width) *width = stream->last_width;
  if (height) *height = stream->last_height;
  return true;
}

// Sets the frame interval for the stream's time stamps and tells the session which codec to use
// for its SSRC. The interval is set even if the kit codec cannot be constructed.
void DezVideoMediaChannel::SelectCodecForStream(SendStream* stream, const VideoCodec& codec) {
  {
    vesk_base::CritScope lock(&stream->crit);
    stream->interval = VideoFormat::FpsToInterval(codec.framerate);
  }
  dez::DezMediaCodec kit_codec;
  if (dez::DezMediaCodecConstruct(&kit_codec, codec.id, codec.name.c_str(), allocator_) !=
      nullptr) {
    kit_codec.clock_rate = VideoCodec::kVideoClockrate;
    dez::DezClientMediaSessionSelectCodec(session_, stream->ssrc, &kit_codec);
    dez::DezMediaCodecDestruct(&kit_codec);
  }
}

// Announces the stream's format to the session. The capturer is looked at under the lock, but the
// kit is called after it is released.
void DezVideoMediaChannel::EnableStream(SendStream* stream) {
  bool own = false;
  {
    vesk_base::CritScope lock(&stream->crit);
    own = stream->capturer != nullptr;
  }
  const VideoCodec codec = send_codec();
  if (own) {
    dez::DezClientMediaSessionEnableLocalSource(session_, stream->ssrc, kDezChannelOwnCapturerWidth,
                                                kDezChannelOwnCapturerHeight,
                                                kDezChannelOwnCapturerFps);
  } else {
    dez::DezClientMediaSessionEnableLocalSource(session_, stream->ssrc, codec.width, codec.height,
                                                codec.framerate);
  }
}

// Registers a local source under the first SSRC of the parameters. A codec chosen earlier is
// selected before the stream is enabled; if none is set, SetSendCodec reaches the stream later
// through the map.
bool DezVideoMediaChannel::AddSendStream(const StreamParams& params) {
  if (params.ssrcs.empty()) {
    LOG(LS_ERROR) << "DezVideoMediaChannel StreamParams has no ssrc.";
    return false;
  }
  const uint32_t ssrc = params.first_ssrc();
  std::shared_ptr<SendStream> stream(new SendStream());
  {
    vesk_base::CritScope lock(&stream_crit_);
    // Test and insertion happen under one hold of the lock, so a duplicate SSRC is refused even
    // when two adds overlap.
    if (streams_.count(ssrc) != 0) return false;
    stream->params = params;
    stream->ssrc = ssrc;
    stream->source_ok = dez::DezMediaSourceConstruct(&stream->source, dez::DEZ_MEDIA_VIDEO, ssrc,
                                                     allocator_) != nullptr;
    if (stream->source_ok &&
        !dez::DezMediaSourceSetMediaName(&stream->source, params.name.c_str())) {
      // Undone at once, so that source_ok being false means there is nothing left to destruct.
      dez::DezMediaSourceDestruct(&stream->source);
      stream->source_ok = false;
    }
    if (!stream->source_ok) platform::DezMarkConstructionFailed(&stream->source);
    streams_[ssrc] = stream;
  }
  if (!stream->source_ok) {
    LOG(LS_ERROR) << "Invalid local source";
    return false;
  }
  int status = 0;
  dez::DezClientSender* sender =
      dez::DezClientMediaSessionRegisterLocalSource(session_, &stream->source, nullptr, &status);
  if (sender == nullptr) {
    LOG(LS_ERROR) << "Failed to register local source, code=" << status;
    return false;
  }
  stream->sender = sender;
  const VideoCodec codec = send_codec();
  if (!codec.name.empty()) SelectCodecForStream(stream.get(), codec);
  if (sending_) EnableStream(stream.get());
  UpdateEngineSubscription();
  return true;
}

// The order matters: the capturer is detached so that its frames stop, the source is disabled,
// then it is unregistered and erased, and its record is destructed last because the session was
// given its address. A black frame queued by RemoveCapturer finds no stream afterwards and is
// ignored.
bool DezVideoMediaChannel::RemoveSendStream(uint32_t ssrc) {
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream) return false;
  // Returns false for a stream that had no capturer, which is no error here.
  RemoveCapturer(ssrc);
  dez::DezClientMediaSessionDisableLocalSource(session_, ssrc);
  {
    vesk_base::CritScope lock(&stream_crit_);
    stream->sender = nullptr;
    dez::DezClientMediaSessionUnregisterLocalSource(session_, ssrc);
    streams_.erase(ssrc);
  }
  if (stream->source_ok) dez::DezMediaSourceDestruct(&stream->source);
  UpdateEngineSubscription();
  return true;
}

// Starting needs a codec and at least one stream, otherwise it fails without changing anything.
// Repeating the current state is harmless and returns true.
bool DezVideoMediaChannel::SetSend(bool send) {
  if (send) {
    if (sending_) return true;
    const VideoCodec codec = send_codec();
    const std::vector<std::shared_ptr<SendStream>> streams = SendStreams();
    if (codec.name.empty() || streams.empty()) return false;
    ApplyConnections();
    engine_->FitCaptureSize(codec.width, codec.height);
    for (const auto& stream : streams) EnableStream(stream.get());
    // Set after the streams are enabled, as SendFrameToStream refuses frames until then, and
    // before the subscription is updated, which reads it.
    sending_ = true;
    set_sending(true);
    UpdateEngineSubscription();
    return true;
  }
  if (sending_) {
    const std::vector<uint32_t> ssrcs = SendSsrcs();
    for (uint32_t ssrc : ssrcs) dez::DezClientMediaSessionDisableLocalSource(session_, ssrc);
    // Cleared before the update so that the engine subscription is found to be unneeded and is
    // dropped.
    sending_ = false;
    set_sending(false);
    UpdateEngineSubscription();
  }
  return true;
}

// Keeps the channel subscribed to the engine's frames exactly while it is sending and at least one
// stream lacks a capturer of its own. It has to be called after each change of sending_, of the
// stream map or of a capturer.
void DezVideoMediaChannel::UpdateEngineSubscription() {
  bool needed = false;
  if (sending_) {
    vesk_base::CritScope lock(&stream_crit_);
    for (const auto& entry : streams_) {
      vesk_base::CritScope stream_lock(&entry.second->crit);
      if (entry.second->capturer == nullptr) needed = true;
    }
  }
  if (needed && !subscribed_) {
    // Stays true even if the engine reports a failure, which is just logged; the matching
    // unsubscribe therefore still follows.
    subscribed_ = true;
    const CaptureResult result = engine_->SubscribeChannel(this);
    if (result != CR_SUCCESS && result != CR_PENDING && result != CR_NO_DEVICE) {
      LOG(LS_ERROR) << "Failed to start receiving frames from the engine: " << result;
    }
  } else if (!needed && subscribed_) {
    engine_->UnsubscribeFrames(this);
    subscribed_ = false;
  }
}

// Detaches a stream from its own capturer, after which it takes part in the engine's frames again.
// False means that the stream is unknown or had no capturer.
bool DezVideoMediaChannel::RemoveCapturer(uint32_t ssrc) {
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream) return false;
  VideoCapturer* capturer = nullptr;
  {
    vesk_base::CritScope lock(&stream->crit);
    capturer = stream->capturer;
  }
  if (capturer == nullptr) return false;
  // Disconnected before the pointer is cleared, so that a late frame is not routed as one of a
  // capturer without a stream.
  capturer->SignalFrameCaptured.disconnect(this);
  {
    vesk_base::CritScope lock(&stream->crit);
    stream->capturer = nullptr;
    stream->capturer_changed = true;
  }
  UpdateEngineSubscription();
  int64_t last = 0;
  {
    vesk_base::CritScope lock(&stream->crit);
    last = stream->last_time_stamp;
  }
  // Replaces the last picture of the old capturer with a black one, unless another frame is
  // recorded first.
  QueueVideoBlackFrame(this, ssrc, last, send_codec().framerate);
  return true;
}

// Gives a stream its own capturer, or takes it away when capturer is null. SSRC 0 is accepted if
// exactly one send stream exists; with several it is ambiguous and fails.
bool DezVideoMediaChannel::SetCapturer(uint32_t ssrc, VideoCapturer* capturer) {
  if (ssrc == 0) {
    LOG(LS_WARNING) << "Use of SSRC = 0 is deprecated when setting capturer."
                    << "please provide the SSRC for the stream to set the"
                    << "capturer.";
    const std::vector<uint32_t> ssrcs = SendSsrcs();
    if (ssrcs.size() == 1) {
      LOG(LS_INFO) << "The SSRC of this call was:" << ssrcs[0];
      // The test against 0 keeps the call from recursing into itself without end when the single
      // stream is registered under SSRC 0.
      return ssrcs[0] != 0 && SetCapturer(ssrcs[0], capturer);
    }
    if (ssrcs.size() > 1) {
      LOG(LS_WARNING) << "SSRC = 0 is ambiguous. Following local SSRCs have"
                      << "been registered (which one correpsonds to 0?): ";
      for (uint32_t s : ssrcs) LOG(LS_WARNING) << s << ",";
      return false;
    }
    LOG(LS_WARNING) << "No send streams registered";
    return false;
  }
  if (capturer == nullptr) return RemoveCapturer(ssrc);
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream) return false;
  if (sending_) EnableStream(stream.get());
  {
    vesk_base::CritScope lock(&stream->crit);
    // Setting the same capturer again is no change, so its time stamps run on without a new
    // offset.
    if (stream->capturer != capturer) {
      stream->capturer = capturer;
      stream->capturer_changed = true;
    }
  }
  capturer->SignalFrameCaptured.connect(this, &DezVideoMediaChannel::OnCapturerFrame);
  UpdateEngineSubscription();
  int64_t last = 0;
  {
    vesk_base::CritScope lock(&stream->crit);
    last = stream->last_time_stamp;
  }
  // The current time stamp goes along, and FlushBlackFrame compares it to see whether a frame has
  // been recorded in the meantime.
  QueueVideoBlackFrame(this, ssrc, last, send_codec().framerate);
  return true;
}

void DezVideoMediaChannel::OnCaptureStateChange(VideoCapturer* capturer, CaptureResult result) {
  std::shared_ptr<SendStream> stream = FindStreamOfCapturer(capturer);
  // The engine's own camera feeds the streams without a capturer of their
  // own, so no stream names it: it is no unknown capturer. (Taken as one, the
  // error line stood at every start of a call's camera.)
  const bool engine_camera = capturer != nullptr && capturer == engine_->GetVideoCapturer();
  if (!stream && !engine_camera) {
    LOG(LS_ERROR) << "Result from unknown capturer (ssrc = " << 0 << ")";
  }
  // Pending is no failure: the device is still starting.
  if (result == CR_SUCCESS || result == CR_PENDING) return;
  const int error = result == CR_FAILURE     ? kErrorCaptureFailed
                    : result == CR_NO_DEVICE ? kErrorNoDevice
                                             : ERROR_OTHER;
  // SSRC 0 reports an error that belongs to no single stream, such as one of the engine's camera.
  SignalMediaError(stream ? stream->ssrc : 0, static_cast<Error>(error));
}

// Frames.

void DezVideoMediaChannel::OnCaptureFormat(VideoCapturer*, const VideoFormat& format) {
  adapter_->SetInputFormat(format);
}

void DezVideoMediaChannel::OnEngineFrame(VideoCapturer* capturer, const VideoFrame* frame) {
  RouteFrame(capturer, frame);
}

// Limits a screen picture to 5184000 pixels and keeps its shape, with a width divisible by 4 and
// an even height. For 3840x2160 the root is about 3035.8, which gives a width of 3032; 5184000 /
// 3032 is 1709, made even as 1708, so 5178656 pixels remain. Smaller or invalid sizes are returned
// unchanged.
void DezVideoMediaChannel::ScreenFrameSize(int width, int height, int* out_width, int* out_height) {
  *out_width = width;
  *out_height = height;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (width <= 0 || height <= 0 || pixels <= kDezChannelMaxScreenPixels) return;
  const double root =
      std::sqrt(static_cast<double>(width) * static_cast<double>(kDezChannelMaxScreenPixels) /
                static_cast<double>(height));
  const int w = static_cast<int>(root) & ~3;
  // An extremely narrow picture would round to a width of 0, so it keeps its size.
  if (w <= 0) return;
  *out_width = w;
  *out_height = static_cast<int>(kDezChannelMaxScreenPixels / w) & ~1;
}

// Converts a captured frame to I420 and routes it. Large ARGB pictures, as from a screen, are
// shrunk first, which leaves less to convert and encode.
void DezVideoMediaChannel::OnCapturerFrame(VideoCapturer* capturer, const CapturedFrame* captured) {
  if (captured == nullptr) return;
  // Copies the description, not the pixels, so size and pointer can be changed here without
  // altering the caller's record.
  CapturedFrame frame = *captured;
  std::vector<uint8_t> flipped;
  if (CanonicalFourCC(frame.fourcc) == FOURCC_ARGB && frame.data != nullptr) {
    // A negative height marks a bottom-up picture; sizes are computed from its absolute value.
    const int abs_height = std::abs(frame.height);
    int w = 0, h = 0;
    ScreenFrameSize(frame.width, abs_height, &w, &h);
    uint32_t size = 0;
    // When the format yields a data size, it must cover four bytes per pixel before the scaler
    // reads that much; 64 bits keep the product from overflowing.
    const bool size_ok =
        !frame.GetDataSize(&size) ||
        static_cast<int64_t>(size) >= static_cast<int64_t>(frame.width) * abs_height * 4;
    if (size_ok && (w != frame.width || h != abs_height)) {
      // The receiver of a captured frame may change its data in place, and
      // the scaler shrinks in place; a bottom-up picture is turned on the
      // way, which needs a buffer of its own.
      uint8_t* data = static_cast<uint8_t*>(const_cast<void*>(frame.data));
      uint8_t* target = data;
      if (frame.height < 0) {
        flipped.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        target = flipped.data();
      }
      // The signed height goes to the scaler, which turns a bottom-up picture upright. On failure
      // the description stays as it was, and the full-size picture is converted instead.
      if (pixan::ARGBScale(data, frame.width * 4, frame.width, frame.height, target, w * 4, w, h,
                           1) == 0) {
        frame.width = w;
        // Positive from here on, since the scaled picture is upright.
        frame.height = h;
        frame.data = target;
        frame.data_size = static_cast<uint32_t>(static_cast<int64_t>(w) * h * 4);
      }
    }
  }
  DezVideoFrame converted;
  if (!converted.InitFromCapturedFrame(&frame, frame.width, std::abs(frame.height))) {
    LOG(LS_ERROR) << "Couldn't convert to I420!";
    return;
  }
  RouteFrame(capturer, &converted);
}

// A stream with its own capturer gets the frame as it is. Other frames go through the adapter,
// which scales, blackens or drops them, and then to the streams without a capturer.
void DezVideoMediaChannel::RouteFrame(VideoCapturer* capturer, const VideoFrame* frame) {
  if (frame == nullptr) return;
  if (std::shared_ptr<SendStream> owner = FindStreamOfCapturer(capturer)) {
    SendFrameToStream(owner->ssrc, frame);
    return;
  }
  const VideoFrame* adapted = nullptr;
  if (!adapter_->AdaptFrame(frame, &adapted) || adapted == nullptr) return;
  SendFrameToAll(adapted);
}

// Collects the SSRCs under the locks and sends after releasing them, since SendFrameToStream takes
// both locks itself. A failure on one stream does not keep the frame from the others. With no such
// stream the result is true.
bool DezVideoMediaChannel::SendFrameToAll(const VideoFrame* frame) {
  if (!sending_) return false;
  std::vector<uint32_t> ssrcs;
  {
    vesk_base::CritScope lock(&stream_crit_);
    for (const auto& entry : streams_) {
      vesk_base::CritScope stream_lock(&entry.second->crit);
      if (entry.second->capturer == nullptr) ssrcs.push_back(entry.first);
    }
  }
  bool ok = true;
  for (uint32_t ssrc : ssrcs) ok = SendFrameToStream(ssrc, frame) && ok;
  return ok;
}

// Records the time stamp, wraps the picture as a kit frame and hands it to the session. For an
// SSRC without a stream, kit stays null and the code returned by the session decides the result.
bool DezVideoMediaChannel::SendFrameToStream(uint32_t ssrc, const VideoFrame* frame) {
  if (!sending_ || frame == nullptr) return false;
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  dez::DezVideoFrame kit_frame;
  dez::DezVideoFrame* kit = nullptr;
  platform::DezImage420* copy = nullptr;
  if (stream) {
    // The recorded time stamps run on across capturer changes; the kit
    // frame keeps the frame's own.
    const int64_t time_stamp = frame->GetTimeStamp();
    {
      vesk_base::CritScope lock(&stream->crit);
      if (stream->interval != 0) {
        if (stream->last_time_stamp == 0) stream->last_time_stamp = time_stamp;
        if (stream->capturer_changed) {
          stream->capturer_changed = false;
          // The first frame after a change lands one interval after the last one. With 1000
          // recorded, an interval of 33 and a new frame stamped 50, the offset is 983 and 1033 is
          // recorded; a following frame stamped 83 gives 1066.
          stream->offset = stream->last_time_stamp + stream->interval - time_stamp;
        }
        stream->last_time_stamp = time_stamp + stream->offset;
      }
    }
    // The kit frame is built around the frame's own image; a frame of
    // another kind is copied into a kit image first.
    const DezVideoFrame* dez_frame = dynamic_cast<const DezVideoFrame*>(frame);
    platform::DezImage420* image = dez_frame ? dez_frame->image() : nullptr;
    if (image == nullptr) {
      copy = platform::DezImage420Construct(static_cast<int>(frame->GetWidth()),
                                            static_cast<int>(frame->GetHeight()));
      if (platform::DezImage420Valid(copy)) {
        frame->StretchToPlanes(copy->y, copy->u, copy->v, copy->pitch_y, copy->pitch_u,
                               copy->pitch_v, frame->GetWidth(), frame->GetHeight(), false, false);
        image = copy;
      }
    }
    kit = dez::DezVideoFrameConstructYuv420(
        &kit_frame, image, static_cast<uint32_t>(frame->GetPixelWidth()),
        static_cast<uint32_t>(frame->GetPixelHeight()), frame->GetElapsedTime(), time_stamp,
        platform::DezGetDefaultAllocator());
    vesk_base::CritScope lock(&stream->crit);
    // Remembered for FlushBlackFrame, which makes its picture in the size of the last frame.
    stream->last_width = static_cast<int>(frame->GetWidth());
    stream->last_height = static_cast<int>(frame->GetHeight());
    stream->last_elapsed = frame->GetElapsedTime();
  }
  const int code = dez::DezClientMediaSessionSendFrame(session_, ssrc, kit);
  if (code != 0) LOG(LS_WARNING) << "Failed to send frame, code=" << code;
  // The kit frame is built around the image, so it goes first and a copied image after it; both
  // must last until the session call has returned.
  if (kit != nullptr) dez::DezVideoFrameDestruct(kit);
  platform::DezImage420Destruct(copy);
  return code == 0;
}

void DezVideoMediaChannel::OnMessage(vesk_base::Message* msg) {
  VideoBlackFrameData* data = static_cast<VideoBlackFrameData*>(msg->data);
  if (data != nullptr) FlushBlackFrame(data->ssrc, data->time_stamp);
  // The message owns its data. It is deleted after use, and the pointer is cleared so that it
  // cannot be freed a second time.
  delete data;
  msg->data = nullptr;
}

void DezVideoMediaChannel::FlushBlackFrame(uint32_t ssrc, int64_t time_stamp) {
  std::shared_ptr<SendStream> stream = FindStream(ssrc);
  if (!stream) return;
  int width = 0, height = 0;
  int64_t elapsed = 0, last = 0;
  {
    vesk_base::CritScope lock(&stream->crit);
    last = stream->last_time_stamp;
    width = stream->last_width;
    height = stream->last_height;
    elapsed = stream->last_elapsed;
  }
  // A different stamp means that a newer frame was recorded after this one was queued, and black
  // would wrongly cover it. A size of 0 means that nothing has been sent yet, so there is no
  // picture to replace.
  if (last != time_stamp || width == 0 || height == 0) return;
  DezVideoFrame black;
  // Uses the size of the last frame, so the switch to black brings no change of resolution.
  if (!black.InitToBlack(width, height, 1, 1, elapsed, last)) return;
  SendFrameToStream(ssrc, &black);
}

}  // namespace phone
