/*
 * Drives the recorder through its factory and interface, with a memory stream in place of a file.
 * The tests cover starts that the module or the coder refuses, frames sent before a start, the
 * linear path with mixing and resampling, and the coded path with packets longer than a frame.
 * Output is judged by how far the stream grows per frame, and failures by the trace lines they
 * leave. A recording must end before its stream goes out of scope, because the module holds a
 * pointer to it.
 */
#include "morva/media_file/filerecorderimpl.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

// Builds 10 ms of constant signal, rate / 100 samples per channel: 320 at 32 kHz. Stereo is
// interleaved left, right; for mono |right| is ignored.
AudioFrame FileRecorderTestFrame(int rate, int channels, int16_t left,
                                 int16_t right) {
  std::vector<int16_t> samples;
  for (int i = 0; i < rate / 100; ++i) {
    samples.push_back(left);
    if (channels == 2)
      samples.push_back(right);
  }
  AudioFrame frame;
  frame.UpdateFrame(-1, 0, samples.data(), rate / 100, rate,
                    AudioFrame::kNormalSpeech, AudioFrame::kVadActive, channels);
  return frame;
}

CodecInst FileRecorderCodec(const char* name, int freq, int pacsize,
                            int channels = 1) {
  CodecInst codec;
  EXPECT_EQ(AudioCodingModule::CodecByName(name, codec, freq, channels), 0);
  // Replaces the packet size found by the lookup, so that a test can choose how many frames make a
  // packet, or a size that the coder refuses.
  codec.pacsize = pacsize;
  codec.channels = channels;
  return codec;
}

std::unique_ptr<FileRecorder> FileRecorderFor(FileFormat format) {
  return std::unique_ptr<FileRecorder>(
      FileRecorder::CreateFileRecorder(5, format));
}

TEST(FileRecorderImplTest, TheFactoryAndTheFormatsTheModuleRefuses) {
  // These numbers lie outside the FileFormat enumeration, whose values are 1 to 4 and 7 to 9.
  for (int format : {0, 5, 6, 10}) {
    EXPECT_EQ(FileRecorder::CreateFileRecorder(1, static_cast<FileFormat>(format)),
              nullptr)
        << format;
  }
  TraceLines trace;
  mediafile_test::MemoryOutStream out;
  // The factory accepts this format although it cannot be recorded; the refusal comes only from
  // the module at the start.
  std::unique_ptr<FileRecorder> recorder = FileRecorderFor(kFileFormatPcm32kHz);
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->RecordingFileFormat(), kFileFormatPcm32kHz);
  const CodecInst l16 = FileRecorderCodec("L16", 32000, 320);
  EXPECT_EQ(recorder->StartRecordingAudioFile(out, l16, 0), -1);
  const std::vector<std::string> lines = trace.Drain();
  // 9 is the value of kFileFormatPcm32kHz, which falls to the default case of the module's
  // recording switch.
  EXPECT_TRUE(TraceLines::Has(lines, "Invalid file format 9 specified!"));
  EXPECT_TRUE(TraceLines::Has(lines, "FileRecorder::StartRecording() failed to "
                                     "initialize outStream for recording."));
  EXPECT_FALSE(recorder->IsRecording());
  // The module refused the start, so the recorder keeps its codec, and the
  // frames that follow fail in the module.
  CodecInst kept;
  ASSERT_EQ(recorder->codec_info(kept), 0);
  EXPECT_STREQ(kept.plname, "L16");
  EXPECT_EQ(kept.plfreq, 32000);
  // With plfreq still 32000 the frame passes the recorder's own "not turned on" test, so the trace
  // line checked next is the module's.
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderTestFrame(32000, 1, 100, 0)), -1);
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Not currently recording!"));
}

TEST(FileRecorderImplTest, FramesBeforeAStartAndRefusedCodecs) {
  TraceLines trace;
  std::unique_ptr<FileRecorder> recorder = FileRecorderFor(kFileFormatPreEncoded);
  CodecInst codec;
  EXPECT_EQ(recorder->codec_info(codec), -1);
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderTestFrame(8000, 1, 0, 0)), -1);
  EXPECT_TRUE(TraceLines::Has(trace.Drain(),
                              "FileRecorder::RecordAudioToFile() recording "
                              "audio is not turned on"));
  // A codec the coder refuses stops the module again.
  CodecInst bogus = FileRecorderCodec("PCMU", 8000, 80);
  // The module does not look at the packet size for this start, so it is the coder that fails,
  // after the module has begun recording.
  bogus.pacsize = 77;
  mediafile_test::MemoryOutStream out;
  EXPECT_EQ(recorder->StartRecordingAudioFile(out, bogus, 0), -1);
  EXPECT_FALSE(recorder->IsRecording());
  EXPECT_TRUE(TraceLines::Has(trace.Drain(),
                              "FileRecorder::StartRecording() codec PCMU not "
                              "supported"));
  // The module had started and was stopped again, which clears the codec.
  EXPECT_EQ(recorder->codec_info(codec), -1);
}

