// The base channel's packet path and content handling, through data channels
// whose transports are recording transports.

#include "vesk/session/phone/channel.h"

#include <srtp2/srtp.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"
#include "vesk/session/phone/recordingsession_testutil.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Negotiate puts this key in the offer and kKey2 in the answer, so the two directions of a call
// run on different keys and a mix-up of send and receive keys would show.
const char kKey1[] = "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR";
const char kKey2[] = "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj";

// Records whatever the channel's signals hand over, for the tests to check afterwards. Nothing is
// cleared between steps, so the expected counts add up over a whole test.
struct DataReceived : public sig::has_slots<> {
  void OnData(DataChannel*, const ReceiveDataParams& p, const std::string& d) {
    params.push_back(p);
    data.push_back(d);
  }
  void OnError(DataChannel*, uint32_t ssrc, DataMediaChannel::Error e) {
    errors.emplace_back(ssrc, e);
  }
  void OnFirst(BaseChannel*) { ++first; }
  // Copies the bytes, since the pointer belongs to the sender of the signal. Both vectors grow
  // together, so wire_rtcp[i] tells the kind of wire[i].
  void OnWire(const void* data, size_t len, bool rtcp) {
    wire.emplace_back(static_cast<const char*>(data), len);
    wire_rtcp.push_back(rtcp);
  }
  std::vector<ReceiveDataParams> params;
  std::vector<std::string> data;
  std::vector<std::pair<uint32_t, DataMediaChannel::Error>> errors;
  std::vector<std::string> wire;
  std::vector<bool> wire_rtcp;
  int first = 0;
};

// One side of a data call: its session, channel and what it heard.
struct Side {
  // The session must exist before the channel, which takes its address. The slots are connected
  // before the test calls Init, so nothing the channel reports from then on is missed.
  Side(vesk_base::Thread* thread, RtpDataEngine* engine, bool initiator,
       bool rtcp)
      : session(thread, initiator) {
    channel = std::make_unique<DataChannel>(
        thread, engine->CreateChannel(), &session, "data", rtcp);
    channel->SignalDataReceived.connect(&heard, &DataReceived::OnData);
    channel->SignalMediaError.connect(&heard, &DataReceived::OnError);
    channel->SignalFirstPacketReceived.connect(&heard, &DataReceived::OnFirst);
  }
  // Members are destroyed in reverse order, which would take |heard| away before the channel.
  // Dropping the channel first keeps the recorder and the session alive while the channel shuts
  // down.
  ~Side() { channel.reset(); }
  // Component 1 carries RTP and 2 carries RTCP. Null until the session has made a transport, which
  // is also the case for sides set up on a FakeDtlsChannel.
  p2p::RecordingImplChannel* impl(int component) {
    return session.made.empty() ? nullptr : session.made[0]->channel(component);
  }

  RecordingSession session;
  std::unique_ptr<DataChannel> channel;
  DataReceived heard;
};

// A null |suite| leaves the crypto entry out, and |key| is then not looked at. The codec is the
// one the data engine accepts; tests of refused codecs replace it or add another.
DataContentDescription MakeContent(uint32_t ssrc, const char* suite,
                                   const char* key, bool mux) {
  DataContentDescription d;
  d.AddCodec(DataCodec(kDataCodecId, kDataCodecName, 0));
  d.AddLegacyStream(ssrc);
  if (suite) d.AddCrypto(CryptoParams(1, suite, key, ""));
  d.set_rtcp_mux(mux);
  return d;
}

class ChannelTest : public ::testing::Test {
 protected:
  // The test's own thread serves as worker and signaling thread, so posted messages run only when
  // a test processes them.
  ChannelTest() : thread_(vesk_base::Thread::Current()) {}

