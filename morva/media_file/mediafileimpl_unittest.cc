/*
 * Drives one MediaFile module through its public calls and checks results, output parameters,
 * trace lines, callbacks and the bytes left in files or streams. The fixture gives each test a
 * fresh module, a scratch folder and a callback that logs what it is told. A typical test starts a
 * playing or a recording, moves audio or video block by block, and then checks how it ended. One
 * module does one job at a time, so a playing must have ended or been stopped before a recording
 * can start, and the other way round.
 */
#include "morva/media_file/mediafileimpl.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

using mediafile_test::Bytes;
using mediafile_test::BytesAsSamples;
using mediafile_test::LoadLE16;
using mediafile_test::LoadLE32;
using mediafile_test::MemoryInStream;
using mediafile_test::MemoryOutStream;
using mediafile_test::NumberedBlocks;
using mediafile_test::ReadFileBytes;
using mediafile_test::SamplesAsBytes;
using mediafile_test::TestCodec;
using mediafile_test::TestDir;
using mediafile_test::WavFile;
using mediafile_test::WriteFileBytes;

// The module gets this id on creation and is expected to hand it back in its callbacks; the
// end-of-file test compares it.
constexpr int32_t kModuleTestId = 0x10002;

// Keeps the calls it gets, in order.
class ModuleTestCallback : public FileCallback {
 public:
  void PlayNotification(int32_t id, uint32_t ms) override {
    // The time goes into the text, so one comparison of events checks the kind, the order and the
    // millisecond value together.
    events.push_back("play notification " + std::to_string(ms));
    ids.push_back(id);
  }
  void RecordNotification(int32_t id, uint32_t ms) override {
    events.push_back("record notification " + std::to_string(ms));
    ids.push_back(id);
  }
  void PlayFileEnded(int32_t id) override {
    events.push_back("play ended");
    ids.push_back(id);
    // Runs after the event is logged, so whatever the hook sets off is logged behind the "play
    // ended" that caused it. An empty function is skipped.
    if (onPlayEnded) onPlayEnded();
  }
  void RecordFileEnded(int32_t id) override {
    events.push_back("record ended");
    ids.push_back(id);
  }
  std::vector<std::string> events;
  std::vector<int32_t> ids;
  std::function<void()> onPlayEnded;
};

// Fixture shared by the tests. The module keeps a raw pointer to callback_ and may hold files open
// in dir_, so both have to outlive it.
class MediaFileImplTest : public ::testing::Test {
 protected:
  MediaFileImplTest() : module_(MediaFile::CreateMediaFile(kModuleTestId)) {
    // Done in the constructor body, when callback_ is already constructed; tests therefore see
    // events from the first start on.
    module_->SetModuleFileCallback(&callback_);
  }

  // A 16 kHz mono WAV file of |blocks| 10 ms blocks.
  std::string Wav16k(int blocks, const std::string& name = "in.wav") {
    const std::string path = dir_.Path(name);
    // A block is 160 samples, which is 10 ms at 16000 Hz and 320 bytes at 16 bits. Wav16k(3) thus
    // holds 960 bytes of audio, or 30 ms.
    WriteFileBytes(path, WavFile(1, 1, 16000, 16, NumberedBlocks(blocks, 160)));
    return path;
  }

  // Reads 10 ms blocks until the end; the number of blocks read.
  int PlayToTheEnd(size_t capacity = 320, int limit = 10000) {
    // The default capacity of 320 bytes fits exactly one 10 ms block of 16 kHz mono.
    std::vector<uint8_t> buffer(capacity);
    for (int blocks = 0; blocks < limit; ++blocks) {
      // The length goes in as the buffer's capacity and comes back as the bytes read, so it must
      // be set again before each read.
      size_t length = capacity;
      // An error and the end of the file both stop the count, so a caller that must tell them
      // apart has to check the module's state or events too.
      if (module_->PlayoutAudioData(buffer.data(), length) != 0 || length == 0) {
        return blocks;
      }
    }
    // Reached only when the file has not ended after that many reads; it keeps a file that loops
    // from hanging the test.
    return limit;
  }

