/*
 * Supplies fake recorders and players through a file factory table that ScopedTestFileFactory
 * installs and removes. The create functions remember the newest object in a process-wide pointer,
 * which is how a test reaches an object the engine made. No file is opened: a recorder stores its
 * arguments and counts frames, and a player fills buffers with one value.
 */
#include "morva/voice_engine/testing/test_file_objects.h"

#include <algorithm>

#include "morva/audio_processing/audio_frame.h"

namespace morva {
namespace voe_test {

namespace {

std::atomic<TestFileRecorder*> g_test_file_recorder_last{nullptr};
std::atomic<int32_t> g_test_file_recorder_start_result{0};

FileRecorder* TestFileRecorderCreate(uint32_t, FileFormat format) {
  TestFileRecorder* recorder = new TestFileRecorder(format);
  g_test_file_recorder_last = recorder;
  return recorder;
}

std::atomic<TestFilePlayer*> g_test_file_player_last{nullptr};

FilePlayer* TestFilePlayerCreate(uint32_t, FileFormat) {
  TestFilePlayer* player = new TestFilePlayer(16000, TestFilePlayer::kFactoryValue);
  g_test_file_player_last = player;
  return player;
}

// Used by the default table, so asking for a player there yields null.
FilePlayer* TestFilePlayerNone(uint32_t, FileFormat) { return nullptr; }

const voe::FileFactory kTestFileFactory = {&TestFilePlayerNone, &TestFileRecorderCreate};
const voe::FileFactory kTestFileFactoryWithPlayers = {&TestFilePlayerCreate,
                                                      &TestFileRecorderCreate};

}  // namespace

// Clears the pointer only if it still names this object: with recorders A then B made, deleting A
// leaves Last() at B. The local copy is needed because a failed exchange overwrites its first
// argument.
TestFileRecorder::~TestFileRecorder() {
  TestFileRecorder* self = this;
  g_test_file_recorder_last.compare_exchange_strong(self, nullptr);
}

TestFileRecorder* TestFileRecorder::Last() { return g_test_file_recorder_last; }

void TestFileRecorder::SetStartResult(int32_t result) { g_test_file_recorder_start_result = result; }

int32_t TestFileRecorder::RegisterModuleFileCallback(FileCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t TestFileRecorder::StartRecordingAudioFile(OutStream&, const CodecInst& codec, uint32_t,
                                                  int32_t) {
  codec_ = codec;
  // The result is read when recording starts, not when the recorder is made. A nonzero one leaves
  // IsRecording() false, though the codec is still kept for inspection.
  recording_ = g_test_file_recorder_start_result == 0;
  return g_test_file_recorder_start_result;
}

int32_t TestFileRecorder::StartRecordingAudioFile(const char* file_name, const CodecInst& codec,
                                                  uint32_t, int32_t) {
  codec_ = codec;
  file_name_ = file_name != nullptr ? file_name : "";
  recording_ = g_test_file_recorder_start_result == 0;
  return g_test_file_recorder_start_result;
}

int32_t TestFileRecorder::StopRecording() {
  recording_ = false;
  return 0;
}

int32_t TestFileRecorder::codec_info(CodecInst& codec) const {
  codec = codec_;
  return 0;
}

int32_t TestFileRecorder::RecordAudioToFile(const AudioFrame& frame, const int64_t*) {
  ++frames_;
  last_rate_ = frame.sample_rate_hz_;
  return 0;
}

TestFilePlayer::~TestFilePlayer() {
  TestFilePlayer* self = this;
  g_test_file_player_last.compare_exchange_strong(self, nullptr);
}

TestFilePlayer* TestFilePlayer::Last() { return g_test_file_player_last; }

int32_t TestFilePlayer::Get10msAudioFromFile(int16_t* out, int& length, int frequency) {
  // 10 ms of samples, e.g. 160 at 16000 Hz; |out| must have room for them.
  length = frequency / 100;
  std::fill(out, out + length, value_);
  return 0;
}

int32_t TestFilePlayer::RegisterModuleFileCallback(FileCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t TestFilePlayer::StopPlayingFile() {
  playing_ = false;
  return 0;
}

int32_t TestFilePlayer::GetPlayoutPosition(uint32_t& duration_ms) {
  duration_ms = 0;
  return 0;
}

ScopedTestFileFactory::ScopedTestFileFactory(bool with_players) {
  TestFileRecorder::SetStartResult(0);
  voe::SetFileFactoryForTesting(with_players ? &kTestFileFactoryWithPlayers : &kTestFileFactory);
}

ScopedTestFileFactory::~ScopedTestFileFactory() {
  // Installs null rather than an earlier factory, so these scopes do not nest. The start result is
  // process-wide and is reset for the next test.
  voe::SetFileFactoryForTesting(nullptr);
  TestFileRecorder::SetStartResult(0);
}

}  // namespace voe_test
}  // namespace morva
