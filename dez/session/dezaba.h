// Automatic bandwidth adjustment of a kit media session, both directions.
// The receive side samples the one-way delay trend of incoming packets (the
// TFRC send times), computes its own estimate and reports it at most once
// per round-trip time (at once after a new loss event) through the feedback
// callback; the send side runs the same computation on the reports and
// keeps the result as the local rate. No report in the first second after
// the first packet. The callback is called without the ABA's lock held.
#ifndef DEZ_SESSION_DEZABA_H_
#define DEZ_SESSION_DEZABA_H_

#include <cstdint>
#include <mutex>

#include "dez/session/dezabaalgorithm.h"
#include "dez/session/dezdelaydifftracker.h"
#include "dez/session/dezlosseventtracker.h"
#include "dez/session/dezrtpextensionheader.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace dez {

constexpr uint32_t kDezAbaUnknownRate = 0xFFFFFFFFu;
constexpr uint32_t kDezAbaInitialRate = 100000000;

// Feedback modes: which message carries the receive side's reports.
enum DezAbaFeedbackMode : uint32_t {
  DEZ_ABA_FEEDBACK_OLD = 0,
  DEZ_ABA_FEEDBACK_ABAFB = 1,
  DEZ_ABA_FEEDBACK_ALBR = 2,
};

// (user, ts, delay, receive rate, loss event rate, remote rate, average
// delay difference us, average arrival difference us, feedback mode).
typedef void (*DezAbaFeedbackCallback)(void* user, uint32_t ts, uint32_t delay,
                                       uint32_t receive_rate, uint32_t loss, uint32_t remote_rate,
                                       int32_t avg_delay_diff, uint32_t avg_arrival_diff,
                                       uint32_t mode);

struct DezAba {
  const platform::DezAllocator* allocator = nullptr;
  std::mutex lock;
  uint32_t local_rate = kDezAbaUnknownRate;
  uint32_t remote_rate = kDezAbaUnknownRate;
  uint8_t send_side = 0;
  uint8_t receive_side = 0;
  int64_t last_feedback_time = 0;
  DezDelayDiffTracker delay_diff{};
  DezAbaAlgorithm receive_algorithm{};
  DezAbaAlgorithm send_algorithm{};
  uint32_t round_trip_time = 0;  // us
  uint32_t session_seq = 0;
  uint8_t remote_rate_computed = 0;
  DezLossEventTracker loss{};
  int64_t first_packet_time = 0;
  uint8_t warm_up = 1;
  uint32_t feedback_mode = DEZ_ABA_FEEDBACK_ABAFB;
  platform::DezString name{};
  DezAbaFeedbackCallback callback = nullptr;
  void* user = nullptr;
};

// Null without memory (nothing to destroy then).
DezAba* DezAbaConstruct(DezAba* aba, DezAbaFeedbackCallback callback, const char* name, void* user,
                        const platform::DezAllocator* allocator);
void DezAbaDestruct(DezAba* aba);
bool DezAbaReset(DezAba* aba);

// One received RTP packet with a TFRC attribute; |session_seq| and |info|
// may be null.
void DezAbaRtpPacketReceived(DezAba* aba, const DezTfrcValues* tfrc, const uint32_t* session_seq,
                             int64_t arrival_time, uint32_t receive_rate,
                             const DezPacketReceiveInfo* info);
bool DezAbaFeedbackReceived(DezAba* aba, const platform::DezRtcpPacket* feedback);
bool DezAbaOldFeedbackReceived(DezAba* aba, const platform::DezRtcpPacket* feedback);
void DezAbaAlbrReceived(DezAba* aba, uint32_t bit_rate);

uint32_t DezAbaGetRoundTripTime(DezAba* aba);
uint32_t DezAbaGetNextSessionSeq(DezAba* aba);
// The rates (kDezAbaUnknownRate while unknown).
uint32_t DezAbaGetLocalRate(DezAba* aba);
uint32_t DezAbaGetRemoteRate(DezAba* aba);
void DezAbaSetLocalRate(DezAba* aba, uint32_t rate);
void DezAbaSetFeedbackMode(DezAba* aba, uint32_t mode);

}  // namespace dez

#endif  // DEZ_SESSION_DEZABA_H_