  void MakeSides(bool rtcp) {
    a_ = std::make_unique<Side>(thread_, &engine_, true, rtcp);
    b_ = std::make_unique<Side>(thread_, &engine_, false, rtcp);
    ASSERT_TRUE(a_->channel->Init());
    ASSERT_TRUE(b_->channel->Init());
    for (Side* s : {a_.get(), b_.get()}) {
      s->session.GetTransportProxy("data")->CompleteNegotiation();
    }
  }
  // SDES and RTCP mux offered by a, answered by b.
  void Negotiate(const char* suite, bool mux) {
    // The order matters: each description is applied as local content by its maker before the
    // other side takes it as remote, and the answer follows the complete offer.
    offer_ = MakeContent(1111, suite, kKey1, mux);
    answer_ = MakeContent(2222, suite, kKey2, mux);
    ASSERT_TRUE(a_->channel->SetLocalContent(&offer_, CA_OFFER));
    ASSERT_TRUE(b_->channel->SetRemoteContent(&offer_, CA_OFFER));
    ASSERT_TRUE(b_->channel->SetLocalContent(&answer_, CA_ANSWER));
    ASSERT_TRUE(a_->channel->SetRemoteContent(&answer_, CA_ANSWER));
  }
  void Connect() {
    for (Side* s : {a_.get(), b_.get()}) {
      s->channel->Enable(true);
      for (int c : {1, 2}) {
        // The RTCP component is absent when the side was made without RTCP or when a mux answer
        // has removed it.
        if (s->impl(c)) s->impl(c)->set_writable(true);
      }
    }
  }
  // Whatever a sent on component |c| since |from|, delivered to b.
  void Deliver(Side* from, Side* to, int c, size_t first = 0) {
    // |first| is an index into everything sent so far. The record is not emptied by delivery, so
    // naming an old index again produces a replay.
    for (size_t i = first; i < from->impl(c)->sent.size(); ++i) {
      const std::string& p = from->impl(c)->sent[i];
      to->impl(c)->SignalReadPacket(to->impl(c), p.data(), p.size(), 0);
    }
  }
  bool SendFromA(const std::string& text) {
    SendDataParams params;
    // The SSRC that Negotiate announces in a's offer; the media channel refuses data for one it
    // does not know.
    params.ssrc = 1111;
    return a_->channel->SendData(params, text);
  }
  // Runs what is ready; one pass may stop early when the clock ticks.
  void Pump() {
    for (int i = 0; i < 100; ++i) thread_->ProcessMessages(0);
  }

  vesk_base::Thread* thread_;
  // Declared before the sides so that it is destroyed after them: their channels wrap media
  // channels this engine created.
  RtpDataEngine engine_;
  std::unique_ptr<Side> a_, b_;
  DataContentDescription offer_, answer_;
};

TEST_F(ChannelTest, DataOverSrtpWithRtcpMux) {
  MakeSides(true);
  ASSERT_NE(nullptr, a_->channel->rtcp_transport_channel());
  // The suite with the short tag is used on purpose, so that the packet size checked below shows
  // which suite was really applied.
  Negotiate(kCsAesCm128HmacSha1_32, true);
  // The answer with mux took the RTCP transport channels away.
  EXPECT_EQ(nullptr, a_->channel->rtcp_transport_channel());
  EXPECT_EQ(nullptr, b_->channel->rtcp_transport_channel());
  // With the RTCP transport channel gone there is nothing to set the option on, while the RTP one
  // still takes it.
  EXPECT_EQ(-1, a_->channel->SetOption(MediaChannel::ST_RTCP,
                                       vesk_base::Socket::OPT_RCVBUF, 1));
  EXPECT_EQ(0, a_->channel->SetOption(MediaChannel::ST_RTP,
                                      vesk_base::Socket::OPT_RCVBUF, 77));
  EXPECT_EQ(77, a_->impl(1)->option_value);
  Connect();
  ASSERT_TRUE(a_->channel->writable());
  ASSERT_TRUE(a_->channel->srtp_filter()->IsActive());

  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(SendFromA("message number " + std::to_string(i)));
  }
  ASSERT_EQ(5u, a_->impl(1)->sent.size());
  for (const std::string& wire : a_->impl(1)->sent) {
    EXPECT_EQ(std::string::npos, wire.find("message"));
    // A 12-byte RTP header, 4 bytes added by the data engine, 16 bytes of text such as "message
    // number 0" and a 4-byte tag make 36.
    EXPECT_EQ(12u + 4 + 16 + 4, wire.size());  // the 32-bit tag
  }
  Deliver(a_.get(), b_.get(), 1);
  // Received data may still wait in the thread's queue, so the queue has to run before the results
  // are read.
  Pump();
  ASSERT_EQ(5u, b_->heard.data.size());
  EXPECT_EQ("message number 4", b_->heard.data[4]);
  EXPECT_EQ(1111u, b_->heard.params[0].ssrc);
  EXPECT_EQ(b_->heard.params[0].seq_num + 1, b_->heard.params[1].seq_num);
  // Five packets arrived, but the first-packet signal fires once per channel.
  EXPECT_EQ(1, b_->heard.first);

  // A replay and a tampered packet: dropped and reported as data errors.
  const size_t before = b_->heard.data.size();
  // Index 4 is the fifth packet, which b has already accepted, so SRTP sees its sequence number a
  // second time.
  Deliver(a_.get(), b_.get(), 1, 4);
  ASSERT_TRUE(SendFromA("tampered"));
  std::string& last = a_->impl(1)->sent.back();
  // |last| refers to the recorded packet itself, so the change is what gets delivered. Byte 20
  // lies behind the 12-byte header and the 4 bytes after it, in the encrypted text; one flipped
  // bit is enough to make the authentication tag wrong.
  last[20] ^= 0x40;
  Deliver(a_.get(), b_.get(), 1, 5);
  Pump();
  EXPECT_EQ(before, b_->heard.data.size());
  // One error for each bad packet, in order of delivery: the replay from index 4, then the
  // tampered packet from index 5.
  ASSERT_EQ(2u, b_->heard.errors.size());
  EXPECT_EQ(DataMediaChannel::ERROR_RECV_SRTP_REPLAY,
            b_->heard.errors[0].second);
  EXPECT_EQ(DataMediaChannel::ERROR_RECV_SRTP_AUTH_FAILED,
            b_->heard.errors[1].second);

  // RTCP shares the RTP transport and is told apart by its type.
  vesk_base::Buffer rtcp("\x80\xC9\x00\x01\x00\x00\x04\x57", 8, 64);
  // The buffer holds 8 bytes but has room for 64, because protection appends the SRTCP trailer in
  // place.
  EXPECT_TRUE(a_->channel->SendRtcp(&rtcp));
  // Five messages and the tampered one make six; the seventh is the RTCP packet, sent on component
  // 1 because of mux.
  EXPECT_EQ(6u + 1, a_->impl(1)->sent.size());
}

