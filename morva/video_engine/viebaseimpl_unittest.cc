/*
 * Exercises the ViEBase interface through a real engine: its reference count, the error code
 * behind each refusal, the limit on channels, the version text and the load observer. The fixture
 * creates an engine and takes one reference before a test, then gives both back. Refusals are
 * checked in pairs, first the -1 and then the code from LastError, since reading the code also
 * resets it to 0.
 */
#include "morva/video_engine/viebaseimpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "morva/system/cpuwrapper.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/viebaseobserver.h"
#include "morva/video_engine/videoengineimpl.h"

namespace morva {
namespace {

class VieBaseTestObserver : public ViEBaseObserver {
 public:
  void PerformanceAlarm(const unsigned int) override {}
};

// Stands in as the creator of CpuWrapper, so that the engine finds no processor-load source.
CpuWrapper* VieBaseTestNoCpu() { return nullptr; }

class ViEBaseImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = VideoEngine::Create();
    ASSERT_TRUE(engine_);
    base_ = ViEBase::GetInterface(engine_);
    ASSERT_TRUE(base_);
  }
  void TearDown() override {
    // Null if SetUp stopped early, since gtest still runs TearDown after a fatal failure there, or
    // if the test gave its reference back itself.
    if (base_) {
      EXPECT_EQ(0, base_->Release());
    }
    // Succeeds only with no reference left, and nulls the pointer it was passed.
    EXPECT_TRUE(VideoEngine::Delete(engine_));
    EXPECT_EQ(nullptr, engine_);
  }
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
};

TEST_F(ViEBaseImplTest, ReferencesAndDelete) {
  TraceLines lines;
  EXPECT_EQ(nullptr, ViEBase::GetInterface(nullptr));
  VideoEngine* none = nullptr;
  EXPECT_FALSE(VideoEngine::Delete(none));
  // Drops the lines of the two null calls, so that the count below sees the refused Delete alone.
  lines.Drain();
  // One reference held: the engine stays.
  EXPECT_FALSE(VideoEngine::Delete(engine_));
  EXPECT_TRUE(engine_);
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "ViEBase ref count: 1"));
  EXPECT_EQ(0, base_->Release());
  EXPECT_EQ(-1, base_->Release());  // past zero
  EXPECT_EQ(12004, base_->LastError());
  EXPECT_EQ(0, base_->LastError());
  // The count stood at -1: the next access brings it back to 0, so the
  // engine can go with no reference held.
  EXPECT_TRUE(ViEBase::GetInterface(engine_));
  // Keeps TearDown from releasing again, which would take the count from 0 back to -1.
  base_ = nullptr;
}

TEST_F(ViEBaseImplTest, InitChannelsAndTheirCodes) {
  int channel = 55;
  EXPECT_EQ(-1, base_->CreateChannel(channel));
  EXPECT_EQ(12000, base_->LastError());
  EXPECT_EQ(55, channel);  // untouched before Init
  EXPECT_EQ(-1, base_->DeleteChannel(0));
  EXPECT_EQ(12000, base_->LastError());
  EXPECT_EQ(0, base_->Init());
  EXPECT_EQ(0, base_->Init());
  ASSERT_EQ(0, base_->CreateChannel(channel));
  EXPECT_EQ(0, channel);
  int receiveOnly = -1, missing = 77;
  // No channel 9 exists to share with, so the call fails with 12003.
  EXPECT_EQ(-1, base_->CreateReceiveChannel(missing, 9));
  EXPECT_EQ(12003, base_->LastError());
  ASSERT_EQ(0, base_->CreateReceiveChannel(receiveOnly, channel));
  EXPECT_EQ(-1, base_->StartSend(receiveOnly));
  EXPECT_EQ(12008, base_->LastError());
  EXPECT_EQ(-1, base_->StartSend(channel));  // no transport yet
  EXPECT_EQ(12012, base_->LastError());
  EXPECT_EQ(-1, base_->StopSend(channel));
  EXPECT_EQ(12007, base_->LastError());
  EXPECT_EQ(-1, base_->StartReceive(channel));  // no sockets yet
  EXPECT_EQ(12012, base_->LastError());
  EXPECT_EQ(-1, base_->StartSend(9));
  EXPECT_EQ(12003, base_->LastError());
  EXPECT_EQ(-1, base_->ConnectAudioChannel(channel, 0));  // no voice engine
  EXPECT_EQ(12001, base_->LastError());
  // The 33rd channel fails and writes -1 out.
  int id = 0;
  // Two channels exist already, so these 30 bring the total to 32.
  for (int i = 2; i < 32; ++i)
    ASSERT_EQ(0, base_->CreateChannel(id));
  // A value other than -1, to show that the failed call writes the output.
  id = 5;
  EXPECT_EQ(-1, base_->CreateChannel(id));
  EXPECT_EQ(-1, id);
  EXPECT_EQ(12002, base_->LastError());
  EXPECT_EQ(0, base_->LastError());
  EXPECT_EQ(0, base_->DeleteChannel(channel));
  EXPECT_EQ(-1, base_->DeleteChannel(channel));
  EXPECT_EQ(12003, base_->LastError());
}

TEST_F(ViEBaseImplTest, VersionAndObserver) {
  char version[1024];
  EXPECT_EQ(-1, base_->GetVersion(nullptr));
  EXPECT_EQ(12005, base_->LastError());
  ASSERT_EQ(0, base_->GetVersion(version));
  const std::string text(version);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(0u, text.rfind("VideoEngine 3.8.2\nBuild: svn:n/a ", 0));
  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ('\n', text.back());
  CpuWrapper::SetCreatorForTesting(VieBaseTestNoCpu);
  VieBaseTestObserver observer;
  EXPECT_EQ(-1, base_->DeregisterObserver());
  EXPECT_EQ(12011, base_->LastError());
  EXPECT_EQ(0, base_->RegisterObserver(observer));  // nothing to watch
  // The creator is static and would otherwise carry over into later tests.
  CpuWrapper::SetCreatorForTesting(nullptr);
}

}  // namespace
}  // namespace morva