  TestDir dir_;
  ModuleTestCallback callback_;
  // Must stay the last member: members are destroyed in reverse order, so the module goes first,
  // while the callback and the folder still exist.
  std::unique_ptr<MediaFile> module_;
};

TEST_F(MediaFileImplTest, StartAndStopPointsNeedTwentyMillisecondsBetween) {
  const std::string path = Wav16k(100);
  const struct {
    uint32_t start, stop;
    // A stop of 0 means no stop point, so 500 to 0 is accepted. Otherwise the stop must lie at
    // least 20 ms behind the start: 100 to 120 passes, 100 to 119 does not, and the same limit
    // holds from a start of 0.
    int32_t result;
  } cases[] = {
      {0, 0, 0},     {500, 0, 0},     {100, 120, 0}, {100, 119, -1},
      {100, 100, -1}, {200, 100, -1}, {0, 19, -1},   {0, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.stop);
    EXPECT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false,
                                             kFileFormatWav, nullptr, c.start,
                                             c.stop),
              c.result);
    EXPECT_EQ(module_->IsPlaying(), c.result == 0);
    // Starts as a value no case expects, so the check below proves that the call writes the
    // position even when it fails.
    uint32_t position = 1;
    EXPECT_EQ(module_->PlayoutPositionMs(position), c.result);
    // Before anything is read, the position is already the start point: 500 for the case that
    // starts at 500 ms. A refused start gives 0.
    EXPECT_EQ(position, c.result == 0 ? c.start : 0);
    // Ends the accepted cases so that the next start is not refused for already playing. After a
    // refused one there is nothing to stop, so the result is ignored.
    module_->StopPlaying();
  }
  // A notification beyond what will be played.
  EXPECT_EQ(module_->StartPlayingAudioFile(path.c_str(), 300, false,
                                           kFileFormatWav, nullptr, 100, 300),
            -1);
  // The same points are accepted with looping on. Without it only 200 ms lie between 100 and 300,
  // so a notification at 300 ms would never be reached.
  EXPECT_EQ(module_->StartPlayingAudioFile(path.c_str(), 300, true,
                                           kFileFormatWav, nullptr, 100, 300),
            0);
}

TEST_F(MediaFileImplTest, RefusedStartsTraceWhyAndChangeNothing) {
  const std::string path = Wav16k(10);
  const CodecInst pcm16 = TestCodec("L16", 16000, 160);
  const CodecInst pcm11 = TestCodec("L16", 11025, 110);
  const struct {
    const char* what;
    const char* name;
    FileFormat format;
    const CodecInst* codec;
    // The start of the trace line expected for this reason. The cases named "x" have no such file,
    // yet expect the codec message, which fixes that the codec is checked before the file is
    // opened.
    const char* line;
  } cases[] = {
      {"empty name", "", kFileFormatWav, nullptr, "FileName not specified!"},
      {"no name", nullptr, kFileFormatWav, nullptr, "FileName not specified!"},
      {"pre-encoded without codec", "x", kFileFormatPreEncoded, nullptr,
       "Codec info required for file format specified!"},
      {"PCM without codec", "x", kFileFormatPcm8kHz, nullptr,
       "Codec info required for file format specified!"},
      {"PCM at 11025 Hz", "in.wav", kFileFormatPcm16kHz, &pcm11,
       "Frequency should be 8000, 16000 or 32000 (Hz)"},
      {"missing file", "missing.wav", kFileFormatWav, nullptr,
       "Could not open input file "},
      {"not a WAV file", "in.wav", kFileFormatCompressed, nullptr,
       "Not a valid Compressed file!"},
      {"a format without reader", "in.wav", static_cast<FileFormat>(5), &pcm16,
       "Failed to retrieve codec info!"},
      {"AVI", "in.wav", kFileFormatAvi, nullptr, "Not a valid AVI file!"},
  };
  TraceLines trace(kTraceError | kTraceWarning);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Null and empty names must reach the module as they are; only real names are put into the
    // scratch folder.
    const std::string name = c.name && c.name[0] ? dir_.Path(c.name) : "";
    // Drops lines left from the case before, so that a match can only come from this start.
    trace.Drain();
    EXPECT_EQ(module_->StartPlayingAudioFile(c.name ? name.c_str() : nullptr, 0,
                                             false, c.format, c.codec),
              -1);
    EXPECT_FALSE(module_->IsPlaying());
    const std::vector<std::string> lines = trace.Drain();
    bool found = false;
    // Compares prefixes only, as some messages go on with details such as a file name.
    for (const std::string& l : lines) found |= l.rfind(c.line, 0) == 0;
    EXPECT_TRUE(found) << c.line;
  }
  // A second start while playing: refused, the first plays on.
  ASSERT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), 0);
  trace.Drain();
  EXPECT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), -1);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(),
      "StartPlaying called, but already playing or recording file " + path));
  // All ten blocks are still there, so the refused start neither rewound the file nor took
  // anything from it.
  EXPECT_EQ(PlayToTheEnd(), 10);
}