TEST_F(ChannelTest, SetOptionFromAnEngineThreadRunsOnTheWorker) {
  MakeSides(true);
  // Starts as 1, which is neither success (0) nor failure (-1), so a result that was never written
  // would fail the check.
  int result = 1;
  std::atomic<bool> done{false};
  // SetOption waits for the worker, which is the test's thread. That thread has to keep processing
  // messages until |done| is set; joining straight away would leave both threads waiting for each
  // other.
  std::thread engine([&] {
    result = a_->channel->SetOption(MediaChannel::ST_RTCP,
                                    vesk_base::Socket::OPT_SNDBUF, 4096);
    done = true;
  });
  while (!done) thread_->ProcessMessages(5);
  engine.join();
  EXPECT_EQ(0, result);
  EXPECT_EQ(4096, a_->impl(2)->option_value);
  // The RTCP channel gone after a mux answer: -1 on every thread.
  Negotiate(nullptr, true);
  done = false;
  std::thread late([&] {
    result = a_->channel->SetOption(MediaChannel::ST_RTCP,
                                    vesk_base::Socket::OPT_SNDBUF, 1);
    done = true;
  });
  while (!done) thread_->ProcessMessages(5);
  late.join();
  EXPECT_EQ(-1, result);
}

TEST_F(ChannelTest, RemoteDataContentWithoutOrWithRefusedCodecs) {
  MakeSides(false);
  DataContentDescription empty;
  empty.AddLegacyStream(3333);
  empty.set_rtcp_mux(true);
  // Content without codecs is accepted but not applied: although it names a stream and asks for
  // mux, the stream list stays empty and the mux filter stays in its initial state.
  EXPECT_TRUE(a_->channel->SetRemoteContent(&empty, CA_OFFER));
  EXPECT_TRUE(a_->channel->remote_streams().empty());
  EXPECT_EQ(RtcpMuxFilter::ST_INIT, a_->channel->rtcp_mux_filter().state());

  DataContentDescription refused = empty;
  refused.AddCodec(DataCodec(102, "other", 0));
  refused.set_bandwidth(8000);
  LogCapture log;
  // One codec the media channel does not take is enough to refuse the content, and again neither
  // the stream nor the mux setting is kept.
  EXPECT_FALSE(a_->channel->SetRemoteContent(&refused, CA_OFFER));
  EXPECT_TRUE(a_->channel->remote_streams().empty());
  EXPECT_EQ(RtcpMuxFilter::ST_INIT, a_->channel->rtcp_mux_filter().state());
  // The bandwidth is still passed to the media channel although the codecs are refused; only the
  // streams and the mux setting are held back.
  EXPECT_TRUE(log.Contains("DataMediaChannel::SetSendBandwidth to 8000bps."));
  EXPECT_TRUE(log.Contains("Failed to set remote data description"));
}

