// Generic forward error correction over RTP media packets: XOR parity
// packets chosen by packet masks on the send side, recovery of a missing
// media packet when a parity packet covers exactly one on the receive side.
#ifndef MORVA_RTP_RTCP_FORWARDERRORCORRECTION_H_
#define MORVA_RTP_RTCP_FORWARDERRORCORRECTION_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace morva {

class ForwardErrorCorrection {
 public:
  static constexpr int kMaxMediaPackets = 48;
  static constexpr int kMaxFecPackets = 48;
  static constexpr size_t kMaxRecoveredPackets = 48;
  static constexpr int kPacketBufferSize = 1500;
  static constexpr int kRtpHeaderSize = 12;
  static constexpr int kFecHeaderSize = 10;
  static constexpr int kUlpHeaderSizeLBitClear = 4;
  static constexpr int kUlpHeaderSizeLBitSet = 8;
  static constexpr int kMaskSizeLBitClear = 2;
  static constexpr int kMaskSizeLBitSet = 6;
  static constexpr int kTransportOverhead = 28;

  // One packet buffer; shared by the lists that refer to it.
  struct Packet {
    uint16_t length = 0;
    uint8_t data[kPacketBufferSize] = {};
  };
  using PacketList = std::list<Packet*>;

  struct ReceivedPacket {
    uint16_t seqNum = 0;
    uint32_t ssrc = 0;
    bool isFec = false;
    std::shared_ptr<Packet> pkt;
  };
  struct RecoveredPacket {
    bool wasRecovered = false;
    bool returned = false;
    uint16_t seqNum = 0;
    std::shared_ptr<Packet> pkt;
    uint8_t lengthRecovery[2] = {};
  };
  using ReceivedPacketList = std::list<std::unique_ptr<ReceivedPacket>>;
  using RecoveredPacketList = std::list<std::unique_ptr<RecoveredPacket>>;

  explicit ForwardErrorCorrection(int32_t id);
  ~ForwardErrorCorrection();

  // Parity packets for |mediaPackets| (in send order) at |protectionFactor|
  // / 256. The packets appended to |fecPackets| stay valid until the next
  // call. 0, or -1 with an ERROR trace.
  int32_t GenerateFEC(const PacketList& mediaPackets, uint8_t protectionFactor,
                      int numImportantPackets, bool useUnequalProtection,
                      PacketList& fecPackets);

  // Takes in (and empties) |received|; recovered and known media packets are
  // kept in |recovered| in sequence order. Always 0.
  int32_t DecodeFEC(ReceivedPacketList& received,
                    RecoveredPacketList& recovered);

  static int NumFecPackets(int numMediaPackets, uint8_t protectionFactor);
  static int PacketOverhead() { return kFecHeaderSize + kUlpHeaderSizeLBitSet; }

  // Forgets every recovered and parity packet.
  void ResetState(RecoveredPacketList& recovered);

  // True when |a| comes before |b| in sequence order, wraps included.
  static bool SeqBefore(uint16_t a, uint16_t b);

 private:
  struct ProtectedPacket {
    uint16_t seqNum = 0;
    std::shared_ptr<Packet> pkt;
  };
  struct FecPacket {
    uint16_t seqNum = 0;
    uint32_t ssrc = 0;
    std::shared_ptr<Packet> pkt;
    std::vector<ProtectedPacket> protectedPackets;
  };

  void InsertPackets(ReceivedPacketList& received,
                     RecoveredPacketList& recovered);
  void InsertMediaPacket(ReceivedPacket& packet,
                         RecoveredPacketList& recovered);
  void InsertFecPacket(ReceivedPacket& packet,
                       const RecoveredPacketList& recovered);
  void AttemptRecovery(RecoveredPacketList& recovered);
  // Null when |fec| does not yield a sound packet.
  std::unique_ptr<RecoveredPacket> RecoverPacket(const FecPacket& fec);
  void LinkRecovered(const RecoveredPacket& packet);
  static void DiscardOldPackets(RecoveredPacketList& recovered);

  int32_t id_;
  std::vector<Packet> generatedFecPackets_;
  std::list<FecPacket> fecPacketList_;
  bool fecPacketReceived_ = false;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_FORWARDERRORCORRECTION_H_