TEST_F(MediaFileImplTest, PlayingAndRecordingExcludeEachOther) {
  const std::string path = Wav16k(10);
  const CodecInst codec = TestCodec("L16", 16000, 160);
  ASSERT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), 0);
  EXPECT_EQ(module_->StartRecordingAudioFile(dir_.Path("out.wav").c_str(),
                                             kFileFormatWav, &codec),
            -1);
  EXPECT_FALSE(module_->IsRecording());
  EXPECT_EQ(module_->StopRecording(), -1);
  // Reading to the end also stops the playing, which is what lets the recording below start
  // without a call to StopPlaying.
  EXPECT_EQ(PlayToTheEnd(), 10);

  MemoryOutStream out;
  ASSERT_EQ(module_->StartRecordingAudioStream(out, kFileFormatWav, &codec), 0);
  EXPECT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), -1);
  // Stopping a playing that does not run leaves the recording alone.
  EXPECT_EQ(module_->StopPlaying(), -1);
  const Bytes block(320, 1);
  EXPECT_EQ(module_->IncomingAudioData(block.data(), block.size()), 0);
  EXPECT_EQ(module_->StopRecording(), 0);
  // Offset 40 is the size of the data chunk: 12 bytes of RIFF header, 24 of format chunk and the
  // 4-byte tag come before it. One block of 320 bytes was recorded.
  EXPECT_EQ(LoadLE32(out.data(), 40), 320u);
}

TEST_F(MediaFileImplTest, TheEndOfAFileStopsPlayingAndIsReportedOnce) {
  const std::string path = Wav16k(3);
  ASSERT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), 0);
  CodecInst codec;
  ASSERT_EQ(module_->codec_info(codec), 0);
  EXPECT_STREQ(codec.plname, "L16");
  // Three blocks are delivered; the fourth read finds the end, gives a length of 0 and stops the
  // playing.
  EXPECT_EQ(PlayToTheEnd(), 3);
  uint8_t buffer[320];
  size_t length = sizeof(buffer);
  EXPECT_FALSE(module_->IsPlaying());
  EXPECT_EQ(module_->PlayoutAudioData(buffer, length), -1);  // not playing
  // A failed read must also clear the length, or a caller that looks only at the length would use
  // old bytes.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"play ended"}));
  EXPECT_EQ(callback_.ids, (std::vector<int32_t>{kModuleTestId}));
  // Codec information belongs to the running job and is gone once the file has ended.
  EXPECT_EQ(module_->codec_info(codec), -1);
  // A callback may start the next file.
  callback_.events.clear();
  callback_.onPlayEnded = [&] {
    callback_.onPlayEnded = nullptr;
    EXPECT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), 0);
  };
  ASSERT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), 0);
  // The count is 3 although the callback has started the file again by then: the read that hits
  // the end must not carry on into the new playing.
  EXPECT_EQ(PlayToTheEnd(), 3);
  // This holds only if the module is already idle when it reports the end; otherwise the start
  // made from the callback would be refused.
  EXPECT_TRUE(module_->IsPlaying());
  EXPECT_EQ(PlayToTheEnd(), 3);
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"play ended", "play ended"}));
  // Bad reads.
  EXPECT_EQ(module_->PlayoutAudioData(nullptr, length), -1);
  length = 0;
  EXPECT_EQ(module_->PlayoutAudioData(buffer, length), -1);
}

