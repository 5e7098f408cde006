/*
 * Drives a VideoChannel over a recording media channel and a recording session, with one thread
 * serving as both worker and signalling thread. The fixture installs a virtual desktop, builds the
 * channel, then initialises it and completes the transport negotiation before a test body runs.
 * Tests apply descriptions, screencasts or errors through the channel and read back what the media
 * channel recorded or what was logged. Signals that are posted rather than raised directly reach
 * the fixture's event and error lists only while Pump runs the thread's queue.
 */
#include "vesk/session/phone/videochannel.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/recordingsession_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// The one window on the virtual desktop; its capturer reports the id as eight hex digits,
// "00000ABC".
constexpr uint64_t kSharedWindow = 0xABC;

class TestVideoMediaChannel : public NullVideoMediaChannel {
 public:
  // A refusal returns before the base class records anything, so the capturers map keeps its
  // previous entry. The flag blocks clearing a capturer as well as setting one.
  bool SetCapturer(uint32_t ssrc, VideoCapturer* c) override {
    if (fail_capturer) return false;
    return NullVideoMediaChannel::SetCapturer(ssrc, c);
  }
  // The codecs are recorded even when the call is refused, so only the return value tells the
  // channel of the failure.
  bool SetSendCodecs(const std::vector<VideoCodec>& c) override {
    NullVideoMediaChannel::SetSendCodecs(c);
    return !refuse_codecs;
  }
  bool fail_capturer = false;
  bool refuse_codecs = false;
};

class VideoChannelTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnWindowEvent(uint32_t ssrc, WindowEvent e) {
    // Window events start on the capture kit's own thread; this check fails if one is delivered
    // there instead of being posted across.
    EXPECT_EQ(thread_, vesk_base::Thread::Current());
    events.emplace_back(ssrc, e);
  }
  void OnError(VideoChannel*, uint32_t ssrc, VideoMediaChannel::Error e) {
    errors.emplace_back(ssrc, e);
  }

 protected:
  VideoChannelTest()
      : thread_(vesk_base::Thread::Current()), session_(thread_, true) {
    platform::DezVirtualWindow w;
    w.id = kSharedWindow;
    w.width = 64;
    w.height = 32;
    // The desktop must be in place before a screencast is added, since starting a window capturer
    // fails for a window the desktop lacks.
    platform::DezSetDesktopForTesting({platform::DezVirtualScreen()}, {w});
    // The channel takes ownership, so this raw pointer must not be used once channel_ is reset.
    media_ = new TestVideoMediaChannel();
    channel_ = std::make_unique<VideoChannel>(thread_, &engine_, media_,
                                              &session_, "video", true,
                                              nullptr);
    channel_->SignalScreencastWindowEvent.connect(
        this, &VideoChannelTest::OnWindowEvent);
    channel_->SignalMediaError.connect(this, &VideoChannelTest::OnError);
  }
  void SetUp() override {
    ASSERT_TRUE(channel_->Init());
    // The proxy is found by the content name given to the channel's constructor, so the two
    // strings must agree.
    session_.GetTransportProxy("video")->CompleteNegotiation();
  }
  p2p::RecordingImplChannel* impl(int c) { return session_.made[0]->channel(c); }
  // Leaves local streams {10} and {11, 12} and one remote stream {20}. The remote description
  // starts as a copy, so both sides carry the same VP8 codec. The local offer goes in before the
  // remote answer.
  void ApplyContents() {
    local_.AddCodec(VideoCodec(100, "VP8", 640, 400, 30, 0));
    local_.AddLegacyStream(10);
    StreamParams second;
    second.ssrcs = {11, 12};
    local_.mutable_streams().push_back(second);
    remote_ = local_;
    remote_.mutable_streams().resize(1);
    remote_.mutable_streams()[0].ssrcs = {20};
    ASSERT_TRUE(channel_->SetLocalContent(&local_, CA_OFFER));
    ASSERT_TRUE(channel_->SetRemoteContent(&remote_, CA_ANSWER));
  }
  void Pump(int ms) {
    uint32_t start = vesk_base::Time();
    // The body runs before the time is checked, so Pump(0) still makes one pass over the queue and
    // delivers what is already posted.
    do {
      thread_->ProcessMessages(10);
    } while (vesk_base::TimeDiff(vesk_base::Time(), start) < ms);
  }

  // Declared before session_ because members are initialised in declaration order and the session
  // is built from this pointer.
  vesk_base::Thread* thread_;
  NullMediaEngine engine_;
  RecordingSession session_;
  TestVideoMediaChannel* media_;
  std::unique_ptr<VideoChannel> channel_;
  VideoContentDescription local_, remote_;
  std::vector<std::pair<uint32_t, WindowEvent>> events;
  std::vector<std::pair<uint32_t, VideoMediaChannel::Error>> errors;
};