TEST_F(ChannelTest, SendDataReportsRefusals) {
  MakeSides(false);
  Negotiate(nullptr, false);
  Connect();
  EXPECT_TRUE(SendFromA("fits"));
  // With 16 bytes of headers this would be a packet of 1185 bytes, well below kMaxRtpPacketSize,
  // so the refusal comes from a tighter limit in the media channel and not from the channel's own
  // size check.
  EXPECT_FALSE(SendFromA(std::string(1169, 'x')));
  SendDataParams unknown;
  // No stream was negotiated with this SSRC.
  unknown.ssrc = 5;
  EXPECT_FALSE(a_->channel->SendData(unknown, "x"));
  a_->channel->Enable(false);
  EXPECT_FALSE(SendFromA("disabled"));
}

TEST_F(ChannelTest, SizeLimits) {
  MakeSides(true);
  Negotiate(nullptr, false);
  Connect();
  // Each limit is tried on both sides: RTP takes 12 to 2048 bytes and RTCP 4 to 2048, so 11, 3 and
  // 2049 must be refused.
  struct Case {
    bool rtcp;
    size_t len;
    bool ok;
  } cases[] = {{false, 11, false}, {false, 12, true},  {false, 2048, true},
               {false, 2049, false}, {true, 3, false},  {true, 4, true},
               {true, 2048, true},   {true, 2049, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::string bytes(c.len, '\0');
    // The second byte tells the kinds apart: 201 is an RTCP receiver report, 96 a dynamic RTP
    // payload type.
    if (c.len > 1) bytes[1] = static_cast<char>(c.rtcp ? 201 : 96);
    vesk_base::Buffer packet(bytes.data(), bytes.size());
    LogCapture log;
    EXPECT_EQ(c.ok, c.rtcp ? a_->channel->SendRtcp(&packet)
                           : a_->channel->SendPacket(&packet));
    // The warning has to appear exactly when the packet is refused, and has to name the right kind
    // and size.
    EXPECT_EQ(!c.ok, log.Contains(std::string("Dropping outgoing data ") +
                                  (c.rtcp ? "RTCP" : "RTP") +
                                  " packet: wrong size=" +
                                  std::to_string(c.len)));
  }
  // Incoming: a short first packet still counts as the first one.
  LogCapture log;
  // Mux is off here, so RTP comes in on component 1 and RTCP on component 2. Lengths are passed
  // explicitly because the bytes may contain zeros.
  b_->impl(1)->SignalReadPacket(b_->impl(1), "\x80\x60", 2, 0);
  b_->impl(2)->SignalReadPacket(b_->impl(2), "\x80\xC9\x00", 3, 0);
  Pump();
  EXPECT_TRUE(log.Contains("Dropping incoming data RTP packet: wrong size=2"));
  EXPECT_TRUE(log.Contains("Dropping incoming data RTCP packet: wrong size=3"));
  EXPECT_EQ(1, b_->heard.first);
}

TEST_F(ChannelTest, ClearPacketRefusedWhileCryptoRequired) {
  MakeSides(false);
  DataContentDescription offer = MakeContent(1111, nullptr, nullptr, false);
  // The offer demands crypto but has no crypto entry. It is still accepted, and from then on the
  // channel must refuse clear packets.
  offer.set_crypto_required(true);
  ASSERT_TRUE(a_->channel->SetLocalContent(&offer, CA_OFFER));
  Connect();
  LogCapture log;
  std::string rtp(20, '\0');
  rtp[0] = '\x80';
  vesk_base::Buffer packet(rtp.data(), rtp.size());
  // The transport is writable and the size is in range, so only the crypto rule can refuse this
  // packet.
  EXPECT_FALSE(a_->channel->SendPacket(&packet));
  EXPECT_TRUE(log.Contains(
      "Trying to send insecure packet when crypto is required by policy"));
  // No Pump is needed before the check: the packet is refused while the transport's signal is
  // still being handled.
  a_->impl(1)->SignalReadPacket(a_->impl(1), rtp.data(), rtp.size(), 0);
  EXPECT_TRUE(log.Contains(
      "Trying to receive insecure packet when crypto is required by policy"));
}

// Every way an SDES negotiation can fail once a side asked for crypto: the
// answers are refused (the session reports the content error) and the
// channels carry nothing, a clear packet that a call without crypto takes
// included. A call without crypto on either side works in clear.
TEST_F(ChannelTest, FailedCryptoNegotiationCarriesNothing) {
  const char* const kUnknownSuite = "AES_CM_129_HMAC_SHA1_81";
  // A null suite gives a content without a crypto entry; the required flag then decides whether
  // that means "no crypto wanted" or "crypto wanted but not usable".
  const struct {
    const char* name;
    const char* offer_suite;  // null: no crypto entry
    const char* offer_key;
    bool offer_required;      // asked for crypto that did not parse
    const char* answer_suite;
    const char* answer_key;
    bool answer_required;
  } kCases[] = {
      {"no crypto", nullptr, nullptr, false, nullptr, nullptr, false},
      {"29-byte key", kCsAesCm128HmacSha1_80,
       "inline:AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0=", false,
       kCsAesCm128HmacSha1_80, kKey2, false},
      {"key not Base64", kCsAesCm128HmacSha1_80,
       "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtx!VBR", false,
       kCsAesCm128HmacSha1_80, kKey2, false},
      {"lifetime", kCsAesCm128HmacSha1_80,
       "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20", false,
       kCsAesCm128HmacSha1_80, kKey2, false},
      {"unknown suite", kUnknownSuite, kKey1, false, kUnknownSuite, kKey2,
       false},
      {"offer without usable crypto", nullptr, nullptr, true,
       kCsAesCm128HmacSha1_80, kKey2, false},
      {"answer without crypto", kCsAesCm128HmacSha1_80, kKey1, false, nullptr,
       nullptr, false},
      {"answer without usable crypto", kCsAesCm128HmacSha1_80, kKey1, false,
       nullptr, nullptr, true},
      {"neither usable", nullptr, nullptr, true, nullptr, nullptr, true},
  };
  std::string clear;  // what the call without crypto put on the wire
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MakeSides(false);
    offer_ = MakeContent(1111, c.offer_suite, c.offer_key, false);
    offer_.set_crypto_required(c.offer_required);
    answer_ = MakeContent(2222, c.answer_suite, c.answer_key, false);
    answer_.set_crypto_required(c.answer_required);
    // True only in the first round, before |clear| is filled. The case without crypto must
    // therefore stay first in the table: the other cases need its packet.
    const bool plain = clear.empty();
    // The offer is accepted in every case, even with an unusable key or suite; a failed
    // negotiation shows when the answer is applied.
    EXPECT_TRUE(a_->channel->SetLocalContent(&offer_, CA_OFFER));
    EXPECT_TRUE(b_->channel->SetRemoteContent(&offer_, CA_OFFER));
    LogCapture log;
    EXPECT_EQ(plain, b_->channel->SetLocalContent(&answer_, CA_ANSWER));
    EXPECT_EQ(plain, a_->channel->SetRemoteContent(&answer_, CA_ANSWER));
    Connect();
    // A writable transport rules out the other reason for refusing to send, so the refusal below
    // must come from the crypto rule.
    ASSERT_TRUE(a_->channel->writable());
    for (Side* s : {a_.get(), b_.get()}) {
      EXPECT_FALSE(s->channel->srtp_filter()->IsActive());
      // One side's wish is enough for both: an offer with a crypto entry and an answer without one
      // still leaves both channels requiring crypto.
      EXPECT_EQ(!plain, s->channel->secure_required());
    }
    EXPECT_EQ(plain, SendFromA("in clear?"));
    if (plain) {
      ASSERT_EQ(1u, a_->impl(1)->sent.size());
      // Copied, because the next round replaces the sides and their recorded packets.
      clear = a_->impl(1)->sent[0];
      EXPECT_NE(std::string::npos, clear.find("in clear?"));
      Deliver(a_.get(), b_.get(), 1);
      Pump();
      EXPECT_EQ(std::vector<std::string>{"in clear?"}, b_->heard.data);
      continue;
    }
    EXPECT_TRUE(a_->impl(1)->sent.empty());
    // These very bytes were accepted by b in the first round, so it is not their format that gets
    // them dropped now.
    b_->impl(1)->SignalReadPacket(b_->impl(1), clear.data(), clear.size(), 0);
    Pump();
    EXPECT_TRUE(b_->heard.data.empty());
    EXPECT_TRUE(log.Contains(
        "Trying to send insecure packet when crypto is required by policy"));
    EXPECT_TRUE(log.Contains("Trying to receive insecure packet when crypto "
                             "is required by policy"));
  }
}