TEST_F(MediaFileImplTest, ANotificationFiresOnceAtTheFirstBlockAtOrAfterIt) {
  const std::string path = Wav16k(100);
  // The position after a read is the end of the block just read, so it moves in steps of 10 ms. A
  // notification at 505 is passed by by the block ending at 500 and fires at 510.
  ASSERT_EQ(module_->StartPlayingAudioFile(path.c_str(), 505, false, kFileFormatWav), 0);
  std::vector<uint32_t> positions;
  uint8_t buffer[320];
  for (int i = 0; i < 100; ++i) {
    size_t length = sizeof(buffer);
    ASSERT_EQ(module_->PlayoutAudioData(buffer, length), 0);
    uint32_t position = 0;
    ASSERT_EQ(module_->PlayoutPositionMs(position), 0);
    positions.push_back(position);
  }
  EXPECT_EQ(positions[0], 10u);
  EXPECT_EQ(positions[99], 1000u);
  // Exactly one event: the notification is not repeated by later blocks, and the end is not
  // reported because no read went past the last block.
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"play notification 510"}));
}

TEST_F(MediaFileImplTest, StereoIsReadAsMonoOrAsTwoBuffers) {
  std::vector<int16_t> samples;
  // Left is i and right is -i - 1, so each pair adds up to -1 and the mono mix is 0 for all of
  // them only if it rounds up. The two channels stay easy to tell apart when read separately.
  for (int i = 0; i < 3 * 160; ++i) {
    samples.push_back(static_cast<int16_t>(i));
    samples.push_back(static_cast<int16_t>(-i - 1));
  }
  const std::string path = dir_.Path("stereo.wav");
  WriteFileBytes(path, WavFile(1, 2, 16000, 16, SamplesAsBytes(samples)));

  ASSERT_EQ(module_->StartPlayingAudioFile(path.c_str(), 0, false, kFileFormatWav), 0);
  EXPECT_TRUE(module_->IsStereo());
  uint8_t mono[320];
  size_t length = sizeof(mono);
  // Consumes one 10 ms stereo block of 640 bytes and yields 320 bytes of mono.
  ASSERT_EQ(module_->PlayoutAudioData(mono, length), 0);
  ASSERT_EQ(length, 320u);
  for (int16_t s : BytesAsSamples(mono, 320)) ASSERT_EQ(s, 0);  // (i - i - 1 + 1) >> 1

  uint8_t left[320], right[320];
  length = sizeof(left);
  ASSERT_EQ(module_->PlayoutStereoData(left, right, length), 0);
  ASSERT_EQ(length, 320u);
  // The second block begins at i = 160, so left holds 160 and right -161. Mono and stereo reads
  // share one position in the file.
  EXPECT_EQ(BytesAsSamples(left, 320)[0], 160);
  EXPECT_EQ(BytesAsSamples(right, 320)[0], -161);
  length = sizeof(left);
  ASSERT_EQ(module_->PlayoutStereoData(left, right, length), 0);
  length = sizeof(left);
  EXPECT_EQ(module_->PlayoutStereoData(left, right, length), 0);  // the end
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(module_->IsPlaying());
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"play ended"}));

  // Mono files and other formats are not read as stereo.
  ASSERT_EQ(module_->StartPlayingAudioFile(Wav16k(2).c_str(), 0, false, kFileFormatWav), 0);
  EXPECT_FALSE(module_->IsStereo());
  length = sizeof(left);
  EXPECT_EQ(module_->PlayoutStereoData(left, right, length), -1);
  // Unlike the end of the file, a read of the wrong kind leaves the playing running.
  EXPECT_TRUE(module_->IsPlaying());
  module_->StopPlaying();
  const CodecInst stereoPcmu = TestCodec("PCMU", 8000, 80, 2);
  MemoryInStream preEncoded(Bytes{7, 0, 0});
  EXPECT_EQ(module_->StartPlayingAudioStream(preEncoded, 0, kFileFormatPreEncoded,
                                             &stereoPcmu),
            -1);
}

