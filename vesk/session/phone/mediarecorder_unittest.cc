/*
 * Checks the sink and the recorder by reading back the dumps they write to memory streams. The
 * sink test passes packets in directly, while the fixture's tests run a real VideoChannel over a
 * recording session and a null media engine. Dump contents reach the test's strings only when a
 * stream is closed, so each test must close the sink or remove the channels before it looks at
 * them. Where text2pcap and tshark are installed, they decode the sent packets as a second
 * opinion.
 */
#include "vesk/session/phone/mediarecorder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/rtpdump_testutil.h"
#include "platform/dez/dez.h"
#include "platform/testing/missing.h"
#include "vesk/base/buffer.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/recordingsession_testutil.h"
#include "vesk/session/phone/videochannel.h"

namespace phone {
namespace {

using morva::DumpRecord;
using morva::ReadDump;

// A memory stream that lets the test read what was written after the
// recorder closed it.
class KeptStream : public vesk_base::MemoryStream {
 public:
  explicit KeptStream(std::string* out) : out_(out) {}
  // The bytes are copied before the base class closes the stream, and only up to the current
  // position, which is the end of what was written. A stream destroyed without a Close leaves the
  // string as it was, and the string has to outlive the stream.
  void Close() override {
    *out_ = std::string(GetBuffer(), GetBuffer() + Position());
    MemoryStream::Close();
  }
  size_t Position() const {
    size_t p = 0;
    GetPosition(&p);
    return p;
  }