TEST_F(ChannelTest, EngineThreadSendMovesTheBuffer) {
  MakeSides(true);
  Negotiate(nullptr, false);
  Connect();
  DataReceived sink;
  a_->channel->RegisterSendSink(&sink, &DataReceived::OnWire,
                                SINK_POST_CRYPTO);
  std::string rtp(40, '\x11');
  rtp[0] = '\x80';
  std::string rtcp(8, '\0');
  rtcp[0] = '\x80';
  rtcp[1] = static_cast<char>(201);
  vesk_base::Buffer packet(rtp.data(), rtp.size());
  vesk_base::Buffer rtcp_packet(rtcp.data(), rtcp.size());
  bool rtp_ok = false, rtcp_ok = false;
  // SendPacket and SendRtcp only post to the worker when called from another thread, so this
  // thread can be joined without processing messages, unlike one that calls SetOption.
  std::thread engine([&] {
    rtp_ok = a_->channel->SendPacket(&packet);
    rtcp_ok = a_->channel->SendRtcp(&rtcp_packet);
  });
  engine.join();
  EXPECT_TRUE(rtp_ok);
  EXPECT_TRUE(rtcp_ok);
  EXPECT_EQ(0u, packet.length());  // moved, not copied
  // Nothing reaches the wire until the worker runs its queue.
  EXPECT_TRUE(sink.wire.empty());
  Pump();
  ASSERT_EQ(1u, a_->impl(1)->sent.size());
  EXPECT_EQ(rtp, a_->impl(1)->sent[0]);
  // The sink sees both packets, while component 1 got only the RTP one: without mux the RTCP
  // packet leaves on component 2.
  ASSERT_EQ(2u, sink.wire.size());
  // RTCP still queued when the channel goes is sent first.
  vesk_base::Buffer late_rtcp(rtcp.data(), rtcp.size());
  std::thread late([&] { a_->channel->SendRtcp(&late_rtcp); });
  late.join();
  // The message posted by the late thread has not been run yet. The channel sends queued RTCP
  // itself as it goes, which is why the sink gets a third packet without a Pump.
  a_->channel.reset();
  ASSERT_EQ(3u, sink.wire.size());
  EXPECT_TRUE(sink.wire_rtcp[2]);
}