TEST_F(MediaFileImplTest, StreamsOfEveryFormatPlay) {
  const CodecInst pcm8 = TestCodec("L16", 8000, 80);
  const CodecInst pcmu = TestCodec("PCMU", 8000, 160);
  Bytes compressed = {'#', '!', 'i', 'L', 'B', 'C', '3', '0', '\n'};
  // The 9-byte text header followed by three frames of 50 bytes.
  compressed.resize(9 + 3 * 50, 1);
  // One leading byte, then blocks with a 16-bit little-endian length in front: 3, 0 and three
  // bytes, then 1, 0 and one byte. Only the contents are returned, hence lengths of 3 and 1.
  Bytes preEncoded = {7, 3, 0, 1, 2, 3, 1, 0, 4};
  const struct {
    FileFormat format;
    Bytes data;
    const CodecInst* codec;
    // The formats treat a short tail differently. 400 bytes of PCM give 160, 160 and the remaining
    // 80, while 200 bytes of WAV give two blocks of 80 and the last 40 are not delivered.
    std::vector<size_t> lengths;
  } cases[] = {
      {kFileFormatPcm8kHz, Bytes(400, 1), &pcm8, {160, 160, 80}},
      {kFileFormatCompressed, compressed, nullptr, {50, 50, 50}},
      {kFileFormatPreEncoded, preEncoded, &pcmu, {3, 1}},
      {kFileFormatWav, WavFile(7, 1, 8000, 8, Bytes(200, 0xFF)), nullptr, {80, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // The stream lives for one pass only, so the playing has to be over before the pass ends; the
    // loop below reads until it is.
    MemoryInStream in(c.data);
    ASSERT_EQ(module_->StartPlayingAudioStream(in, 0, c.format, c.codec), 0);
    std::vector<size_t> lengths;
    uint8_t buffer[400];
    for (;;) {
      size_t length = sizeof(buffer);
      ASSERT_EQ(module_->PlayoutAudioData(buffer, length), 0);
      if (length == 0) break;
      lengths.push_back(length);
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_FALSE(module_->IsPlaying());
  }
}

TEST_F(MediaFileImplTest, RecordingAWavFileLeavesTheFinalHeader) {
  const std::string path = dir_.Path("out.wav");
  const CodecInst codec = TestCodec("L16", 8000, 80);
  ASSERT_EQ(module_->StartRecordingAudioFile(path.c_str(), kFileFormatWav, &codec, 500), 0);
  EXPECT_TRUE(module_->IsRecording());
  const Bytes block = NumberedBlocks(1, 80);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(module_->IncomingAudioData(block.data(), block.size()), 0);
  }
  const Bytes extra(10, 0);
  // Ten bytes are 5 samples, or 0.625 ms at 8000 Hz, too little to add a millisecond to the
  // duration checked below.
  ASSERT_EQ(module_->IncomingAudioData(extra.data(), extra.size()), 0);
  uint32_t duration = 0;
  ASSERT_EQ(module_->RecordDurationMs(duration), 0);
  EXPECT_EQ(duration, 1000u);
  CodecInst recorded;
  ASSERT_EQ(module_->codec_info(recorded), 0);
  EXPECT_EQ(recorded.plfreq, 8000);
  EXPECT_EQ(module_->StopRecording(), 0);
  EXPECT_FALSE(module_->IsRecording());
  // The duration can be asked only while recording; afterwards the call fails and sets it to 0.
  EXPECT_EQ(module_->RecordDurationMs(duration), -1);
  EXPECT_EQ(duration, 0u);
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"record notification 500"}));

  const Bytes file = ReadFileBytes(path);
  // All bytes reach the file, but the header states 16000 bytes of data, the 100 blocks of 160,
  // and the ten extra ones lie behind them. The RIFF size is those 16000 plus the 36 header bytes
  // that follow the size field.
  ASSERT_EQ(file.size(), 44u + 16010);
  EXPECT_EQ(LoadLE32(file, 4), 16036u);
  EXPECT_EQ(LoadLE32(file, 40), 16000u);
  EXPECT_EQ(LoadLE32(file, 24), 8000u);
  EXPECT_EQ(std::memcmp(file.data() + 44, block.data(), block.size()), 0);

  uint32_t fileMs = 0;
  EXPECT_EQ(module_->FileDurationMs(path.c_str(), fileMs, kFileFormatWav, 8000), 0);
  EXPECT_EQ(fileMs, 1000u);
  EXPECT_EQ(module_->FileDurationMs(path.c_str(), fileMs, kFileFormatWav, 11025), -1);
  EXPECT_EQ(module_->FileDurationMs("", fileMs, kFileFormatWav, 8000), -1);
  EXPECT_EQ(module_->FileDurationMs(path.c_str(), fileMs, kFileFormatPreEncoded, 8000),
            -1);
  EXPECT_EQ(fileMs, 0u);
}

