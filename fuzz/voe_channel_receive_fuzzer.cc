// Packets from the network into a voice channel that plays: each record of
// the input is one packet (a 2-byte length, then a flag byte: bit 0 RTCP,
// bit 1 through the application's cipher, which may also answer a length of
// its own), handed to the channel's external receive entries, with one
// playout round through the output mixer and a reading of everything the
// channel reports of the remote side (RTCP data and statistics, CNAME,
// CSRCs) after each.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/voe_encryption.h"

namespace {

// Copies what fits and answers the length the input asked for.
class FuzzCipher : public morva::ExternalEncryption {
 public:
  void Encrypt(int, unsigned char* in, unsigned char* out, int n, int* out_n) override {
    Copy(in, out, n, out_n);
  }
  void Decrypt(int, unsigned char* in, unsigned char* out, int n, int* out_n) override {
    Copy(in, out, n, out_n);
  }
  void EncryptRtcp(int, unsigned char* in, unsigned char* out, int n, int* out_n) override {
    Copy(in, out, n, out_n);
  }
  void DecryptRtcp(int, unsigned char* in, unsigned char* out, int n, int* out_n) override {
    Copy(in, out, n, out_n);
  }
  int answer = 0;

 private:
  void Copy(unsigned char* in, unsigned char* out, int n, int* out_n) {
    const int length = answer != 0 ? answer : n;
    std::memcpy(out, in, static_cast<size_t>(n < 1500 ? n : 1500));
    *out_n = length;
  }
};

struct FuzzChannel {
  FuzzChannel() : harness(false) {
    id = harness.CreateChannel();
    channel = harness.channel(id);
    channel->RegisterExternalTransport(transport);
    channel->StartReceiving();
    channel->StartPlayout();
  }
  morva::voe_test::EngineHarness harness;
  morva::voe_test::LoopTransport transport;
  FuzzCipher cipher;
  int id = -1;
  morva::voe::Channel* channel = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzChannel* fuzz = new FuzzChannel();
  morva::voe::Channel* channel = fuzz->channel;
  size_t pos = 0;
  while (pos + 3 <= size) {
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    const uint8_t flags = data[pos + 2];
    pos += 3;
    const size_t take = length < size - pos ? length : size - pos;
    const int8_t* packet = reinterpret_cast<const int8_t*>(data + pos);
    pos += take;
    if (flags & 2) {
      fuzz->cipher.answer = (flags & 4) ? 1501 : 0;
      channel->RegisterExternalEncryption(fuzz->cipher);
    }
    if (flags & 1) {
      channel->ReceivedRTCPPacket(packet, static_cast<int32_t>(take));
    } else {
      channel->ReceivedRTPPacket(packet, static_cast<int32_t>(take));
    }
    if (flags & 2) channel->DeRegisterExternalEncryption();
    morva::AudioFrame out;
    fuzz->harness.PlayoutFrame(16000, (flags & 8) ? 2 : 1, out);
    unsigned int ntp_high = 0, ntp_low = 0, timestamp = 0, playout = 0, jitter = 0;
    unsigned short fraction = 0;
    channel->GetRemoteRTCPData(ntp_high, ntp_low, timestamp, playout, &jitter, &fraction);
    char cname[256];
    channel->GetRemoteRTCP_CNAME(cname);
    unsigned int csrcs[15];
    channel->GetRemoteCSRCs(csrcs);
    morva::RTCPStatistics stats;
    channel->GetRTPStatistics(stats);
    unsigned int average = 0, maximum = 0, discarded = 0;
    channel->GetRTPStatistics(average, maximum, discarded);
    morva::MetricSummary rtt;
    channel->GetRoundTripTimeSummary(rtt);
  }
  return 0;
}