TEST_F(ChannelTest, NotWritableRefusesOnEveryThread) {
  MakeSides(false);
  Negotiate(nullptr, false);
  std::string rtp(20, '\0');
  vesk_base::Buffer packet(rtp.data(), rtp.size());
  // Connect was not called, so the transport has never become writable.
  EXPECT_FALSE(a_->channel->SendPacket(&packet));
  bool ok = true;
  std::thread engine([&] { ok = a_->channel->SendPacket(&packet); });
  engine.join();
  EXPECT_FALSE(ok);
  // The refusal comes before the storage is moved into a message, so the caller still has its 20
  // bytes.
  EXPECT_EQ(20u, packet.length());
}

TEST_F(ChannelTest, FailedStreamsAreNotKept) {
  MakeSides(false);
  DataContentDescription offer = MakeContent(1111, nullptr, nullptr, false);
  offer.AddStream(StreamParams());  // no SSRC: the data channel refuses it
  LogCapture log;
  // The call fails as a whole, yet the stream that could be added stays: the list holds 1111 and
  // not the refused entry.
  EXPECT_FALSE(a_->channel->SetLocalContent(&offer, CA_OFFER));
  ASSERT_EQ(1u, a_->channel->local_streams().size());
  EXPECT_EQ(1111u, a_->channel->local_streams()[0].first_ssrc());
  EXPECT_TRUE(log.Contains("Failed to add send stream ssrc: 0"));

  // Updates: an existing stream with SSRCs is ignored, a removal applied.
  StreamParams same = StreamParams::CreateLegacy(1111);
  DataContentDescription update;
  update.AddStream(same);
  // An update without codecs leaves the receive codecs as they are, where an offer or answer would
  // set them even from an empty list.
  EXPECT_TRUE(a_->channel->SetLocalContent(&update, CA_UPDATE));
  EXPECT_TRUE(log.Contains("Ignore unsupported stream update"));
  DataContentDescription removal;
  // In an update a stream without SSRCs means removal, so the kind of entry that was refused in
  // the offer above is valid here and empties the list.
  removal.AddStream(StreamParams());
  EXPECT_TRUE(a_->channel->SetLocalContent(&removal, CA_UPDATE));
  EXPECT_TRUE(a_->channel->local_streams().empty());
}