TEST_F(MediaFileImplTest, RecordedDurationsCountMillisecondsOfEveryFormat) {
  const struct {
    FileFormat format;
    CodecInst codec;
    size_t block;
    // The samples per block divided by the rate, not a function of the bytes alone: 240 samples at
    // 8000 Hz are 30 ms in 50 bytes of iLBC, while 320 samples at 16000 Hz are 20 ms in 160 bytes
    // of G722.
    uint32_t msPerBlock;
  } cases[] = {
      {kFileFormatWav, TestCodec("L16", 16000, 160, 2), 640, 10},
      {kFileFormatWav, TestCodec("PCMA", 8000, 160), 160, 20},
      {kFileFormatPcm16kHz, TestCodec("L16", 16000, 160), 320, 10},
      {kFileFormatCompressed, TestCodec("ilbc", 8000, 240), 50, 30},
      {kFileFormatPreEncoded, TestCodec("G722", 16000, 320), 160, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    MemoryOutStream out;
    ASSERT_EQ(module_->StartRecordingAudioStream(out, c.format, &c.codec), 0);
    const Bytes block(c.block, 5);
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(module_->IncomingAudioData(block.data(), block.size()), 0);
    }
    uint32_t duration = 0;
    ASSERT_EQ(module_->RecordDurationMs(duration), 0);
    EXPECT_EQ(duration, 10 * c.msPerBlock);
    EXPECT_EQ(module_->StopRecording(), 0);
  }
}

