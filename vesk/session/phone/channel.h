// The part of every media channel that does not depend on the kind of
// media: joins one content of a session to one media channel, carries its
// RTP and RTCP between the media channel and the content's transport
// channels (SRTP, RTCP mux, SSRC demux on the way), applies the local and
// remote descriptions and decides when the media may flow.
//
// Methods ending in _w run on the worker thread; their twins without the
// suffix send a message there and wait for it.

#ifndef VESK_SESSION_PHONE_CHANNEL_H_
#define VESK_SESSION_PHONE_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/buffer.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/socket.h"
#include "vesk/p2p/base/basesession.h"
#include "vesk/p2p/base/connectioninfo.h"
#include "vesk/p2p/base/transportchannel.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/mediacontentdescription.h"
#include "vesk/session/phone/rtcpmuxfilter.h"
#include "vesk/session/phone/srtpfilter.h"
#include "vesk/session/phone/ssrcmuxfilter.h"

namespace vesk_base {
class Thread;
}

namespace phone {

class MediaEngineInterface;
class SocketMonitor;

enum ContentAction {
  CA_OFFER = 0,
  CA_PRANSWER = 1,
  CA_ANSWER = 2,
  CA_UPDATE = 3,
};

enum ContentSource { CS_LOCAL = 0, CS_REMOTE = 1 };

// Session errors a channel reports.
enum {
  // A local or remote content could not be applied.
  kSessionErrorContent = 4,
  // DTLS-SRTP keys could not be installed.
  kSessionErrorDtlsSrtp = 5,
};

// Packet sizes the channel carries, bounds included.
inline constexpr size_t kMinRtpPacketSize = 12;
inline constexpr size_t kMinRtcpPacketSize = 4;
inline constexpr size_t kMaxRtpPacketSize = 2048;

// Which packet signal a sink listens to.
enum SinkType { SINK_PRE_CRYPTO = 0, SINK_POST_CRYPTO = 1 };

// Message ids of the channel family; every kind of channel shares them.
enum {
  MSG_ENABLE = 1,
  MSG_DISABLE = 2,
  MSG_MUTE = 3,
  MSG_UNMUTE = 4,
  MSG_SETREMOTECONTENT = 6,
  MSG_SETLOCALCONTENT = 7,
  MSG_EARLYMEDIATIMEOUT = 8,
  MSG_PRESSDTMF = 9,
  MSG_SETRENDERER = 10,
  MSG_ADDRECVSTREAM = 11,
  MSG_REMOVERECVSTREAM = 12,
  MSG_SETRINGBACKTONE = 13,
  MSG_PLAYRINGBACKTONE = 14,
  MSG_ADDSCREENCAST = 16,
  MSG_REMOVESCREENCAST = 17,
  MSG_SENDINTRAFRAME = 19,
  MSG_REQUESTINTRAFRAME = 20,
  MSG_SCREENCASTWINDOWEVENT = 21,
  MSG_RTPPACKET = 22,
  MSG_RTCPPACKET = 23,
  MSG_CHANNEL_ERROR = 24,
  MSG_SETCHANNELOPTIONS = 25,
  MSG_SCALEVOLUME = 26,
  MSG_HANDLEVIEWREQUEST = 27,
  MSG_SENDDATA = 28,
  MSG_DATARECEIVED = 29,
  MSG_SETOPTION = 30,
  MSG_FIRSTPACKETRECEIVED = 35,
  MSG_SESSION_ERROR = 36,
  // A capturer's window event handed from the capture thread to the worker.
  MSG_SCREENCASTWINDOWEVENT_W = 37,
};

// The media error codes one kind of channel reports for SRTP failures.
struct SrtpErrorCodes {
  int protect_fail;
  int protect_auth;
  int unprotect_fail;
  int unprotect_auth;
  int unprotect_replay;
};
// The code of |codes| for a failure of the SRTP filter; 0 for none.
int SrtpErrorToMediaError(SrtpFilter::Mode mode, SrtpFilter::Error error,
                          const SrtpErrorCodes& codes);

// The payload of a message that asks the worker for a result.
struct BoolResultMessageData : public vesk_base::MessageData {
  bool result = false;
};

class BaseChannel : public vesk_base::MessageHandler,
                    public sig::has_slots<>,
                    public MediaChannel::NetworkInterface {
 public:
  // (data, length, rtcp)
  typedef sig::signal3<const void*, size_t, bool> PacketSignal;

  BaseChannel(vesk_base::Thread* thread, MediaEngineInterface* media_engine,
              MediaChannel* channel, p2p::BaseSession* session,
              const std::string& content_name, bool rtcp);
  ~BaseChannel() override;

  bool Init(p2p::TransportChannel* transport_channel,
            p2p::TransportChannel* rtcp_transport_channel);

  vesk_base::Thread* worker_thread() const { return worker_thread_; }
  p2p::BaseSession* session() const { return session_; }
  const std::string& content_name() const { return content_name_; }
  p2p::TransportChannel* transport_channel() const {
    return transport_channel_;
  }
  p2p::TransportChannel* rtcp_transport_channel() const {
    return rtcp_transport_channel_;
  }
  virtual MediaChannel* media_channel() const { return media_channel_; }
  MediaEngineInterface* media_engine() const { return media_engine_; }
  // Whether a separate RTCP transport channel was asked for.
  bool rtcp_wanted() const { return rtcp_; }
  SrtpFilter* srtp_filter() { return &srtp_filter_; }
  const RtcpMuxFilter& rtcp_mux_filter() const { return rtcp_mux_filter_; }
  const StreamParamsVec& local_streams() const { return local_streams_; }
  const StreamParamsVec& remote_streams() const { return remote_streams_; }
  bool enabled() const { return enabled_; }
  bool writable() const { return writable_.load(); }
  bool muted() const { return muted_; }
  bool secure_required() const { return secure_required_; }
  bool dtls_keyed() const { return dtls_keyed_; }

  // Any thread; each waits for the worker.
  bool Enable(bool enable);
  bool Mute(bool mute);
  bool SetLocalContent(const MediaContentDescription* content,
                       ContentAction action);
  bool SetRemoteContent(const MediaContentDescription* content,
                        ContentAction action);
  bool AddRecvStream(const StreamParams& stream);
  bool RemoveRecvStream(uint32_t ssrc);

  // Updates go to the calling thread.
  void StartConnectionMonitor(int period_ms);

  // MediaChannel::NetworkInterface, any thread. Off the worker the packet's
  // storage moves into a message for it.
  bool SendPacket(vesk_base::Buffer* packet) override;
  bool SendRtcp(vesk_base::Buffer* packet) override;
  int SetOption(MediaChannel::SocketType type, vesk_base::Socket::Option opt,
                int value) override;

  // Packet sinks, any thread.
  template <class T>
  void RegisterSendSink(T* sink,
                        void (T::*OnPacket)(const void*, size_t, bool),
                        SinkType type) {
    vesk_base::CritScope cs(&signal_send_packet_cs_);
    PacketSignal& signal = type == SINK_POST_CRYPTO ? SignalSendPacketPostCrypto
                                                    : SignalSendPacketPreCrypto;
    signal.disconnect(sink);
    signal.connect(sink, OnPacket);
  }
  void RemoveSendSink(sig::has_slots<>* sink, SinkType type);
  template <class T>
  void RegisterRecvSink(T* sink,
                        void (T::*OnPacket)(const void*, size_t, bool),
                        SinkType type) {
    vesk_base::CritScope cs(&signal_recv_packet_cs_);
    PacketSignal& signal = type == SINK_POST_CRYPTO ? SignalRecvPacketPostCrypto
                                                    : SignalRecvPacketPreCrypto;
    signal.disconnect(sink);
    signal.connect(sink, OnPacket);
  }
  void RemoveRecvSink(sig::has_slots<>* sink, SinkType type);

  sig::signal1<BaseChannel*> SignalFirstPacketReceived;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  // The media channel sends through this object from threads of its own
  // (the engines', the kit's), whose virtual calls would reach an object
  // that is no longer whole once ~BaseChannel has begun: each kind of
  // channel deletes it at the end of its own destructor.
  void DeleteMediaChannel();

  // Slots of the kinds of channel.
  virtual void OnChannelRead(p2p::TransportChannel* channel, const char* data,
                             size_t len, int flags);
  virtual void MuteMedia_w();
  virtual void ChangeState() = 0;
  virtual const MediaContentDescription* GetFirstContent(
      const p2p::SessionDescription* sdesc) = 0;
  virtual bool SetLocalContent_w(const MediaContentDescription* content,
                                 ContentAction action) = 0;
  virtual bool SetRemoteContent_w(const MediaContentDescription* content,
                                  ContentAction action) = 0;
  virtual void GetSrtpCiphers(std::vector<std::string>* ciphers) const = 0;
  virtual void OnConnectionMonitorUpdate(
      SocketMonitor* monitor,
      const std::vector<p2p::ConnectionInfo>& infos) = 0;

  bool SetBaseLocalContent_w(const MediaContentDescription* content,
                             ContentAction action);
  // The local side of a content of |kind| ("voice", "data"): the base part
  // and the receive codecs; the state follows on success.
  template <class Content, class Channel>
  bool SetLocalCodecContent_w(const MediaContentDescription* content,
                              ContentAction action, Channel* media,
                              const char* kind) {
    LOG(LS_INFO) << "Setting local " << kind << " description";
    const auto* typed = static_cast<const Content*>(content);
    if (!typed) return false;
    bool ret = SetBaseLocalContent_w(content, action);
    if (action != CA_UPDATE || typed->has_codecs()) {
      ret &= media->SetRecvCodecs(typed->codecs());
    }
    if (ret) {
      ChangeState();
    } else {
      LOG(LS_WARNING) << "Failed to set local " << kind << " description";
    }
    return ret;
  }
  bool SetBaseRemoteContent_w(const MediaContentDescription* content,
                              ContentAction action);
  void EnableMedia_w();
  void DisableMedia_w();
  void UnmuteMedia_w();
  bool IsReadyToReceive() const;
  bool IsReadyToSend() const;
  void StopConnectionMonitor();
  bool AddRecvStream_w(const StreamParams& stream);
  bool RemoveRecvStream_w(uint32_t ssrc);
  void set_rtcp_transport_channel(p2p::TransportChannel* channel);

  // Which side of the DTLS handshake this channel takes; picks the keys.
  virtual bool IsDtlsClient() const;

  // The thread the session signals on.
  vesk_base::Thread* signaling_thread() const {
    return session_->signaling_thread();
  }

 private:
  bool SendPacket(bool rtcp, vesk_base::Buffer* packet);
  void HandlePacket(bool rtcp, vesk_base::Buffer* packet);
  bool PacketIsRtcp(const p2p::TransportChannel* channel, const char* data,
                    size_t len) const;
  void OnWritableState(p2p::TransportChannel* channel);
  void ChannelWritable_w();
  void ChannelNotWritable_w();
  bool SetupDtlsSrtp(bool rtcp_channel);
  bool SetDtlsSrtpCiphers(p2p::TransportChannel* tc, bool rtcp);
  void OnSessionState(p2p::BaseSession* session, int state);
  void RequireSrtpOnceOffered(const MediaContentDescription* content,
                              ContentAction action);
  bool SetSrtp_w(const std::vector<CryptoParams>& params,
                 ContentAction action, ContentSource src);
  bool SetRtcpMux_w(bool enable, ContentAction action, ContentSource src);
  bool UpdateLocalStreams_w(const StreamParamsVec& streams,
                            ContentAction action);
  bool UpdateRemoteStreams_w(const StreamParamsVec& streams,
                             ContentAction action);
  int SetOption_w(MediaChannel::SocketType type, vesk_base::Socket::Option opt,
                  int value);
  void FlushRtcpMessages();

  PacketSignal SignalSendPacketPreCrypto;
  PacketSignal SignalSendPacketPostCrypto;
  PacketSignal SignalRecvPacketPreCrypto;
  PacketSignal SignalRecvPacketPostCrypto;
  vesk_base::CriticalSection signal_send_packet_cs_;
  vesk_base::CriticalSection signal_recv_packet_cs_;

  vesk_base::Thread* worker_thread_;
  MediaEngineInterface* media_engine_;
  p2p::BaseSession* session_;
  MediaChannel* media_channel_;
  StreamParamsVec local_streams_;
  StreamParamsVec remote_streams_;
  std::string content_name_;
  bool rtcp_;
  p2p::TransportChannel* transport_channel_ = nullptr;
  p2p::TransportChannel* rtcp_transport_channel_ = nullptr;
  SrtpFilter srtp_filter_;
  RtcpMuxFilter rtcp_mux_filter_;
  SsrcMuxFilter ssrc_filter_;
  std::unique_ptr<SocketMonitor> socket_monitor_;
  bool enabled_ = false;
  // Read by engine threads as they send.
  std::atomic<bool> writable_{false};
  bool was_ever_writable_ = false;
  MediaContentDirection local_content_direction_ = MD_INACTIVE;
  MediaContentDirection remote_content_direction_ = MD_INACTIVE;
  bool muted_ = false;
  bool has_received_packet_ = false;
  bool dtls_keyed_ = false;
  // Set for good once a local content requires crypto or either side's
  // offer or answer carries it: from then on no packet passes in clear.
  bool secure_required_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_CHANNEL_H_
