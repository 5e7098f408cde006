// Where an RTP/RTCP module hands the packets it sends.
#ifndef MORVA_RTP_RTCP_TRANSPORT_H_
#define MORVA_RTP_RTCP_TRANSPORT_H_

namespace morva {

class Transport {
 public:
  virtual ~Transport() = default;
  // The bytes sent, or 0 or less when nothing was.
  virtual int SendPacket(int channel, const void* data, int length) = 0;
  virtual int SendRTCPPacket(int channel, const void* data, int length) = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_TRANSPORT_H_
