// The transport of one medium of a client media session: the kit RTP
// session (with its RTCP session) over the kit transport, the local and
// remote descriptions, the payload types settled between them, the vendor
// header-extension elements written into every sent packet and read from
// every received one, FIR and NACK requests relayed to the RTCP session,
// packet and bit counts, and the log lines of enabling, disabling and
// stopping. It holds no lock of its own.
#ifndef DEZ_SESSION_DEZMEDIACONNECTION_H_
#define DEZ_SESSION_DEZMEDIACONNECTION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dez/session/dezaba.h"
#include "dez/session/dezconnection.h"
#include "dez/session/dezratetracker.h"
#include "dez/session/dezrtpextensionheader.h"
#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/dezrtpsession.h"
#include "platform/dez/dezulpfec.h"

namespace dez {

// No element id.
constexpr uint8_t kDezNoExtensionId = 15;
constexpr uint32_t kDezMinReceiveBufferSize = 65536;
constexpr uint32_t kDezInitialRoundTripTime = 100000;  // us
// IP and UDP headers counted with every packet sent.
constexpr size_t kDezPacketOverhead = 28;

struct DezMediaConnectionStats {
  uint32_t received_packets;
  uint32_t sent_packets;
  uint32_t words[2];
  uint32_t round_trip_time;  // us
  uint32_t word;
  uint32_t more_words[4];
};

struct DezMediaConnection {
  DezConnection local;
  DezConnection* remote;
  platform::DezRtpSession rtp_session;
  DezRtpExtensionHeaderParser extension_readers;
  DezRateTracker sent_bits;
  DezRateTracker received_bits;
  uint32_t min_receive_buffer;
  uint8_t transport_ready;
  const platform::DezAllocator* allocator;
  platform::DezString cname;
  platform::DezString name;
  void* owner;
  // Whether the shaper's packets go out: set and cleared by the session's
  // thread (as its sources are enabled, disabled, stopped), read by the rate
  // shaper's timer thread for every packet it sends.
  std::atomic<uint8_t> enabled;
  uint16_t sending_extension_ids;
  uint8_t tfrc_id;
  uint8_t session_seq_id;
  uint8_t energy_id;
  platform::DezString peer_text;
  DezMediaConnectionStats stats;
};

// The RTP session gets |settings| (the medium's, passed through), RTCP
// bandwidth 25000 and the address lists of components 0 and 1 of |local|;
// |ice| must be null: the kit's RTP session here binds fixed addresses and
// has no ICE media stream to run over (the construction says more). Null
// (nothing to destroy) on any failure.
DezMediaConnection* DezMediaConnectionConstruct(DezMediaConnection* mc,
                                                const platform::DezRtpSessionSettings* settings,
                                                const DezConnection* local, const char* cname,
                                                const char* name, uint32_t local_ssrc,
                                                const void* ice, void* owner,
                                                const platform::DezAllocator* allocator);
// Stops the RTP session (goodbye "Session closed") and frees everything.
void DezMediaConnectionDestruct(DezMediaConnection* mc);
// True when applied; a failure before the description is stored keeps the
// previous one.
bool DezMediaConnectionSetRemoteConnection(DezMediaConnection* mc, const DezConnection* remote,
                                           bool renegotiate);
void DezMediaConnectionAssignPayloadTypes(DezMediaConnection* mc);
void DezMediaConnectionRefreshLocalAddresses(DezMediaConnection* mc);
void DezMediaConnectionGenerateKeys(DezMediaConnection* mc);
// Bytes sent (header, payload and 28 bytes of IP and UDP), or 0.
uint32_t DezMediaConnectionSendRtp(DezMediaConnection* mc, const platform::DezRtpPacket* packet,
                                   const platform::DezDataBuffer* extension,
                                   const platform::DezDataBuffer* payload, int64_t send_time,
                                   int precedence, DezAba* aba,
                                   const platform::DezBufferList* fec_packets);
// Writes placeholder elements of their final size into |packet|.
bool DezMediaConnectionAddDummyExtensionHeaders(DezMediaConnection* mc,
                                                platform::DezRtpPacket* packet,
                                                const platform::DezDataBuffer* extension);
bool DezMediaConnectionSendFir(DezMediaConnection* mc, uint32_t source);
bool DezMediaConnectionClearFir(DezMediaConnection* mc, uint32_t source);
bool DezMediaConnectionIsFirPending(DezMediaConnection* mc, uint32_t source);
bool DezMediaConnectionSendNack(DezMediaConnection* mc, uint32_t source, uint16_t seq);
bool DezMediaConnectionIsNackPending(DezMediaConnection* mc, uint32_t source, uint16_t seq);
bool DezMediaConnectionClearNack(DezMediaConnection* mc, uint32_t source, uint16_t seq);
bool DezMediaConnectionUpdateNackState(DezMediaConnection* mc, uint32_t source, size_t window);
uint32_t DezMediaConnectionGetSourceFeedbackCounter(DezMediaConnection* mc, uint32_t source);
uint32_t DezMediaConnectionGetSourceFeedbackAverage(DezMediaConnection* mc, uint32_t source);
void DezMediaConnectionEnable(DezMediaConnection* mc);
void DezMediaConnectionDisable(DezMediaConnection* mc);
bool DezMediaConnectionStop(DezMediaConnection* mc);
bool DezMediaConnectionRestart(DezMediaConnection* mc);
bool DezMediaConnectionRemoveSource(DezMediaConnection* mc, uint32_t source, const char* reason);
void DezMediaConnectionCountReceivedPacket(DezMediaConnection* mc);
int DezMediaConnectionGetFeedbackMode(const DezMediaConnection* mc);
// The remote RTP address as text ("unknown" without one).
const char* DezMediaConnectionGetPeerText(DezMediaConnection* mc);

// 1 (ABAFB) or 2 (ALBR), from the first of "abafb" and "albr" among the
// description's RTCP feedback names.
int DezConnectionGetBandwidthFeedbackKind(const DezConnection* connection);

}  // namespace dez

#endif  // DEZ_SESSION_DEZMEDIACONNECTION_H_
