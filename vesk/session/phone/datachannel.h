// The channel of one data content: the base channel over a data media
// channel, sending and receiving application data messages.

#ifndef VESK_SESSION_PHONE_DATACHANNEL_H_
#define VESK_SESSION_PHONE_DATACHANNEL_H_

#include <memory>
#include <string>
#include <vector>

#include "vesk/session/phone/channel.h"
#include "vesk/session/phone/mediamonitor.h"

namespace phone {

class DataChannel : public BaseChannel {
 public:
  DataChannel(vesk_base::Thread* thread, DataMediaChannel* media_channel,
              p2p::BaseSession* session, const std::string& content_name,
              bool rtcp);
  ~DataChannel() override;
  bool Init();

  DataMediaChannel* media_channel() const override {
    return static_cast<DataMediaChannel*>(BaseChannel::media_channel());
  }

  // Any thread; waits for the worker. False when the data media channel
  // refused the message.
  bool SendData(const SendDataParams& params, const std::string& data);

  // Updates go to the calling thread.
  void StartMediaMonitor(int period_ms);
  void StopMediaMonitor();

  sig::signal2<DataChannel*, const DataMediaInfo&> SignalMediaMonitor;
  sig::signal2<DataChannel*, const std::vector<p2p::ConnectionInfo>&>
      SignalConnectionMonitor;
  // (channel, SSRC, error), on the signalling thread.
  sig::signal3<DataChannel*, uint32_t, DataMediaChannel::Error>
      SignalMediaError;
  // (channel, params, data), on the signalling thread.
  sig::signal3<DataChannel*, const ReceiveDataParams&, const std::string&>
      SignalDataReceived;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  void ChangeState() override;
  const MediaContentDescription* GetFirstContent(
      const p2p::SessionDescription* sdesc) override;
  bool SetLocalContent_w(const MediaContentDescription* content,
                         ContentAction action) override;
  bool SetRemoteContent_w(const MediaContentDescription* content,
                          ContentAction action) override;
  void GetSrtpCiphers(std::vector<std::string>* ciphers) const override;
  void OnConnectionMonitorUpdate(
      SocketMonitor* monitor,
      const std::vector<p2p::ConnectionInfo>& infos) override;
  void OnMediaMonitorUpdate(DataMediaChannel* media_channel,
                            const DataMediaInfo& info);

 private:
  void OnDataReceived(const ReceiveDataParams& params, const char* data,
                      size_t len);
  void OnDataChannelError(uint32_t ssrc, DataMediaChannel::Error error);
  void OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode,
                   SrtpFilter::Error error);

  std::unique_ptr<DataMediaMonitor> media_monitor_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DATACHANNEL_H_
