/*
 * Runs DtlsTransportChannelWrapper through its states over a recording inner channel, with no real
 * cryptography. ScriptedWrapper overrides the adapter factory and hands out a PlainDtlsAdapter,
 * which takes its results from an AdapterScript and writes back what the wrapper told it. Tests
 * set an identity, then a fingerprint, then make the inner channel writable, and end the handshake
 * by calling Finish on the adapter. Outgoing packets are checked in the inner channel's record,
 * incoming ones in the fixture's list filled from the wrapper's signals.
 */
#include "vesk/p2p/base/dtlstransportchannel.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"

namespace p2p {
namespace {

using vesk_base::testing_util::LogCapture;

class TestIdentity : public vesk_base::SSLIdentity {
 public:
  // Each call returns a new heap object that the caller owns. Tests pass the address of a fixture
  // member as the identity, so whatever is later deleted has to come from here.
  vesk_base::SSLIdentity* GetReference() const override {
    return new TestIdentity;
  }
};

// What a test wants of the adapter it will be given.
struct AdapterScript {
  bool digest_ok = true;
  bool ciphers_ok = true;
  // 0 lets the handshake start; the failure test uses -1 to make it fail at that step.
  int start_result = 0;
  // Observed.
  std::string digest_alg;
  vesk_base::SSLRole role = vesk_base::SSL_CLIENT;
  std::vector<std::string> ciphers;
  bool has_identity = false;
  // Counts across adapters, because the script outlives each one: a reset followed by a second
  // handshake reads 2.
  int starts = 0;
};

// An adapter that encrypts nothing: what is written goes to the channel
// stream as is and what the stream receives is read back as is.
class PlainDtlsAdapter : public vesk_base::SSLStreamAdapter {
 public:
  PlainDtlsAdapter(vesk_base::StreamInterface* stream, AdapterScript* script)
      : SSLStreamAdapter(stream), script_(script) {}
  // Takes ownership of the identity, so only whether one was given is kept before it is deleted.
  void SetIdentity(vesk_base::SSLIdentity* identity) override {
    script_->has_identity = identity != nullptr;
    delete identity;
  }
  void SetServerRole(vesk_base::SSLRole role) override { script_->role = role; }
  bool SetPeerCertificateDigest(const std::string& alg, const uint8_t*,
                                size_t) override {
    script_->digest_alg = alg;
    return script_->digest_ok;
  }
  int StartSSLWithPeer() override {
    ++script_->starts;
    return script_->start_result;
  }
  bool SetDtlsSrtpCiphers(const std::vector<std::string>& c) override {
    script_->ciphers = c;
    return script_->ciphers_ok;
  }
  // Reports the first cipher offered as the negotiated one, or an empty name when none was set. It
  // succeeds in both cases, so a failure seen through the wrapper is the wrapper's own decision.
  bool GetDtlsSrtpCipher(std::string* cipher) override {
    *cipher = script_->ciphers.empty() ? "" : script_->ciphers[0];
    return true;
  }
  bool ExportKeyingMaterial(const std::string&, const uint8_t*, size_t, bool,
                            uint8_t* result, size_t result_len) override {
    // A fixed non-zero byte lets a test that zeroed its buffer see that the call reached the
    // adapter.
    for (size_t i = 0; i < result_len; ++i) result[i] = 0xAB;
    return true;
  }
  // As the handshake would end.
  void Finish(int events, int err) { SignalEvent(this, events, err); }

 private:
  // Not owned; the script has to be declared before the wrapper so that it is destroyed after the
  // adapter.
  AdapterScript* script_;
};

class ScriptedWrapper : public DtlsTransportChannelWrapper {
 public:
  ScriptedWrapper(TransportChannelImpl* channel, AdapterScript* script)
      : DtlsTransportChannelWrapper(nullptr, channel), script_(script) {}
  // The adapter created last, owned by the wrapper. It stays null until setup asks for one, and is
  // overwritten when setup runs again, so fetch it afresh after a reset.
  PlainDtlsAdapter* adapter = nullptr;

 protected:
  vesk_base::SSLStreamAdapter* CreateDtlsAdapter(
      vesk_base::StreamInterface* stream) override {
    // Without a script the base class factory runs, which is how the test of a missing adapter
    // reaches the real code path.
    if (!script_) return DtlsTransportChannelWrapper::CreateDtlsAdapter(stream);
    adapter = new PlainDtlsAdapter(stream, script_);
    return adapter;
  }