// A transport channel with DTLS "active" and fixed keying material.
class FakeDtlsChannel : public p2p::TransportChannel {
 public:
  FakeDtlsChannel() : TransportChannel("data", 1) {}
  using TransportChannel::set_writable;
  int SendPacket(const char* data, size_t len, int flags) override {
    sent.emplace_back(data, len);
    flags_seen.push_back(flags);
    return static_cast<int>(len);
  }
  int SetOption(vesk_base::Socket::Option, int) override { return 0; }
  int GetError() override { return 0; }
  bool GetStats(p2p::ConnectionInfos*) override { return true; }
  // Active from the start, before the channel is writable, so that SDES keys are passed over in
  // favour of DTLS-SRTP.
  bool IsDtlsActive() const override { return true; }
  bool SetSrtpCiphers(const std::vector<std::string>& c) override {
    offered = c;
    return true;
  }
  bool GetSrtpCipher(std::string* c) override {
    if (!have_cipher) return false;
    *c = kCsAesCm128HmacSha1_80;
    return true;
  }
  // Accepts only the request DTLS-SRTP calls for: its exporter label, no context and 60 bytes,
  // which are two 16-byte keys and two 14-byte salts.
  bool ExportKeyingMaterial(const std::string& label, const uint8_t*,
                            size_t context_len, bool use_context,
                            uint8_t* result, size_t result_len) override {
    if (label != "EXTRACTOR-dtls_srtp" || context_len != 0 || use_context ||
        result_len != 60) {
      return false;
    }
    // Every byte equals its own offset, so a test can tell from the values which part of the
    // material was used.
    for (size_t i = 0; i < result_len; ++i) result[i] = static_cast<uint8_t>(i);
    return true;
  }
  // Cleared by a test to act out a handshake that agreed on no SRTP suite.
  bool have_cipher = true;
  std::vector<std::string> offered;
  std::vector<std::string> sent;
  std::vector<int> flags_seen;
};

TEST_F(ChannelTest, DtlsSrtpKeysByRole) {
  for (bool initiator : {true, false}) {
    SCOPED_TRACE(initiator);
    FakeDtlsChannel dtls;
    // Declared after |dtls|, so the channel is destroyed before the transport it points to.
    Side side(thread_, &engine_, initiator, false);
    // Calls the base class's Init directly to put in a transport of the test's choice; the null
    // second argument means no separate RTCP channel.
    ASSERT_TRUE(side.channel->BaseChannel::Init(&dtls, nullptr));
    EXPECT_EQ(std::vector<std::string>{kCsAesCm128HmacSha1_80}, dtls.offered);
    // Becoming writable is what makes the channel fetch the suite, export the keys and set up its
    // SRTP filter.
    dtls.set_writable(true);
    ASSERT_TRUE(side.channel->writable());
    EXPECT_TRUE(side.channel->dtls_keyed());
    ASSERT_TRUE(side.channel->srtp_filter()->IsActive());

    // The client (the initiator) writes with key 0-15 and salt 32-45.
    uint8_t client[30], server[30];
    for (int i = 0; i < 16; ++i) {
      // The exported block holds client key (0-15), server key (16-31), client salt (32-45) and
      // server salt (46-59). The filter wants each key directly followed by its salt, so the
      // 30-byte pairs are put together here.
      client[i] = static_cast<uint8_t>(i);
      server[i] = static_cast<uint8_t>(16 + i);
    }
    for (int i = 0; i < 14; ++i) {
      client[16 + i] = static_cast<uint8_t>(32 + i);
      server[16 + i] = static_cast<uint8_t>(46 + i);
    }
    SrtpFilter peer;
    // The peer mirrors the side under test: what an initiator writes with the client key, the peer
    // must read with it, and the other way round.
    const uint8_t* peer_recv = initiator ? client : server;
    const uint8_t* peer_send = initiator ? server : client;
    ASSERT_TRUE(peer.SetRtpParams(kCsAesCm128HmacSha1_80, peer_send, 30,
                                  kCsAesCm128HmacSha1_80, peer_recv, 30));
    std::string rtp(30, '\x22');
    rtp[0] = '\x80';
    // Room for 64 bytes lets the authentication tag be added to the 30-byte packet in place.
    vesk_base::Buffer packet(rtp.data(), rtp.size(), 64);
    ASSERT_TRUE(side.channel->SendPacket(&packet));
    ASSERT_EQ(1u, dtls.sent.size());
    // The flag tells the transport that the packet is already SRTP and must not go through DTLS as
    // well.
    EXPECT_EQ(p2p::PF_SRTP_BYPASS, dtls.flags_seen[0]);
    std::string wire = dtls.sent[0];
    int out = 0;
    EXPECT_TRUE(peer.UnprotectRtp(wire.data(), static_cast<int>(wire.size()),
                                  &out));
    // The packet is decrypted in place and |out| gets its length without the tag, so only that
    // part is compared.
    EXPECT_EQ(rtp, wire.substr(0, out));
  }
  // Without a negotiated suite the channel stays not writable and the
  // session is told.
  FakeDtlsChannel dtls;
  dtls.have_cipher = false;
  Side side(thread_, &engine_, true, false);
  ASSERT_TRUE(side.channel->BaseChannel::Init(&dtls, nullptr));
  LogCapture log;
  dtls.set_writable(true);
  // A writable transport is not enough: without keys the channel must not open, or media could
  // flow unprotected.
  EXPECT_FALSE(side.channel->writable());
  EXPECT_EQ(kSessionErrorDtlsSrtp, side.session.error());
  EXPECT_TRUE(log.Contains("No DTLS-SRTP selected cipher"));
  EXPECT_TRUE(log.Contains("Couldn't finish DTLS-SRTP on RTP channel"));
}

