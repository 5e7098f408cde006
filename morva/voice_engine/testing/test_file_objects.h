// A file player and a file recorder for tests, put behind the engine's file
// factories: the recorder counts what it is given, the player delivers a
// constant at the frequency it is asked for.
#ifndef MORVA_VOICE_ENGINE_TESTING_TEST_FILE_OBJECTS_H_
#define MORVA_VOICE_ENGINE_TESTING_TEST_FILE_OBJECTS_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/voice_engine/module_factories.h"

namespace morva {
namespace voe_test {

class TestFileRecorder : public FileRecorder {
 public:
  explicit TestFileRecorder(FileFormat format) : format_(format) {}
  ~TestFileRecorder() override;

  // The recorder most recently made by the factory, while it lives.
  static TestFileRecorder* Last();
  // What the next recorder's StartRecordingAudioFile answers.
  static void SetStartResult(int32_t result);

  int32_t RegisterModuleFileCallback(FileCallback* callback) override;
  FileFormat RecordingFileFormat() const override { return format_; }
  int32_t StartRecordingAudioFile(OutStream& destStream, const CodecInst& codecInst,
                                  uint32_t notificationMs, int32_t storageFormat) override;
  int32_t StartRecordingAudioFile(const char* fileName, const CodecInst& codecInst,
                                  uint32_t notificationMs, int32_t storageFormat) override;
  int32_t StopRecording() override;
  bool IsRecording() const override { return recording_; }
  int32_t codec_info(CodecInst& codecInst) const override;
  int32_t RecordAudioToFile(const AudioFrame& frame, const int64_t* playoutTimeMs) override;

  FileCallback* callback() const { return callback_; }
  const CodecInst& codec() const { return codec_; }
  const std::string& file_name() const { return file_name_; }
  int frames() const { return frames_; }
  int last_rate() const { return last_rate_; }

 protected:
  int32_t WriteEncodedAudioData(const int8_t*, uint16_t, uint16_t, const int64_t*) override {
    return 0;
  }

 private:
  FileFormat format_;
  FileCallback* callback_ = nullptr;
  CodecInst codec_;
  std::string file_name_;
  bool recording_ = false;
  int frames_ = 0;
  int last_rate_ = 0;
};

class TestFilePlayer : public FilePlayer {
 public:
  // The value the factory's players deliver.
  static constexpr int16_t kFactoryValue = 1000;

  TestFilePlayer(int frequency, int16_t value) : frequency_(frequency), value_(value) {}
  ~TestFilePlayer() override;

  // The player most recently made by the factory, while it lives.
  static TestFilePlayer* Last();

  int32_t Get10msAudioFromFile(int16_t* outBuffer, int& lengthInSamples,
                               int frequencyInHz) override;
  int32_t RegisterModuleFileCallback(FileCallback* callback) override;
  int32_t StartPlayingFile(InStream&, uint32_t, float, uint32_t, uint32_t,
                           const CodecInst*) override {
    return 0;
  }
  int32_t StartPlayingFile(const char*, bool, uint32_t, float, uint32_t, uint32_t,
                           const CodecInst*) override {
    return 0;
  }
  int32_t StopPlayingFile() override;
  bool IsPlayingFile() const override { return playing_; }
  int32_t GetPlayoutPosition(uint32_t& durationMs) override;
  int32_t AudioCodecInst(CodecInst&) const override { return -1; }
  int32_t Frequency() const override { return frequency_; }
  int32_t SetAudioScaling(float) override { return 0; }

 private:
  int frequency_;
  int16_t value_;
  bool playing_ = true;
  FileCallback* callback_ = nullptr;
};

// Test recorders (and, when asked, test players) behind the engine's file
// factory while it lives.
class ScopedTestFileFactory {
 public:
  explicit ScopedTestFileFactory(bool with_players = false);
  ~ScopedTestFileFactory();
  ScopedTestFileFactory(const ScopedTestFileFactory&) = delete;
  ScopedTestFileFactory& operator=(const ScopedTestFileFactory&) = delete;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_TEST_FILE_OBJECTS_H_