 private:
  AdapterScript* script_;
};

class DtlsWrapperTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnRead(TransportChannel*, const char* data, size_t len, int flags) {
    // Copies the bytes, since the pointer belongs to the sender of the signal. The flags go into a
    // parallel list, so index i in both describes the same packet.
    received.emplace_back(data, len);
    received_flags.push_back(flags);
  }
  void OnConflict(TransportChannelImpl* c) { conflict_from = c; }
  void OnCandidateReady(TransportChannelImpl* c, const Candidate&) {
    candidate_from = c;
  }

 protected:
  void Listen(DtlsTransportChannelWrapper* w) {
    w->SignalReadPacket.connect(this, &DtlsWrapperTest::OnRead);
    w->SignalRoleConflict.connect(this, &DtlsWrapperTest::OnConflict);
    w->SignalCandidateReady.connect(this, &DtlsWrapperTest::OnCandidateReady);
  }
  void Deliver(const std::string& packet) {
    // Raises the signal the wrapper listens to, as if the packet had come from the network.
    inner.SignalReadPacket(&inner, packet.data(), packet.size(), 0);
  }
  // Takes |wrapper| to the open state over a writable inner channel.
  void Open(ScriptedWrapper* wrapper) {
    // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
    ASSERT_TRUE(wrapper->SetLocalIdentity(&identity));
    ASSERT_TRUE(wrapper->SetSrtpCiphers({"AES_CM_128_HMAC_SHA1_80"}));
    const uint8_t digest[4] = {1, 2, 3, 4};
    ASSERT_TRUE(wrapper->SetRemoteFingerprint("sha-256", digest, 4));
    ASSERT_EQ(DtlsTransportChannelWrapper::STATE_ACCEPTED,
              wrapper->dtls_state());
    // Writability of the inner channel is what moves an accepted wrapper on to the handshake.
    inner.set_writable(true);
    ASSERT_EQ(DtlsTransportChannelWrapper::STATE_STARTED,
              wrapper->dtls_state());
    wrapper->adapter->Finish(vesk_base::SE_OPEN, 0);
    ASSERT_EQ(DtlsTransportChannelWrapper::STATE_OPEN, wrapper->dtls_state());
  }