 private:
  std::string* out_;
};

// The whole RTP packets of a dump.
std::vector<std::string> DumpPackets(const std::string& file) {
  std::vector<DumpRecord> records;
  EXPECT_TRUE(ReadDump(file, &records));
  std::vector<std::string> packets;
  for (const DumpRecord& r : records) {
    // The stored bytes must match the packet's stated length, so a dump of cut packets, such as a
    // header-only one, fails here.
    EXPECT_EQ(r.data.size(), r.packet_length);
    packets.push_back(r.data);
  }
  return packets;
}

// Builds a packet whose first byte 0x80 means RTP version 2 without padding, extension or CSRCs,
// and whose second byte 0x60 means payload type 96 with the marker clear. Everything else is the
// fill character, including sequence number, timestamp and SSRC, so the fill identifies the
// packet. The size must be at least 2 for the two writes, and 12 for a complete RTP header.
std::string Rtp(size_t size, char fill) {
  std::string p(size, fill);
  p[0] = '\x80';
  p[1] = '\x60';
  return p;
}


// The dump's records as UDP datagrams in a pcap made by text2pcap, decoded
// by tshark as RTP: one "sequence ssrc" line per packet ("no tools" when
// they are missing).
std::string TsharkRtpFields(const std::string& file) {
  if (std::system("command -v text2pcap >/dev/null 2>&1 && command -v tshark >/dev/null 2>&1") != 0) {
    return "no tools";
  }
  std::vector<DumpRecord> records;
  if (!ReadDump(file, &records)) return "";
  // The process id keeps test processes running side by side from overwriting each other's files.
  const std::string base = testing::TempDir() + "mediarecorder_" + std::to_string(getpid());
  {
    // The enclosing block closes the file, and so flushes it, before text2pcap reads it.
    std::ofstream hex(base + ".txt");
    for (const DumpRecord& r : records) {
      char line[8];
      // An offset of zero tells text2pcap that a new packet begins.
      hex << "000000";
      for (unsigned char c : r.data) {
        // The unsigned char keeps each byte at two digits; a negative char would be widened and
        // print as ffffff80 for 0x80.
        snprintf(line, sizeof(line), " %02x", c);
        hex << line;
      }
      hex << "\n";
    }
  }
  // text2pcap wraps each record in a made-up UDP header with port 5004, and the -d option makes
  // tshark read that port as RTP.
  const std::string command = "text2pcap -q -u 5004,5004 " + base + ".txt " + base +
                              ".pcap >/dev/null 2>&1 && tshark -r " + base +
                              ".pcap -d udp.port==5004,rtp -T fields -e rtp.seq -e rtp.ssrc "
                              "2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
  }
  std::remove((base + ".txt").c_str());
  std::remove((base + ".pcap").c_str());
  return out;
}

TEST(RtpDumpSinkTest, SizeLimitRtcpAndMissingStream) {
  std::string file;
  // The sink takes ownership of the stream, so the test never deletes it.
  auto* stream = new KeptStream(&file);
  RtpDumpSink sink(stream);
  sink.set_packet_filter(MediaRecorder::PF_ALL);
  EXPECT_FALSE(sink.IsEnabled());
  const std::string early = Rtp(100, 'e');
  sink.OnPacket(early.data(), early.size(), false);  // not recording yet
  ASSERT_TRUE(sink.Enable(true));
  EXPECT_TRUE(sink.IsEnabled());
  sink.SetMaxSize(1000);
  const std::string rtcp = "\x80\xC9\x00\x01\x00\x00\x00\x01";
  sink.OnPacket(rtcp.data(), rtcp.size(), true);  // never recorded
  // The 992 bytes leave room for a record header within the limit of 1000. Once they are written,
  // the 20-byte packet would need at least 992 + 20 = 1012 and is dropped.
  const std::string first = Rtp(992, 'a');
  sink.OnPacket(first.data(), first.size(), false);
  const std::string later = Rtp(20, 'b');
  sink.OnPacket(later.data(), later.size(), false);
  sink.Close();
  ASSERT_GE(file.size(), 23u + 16u);
  const std::vector<std::string> packets = DumpPackets(file);
  ASSERT_EQ(1u, packets.size());
  EXPECT_EQ(first, packets[0]);

  RtpDumpSink no_stream(nullptr);
  EXPECT_FALSE(no_stream.Enable(true));
  EXPECT_FALSE(no_stream.IsEnabled());
  no_stream.OnPacket(first.data(), first.size(), false);
  // Only enabling needs a stream; disabling without one still succeeds.
  EXPECT_TRUE(no_stream.Enable(false));
}

// Counts the key frame requests of the two directions separately, so a test can tell which of them
// the recorder asked for.
class CountingVideoMediaChannel : public NullVideoMediaChannel {
 public:
  bool SendIntraFrame() override {
    ++sent_intra;
    return true;
  }
  bool RequestIntraFrame() override {
    ++requested_intra;
    return true;
  }
  int sent_intra = 0;
  int requested_intra = 0;
};

class MediaRecorderTest : public ::testing::Test {
 protected:
  MediaRecorderTest() : thread_(vesk_base::Thread::Current()), session_(thread_, true) {
    platform::DezSetDesktopForTesting({platform::DezVirtualScreen()}, {});
    media_ = new CountingVideoMediaChannel();
    channel_ = std::make_unique<VideoChannel>(thread_, &engine_, media_, &session_, "video",
                                              true, nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(channel_->Init());
    session_.GetTransportProxy("video")->CompleteNegotiation();
    local_.AddCodec(VideoCodec(100, "VP8", 640, 400, 30, 0));
    local_.AddLegacyStream(10);
    remote_ = local_;
    // The remote side gets SSRC 20, which is 0x14, the value the receive test patches into bytes 8
    // to 11 of its incoming packet.
    remote_.mutable_streams()[0].ssrcs = {20};
    ASSERT_TRUE(channel_->SetLocalContent(&local_, CA_OFFER));
    ASSERT_TRUE(channel_->SetRemoteContent(&remote_, CA_ANSWER));
    channel_->Enable(true);
    impl(1)->set_writable(true);
    impl(2)->set_writable(true);
  }
  p2p::RecordingImplChannel* impl(int c) { return session_.made[0]->channel(c); }
  // Lets the thread handle messages for 50 ms, so that work posted to it is done before the test
  // goes on.
  void Pump() { thread_->ProcessMessages(50); }

  vesk_base::Thread* thread_;
  NullMediaEngine engine_;
  RecordingSession session_;
  CountingVideoMediaChannel* media_;
  // Declared after the engine and the session it uses, so it is destroyed before them.
  std::unique_ptr<VideoChannel> channel_;
  VideoContentDescription local_, remote_;
};

TEST_F(MediaRecorderTest, RecordsSentAndReceivedRtpOfAChannel) {
  // Declared before the recorder, so the strings outlive the streams that write into them.
  std::string sent_file, recv_file;
  MediaRecorder recorder;
  ASSERT_TRUE(recorder.AddVideoChannel(channel_.get(), new KeptStream(&sent_file),
                                       new KeptStream(&recv_file), MediaRecorder::PF_ALL));
  std::string ignored;
  // A second add must fail and leave the first pair in place, which the recordings checked at the
  // end confirm.
  EXPECT_FALSE(recorder.AddVideoChannel(channel_.get(), new KeptStream(&ignored),
                                        new KeptStream(&ignored), MediaRecorder::PF_ALL));
  EXPECT_FALSE(recorder.AddVideoChannel(nullptr, new KeptStream(&ignored),
                                        new KeptStream(&ignored), MediaRecorder::PF_ALL));
  EXPECT_FALSE(recorder.EnableChannel(static_cast<VideoChannel*>(nullptr), true, true,
                                      MediaRecorder::SINK_PRE_CRYPTO));
  ASSERT_TRUE(recorder.EnableChannel(channel_.get(), true, true,
                                     MediaRecorder::SINK_PRE_CRYPTO));
  // Each video file starts with a key frame.
  EXPECT_EQ(1, media_->sent_intra);
  EXPECT_EQ(1, media_->requested_intra);

  const std::string out1 = Rtp(40, 's');
  const std::string out2 = Rtp(60, 't');
  vesk_base::Buffer p1(out1.data(), out1.size());
  vesk_base::Buffer p2(out2.data(), out2.size());
  ASSERT_TRUE(channel_->SendPacket(&p1));
  ASSERT_TRUE(channel_->SendPacket(&p2));
  std::string rtcp = "\x80\xC8\x00\x01\x00\x00\x00\x0A";
  vesk_base::Buffer rtcp_packet(rtcp.data(), rtcp.size());
  channel_->SendRtcp(&rtcp_packet);
  std::string in = Rtp(30, 'r');
  in.replace(8, 4, std::string("\0\0\0\x14", 4));  // the remote stream's SSRC
  // Raises the transport channel's read signal, as if the packet had come from the network.
  impl(1)->SignalReadPacket(impl(1), in.data(), in.size(), 0);
  Pump();
  recorder.FlushSinks();

  // Switched off, nothing more is written.
  ASSERT_TRUE(recorder.EnableChannel(channel_.get(), false, false,
                                     MediaRecorder::SINK_PRE_CRYPTO));
  vesk_base::Buffer p3(out1.data(), out1.size());
  channel_->SendPacket(&p3);
  Pump();
  // Closing the streams is what fills both strings, so this has to come before the dumps are read.
  recorder.RemoveAllChannels();

  EXPECT_EQ((std::vector<std::string>{out1, out2}), DumpPackets(sent_file));
  EXPECT_EQ((std::vector<std::string>{in}), DumpPackets(recv_file));
  // An independent decoder reads the recorded packets as the RTP sent.
  const std::string fields = TsharkRtpFields(sent_file);
  if (fields == "no tools")
    VESK_TEST_MISSING() << "text2pcap or tshark is not installed: the recorded packets are not "
                           "decoded independently";
  // The fill 's' is 0x73, so the first sequence number is 0x7373 = 29555; 't' is 0x74, which gives
  // 0x7474 = 29812. The SSRCs repeat the same bytes four times.
  EXPECT_EQ("29555\t0x73737373\n29812\t0x74747474\n", fields);
}

TEST_F(MediaRecorderTest, ApplicationAddsCallsWithoutAMedium) {
  std::string a, b;
  MediaRecorder recorder;
  // The cast selects the voice overload; a bare nullptr would fit both overloads and not compile.
  EXPECT_TRUE(recorder.AddChannel(static_cast<VoiceChannel*>(nullptr), new KeptStream(&a),
                                  new KeptStream(&b), MediaRecorder::PF_ALL));
  // The null stream is rejected before the channel is stored, so the next add of the same channel
  // succeeds.
  EXPECT_FALSE(recorder.AddChannel(channel_.get(), nullptr, new KeptStream(&b),
                                   MediaRecorder::PF_ALL));
  EXPECT_TRUE(recorder.AddChannel(channel_.get(), new KeptStream(&a), new KeptStream(&b),
                                  MediaRecorder::PF_RTPHEADER));
  // Header-only video files ask for no key frames.
  ASSERT_TRUE(recorder.EnableChannel(channel_.get(), true, true,
                                     MediaRecorder::SINK_POST_CRYPTO));
  EXPECT_EQ(0, media_->sent_intra);
  EXPECT_EQ(0, media_->requested_intra);
}

}  // namespace
}  // namespace phone