TEST(FileRecorderImplTest, StereoIntoMonoL16IsMixedAndResampled) {
  mediafile_test::MemoryOutStream out;
  std::unique_ptr<FileRecorder> recorder = FileRecorderFor(kFileFormatWav);
  ASSERT_EQ(recorder->StartRecordingAudioFile(out, FileRecorderCodec("L16", 8000, 80),
                                              0),
            0);
  // Measured after the start so that bytes written by the start itself are not counted.
  size_t before = out.data().size();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(recorder->RecordAudioToFile(
                  FileRecorderTestFrame(32000, 2, 1000, 3001)),
              0);
    // 320 samples per channel at 32 kHz become 80 mono samples at 8 kHz, two bytes each.
    EXPECT_EQ(out.data().size() - before, 160u);
    before = out.data().size();
  }
  // (1000 + 3001 + 1) >> 1 once the resampler has settled.
  const std::vector<int16_t> samples =
      mediafile_test::BytesAsSamples(out.data().data() + out.data().size() - 160, 160);
  // Sample 40 is the middle of the last frame's 80; the margin of 2 allows for the resampler's
  // filtering.
  EXPECT_NEAR(samples[40], 2001, 2);
  EXPECT_EQ(recorder->StopRecording(), 0);
  CodecInst codec;
  EXPECT_EQ(recorder->codec_info(codec), -1);

  // More than the buffer's 1920 samples of output are refused: 1000
  // samples at 8 kHz would become 4000 at 32 kHz.
  mediafile_test::MemoryOutStream wide;
  ASSERT_EQ(recorder->StartRecordingAudioFile(
                wide, FileRecorderCodec("L16", 32000, 320), 0),
            0);
  std::vector<int16_t> many(1000, 7);
  AudioFrame big;
  big.UpdateFrame(-1, 0, many.data(), 1000, 8000, AudioFrame::kNormalSpeech,
                  AudioFrame::kVadActive, 1);
  EXPECT_EQ(recorder->RecordAudioToFile(big), -1);
  // |wide| was declared after |recorder| and is destroyed first, so the recording has to end here,
  // while the stream still exists.
  EXPECT_EQ(recorder->StopRecording(), 0);
}

TEST(FileRecorderImplTest, PcmuPacketsAndChannelDoubling) {
  // 20 ms packets: every second frame writes 160 bytes.
  mediafile_test::MemoryOutStream mono;
  std::unique_ptr<FileRecorder> recorder = FileRecorderFor(kFileFormatWav);
  ASSERT_EQ(recorder->StartRecordingAudioFile(mono, FileRecorderCodec("PCMU", 8000, 160),
                                              0),
            0);
  size_t before = mono.data().size();
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(recorder->RecordAudioToFile(FileRecorderTestFrame(8000, 1, 500, 0)), 0);
    // Frames 0, 2 and 4 only fill the coder; frames 1, 3 and 5 complete a packet of 160 samples at
    // one byte each.
    EXPECT_EQ(mono.data().size() - before, i % 2 == 1 ? 160u : 0u) << i;
    before = mono.data().size();
  }
  recorder->StopRecording();

  // A mono frame into a stereo file: both channels carry it.
  mediafile_test::MemoryOutStream stereo;
  recorder = FileRecorderFor(kFileFormatWav);
  ASSERT_EQ(recorder->StartRecordingAudioFile(
                stereo, FileRecorderCodec("PCMU", 8000, 80, 2), 0),
            0);
  before = stereo.data().size();
  ASSERT_EQ(recorder->RecordAudioToFile(FileRecorderTestFrame(8000, 1, 500, 0)), 0);
  // 80 samples for each of two channels, one byte per PCMU sample.
  ASSERT_EQ(stereo.data().size() - before, 160u);
  const uint8_t* bytes = stereo.data().data() + before;
  for (int i = 0; i < 80; ++i)
    EXPECT_EQ(bytes[2 * i], bytes[2 * i + 1]) << i;
  // As with |wide| above, |stereo| is destroyed before |recorder|, so the module must let go of it
  // first.
  recorder->StopRecording();
}

}  // namespace
}  // namespace morva