TEST_F(VideoChannelTest, StateFollowsEnableAndWritability) {
  LogCapture log;
  ApplyContents();
  EXPECT_EQ(1u, media_->recv_codecs.size());
  EXPECT_EQ(1u, media_->send_codecs.size());
  channel_->Enable(true);
  // The channel was built with RTCP on, so both transport channels are made writable before
  // sending is expected.
  impl(1)->set_writable(true);
  impl(2)->set_writable(true);
  EXPECT_TRUE(media_->render);
  EXPECT_TRUE(media_->send);
  EXPECT_TRUE(log.Contains("Changing video state, recv=1 send=1"));
}

TEST_F(VideoChannelTest, RemoteDescriptionOptionsBandwidthAndRefusals) {
  local_.AddCodec(VideoCodec(100, "VP8", 640, 400, 30, 0));
  local_.AddLegacyStream(10);
  ASSERT_TRUE(channel_->SetLocalContent(&local_, CA_OFFER));
  VideoContentDescription conf = local_;
  // The copy still carries local SSRC 10, so it is changed to 20 to stand for the other side's
  // stream.
  conf.mutable_streams()[0].ssrcs = {20};
  conf.set_conference_mode(true);
  conf.set_bandwidth(256000);
  ASSERT_TRUE(channel_->SetRemoteContent(&conf, CA_ANSWER));
  EXPECT_EQ(VideoMediaChannel::OPT_CONFERENCE, media_->GetOptions());
  EXPECT_EQ(256000, media_->bandwidth);
  EXPECT_FALSE(media_->auto_bandwidth);
  // An update changes neither the options nor the bandwidth.
  VideoContentDescription update;
  update.set_bandwidth(64000);
  ASSERT_TRUE(channel_->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_EQ(256000, media_->bandwidth);
  EXPECT_EQ(VideoMediaChannel::OPT_CONFERENCE, media_->GetOptions());
  // Refused codecs fail the description; a missing one fails at once.
  LogCapture log;
  media_->refuse_codecs = true;
  update.AddCodec(VideoCodec(101, "VP8", 320, 200, 15, 0));
  EXPECT_FALSE(channel_->SetRemoteContent(&update, CA_UPDATE));
  EXPECT_TRUE(log.Contains("Failed to set remote video description"));
  EXPECT_FALSE(channel_->SetRemoteContent(nullptr, CA_ANSWER));
}

TEST_F(VideoChannelTest, ViewRequestsSetEachLocalStreamsFormat) {
  ApplyContents();
  LogCapture log;
  ViewRequest request;
  // SSRC 12 is not the first of its stream, yet the format is expected under 11, the SSRC the
  // stream is keyed by. The unknown SSRC 77 is logged and does not make the request fail.
  request.static_video_views = {StaticVideoView(12, 320, 180, 15),
                                StaticVideoView(77, 1, 1, 1)};
  EXPECT_TRUE(channel_->ApplyViewRequest(request));
  // SSRC 12 is the second stream's; the first stream is named by none.
  EXPECT_EQ(VideoFormat(0, 0, 0, FOURCC_I420), media_->send_formats[10]);
  // 15 frames per second gives 1000000000 / 15 = 66666666 ns, the fraction dropped.
  EXPECT_EQ(VideoFormat(320, 180, 66666666, FOURCC_I420),
            media_->send_formats[11]);
  EXPECT_EQ(1u, log.Count("View request's SSRC 77 is not in the local streams."));
  // SSRC 0 matches every stream; a frame rate of 0 is the shortest interval.
  request.static_video_views = {StaticVideoView(0, 160, 90, 0)};
  EXPECT_TRUE(channel_->ApplyViewRequest(request));
  EXPECT_EQ(VideoFormat(160, 90, 100000, FOURCC_I420), media_->send_formats[10]);
  EXPECT_EQ(VideoFormat(160, 90, 100000, FOURCC_I420), media_->send_formats[11]);
}

TEST_F(VideoChannelTest, ScreencastRunsAndItsWindowEventsReachTheSignallingThread) {
  ASSERT_TRUE(channel_->AddScreencast(5, ScreencastId::ForWindow(kSharedWindow),
                                      0));
  // The capturer stays owned by the channel; the media channel's map lends the test a pointer that
  // is good until RemoveScreencast.
  ASSERT_EQ(1u, media_->capturers.count(5));
  VideoCapturer* capturer = media_->capturers[5];
  EXPECT_TRUE(capturer->IsRunning());
  // A frame rate of 0 becomes the minimum interval, 1000000000 / 10000 = 100000 ns.
  EXPECT_EQ(100000, capturer->GetCaptureFormat()->interval);
  EXPECT_EQ("00000ABC", capturer->GetId());
  // A second screencast on that SSRC is refused; the first keeps running.
  EXPECT_FALSE(channel_->AddScreencast(5, ScreencastId::ForDesktop(1, 0), 5));
  EXPECT_EQ(capturer, media_->capturers[5]);
  EXPECT_TRUE(capturer->IsRunning());

  platform::DezVirtualWindowEvent(kSharedWindow, WE_MINIMIZE);
  platform::DezVirtualWindowEvent(kSharedWindow, WE_RESTORE);
  platform::DezVirtualWindowEvent(kSharedWindow, WE_CLOSE);
  // The events cross threads, so their arrival time is not fixed. The loop ends as soon as three
  // are in and gives up after 100 rounds of at least 10 ms.
  for (int i = 0; i < 100 && events.size() < 3; ++i) Pump(10);
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(std::make_pair(5u, WE_MINIMIZE), events[0]);
  EXPECT_EQ(std::make_pair(5u, WE_RESTORE), events[1]);
  EXPECT_EQ(std::make_pair(5u, WE_CLOSE), events[2]);

  EXPECT_TRUE(channel_->RemoveScreencast(5));
  EXPECT_EQ(0u, media_->capturers.count(5));
  // The first removal dropped the entry, so a repeat finds nothing and fails.
  EXPECT_FALSE(channel_->RemoveScreencast(5));
}

TEST_F(VideoChannelTest, BadScreencastsAreRefused) {
  LogCapture log;
  EXPECT_FALSE(channel_->AddScreencast(1, ScreencastId(), 5));
  EXPECT_FALSE(channel_->AddScreencast(1, ScreencastId::ForWindow(0), 5));
  EXPECT_FALSE(channel_->AddScreencast(1, ScreencastId::ForDesktop(1, -1), 5));
  // The default id, window 0 and a negative desktop index are all stopped by the id check. Window
  // 0x999 below passes that check and fails only at start.
  EXPECT_EQ(3u, log.Count("Cannot create a screen capturer with an invalid id."));
  // A window the desktop does not have fails to start.
  EXPECT_FALSE(channel_->AddScreencast(1, ScreencastId::ForWindow(0x999), 5));
  EXPECT_TRUE(log.Contains("Window capturer failed to start"));
  // A capturer the media channel refuses is dropped.
  media_->fail_capturer = true;
  EXPECT_FALSE(channel_->AddScreencast(1, ScreencastId::ForDesktop(1, 0), 5));
  media_->fail_capturer = false;
  // Success on the same SSRC shows the refused attempts left no entry behind, since an SSRC
  // already in use would be turned down.
  EXPECT_TRUE(channel_->AddScreencast(1, ScreencastId::ForDesktop(1, 0), 5));
  // Removal that the media channel refuses keeps the capturer.
  media_->fail_capturer = true;
  EXPECT_FALSE(channel_->RemoveScreencast(1));
  // Lets the channel's destructor detach the capturer that is still registered.
  media_->fail_capturer = false;
}

TEST_F(VideoChannelTest, DestructionRemovesScreencastsUntilOneIsRefused) {
  ASSERT_TRUE(channel_->AddScreencast(3, ScreencastId::ForDesktop(1, 0), 5));
  ASSERT_TRUE(channel_->AddScreencast(4, ScreencastId::ForDesktop(1, 0), 5));
  LogCapture log;
  media_->fail_capturer = true;
  channel_.reset();
  // The capturers sit in a map ordered by SSRC, so 3 is tried before 4 and is the one named.
  EXPECT_TRUE(log.Contains("Unable to delete screencast with ssrc 3"));
  // The media channel is gone with the channel; nothing else to check.
}

TEST_F(VideoChannelTest, SrtpFailuresBecomeVideoMediaErrorsButReplaysDoNot) {
  SrtpFilter* filter = channel_->srtp_filter();
  // The replay error is dropped, so the list starts with SSRC 2. Unprotect failures map to the
  // PLAY errors and protect failures to the REC ones.
  filter->SignalSrtpError(1, SrtpFilter::UNPROTECT, SrtpFilter::ERROR_REPLAY);
  filter->SignalSrtpError(2, SrtpFilter::UNPROTECT, SrtpFilter::ERROR_AUTH);
  filter->SignalSrtpError(3, SrtpFilter::UNPROTECT, SrtpFilter::ERROR_FAIL);
  filter->SignalSrtpError(4, SrtpFilter::PROTECT, SrtpFilter::ERROR_AUTH);
  filter->SignalSrtpError(5, SrtpFilter::PROTECT, SrtpFilter::ERROR_FAIL);
  media_->SignalMediaError(6, VideoMediaChannel::ERROR_OTHER);
  EXPECT_TRUE(errors.empty());  // posted, not yet delivered
  Pump(0);
  ASSERT_EQ(5u, errors.size());
  EXPECT_EQ(VideoMediaChannel::ERROR_PLAY_SRTP_AUTH_FAILED, errors[0].second);
  EXPECT_EQ(VideoMediaChannel::ERROR_PLAY_SRTP_ERROR, errors[1].second);
  EXPECT_EQ(VideoMediaChannel::ERROR_REC_SRTP_AUTH_FAILED, errors[2].second);
  EXPECT_EQ(VideoMediaChannel::ERROR_REC_SRTP_ERROR, errors[3].second);
  // The media channel's own error goes through the same queue and keeps its place behind the four
  // SRTP errors.
  EXPECT_EQ(6u, errors[4].first);
}

}  // namespace
}  // namespace phone