  // Wrappers are locals of the test bodies, so they are destroyed before this member, as the
  // wrapper's constructor requires.
  RecordingImplChannel inner;
  TestIdentity identity;
  AdapterScript script;
  std::vector<std::string> received;
  std::vector<int> received_flags;
  TransportChannelImpl* conflict_from = nullptr;
  TransportChannelImpl* candidate_from = nullptr;
};

// A DTLS record of |body| bytes announcing |announced| body bytes.
std::string DtlsRecord(size_t body, size_t announced) {
  // Only the type and length bytes are set, the rest stays zero. For 300 announced bytes, 0x012C,
  // byte 11 becomes 0x01 and byte 12 becomes 0x2C. Letting |announced| differ from |body| produces
  // the broken records.
  std::string r(13 + body, '\0');
  r[0] = 22;
  r[11] = static_cast<char>(announced >> 8);
  r[12] = static_cast<char>(announced & 0xFF);
  return r;
}

TEST(DtlsPacketClassTest, RecordWalk) {
  struct Case {
    std::string packet;
    bool whole;
  } cases[] = {
      {DtlsRecord(10, 10), true},
      {DtlsRecord(10, 10) + DtlsRecord(0, 0), true},
      {DtlsRecord(7, 10), false},  // 20 bytes announcing 10: 13 + 10 > 20
      {DtlsRecord(10, 10) + std::string(5, '\x16'), false},  // short header
      {DtlsRecord(300, 300), true},
      {DtlsRecord(300, 299), false},  // the leftover byte is no header
      {"", false},
  };
  // With 300 body bytes announcing 299, the packet has 313 bytes and the first record covers 312,
  // leaving 1 byte where 13 are needed. Empty input must also be refused, although it holds no
  // broken record.
  for (const Case& c : cases) {
    EXPECT_EQ(c.whole, IsWholeDtlsRecords(c.packet.data(), c.packet.size()))
        << c.packet.size();
  }
  // These probe both ends of each range: the lowest and highest accepted first byte, one outside
  // it, and a length one byte too short.
  EXPECT_TRUE(IsDtlsPacket(std::string(13, 20).data(), 13));
  EXPECT_TRUE(IsDtlsPacket(std::string(13, 63).data(), 13));
  EXPECT_FALSE(IsDtlsPacket(std::string(13, 64).data(), 13));
  EXPECT_FALSE(IsDtlsPacket(std::string(12, 22).data(), 12));
  EXPECT_TRUE(IsRtpPacket(std::string(12, '\x80').data(), 12));
  EXPECT_TRUE(IsRtpPacket(std::string(12, '\xBF').data(), 12));
  EXPECT_FALSE(IsRtpPacket(std::string(12, '\xC8').data(), 12));
  EXPECT_FALSE(IsRtpPacket(std::string(11, '\x80').data(), 11));
}

TEST_F(DtlsWrapperTest, WithoutIdentityEverythingPassesAndIceCallsForward) {
  ScriptedWrapper wrapper(&inner, nullptr);
  Listen(&wrapper);
  EXPECT_FALSE(wrapper.IsDtlsActive());
  EXPECT_EQ(5, wrapper.SendPacket("hello", 5, PF_SRTP_BYPASS));
  ASSERT_EQ(1u, inner.sent.size());
  // The caller's bypass flag is not handed on: without DTLS the inner channel sees a normal
  // packet.
  EXPECT_EQ(PF_NORMAL, inner.sent_flags[0]);
  // This first byte is neither DTLS nor RTP, so its arrival shows that no packet check applies in
  // this state.
  Deliver("\xC8 any bytes");
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(PF_NORMAL, received_flags[0]);

  inner.set_readable(true);
  inner.set_writable(true);
  EXPECT_TRUE(wrapper.readable() && wrapper.writable());

  wrapper.SetRole(ROLE_CONTROLLING);
  wrapper.SetTiebreaker(77);
  wrapper.SetIceProtocolType(ICEPROTO_RFC5245);
  wrapper.SetIceUfrag("uf");
  wrapper.SetIcePwd("pw");
  wrapper.Connect();
  wrapper.OnSignalingReady();
  wrapper.OnCandidate(Candidate());
  EXPECT_EQ(0, wrapper.SetOption(vesk_base::Socket::OPT_RCVBUF, 9));
  EXPECT_EQ(ROLE_CONTROLLING, inner.role);
  EXPECT_EQ(77u, inner.tiebreaker);
  EXPECT_EQ(ICEPROTO_RFC5245, inner.protocol);
  EXPECT_EQ("uf", inner.ufrag);
  EXPECT_EQ("pw", inner.pwd);
  EXPECT_EQ(1, inner.connects);
  EXPECT_EQ(1, inner.signaling_ready);
  EXPECT_EQ(1, inner.candidates);
  EXPECT_EQ(9, inner.option_value);
  wrapper.set_session_id("sid");
  EXPECT_EQ("sid", inner.SessionId());

  inner.SignalRoleConflict(&inner);
  // Signals are raised again with the wrapper as sender, so listeners deal with the wrapper and
  // not with the channel inside it.
  EXPECT_EQ(&wrapper, conflict_from);
  inner.SignalCandidateReady(&inner, Candidate());
  EXPECT_EQ(&wrapper, candidate_from);

  // Resetting a channel that never did DTLS keeps it a pass-through.
  wrapper.Reset();
  EXPECT_EQ(1, inner.resets);
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_NONE, wrapper.dtls_state());
  EXPECT_EQ(5, wrapper.SendPacket("hello", 5, 0));
}

TEST_F(DtlsWrapperTest, NoAdapterInThisSystemClosesTheChannel) {
  LogCapture logs;
  ScriptedWrapper wrapper(&inner, nullptr);
  Listen(&wrapper);
  ASSERT_TRUE(wrapper.SetLocalIdentity(&identity));
  EXPECT_TRUE(wrapper.IsDtlsActive());
  // Once an identity is set, sending is refused until DTLS is settled, so nothing leaves in the
  // clear while the peer's answer is awaited.
  EXPECT_EQ(-1, wrapper.SendPacket("hello", 5, 0));
  Deliver("early");
  EXPECT_TRUE(logs.Contains("Received packet before DTLS started"));
  // Ciphers are accepted here although no adapter exists yet.
  EXPECT_TRUE(wrapper.SetSrtpCiphers({"AES_CM_128_HMAC_SHA1_80"}));

  const uint8_t digest[2] = {9, 9};
  EXPECT_FALSE(wrapper.SetRemoteFingerprint("sha-256", digest, 2));
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_CLOSED, wrapper.dtls_state());
  EXPECT_TRUE(logs.Contains("No SSLStreamAdapter implementation exists."));
  EXPECT_TRUE(logs.Contains("Failed to create DTLS adapter"));
  EXPECT_EQ(-1, wrapper.SendPacket("hello", 5, 0));
  // The bypass flag does not get RTP past a closed channel either.
  EXPECT_EQ(-1, wrapper.SendPacket(std::string(12, '\x80').data(), 12,
                                   PF_SRTP_BYPASS));
  Deliver(DtlsRecord(1, 1));
  Deliver(std::string(12, '\x80'));
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(inner.sent.empty());
  EXPECT_FALSE(wrapper.SetSrtpCiphers({}));
  uint8_t key[4];
  EXPECT_FALSE(wrapper.ExportKeyingMaterial("l", nullptr, 0, false, key, 4));

  // Reset tries the setup again even from the closed state; with still no adapter it fails and the
  // channel closes once more.
  wrapper.Reset();
  EXPECT_TRUE(logs.Contains("Error re-initializing DTLS"));
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_CLOSED, wrapper.dtls_state());
}

