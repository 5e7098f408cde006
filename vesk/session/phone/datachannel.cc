/*
 * Carries application data over a media channel and moves work between the signaling and worker
 * threads. Outgoing data is sent to the worker thread as a blocking message, and the media
 * channel's answer comes back in it. Received data and errors go the other way: they are copied
 * into heap messages, posted to the signaling thread and raised there as signals. OnMessage is the
 * meeting point of both directions. Content descriptions set codecs and bandwidth on the media
 * channel, after which ChangeState switches receiving and sending to match. Init has to succeed
 * before data or errors can arrive.
 */
#include "vesk/session/phone/datachannel.h"

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/contentlookup.h"

namespace phone {

namespace {

// Lives on the stack of SendData, which waits for the answer, so OnMessage fills in the result and
// must not delete it.
struct SendDataMessageData : public BoolResultMessageData {
  SendDataMessageData(const SendDataParams& params, const std::string& data)
      : params(params), data(data) {}
  SendDataParams params;
  std::string data;
};

// Holds its own copy of the bytes, because the message is handled after the callback that supplied
// the pointer has returned. OnMessage deletes it.
struct DataReceivedMessageData : public vesk_base::MessageData {
  DataReceivedMessageData(const ReceiveDataParams& params, const char* data,
                          size_t len)
      : params(params), data(data, len) {}
  ReceiveDataParams params;
  std::string data;
};

struct DataMediaErrorMessageData : public vesk_base::MessageData {
  DataMediaErrorMessageData(uint32_t ssrc, DataMediaChannel::Error error)
      : ssrc(ssrc), error(error) {}
  uint32_t ssrc;
  DataMediaChannel::Error error;
};

}  // namespace

DataChannel::DataChannel(vesk_base::Thread* thread,
                         DataMediaChannel* media_channel,
                         p2p::BaseSession* session,
                         const std::string& content_name, bool rtcp)
    : BaseChannel(thread, nullptr, media_channel, session, content_name,
                  rtcp) {}

DataChannel::~DataChannel() {
  // The monitor was given the media channel's pointer, so it has to stop before the channel is
  // deleted. Disabling the media also needs the channel and comes before the deletion.
  StopMediaMonitor();
  DisableMedia_w();
  DeleteMediaChannel();
}

bool DataChannel::Init() {
  p2p::TransportChannel* rtcp_channel = nullptr;
  // Without RTCP the pointer stays null and BaseChannel::Init receives it that way. The names and
  // component numbers agree with the channel name table: "data_rtcp" is 2 and "data_rtp" is 1.
  if (rtcp_wanted()) {
    rtcp_channel = session()->CreateChannel(content_name(), "data_rtcp", 2);
  }
  p2p::TransportChannel* rtp_channel =
      session()->CreateChannel(content_name(), "data_rtp", 1);
  if (!BaseChannel::Init(rtp_channel, rtcp_channel)) return false;
  // Connected after the base is initialized, so a failed Init leaves none of these three signals
  // connected.
  media_channel()->SignalDataReceived.connect(this,
                                              &DataChannel::OnDataReceived);
  media_channel()->SignalMediaError.connect(this,
                                            &DataChannel::OnDataChannelError);
  srtp_filter()->SignalSrtpError.connect(this, &DataChannel::OnSrtpError);
  return true;
}

bool DataChannel::SendData(const SendDataParams& params,
                           const std::string& data) {
  // The media channel's result is passed back: answering true whatever it
  // did would report refused data as sent.
  SendDataMessageData message(params, data);
  // Send returns after the worker thread has handled the message, which makes both the stack
  // object and the read of its result below valid.
  worker_thread()->Send(this, MSG_SENDDATA, &message);
  return message.result;
}

void DataChannel::StartMediaMonitor(int period_ms) {
  media_monitor_ = std::make_unique<DataMediaMonitor>(
      media_channel(), worker_thread(), vesk_base::Thread::Current());
  media_monitor_->SignalUpdate.connect(this,
                                       &DataChannel::OnMediaMonitorUpdate);
  media_monitor_->Start(MediaMonitorPeriod(period_ms));
}

void DataChannel::StopMediaMonitor() {
  // Makes the call harmless when no monitor runs, as in the destructor of a channel that was not
  // monitored.
  if (!media_monitor_) return;
  media_monitor_->Stop();
  media_monitor_->SignalUpdate.disconnect(this);
  media_monitor_.reset();
}

void DataChannel::ChangeState() {
  // Both switches are set on each call, from the current readiness. A failure is logged and does
  // not stop the other switch from being set.
  const bool recv = IsReadyToReceive();
  if (!media_channel()->SetReceive(recv)) {
    LOG(LS_ERROR) << "Failed to SetReceive on data channel";
  }
  const bool send = IsReadyToSend();
  if (!media_channel()->SetSend(send)) {
    LOG(LS_ERROR) << "Failed to SetSend on data channel";
  }
  LOG(LS_INFO) << "Changing data state, recv=" << recv << " send=" << send;
}

const MediaContentDescription* DataChannel::GetFirstContent(
    const p2p::SessionDescription* sdesc) {
  return GetFirstDataContentDescription(sdesc);
}

bool DataChannel::SetLocalContent_w(const MediaContentDescription* content,
                                    ContentAction action) {
  return SetLocalCodecContent_w<DataContentDescription>(
      content, action, media_channel(), "data");
}

bool DataChannel::SetRemoteContent_w(const MediaContentDescription* content,
                                     ContentAction action) {
  const auto* data = static_cast<const DataContentDescription*>(content);
  if (!data) return false;
  // A content without codecs is taken as empty.
  if (!data->has_codecs() && action != CA_UPDATE) return true;
  LOG(LS_INFO) << "Setting remote data description";
  bool ret;
  // Past the early return, an action other than CA_UPDATE has codecs, so this comes down to
  // whether there are codecs. An update without them leaves the send codecs alone and applies just
  // the base content.
  if (action != CA_UPDATE || data->has_codecs()) {
    ret = media_channel()->SetSendCodecs(data->codecs()) &&
          SetBaseRemoteContent_w(content, action);
  } else {
    ret = SetBaseRemoteContent_w(content, action);
  }
  // An update leaves the bandwidth as it was. Otherwise kAutoBandwidth turns on the automatic
  // flag, and any other value is passed as the limit with the flag off.
  if (action != CA_UPDATE) {
    ret &= media_channel()->SetSendBandwidth(
        data->bandwidth() == kAutoBandwidth, data->bandwidth());
  }
  if (ret) {
    // Readiness is evaluated again once the new content has been accepted; after a failure the
    // send and receive switches are not touched.
    ChangeState();
  } else {
    LOG(LS_WARNING) << "Failed to set remote data description";
  }
  return ret;
}

void DataChannel::GetSrtpCiphers(std::vector<std::string>* ciphers) const {
  GetSupportedDefaultCryptoSuites(ciphers);
}

void DataChannel::OnConnectionMonitorUpdate(
    SocketMonitor* /*monitor*/, const std::vector<p2p::ConnectionInfo>& infos) {
  SignalConnectionMonitor(this, infos);
}

void DataChannel::OnMediaMonitorUpdate(DataMediaChannel* /*media_channel*/,
                                       const DataMediaInfo& info) {
  SignalMediaMonitor(this, info);
}

void DataChannel::OnDataReceived(const ReceiveDataParams& params,
                                 const char* data, size_t len) {
  // Posted without waiting, so the media channel's callback is not held up by the listeners.
  signaling_thread()->Post(this, MSG_DATARECEIVED,
                           new DataReceivedMessageData(params, data, len));
}

void DataChannel::OnDataChannelError(uint32_t ssrc,
                                     DataMediaChannel::Error error) {
  signaling_thread()->Post(this, MSG_CHANNEL_ERROR,
                           new DataMediaErrorMessageData(ssrc, error));
}

void DataChannel::OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode,
                              SrtpFilter::Error error) {
  // Order matters: two codes for sending, then three for receiving, with replay among the
  // receiving ones alone.
  static constexpr SrtpErrorCodes kCodes = {
      DataMediaChannel::ERROR_SEND_SRTP_ERROR,
      DataMediaChannel::ERROR_SEND_SRTP_AUTH_FAILED,
      DataMediaChannel::ERROR_RECV_SRTP_ERROR,
      DataMediaChannel::ERROR_RECV_SRTP_AUTH_FAILED,
      DataMediaChannel::ERROR_RECV_SRTP_REPLAY};
  // Zero means that no code is to be reported, and then nothing is posted.
  if (int code = SrtpErrorToMediaError(mode, error, kCodes)) {
    OnDataChannelError(ssrc, static_cast<DataMediaChannel::Error>(code));
  }
}

void DataChannel::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_SENDDATA: {
      auto* data = static_cast<SendDataMessageData*>(msg->data);
      data->result = media_channel()->SendData(data->params, data->data);
      break;
    }
    case MSG_DATARECEIVED: {
      // Takes ownership before the signal is raised, so the message is freed when the case ends.
      // The error case below does the same.
      std::unique_ptr<DataReceivedMessageData> data(
          static_cast<DataReceivedMessageData*>(msg->data));
      SignalDataReceived(this, data->params, data->data);
      break;
    }
    case MSG_CHANNEL_ERROR: {
      std::unique_ptr<DataMediaErrorMessageData> data(
          static_cast<DataMediaErrorMessageData*>(msg->data));
      SignalMediaError(this, data->ssrc, data->error);
      break;
    }
    default:
      // Other message ids belong to the base class; without this its own messages would be lost.
      BaseChannel::OnMessage(msg);
      break;
  }
}

}  // namespace phone