TEST_F(ChannelTest, SdesAnswerIgnoredWhileDtlsActive) {
  FakeDtlsChannel dtls;
  Side side(thread_, &engine_, true, false);
  ASSERT_TRUE(side.channel->BaseChannel::Init(&dtls, nullptr));
  DataContentDescription offer =
      MakeContent(1111, kCsAesCm128HmacSha1_80, kKey1, false);
  DataContentDescription answer =
      MakeContent(2222, kCsAesCm128HmacSha1_80, kKey2, false);
  ASSERT_TRUE(side.channel->SetLocalContent(&offer, CA_OFFER));
  // The SDES offer is still recorded while DTLS is active; it is the answer that gets ignored.
  EXPECT_EQ(SrtpFilter::ST_SENTOFFER, side.channel->srtp_filter()->state());
  LogCapture log;
  EXPECT_TRUE(side.channel->SetRemoteContent(&answer, CA_ANSWER));
  EXPECT_TRUE(log.Contains(
      "Ignoring SDES answer parameters because we are using DTLS-SRTP"));
  // Ignoring the answer counts as success but installs no keys, and the transport never became
  // writable, so DTLS has not supplied any either.
  EXPECT_FALSE(side.channel->srtp_filter()->IsActive());
}

TEST_F(ChannelTest, SessionStatesApplyContent) {
  MakeSides(false);
  auto* local = new p2p::SessionDescription();
  // The content carries the channel's content name, "data", and the channel takes its own part
  // from the session's description.
  local->AddContent("data", kNsJingleRtp,
                    new DataContentDescription(
                        MakeContent(1111, nullptr, nullptr, false)));
  a_->session.set_local_description(local);
  // The test does not call SetLocalContent: the change of state alone makes the channel apply the
  // local description.
  a_->session.SetState(p2p::BaseSession::STATE_SENTINITIATE);
  EXPECT_EQ(1u, a_->channel->local_streams().size());
  // A remote description whose content cannot be applied marks the session.
  auto* remote = new p2p::SessionDescription();
  DataContentDescription bad = MakeContent(2222, nullptr, nullptr, false);
  // Replaces the usable codec with one the media channel refuses, so that applying the content
  // fails.
  bad.set_codecs({DataCodec(102, "other", 0)});
  remote->AddContent("data", kNsJingleRtp, new DataContentDescription(bad));
  a_->session.set_remote_description(remote);
  LogCapture log;
  a_->session.SetState(p2p::BaseSession::STATE_RECEIVEDACCEPT);
  // Action 2 is CA_ANSWER: a received accept is applied as the remote answer.
  EXPECT_TRUE(log.Contains("Failure in SetRemoteContent with  action 2"));
  // There is no caller to return false to on this path, so the failure is reported as an error on
  // the session.
  EXPECT_EQ(kSessionErrorContent, a_->session.error());
}

}  // namespace
}  // namespace phone