TEST_F(MediaFileImplTest, RefusedRecordingsLeaveTheModuleIdle) {
  const CodecInst pcm16 = TestCodec("L16", 16000, 160);
  const CodecInst stereoIlbc = TestCodec("ilbc", 8000, 240, 2);
  const CodecInst stereoPcmu = TestCodec("PCMU", 8000, 80, 2);
  const CodecInst slow = TestCodec("PCMU", 500, 5);
  const struct {
    FileFormat format;
    const CodecInst* codec;
    const char* line;
  } cases[] = {
      {kFileFormatPcm32kHz, &pcm16, "Invalid file format 9 specified!"},
      {static_cast<FileFormat>(5), &pcm16, "Invalid file format 5 specified!"},
      {kFileFormatWav, nullptr, "Codec info required for file format specified!"},
      {kFileFormatCompressed, &pcm16, "Failed to initialize Compressed file!"},
      {kFileFormatPreEncoded, &stereoIlbc, "Stereo is only allowed for WAV files"},
      {kFileFormatPreEncoded, &stereoPcmu, "Stereo is only allowed for WAV files"},
      {kFileFormatWav, &slow, "Cannot record with a codec frequency of 500 Hz!"},
      {kFileFormatAvi, &pcm16, "Failed to initialize AVI file!"},
  };
  TraceLines trace(kTraceError | kTraceWarning);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    trace.Drain();
    EXPECT_EQ(module_->StartRecordingAudioFile(dir_.Path("out").c_str(), c.format,
                                               c.codec),
              -1);
    EXPECT_FALSE(module_->IsRecording());
    // Two of the refused codecs are stereo, so this checks that a failed start does not leave the
    // stereo state behind.
    EXPECT_FALSE(module_->IsStereo());
    EXPECT_TRUE(TraceLines::Has(trace.Drain(), c.line));
  }
  EXPECT_EQ(module_->StartRecordingAudioFile("", kFileFormatWav, &pcm16), -1);
  EXPECT_EQ(module_->StartRecordingAudioFile(dir_.Path("no/such/dir").c_str(),
                                             kFileFormatWav, &pcm16),
            -1);
  // A later start works.
  MemoryOutStream out;
  ASSERT_EQ(module_->StartRecordingAudioStream(out, kFileFormatWav, &stereoPcmu), 0);
  EXPECT_TRUE(module_->IsStereo());
  EXPECT_EQ(module_->StartRecordingAudioStream(out, kFileFormatWav, &pcm16), -1);
  EXPECT_TRUE(module_->IsRecording());
  const uint8_t none[1] = {};
  // Length 0 with a valid pointer and a null pointer with length 1 are each refused. Neither ends
  // the recording, as StopRecording still succeeds afterwards.
  EXPECT_EQ(module_->IncomingAudioData(none, 0), -1);
  EXPECT_EQ(module_->IncomingAudioData(nullptr, 1), -1);
  EXPECT_EQ(module_->StopRecording(), 0);
  const uint8_t block[160] = {};
  EXPECT_EQ(module_->IncomingAudioData(block, sizeof(block)), -1);
  EXPECT_EQ(module_->StopRecording(), -1);
}