TEST_F(DtlsWrapperTest, WrongStateCallsAndADecliningPeer) {
  LogCapture logs;
  ScriptedWrapper wrapper(&inner, &script);
  Listen(&wrapper);
  const uint8_t digest[1] = {1};
  EXPECT_FALSE(wrapper.SetRemoteFingerprint("sha-1", digest, 1));
  EXPECT_TRUE(logs.Contains("Can't set DTLS remote settings in this state"));
  EXPECT_FALSE(wrapper.SetLocalIdentity(nullptr));
  EXPECT_FALSE(wrapper.SetSrtpCiphers({"x"}));
  ASSERT_TRUE(wrapper.SetLocalIdentity(&identity));
  EXPECT_FALSE(wrapper.SetLocalIdentity(&identity));
  // The two entries come from the null identity and from the second identity; the accepted one in
  // between logs nothing.
  EXPECT_EQ(2u, logs.Count("Can't set DTLS local identity in this state"));

  // An empty algorithm means the peer declined. That counts as success: the state returns to none,
  // no adapter is created and packets pass straight through.
  EXPECT_TRUE(wrapper.SetRemoteFingerprint("", nullptr, 0));
  EXPECT_TRUE(logs.Contains("Other side didn't offer DTLS"));
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_NONE, wrapper.dtls_state());
  EXPECT_EQ(nullptr, wrapper.adapter);
  EXPECT_EQ(3, wrapper.SendPacket("abc", 3, 0));
  Deliver("abc");
  EXPECT_EQ(1u, received.size());
}

TEST_F(DtlsWrapperTest, SetupAndHandshakeFailuresClose) {
  struct Case {
    bool digest_ok, ciphers_ok;
    int start_result;
    const char* log;
  } cases[] = {
      {false, true, 0, "Couldn't set DTLS certificate digest"},
      {true, false, 0, "Couldn't set DTLS-SRTP ciphers"},
      {true, true, -1, "Couldn't start DTLS handshake"},
  };
  for (const Case& c : cases) {
    LogCapture logs;
    RecordingImplChannel channel;
    AdapterScript s;
    s.digest_ok = c.digest_ok;
    s.ciphers_ok = c.ciphers_ok;
    s.start_result = c.start_result;
    ScriptedWrapper wrapper(&channel, &s);
    ASSERT_TRUE(wrapper.SetLocalIdentity(&identity));
    ASSERT_TRUE(wrapper.SetSrtpCiphers({"AES_CM_128_HMAC_SHA1_32"}));
    const uint8_t digest[1] = {1};
    const bool set = wrapper.SetRemoteFingerprint("sha-256", digest, 1);
    // Digest and cipher failures surface while the fingerprint is being set, so that call fails. A
    // start failure comes only after a successful setup, when the channel turns writable.
    EXPECT_EQ(c.start_result != 0, set) << c.log;
    channel.set_writable(true);
    EXPECT_EQ(DtlsTransportChannelWrapper::STATE_CLOSED, wrapper.dtls_state())
        << c.log;
    EXPECT_TRUE(logs.Contains(c.log)) << c.log;
    EXPECT_FALSE(wrapper.writable());
  }
}