TEST_F(MediaFileImplTest, AFailedWriteEndsTheRecording) {
  const CodecInst codec = TestCodec("L16", 16000, 160);
  const Bytes block(320, 1);
  const struct {
    const char* what;
    const char* path;
    // The limit covers the whole file, header included: 44 + 3 * 320 = 1004 bytes, so the fourth
    // block no longer fits. 0 sets no limit.
    uint32_t maxSize;
    int blocks;  // written before the failure
  } cases[] = {
      {"size limit", "limited.wav", 44 + 3 * 320, 3},
      {"full disk", "/dev/full", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    callback_.events.clear();
    const std::string path = c.path[0] == '/' ? c.path : dir_.Path(c.path);
    ASSERT_EQ(module_->StartRecordingAudioFile(path.c_str(), kFileFormatWav, &codec,
                                               0, c.maxSize),
              0);
    int written = 0;
    // The block is written before the count is tested; the bound only stops the loop if no write
    // ever fails.
    while (module_->IncomingAudioData(block.data(), block.size()) == 0 && written < 1000) {
      ++written;
    }
    if (c.blocks >= 0) {
      EXPECT_EQ(written, c.blocks);
    }
    EXPECT_LT(written, 1000);
    EXPECT_FALSE(module_->IsRecording());
    // The module ends the recording itself and reports it, so no StopRecording is needed before
    // the next case.
    EXPECT_EQ(callback_.events, (std::vector<std::string>{"record ended"}));
    if (c.blocks >= 0) {
      const Bytes file = ReadFileBytes(path);
      ASSERT_EQ(file.size(), 44u + 3 * 320);
      // The header is completed on this path too: it states the three blocks that were accepted.
      EXPECT_EQ(LoadLE32(file, 40), 3u * 320);
    }
  }
}

TEST_F(MediaFileImplTest, AviFilesAreRecordedAndPlayedWithTheirCodecs) {
  const std::string path = dir_.Path("av.avi");
  const CodecInst pcmu = TestCodec("PCMU", 8000, 80);
  VideoCodec video;
  std::strcpy(video.plName, "I420");
  video.width = 64;
  video.height = 48;
  video.maxFramerate = 25;
  ASSERT_EQ(module_->StartRecordingVideoFile(path.c_str(), kFileFormatAvi, &pcmu, video),
            0);
  VideoCodec none;
  EXPECT_EQ(module_->VideoCodecInst(none), -1);  // only while playing
  // I420 takes one byte per pixel of luma and half as much chroma: 3072 + 1536 = 4608 bytes.
  const Bytes frame(64 * 48 * 3 / 2, 9);
  const Bytes audio(80, 0xFF);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(module_->IncomingAVIVideoData(frame.data(), frame.size()), 0);
    // Four audio blocks of 10 ms match one frame at 25 frames per second, so five rounds give 200
    // ms of audio.
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(module_->IncomingAudioData(audio.data(), audio.size()), 0);
    }
  }
  uint32_t duration = 0;
  ASSERT_EQ(module_->RecordDurationMs(duration), 0);
  EXPECT_EQ(duration, 200u);  // audio only counts
  ASSERT_EQ(module_->StopRecording(), 0);

  ASSERT_EQ(module_->StartPlayingVideoFile(path.c_str(), false, false, kFileFormatAvi), 0);
  VideoCodec played;
  ASSERT_EQ(module_->VideoCodecInst(played), 0);
  EXPECT_STREQ(played.plName, "I420");
  EXPECT_EQ(played.width, 64);
  EXPECT_EQ(played.maxFramerate, 25);
  CodecInst codec;
  ASSERT_EQ(module_->codec_info(codec), 0);
  EXPECT_STREQ(codec.plname, "PCMU");
  Bytes buffer(frame.size());
  int videoChunks = 0;
  int audioChunks = 0;
  for (;;) {
    size_t length = buffer.size();
    ASSERT_EQ(module_->PlayoutAVIVideoData(buffer.data(), length), 0);
    // The end of the video also ends the playing, or the recording started further down would be
    // refused.
    if (length == 0) break;
    ++videoChunks;
    EXPECT_EQ(length, frame.size());
    for (int j = 0; j < 4; ++j) {
      length = buffer.size();
      ASSERT_EQ(module_->PlayoutAudioData(buffer.data(), length), 0);
      // Adds one only for a full 80-byte chunk, so a short or empty read makes the final count
      // miss 20.
      audioChunks += length == 80;
    }
  }
  EXPECT_EQ(videoChunks, 5);
  EXPECT_EQ(audioChunks, 20);

  // Audio into a video-only recording fails and ends it.
  ASSERT_EQ(module_->StartRecordingVideoFile(path.c_str(), kFileFormatAvi, &pcmu, video,
                                             true),
            0);
  ASSERT_EQ(module_->IncomingAVIVideoData(frame.data(), frame.size()), 0);
  EXPECT_EQ(module_->IncomingAudioData(audio.data(), audio.size()), -1);
  EXPECT_FALSE(module_->IsRecording());
  // The file stays playable after the failed audio write and still holds the one frame written
  // before it.
  ASSERT_EQ(module_->StartPlayingVideoFile(path.c_str(), false, true, kFileFormatAvi), 0);
  size_t length = buffer.size();
  ASSERT_EQ(module_->PlayoutAVIVideoData(buffer.data(), length), 0);
  EXPECT_EQ(length, frame.size());
  module_->StopPlaying();

  // A full disk: the headers cannot be written.
  EXPECT_EQ(module_->StartRecordingVideoFile("/dev/full", kFileFormatAvi, &pcmu, video),
            -1);
  EXPECT_FALSE(module_->IsRecording());
}

TEST_F(MediaFileImplTest, TheUnusedModuleOperationsAnswerMinusOne) {
  EXPECT_EQ(module_->TimeUntilNextProcess(), -1);
  EXPECT_EQ(module_->Process(), -1);
  // The exception in this group: changing the id succeeds.
  EXPECT_EQ(module_->ChangeUniqueId(7), 0);
  CodecInst codec;
  EXPECT_EQ(module_->codec_info(codec), -1);
  // There is no result to check; the calls only have to return when given null.
  FilePlayer::DestroyFilePlayer(nullptr);
  FileRecorder::DestroyFileRecorder(nullptr);
}

}  // namespace
}  // namespace morva