TEST_F(DtlsWrapperTest, OpenChannelCarriesDataThroughDtlsAndSrtpBesideIt) {
  LogCapture logs;
  ScriptedWrapper wrapper(&inner, &script);
  Listen(&wrapper);
  wrapper.SetRole(ROLE_CONTROLLED);
  ASSERT_TRUE(wrapper.SetLocalIdentity(&identity));
  const uint8_t digest[4] = {1, 2, 3, 4};
  ASSERT_TRUE(wrapper.SetRemoteFingerprint("sha-256", digest, 4));
  // The controlled side becomes the DTLS server. The script defaults to client, so this value
  // shows that the role was passed on.
  EXPECT_EQ(vesk_base::SSL_SERVER, script.role);
  EXPECT_TRUE(script.has_identity);
  EXPECT_EQ("sha-256", script.digest_alg);
  EXPECT_TRUE(logs.Contains("DTLS setup complete"));

  // Accepted but not yet writable: nothing starts; non-DTLS is refused.
  Deliver(std::string(12, '\x80'));
  EXPECT_TRUE(logs.Contains("Received non-DTLS packet before DTLS complete"));
  EXPECT_EQ(0, script.starts);
  inner.set_writable(true);
  EXPECT_EQ(1, script.starts);
  EXPECT_TRUE(logs.Contains("DtlsTransportChannelWrapper: Started DTLS"));
  // The inner channel is writable, but the wrapper holds that back until the handshake completes.
  EXPECT_FALSE(wrapper.writable());
  std::string cipher;
  EXPECT_FALSE(wrapper.GetSrtpCipher(&cipher));

  wrapper.adapter->Finish(vesk_base::SE_OPEN, 0);
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_OPEN, wrapper.dtls_state());
  EXPECT_TRUE(wrapper.readable() && wrapper.writable());
  EXPECT_TRUE(logs.Contains("DTLS handshake complete"));
  uint8_t key[2] = {0, 0};
  EXPECT_TRUE(wrapper.ExportKeyingMaterial("EXTRACTOR-dtls_srtp", nullptr, 0,
                                           false, key, 2));
  EXPECT_EQ(0xAB, key[1]);

  // SRTP bypasses DTLS both ways; an RTCP-like first byte is not RTP.
  const std::string rtp = "\x80" + std::string(11, 'r');
  EXPECT_EQ(12, wrapper.SendPacket(rtp.data(), rtp.size(), PF_SRTP_BYPASS));
  const std::string rtcp = "\xC8" + std::string(11, 'c');
  // A bypass packet that is not RTP is refused with 0 rather than -1, and the inner channel's
  // count stays at one.
  EXPECT_EQ(0, wrapper.SendPacket(rtcp.data(), rtcp.size(), PF_SRTP_BYPASS));
  ASSERT_EQ(1u, inner.sent.size());
  EXPECT_EQ(rtp, inner.sent[0]);
  Deliver(rtp);
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(PF_SRTP_BYPASS, received_flags[0]);
  Deliver(rtcp);
  EXPECT_TRUE(logs.Contains("Received unexpected non-DTLS packet"));

  // Application data goes through the adapter.
  EXPECT_EQ(4, wrapper.SendPacket("data", 4, 0));
  ASSERT_EQ(2u, inner.sent.size());
  EXPECT_EQ("data", inner.sent[1]);
  const std::string record = DtlsRecord(3, 3);
  Deliver(record);
  ASSERT_EQ(2u, received.size());
  // The 16-byte record passes the whole-record check, goes into the channel stream and is read
  // back unchanged, because this adapter decrypts nothing.
  EXPECT_EQ(record, received[1]);
  EXPECT_EQ(PF_NORMAL, received_flags[1]);
  // These 20 bytes announce a record of 23, so the packet is dropped before the adapter can read
  // it.
  Deliver(DtlsRecord(7, 10));
  EXPECT_EQ(1u, logs.Count("Failed to handle DTLS packet"));
  EXPECT_EQ(2u, received.size());

  wrapper.adapter->Finish(vesk_base::SE_CLOSE, 5);
  EXPECT_TRUE(logs.Contains("DTLS channel error, code=5"));
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_CLOSED, wrapper.dtls_state());
  EXPECT_FALSE(wrapper.readable() || wrapper.writable());
  EXPECT_EQ(-1, wrapper.SendPacket("data", 4, 0));
  // RTP that was delivered while the channel was open is now dropped, so the count stays at two.
  Deliver(rtp);
  EXPECT_EQ(2u, received.size());
}

TEST_F(DtlsWrapperTest, ResetSetsDtlsUpAgain) {
  ScriptedWrapper wrapper(&inner, &script);
  Open(&wrapper);
  std::string cipher;
  EXPECT_TRUE(wrapper.GetSrtpCipher(&cipher));
  EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", cipher);
  wrapper.Reset();
  EXPECT_EQ(1, inner.resets);
  // Reset returns to accepted, not to none: identity, ciphers and fingerprint survive, so none has
  // to be set again before the next handshake.
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_ACCEPTED, wrapper.dtls_state());
  EXPECT_FALSE(wrapper.readable() || wrapper.writable());
  inner.set_writable(true);
  EXPECT_EQ(DtlsTransportChannelWrapper::STATE_STARTED, wrapper.dtls_state());
  EXPECT_EQ(2, script.starts);
}

}  // namespace
}  // namespace p2p
