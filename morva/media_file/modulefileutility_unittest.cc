/*
 * Drives ModuleFileUtility through its file formats on memory streams, and on real files in a
 * TestDir where a file is opened by name. A typical test builds the bytes of a file, opens them
 * with the matching Init method and reads until a return value marks the end, comparing lengths,
 * contents and playout position. Most test blocks and frames carry their own number, so the data
 * read tells which one came. The state of a transfer sits in the utility while the stream is
 * passed in with the calls, so a read after a refused opening has to fail.
 */
#include "morva/media_file/modulefileutility.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/avifile.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace {

using mediafile_test::Bytes;
using mediafile_test::BytesAsSamples;
using mediafile_test::Chunk;
using mediafile_test::LoadLE16;
using mediafile_test::LoadLE32;
using mediafile_test::BlockNumber;
using mediafile_test::MemoryInStream;
using mediafile_test::MemoryOutStream;
using mediafile_test::NumberedBlocks;
using mediafile_test::ReadFileBytes;
using mediafile_test::Riff;
using mediafile_test::SamplesAsBytes;
using mediafile_test::TestCodec;
using mediafile_test::TestDir;
using mediafile_test::WavFile;
using mediafile_test::WavFormat;
using mediafile_test::WriteFileBytes;

// ---------------------------------------------------------------------------
// WAV files

TEST(ModuleFileUtilityWav, ReadSizesFollowTheFormat) {
  // A block is the whole number of frames in 10 ms times the frame size, so 44100 Hz stereo gives
  // 440 x 4 = 1760 bytes, not 1764. Mixing halves stereo data and widening doubles 8-bit data:
  // 22050 Hz stereo at 8 bits reads 220 x 2 = 440 bytes and hands out 220 samples of 2 bytes,
  // again 440.
  const struct {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t readSize;  // bytes taken from the file per 10 ms
    int32_t mono;       // bytes handed out as mono
  } cases[] = {
      {1, 16000, 16, 320, 320},  {2, 44100, 16, 1760, 880},
      {2, 48000, 16, 1920, 960}, {1, 11025, 16, 220, 220},
      {2, 22050, 8, 440, 440},   // 8-bit samples are widened to 16 bits
      {1, 8000, 8, 80, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " " << c.rate << " "
                                    << c.bits);
    // Two blocks: the second read must start right behind the first.
    Bytes data(2 * c.readSize, 0);
    // The last byte handed out tells the blocks apart. At 8 bits a 0 widens to -32768, whose high
    // byte is 0x80, and 0x40 widens to -16384, whose high byte is 0xC0.
    std::fill(data.begin() + c.readSize, data.end(), 0x40);
    MemoryInStream in(WavFile(1, c.channels, c.rate, c.bits, data));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    uint8_t out[1920];
    // One byte too few has to fail before anything is taken from the stream, or the two full reads
    // below would not both succeed.
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, c.mono - 1), -1);
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), c.mono);
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), c.mono);
    EXPECT_NE(out[c.mono - 1], c.bits == 8 ? 0x80 : 0);  // second block
    EXPECT_EQ(utility.PlayoutPosition(), 20u);
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 0);  // the end
  }
}

TEST(ModuleFileUtilityWav, TheFileCodecComesFromTheHeader) {
  // The bit rate is for one channel: 32000 x 16 = 512000 although that file is stereo. 44100 and
  // 48000 Hz have no id of their own and get kCodecL16_16kHz, so plfreq and not the id tells the
  // true rate.
  const struct {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    const char* name;
    int pltype, plfreq, pacsize, rate_bps;
    FileCodecId id;
  } cases[] = {
      {1, 1, 16000, 16, "L16", -1, 16000, 320, 256000, kCodecL16_16kHz},
      {1, 1, 8000, 16, "L16", -1, 8000, 160, 128000, kCodecL16_8Khz},
      {1, 2, 32000, 16, "L16", -1, 32000, 640, 512000, kCodecL16_32Khz},
      {1, 1, 44100, 16, "L16", -1, 44000, 440, 705600, kCodecL16_16kHz},
      {1, 1, 48000, 16, "L16", -1, 48000, 480, 768000, kCodecL16_16kHz},
      {6, 1, 8000, 8, "PCMA", 8, 8000, 80, 64000, kCodecPcma},
      {7, 2, 8000, 8, "PCMU", 0, 8000, 80, 64000, kCodecPcmu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    MemoryInStream in(WavFile(c.tag, c.channels, c.rate, c.bits, Bytes(100)));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    CodecInst codec;
    ASSERT_EQ(utility.codec_info(codec), 0);
    EXPECT_STREQ(codec.plname, c.name);
    EXPECT_EQ(codec.pltype, c.pltype);
    EXPECT_EQ(codec.plfreq, c.plfreq);
    EXPECT_EQ(codec.pacsize, c.pacsize);
    EXPECT_EQ(codec.rate, c.rate_bps);
    EXPECT_EQ(codec.channels, c.channels);
    EXPECT_EQ(utility.codec_id(), c.id);
  }
}

TEST(ModuleFileUtilityWav, OtherChunksAndLongerFormatsAreSkipped) {
  // The numbered data shows that the reader arrives exactly at the data chunk. Stepping over LIST
  // by its stated 5 bytes instead of 6 would leave it one byte before the next chunk header.
  const Bytes data = NumberedBlocks(2, 160);
  const Bytes list = {'I', 'N', 'F', 'O', 'a'};  // odd: a pad byte follows
  const Bytes file =
      Riff("WAVE", {Chunk("fmt ", WavFormat(1, 1, 16000, 16, 4)),
                    Chunk("LIST", list), Chunk("fact", Bytes(4, 9)),
                    Chunk("data", data)});
  MemoryInStream in(file);
  ModuleFileUtility utility(0);
  ASSERT_EQ(utility.InitWavReading(in), 0);
  uint8_t out[320];
  ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320);
  EXPECT_EQ(std::memcmp(out, data.data(), 320), 0);
  ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320);
  EXPECT_EQ(BlockNumber(out), 1);
}

TEST(ModuleFileUtilityWav, BadHeadersAreRefusedWithTheirReason) {
  const Bytes data(320, 0);
  // The basic format block has 16 bytes. Cutting it to 14 removes nBitsPerSample, its last field.
  Bytes shortFormat = WavFormat(1, 1, 8000, 16);
  shortFormat.resize(14);
  // A row pairs a header with the trace line it must cause, which shows that the intended check
  // refused it. Chunks are taken in file order up to data, so a format chunk behind it is not seen
  // and the tag is still 0. In the last two rows 100000 / 100 x 2 = 2000 bytes exceed the 1920 of
  // the work buffer, and 50 / 100 is 0 in whole numbers, a read that would never advance.
  const struct {
    const char* what;
    Bytes file;
    const char* line;
  } cases[] = {
      {"short", Bytes{'R', 'I', 'F', 'F', 0, 0}, "Not a wave file (too short)"},
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "Not a wave file (does not have RIFF)"},
      {"not WAVE", Riff("AVI ", {Chunk("data", data)}),
       "Not a wave file (does not have WAVE)"},
      {"tag 2", WavFile(2, 1, 8000, 16, data), "Coding formatTag value=2 not supported!"},
      {"no channels", WavFile(1, 0, 8000, 16, data), "nChannels value=0 not supported!"},
      {"three channels", WavFile(1, 3, 8000, 16, data),
       "nChannels value=3 not supported!"},
      {"12 bits", WavFile(1, 1, 8000, 12, data),
       "nBitsPerSample value=12 not supported!"},
      {"linear at 12000 Hz", WavFile(1, 1, 12000, 16, data),
       "Unsupported PCM frequency!"},
      {"fmt after data",
       Riff("WAVE", {Chunk("data", data), Chunk("fmt ", WavFormat(1, 1, 8000, 16))}),
       "Coding formatTag value=0 not supported!"},
      {"no fmt", Riff("WAVE", {Chunk("data", data)}),
       "Coding formatTag value=0 not supported!"},
      {"fmt of 14 bytes",
       Riff("WAVE", {Chunk("fmt ", shortFormat), Chunk("data", data)}),
       "File corrupted, \"fmt \" chunk of 14 bytes"},
      {"fmt past the end",
       Riff("WAVE", {Chunk("fmt ", WavFormat(1, 1, 8000, 16), 40)}),
       "File corrupted, reached EOF (reading fmt)"},
      {"other chunk past the end",
       Riff("WAVE", {Chunk("fmt ", WavFormat(1, 1, 8000, 16)),
                     Chunk("LIST", Bytes(4), 400)}),
       "File corrupted, reached EOF (reading other)"},
      // A-law takes any rate, but a block must fit the work buffer.
      {"A-law stereo at 100 kHz", WavFile(6, 2, 100000, 8, data),
       "WAV file at 100000 Hz needs a read of 2000 bytes per 10 ms: not "
       "supported!"},
      {"u-law at 50 Hz", WavFile(7, 1, 50, 8, data),
       "WAV file at 50 Hz needs a read of 0 bytes per 10 ms: not supported!"},
  };
  TraceLines trace(kTraceError);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryInStream in(c.file);
    ModuleFileUtility utility(0);
    trace.Drain();
    EXPECT_EQ(utility.InitWavReading(in), -1);
    const std::vector<std::string> lines = trace.Drain();
    EXPECT_TRUE(TraceLines::Has(lines, c.line)) << lines.size();
    uint8_t out[1920];
    // A refused opening leaves the utility not reading, so the read gives -1 and not the 0 of a
    // finished file.
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), -1);
  }
}

TEST(ModuleFileUtilityWav, ADataSizePastTheEndEndsTheReadsCleanly) {
  Bytes file = WavFile(1, 1, 16000, 16, NumberedBlocks(2, 160));
  // The data size is at offset 40, low byte first: 0x10 and 0x27 make 0x2710. The two upper bytes
  // are already zero, since the true size of 640 fits in 16 bits.
  file.resize(file.size() + 100, 0);  // a partial third block
  file[40] = 0x10;                    // data size 10000
  file[41] = 0x27;
  MemoryInStream in(file);
  ModuleFileUtility utility(0);
  ASSERT_EQ(utility.InitWavReading(in), 0);
  uint8_t out[320];
  EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320);
  EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320);
  // The header still promises data, but the stream has 100 of the 320 bytes left. The partial
  // block is not handed out, and later reads fail as well.
  EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), -1);
  EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), -1);
}

TEST(ModuleFileUtilityWav, LoopingStartAndStopPoints) {
  const Bytes file = WavFile(1, 1, 16000, 16, NumberedBlocks(5, 160));
  // Blocks last 10 ms, so a start point of 20 begins with block 2 and a stop point of 30 ends
  // behind block 2. Without looping the two ends differ: a stop point gives -1, the end of the
  // data 0. With looping the read that meets either one delivers a full block from the start
  // point.
  const struct {
    bool loop;
    uint32_t start, stop;
    std::vector<int> blocks;  // -1: the read that ends
  } cases[] = {
      {true, 0, 0, {0, 1, 2, 3, 4, 0, 1}},
      {true, 20, 0, {2, 3, 4, 2, 3}},   // again from the start point
      {true, 10, 30, {1, 2, 1, 2, 1}},  // and at the stop point
      {false, 0, 30, {0, 1, 2, -1}},
      {false, 30, 0, {3, 4, 0}},  // 0: the end of the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loop << " " << c.start << " " << c.stop);
    MemoryInStream in(file, c.loop);
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in, c.start, c.stop), 0);
    EXPECT_EQ(utility.PlayoutPosition(), c.start);
    std::vector<int> blocks;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      uint8_t out[320];
      const int32_t n = utility.ReadWavDataAsMono(in, out, sizeof(out));
      // A length other than 320 is recorded in place of a block number, so the final 0 of the last
      // row is a return value and not block 0.
      blocks.push_back(n == 320 ? BlockNumber(out) : n);
    }
    EXPECT_EQ(blocks, c.blocks);
  }
  // A start point beyond the data.
  MemoryInStream in(file);
  ModuleFileUtility utility(0);
  // The file holds 50 ms, so skipping 60 ms runs out of data and the opening itself fails.
  EXPECT_EQ(utility.InitWavReading(in, 60, 0), -1);
}

TEST(ModuleFileUtilityWav, AStopPointOf1000MsDeliversTheHundredthBlockLast) {
  // 150 blocks are 1500 ms of data, so it is the stop point that ends the loop: 1000 ms are
  // reached with the hundredth block, number 99.
  MemoryInStream in(WavFile(1, 1, 16000, 16, NumberedBlocks(150, 160)));
  ModuleFileUtility utility(0);
  ASSERT_EQ(utility.InitWavReading(in, 0, 1000), 0);
  uint8_t out[320];
  int blocks = 0;
  while (utility.ReadWavDataAsMono(in, out, sizeof(out)) == 320) ++blocks;
  EXPECT_EQ(blocks, 100);
  // The read that ended the loop was given the same buffer and must have left it alone, as it
  // still holds the last block delivered.
  EXPECT_EQ(BlockNumber(out), 99);
}

TEST(ModuleFileUtilityWav, StereoIsMixedOrSplit) {
  // (L + R + 1) >> 1 per sample.
  const std::vector<int16_t> pairs = {-1, 0, 32767, 32767, -32768, -32768,
                                      100, 201, -3, -4, 7, -8};
  // The sum needs more than 16 bits: 32767 + 32767 + 1 = 65535, halved to 32767. The shift rounds
  // down, so (-32768 - 32768 + 1) >> 1 is -32768 again.
  const std::vector<int16_t> mixed = {0, 32767, -32768, 151, -3, 0};
  std::vector<int16_t> samples;
  // Six frames repeated 80 times fill one block, hence the modulo 6 for mixed samples and modulo
  // 12 for interleaved ones below.
  for (int i = 0; i < 80; ++i) samples.insert(samples.end(), pairs.begin(), pairs.end());
  const Bytes data = SamplesAsBytes(samples);  // 480 frames: 480 bytes x 4
  const Bytes file = WavFile(1, 2, 48000, 16, data);
  {
    MemoryInStream in(file);
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    uint8_t out[960];
    ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 960);
    const std::vector<int16_t> mono = BytesAsSamples(out, 960);
    for (size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(mono[i], mixed[i % 6]) << i;
  }
  {
    MemoryInStream in(file);
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    uint8_t left[960], right[960];
    // The size is that of one output buffer, not of both together. The file holds a single block,
    // so the next read also shows that this refused one consumed nothing.
    EXPECT_EQ(utility.ReadWavDataAsStereo(in, left, right, 959), -1);
    ASSERT_EQ(utility.ReadWavDataAsStereo(in, left, right, sizeof(left)), 960);
    const std::vector<int16_t> l = BytesAsSamples(left, 960);
    const std::vector<int16_t> r = BytesAsSamples(right, 960);
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], pairs[(2 * i) % 12]);
      ASSERT_EQ(r[i], pairs[(2 * i + 1) % 12]);
    }
    // The end of the file is a failure of a stereo read.
    EXPECT_EQ(utility.ReadWavDataAsStereo(in, left, right, sizeof(left)), -1);
  }
  // A mono file cannot be split.
  MemoryInStream in(WavFile(1, 1, 16000, 16, Bytes(640)));
  ModuleFileUtility utility(0);
  ASSERT_EQ(utility.InitWavReading(in), 0);
  uint8_t left[960], right[960];
  EXPECT_EQ(utility.ReadWavDataAsStereo(in, left, right, sizeof(left)), -1);
}

TEST(ModuleFileUtilityWav, EightBitLinearSamplesAreWidenedG711BytesAreNot) {
  // Unsigned bytes around 128.
  Bytes stereo;
  for (int i = 0; i < 80; ++i) {
    const uint8_t frame[] = {0, 255, 128, 128, 255, 255, 1, 2};
    stereo.insert(stereo.end(), frame, frame + 8);
  }
  stereo.resize(160);  // 80 frames of 8 kHz stereo
  {
    MemoryInStream in(WavFile(1, 2, 8000, 8, stereo));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    uint8_t out[160];
    ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 160);
    // Channels are averaged as unsigned bytes and widened afterwards, a result b becoming (b -
    // 128) x 256. The first frame gives (0 + 255 + 1) / 2 = 128 and so 0; averaging the widened
    // values -32768 and 32512 would have given -128.
    EXPECT_EQ(BytesAsSamples(out, 8),
              (std::vector<int16_t>{0, 0, 32512, -32256}));  // (1 + 2 + 1) / 2
  }
  {
    MemoryInStream in(WavFile(1, 2, 8000, 8, stereo));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    uint8_t left[160], right[160];
    ASSERT_EQ(utility.ReadWavDataAsStereo(in, left, right, sizeof(left)), 160);
    EXPECT_EQ(BytesAsSamples(left, 8),
              (std::vector<int16_t>{-32768, 0, 32512, -32512}));
    EXPECT_EQ(BytesAsSamples(right, 8),
              (std::vector<int16_t>{32512, 0, 32512, -32256}));
  }
  {
    MemoryInStream in(WavFile(7, 2, 8000, 8, stereo));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    uint8_t out[160];
    // Tag 7 data stays at one byte per sample, so 80 frames give 80 bytes where the linear file
    // gave 160. The bytes are averaged as they stand: (0 + 255 + 1) / 2 = 128.
    ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 80);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[2], 255);
  }
}

TEST(ModuleFileUtilityWav, TheWrittenHeaderCountsWholeBlocks) {
  // dataLength is the number of bytes written, cut to whole 10 ms blocks: with 160-byte blocks
  // 16010 becomes 16000, with 640-byte blocks 1300 becomes 1280, and with the 80 bytes of PCMU 170
  // becomes 160. A codec with 0 channels is written as mono.
  const struct {
    CodecInst codec;
    size_t bytes;
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t blockAlign, bits;
    uint32_t dataLength;
  } cases[] = {
      {TestCodec("L16", 8000, 80), 16010, 1, 1, 8000, 2, 16, 16000},
      {TestCodec("L16", 16000, 160, 2), 1300, 1, 2, 16000, 4, 16, 1280},
      // G.711 files always state 8000 Hz.
      {TestCodec("PCMU", 16000, 160), 170, 7, 1, 8000, 1, 8, 160},
      {TestCodec("pcma", 8000, 80, 0), 80, 6, 1, 8000, 1, 8, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec.plname);
    MemoryOutStream out;
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitWavWriting(out, c.codec), 0);
    EXPECT_EQ(out.data().size(), 44u);
    // The header written at opening states an empty file. The true length gets in through
    // UpdateWavHeader, which therefore has to follow the last write.
    EXPECT_EQ(LoadLE32(out.data(), 40), 0u);
    const Bytes samples(c.bytes, 3);
    EXPECT_EQ(utility.WriteWavData(out, samples.data(), samples.size()),
              static_cast<int32_t>(c.bytes));
    ASSERT_EQ(utility.UpdateWavHeader(out), 0);
    const Bytes& file = out.data();
    // The update replaces the 44 bytes in place. Samples beyond the last whole block stay in the
    // file, though the header does not count them.
    ASSERT_EQ(file.size(), 44 + c.bytes);
    EXPECT_EQ(mediafile_test::TagAt(file, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, so it is the data plus 44 - 8 = 36.
    EXPECT_EQ(LoadLE32(file, 4), c.dataLength + 36);
    EXPECT_EQ(mediafile_test::TagAt(file, 8), "WAVE");
    EXPECT_EQ(mediafile_test::TagAt(file, 12), "fmt ");
    EXPECT_EQ(LoadLE32(file, 16), 16u);
    EXPECT_EQ(LoadLE16(file, 20), c.tag);
    EXPECT_EQ(LoadLE16(file, 22), c.channels);
    EXPECT_EQ(LoadLE32(file, 24), c.rate);
    EXPECT_EQ(LoadLE32(file, 28), c.rate * c.blockAlign);
    EXPECT_EQ(LoadLE16(file, 32), c.blockAlign);
    EXPECT_EQ(LoadLE16(file, 34), c.bits);
    EXPECT_EQ(mediafile_test::TagAt(file, 36), "data");
    EXPECT_EQ(LoadLE32(file, 40), c.dataLength);
  }
  MemoryOutStream out;
  ModuleFileUtility utility(0);
  EXPECT_EQ(utility.InitWavWriting(out, TestCodec("ilbc", 8000, 240)), -1);
  EXPECT_EQ(utility.InitWavWriting(out, TestCodec("L16", 44100, 441)), -1);
  EXPECT_EQ(utility.InitWavWriting(out, TestCodec("L16", 16000, 160, 3)), -1);
  EXPECT_TRUE(out.data().empty());
  // A header that cannot be written fails the opening and the final
  // update: the samples would otherwise go out without one.
  MemoryOutStream full(10);
  EXPECT_EQ(utility.InitWavWriting(full, TestCodec("L16", 8000, 80)), -1);
  // Room for the header and no more. The update can go to another stream because the stream is an
  // argument of the call.
  MemoryOutStream shrinking(44);
  ASSERT_EQ(utility.InitWavWriting(shrinking, TestCodec("L16", 8000, 80)), 0);
  MemoryOutStream refusing(0);
  EXPECT_EQ(utility.UpdateWavHeader(refusing), -1);
}

// ---------------------------------------------------------------------------
// Raw PCM, compressed and pre-encoded files

TEST(ModuleFileUtilityPcm, AShortLastBlockIsDeliveredOnceOrCompletedFromTheStart) {
  Bytes file = NumberedBlocks(10, 160);
  const Bytes tail(10, 0x55);
  file.insert(file.end(), tail.begin(), tail.end());  // 3210 bytes
  {
    MemoryInStream in(file);
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitPCMReading(in, 0, 0, 16000), 0);
    uint8_t out[320];
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(utility.ReadPCMData(in, out, sizeof(out)), 320);
      EXPECT_EQ(BlockNumber(out), i);
    }
    // Unlike a WAV read, which drops a partial block, this one delivers the 10 bytes with their
    // true length. Reading stops with that call, so the next one gives -1 and not 0.
    EXPECT_EQ(utility.ReadPCMData(in, out, sizeof(out)), 10);
    EXPECT_EQ(utility.PlayoutPosition(), 0u);  // no longer reading
    EXPECT_EQ(utility.ReadPCMData(in, out, sizeof(out)), -1);
  }
  {
    MemoryInStream in(file, true);
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitPCMReading(in, 0, 0, 16000), 0);
    uint8_t out[320];
    for (int i = 0; i < 10; ++i) ASSERT_EQ(utility.ReadPCMData(in, out, sizeof(out)), 320);
    // The 10 tail bytes are followed by the first 310 bytes of the file, so the caller sees an
    // ordinary full block across the loop point.
    ASSERT_EQ(utility.ReadPCMData(in, out, sizeof(out)), 320);
    EXPECT_EQ(out[9], 0x55);
    EXPECT_EQ(std::memcmp(out + 10, file.data(), 310), 0);
    EXPECT_EQ(utility.ReadPCMData(in, out, sizeof(out)), 320);
  }
}

TEST(ModuleFileUtilityPcm, RatesStartPointsAndRefusals) {
  // A block is 10 ms of 16-bit samples: 8000 / 100 x 2 = 160 bytes. pacsize does not follow it in
  // all rows: it equals the block's bytes at 8000 and 16000 Hz, but is 320 against 640 at 32000
  // Hz.
  const struct {
    uint32_t freq;
    int32_t block;
    int pacsize;
    FileCodecId id;
  } cases[] = {{8000, 160, 160, kCodecL16_8Khz},
               {16000, 320, 320, kCodecL16_16kHz},
               {32000, 640, 320, kCodecL16_32Khz}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freq);
    MemoryInStream in(NumberedBlocks(4, c.block / 2));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitPCMReading(in, 20, 0, c.freq), 0);
    EXPECT_EQ(utility.PlayoutPosition(), 20u);
    uint8_t out[640];
    // Refused without using up data: the next read still delivers block 2, the one at the 20 ms
    // start point.
    EXPECT_EQ(utility.ReadPCMData(in, out, c.block - 1), -1);
    ASSERT_EQ(utility.ReadPCMData(in, out, sizeof(out)), c.block);
    EXPECT_EQ(BlockNumber(out), 2);
    CodecInst codec;
    ASSERT_EQ(utility.codec_info(codec), 0);
    EXPECT_STREQ(codec.plname, "L16");
    EXPECT_EQ(codec.pacsize, c.pacsize);
    EXPECT_EQ(utility.codec_id(), c.id);
  }
  MemoryInStream in(Bytes(100));
  ModuleFileUtility utility(0);
  EXPECT_EQ(utility.InitPCMReading(in, 0, 0, 11025), -1);
  EXPECT_EQ(utility.InitPCMReading(in, 10, 0, 8000), -1);  // past the end
  MemoryOutStream out;
  EXPECT_EQ(utility.InitPCMWriting(out, 44100), -1);
  ASSERT_EQ(utility.InitPCMWriting(out, 8000), 0);
  const uint8_t samples[4] = {1, 2, 3, 4};
  EXPECT_EQ(utility.WritePCMData(out, samples, 4), 4);
  EXPECT_EQ(utility.WritePCMData(out, nullptr, 4), -1);
  EXPECT_EQ(out.data(), Bytes(samples, samples + 4));
}

// A compressed file: its header line and |frames| frames, frame i filled
// with i.
Bytes UtilTestCompressed(const char* header, int frames, size_t frameSize) {
  // The header goes in as given, with no terminating zero and no added line feed, so a caller can
  // also build a file with a malformed first line.
  Bytes file(header, header + std::strlen(header));
  for (int i = 0; i < frames; ++i) file.insert(file.end(), frameSize, static_cast<uint8_t>(i));
  return file;
}

TEST(ModuleFileUtilityCompressed, StartAndStopPointsFallOnFrameBoundaries) {
  // A start point skips whole frames until the position lies beyond it: 20 ms skips two 20 ms
  // frames and begins at 40 with frame 2, while 19 ms skips one. A start of 0 skips none. A stop
  // point of 300 ms lets 300 / 30 = 10 frames through.
  const struct {
    const char* header;
    size_t frameSize;
    uint32_t start, stop;
    uint32_t position;   // after the start
    int first;           // frame read first
    int frames;          // frames delivered before the end
  } cases[] = {
      {"#!iLBC20\n", 38, 20, 0, 40, 2, 18},
      {"#!iLBC20\n", 38, 19, 0, 20, 1, 19},
      {"#!iLBC30\n", 50, 0, 300, 0, 0, 10},
      {"#!iLBC30\n", 50, 0, 0, 0, 0, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.header << c.start << " " << c.stop);
    MemoryInStream in(UtilTestCompressed(c.header, 20, c.frameSize));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitCompressedReading(in, c.start, c.stop), 0);
    EXPECT_EQ(utility.PlayoutPosition(), c.position);
    uint8_t out[64];
    // A buffer one byte short fails and leaves the frame unread, or the first frame and the count
    // below would be off by one.
    EXPECT_EQ(utility.ReadCompressedData(in, out, c.frameSize - 1), -1);
    int frames = 0;
    int first = -1;
    while (utility.ReadCompressedData(in, out, sizeof(out)) ==
           static_cast<int32_t>(c.frameSize)) {
      if (first < 0) first = out[0];
      ++frames;
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(frames, c.frames);
  }
  // Looping: the first frame again after the last.
  MemoryInStream in(UtilTestCompressed("#!iLBC30\n", 2, 50), true);
  // Looping returns to the byte behind the header line, so no header bytes turn up as frame data.
  ModuleFileUtility utility(0);
  ASSERT_EQ(utility.InitCompressedReading(in), 0);
  uint8_t out[50];
  std::vector<int> frames;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(utility.ReadCompressedData(in, out, sizeof(out)), 50);
    frames.push_back(out[0]);
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 0, 1, 0}));
  CodecInst codec;
  ASSERT_EQ(utility.codec_info(codec), 0);
  EXPECT_STREQ(codec.plname, "ilbc");
  EXPECT_EQ(codec.pltype, 102);
  EXPECT_EQ(codec.pacsize, 240);
  EXPECT_EQ(codec.rate, 13300);
}

TEST(ModuleFileUtilityCompressed, OnlyTheTwoHeaderLinesAreAccepted) {
  // The line must match byte for byte, so a carriage return, another number or lower case is
  // refused. In the row without a line feed the frames follow directly; they hold the bytes 0 and
  // 1, so no line feed turns up there either.
  const char* headers[] = {"#!iLBC20\r\n", "#!iLBC40\n", "#!ilbc20\n",
                           "#!iLBC20", "\n"};
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    MemoryInStream in(UtilTestCompressed(header, 2, 38));
    ModuleFileUtility utility(0);
    EXPECT_EQ(utility.InitCompressedReading(in), -1);
  }
  // No line feed in the first 64 bytes.
  Bytes longLine(64, '#');
  longLine.push_back('\n');
  MemoryInStream in(longLine);
  ModuleFileUtility utility(0);
  EXPECT_EQ(utility.InitCompressedReading(in), -1);
  uint8_t out[64];
  EXPECT_EQ(utility.ReadCompressedData(in, out, sizeof(out)), -1);

  MemoryOutStream written;
  // A packet has to be 160 or 240 samples, the two lengths that have a header line. The refusal
  // writes nothing, as the final 47 bytes are 9 of header and one frame of 38.
  EXPECT_EQ(utility.InitCompressedWriting(written, TestCodec("ilbc", 8000, 200)), -1);
  ASSERT_EQ(utility.InitCompressedWriting(written, TestCodec("iLBC", 8000, 160)), 0);
  EXPECT_EQ(utility.WriteCompressedData(written, out, 38), 38);
  EXPECT_EQ(std::string(written.data().begin(), written.data().begin() + 9), "#!iLBC20\n");
  EXPECT_EQ(written.data().size(), 47u);
}

TEST(ModuleFileUtilityPreEncoded, FramesRoundTripBehindTheCodecByte) {
  MemoryOutStream out;
  {
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitPreEncodedWriting(out, TestCodec("PCMU", 8000, 160)), 0);
    const Bytes a(160, 1);
    const Bytes b(3, 2);
    EXPECT_EQ(utility.WritePreEncodedData(out, a.data(), a.size()), 162);
    EXPECT_EQ(utility.WritePreEncodedData(out, b.data(), b.size()), 5);
    EXPECT_EQ(utility.WritePreEncodedData(out, nullptr, 3), -1);
    // The length field has 16 bits and ends at 65535, so this frame is one byte too long. Like the
    // null buffer it must leave nothing in the file, or a reader would look for the following
    // frames at the wrong place.
    const Bytes huge(65536, 0);
    EXPECT_EQ(utility.WritePreEncodedData(out, huge.data(), huge.size()), -1);
  }
  const Bytes& file = out.data();
  ASSERT_EQ(file.size(), 1u + 162 + 5);
  // The first byte is the number of kCodecPcmu. The length fields follow at 1 and at 1 + 162 =
  // 163, low byte first.
  EXPECT_EQ(file[0], 7);
  EXPECT_EQ(LoadLE16(file, 1), 160);
  EXPECT_EQ(LoadLE16(file, 163), 3);

  TraceLines trace(kTraceError);
  {
    MemoryInStream in(file);
    ModuleFileUtility utility(0);
    // ilbc has a codec id, but not the one in the file; opus below has none at all. The two
    // refusals are traced with different texts.
    EXPECT_EQ(utility.InitPreEncodedReading(in, TestCodec("ilbc", 8000, 240)), -1);
    EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Pre-encoded file format codec mismatch!"));
  }
  {
    MemoryInStream in(file);
    ModuleFileUtility utility(0);
    EXPECT_EQ(utility.InitPreEncodedReading(in, TestCodec("opus", 48000, 960)), -1);
    EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Pre-encoded file send codec mismatch!"));
  }
  {
    MemoryInStream in(file, true);
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitPreEncodedReading(in, TestCodec("pcmu", 8000, 160)), 0);
    uint8_t frame[160];
    EXPECT_EQ(utility.ReadPreEncodedData(in, frame, 159), -1);  // too small
    EXPECT_TRUE(TraceLines::Has(
        trace.Drain(), "buffer not large enough to read 160 bytes of pre-encoded data!"));
    // The refused frame is gone: its length had been read, and this call continues with the second
    // frame. A caller cannot retry with a larger buffer, in contrast to the WAV, PCM and
    // compressed reads.
    EXPECT_EQ(utility.ReadPreEncodedData(in, frame, sizeof(frame)), 3);
    EXPECT_EQ(frame[0], 2);
    // Looping: behind the codec byte again.
    EXPECT_EQ(utility.ReadPreEncodedData(in, frame, sizeof(frame)), 160);
    EXPECT_EQ(frame[0], 1);
    // Frames carry a length but no duration, so the position stays at 0 for this format.
    EXPECT_EQ(utility.PlayoutPosition(), 0u);
  }
  {
    // A file cut inside its last frame, without looping.
    MemoryInStream in(Bytes(file.begin(), file.end() - 1));
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitPreEncodedReading(in, TestCodec("PCMU", 8000, 160)), 0);
    uint8_t frame[160];
    EXPECT_EQ(utility.ReadPreEncodedData(in, frame, sizeof(frame)), 160);
    // The length field says 3 and 2 bytes are left. The read fails and ends the reading, so the
    // one after it fails too.
    EXPECT_EQ(utility.ReadPreEncodedData(in, frame, sizeof(frame)), -1);
    EXPECT_EQ(utility.ReadPreEncodedData(in, frame, sizeof(frame)), -1);
  }
}

// ---------------------------------------------------------------------------
// Codec ids, durations, AVI paths

TEST(ModuleFileUtilityCodecs, CodecIdsByNameFrequencyAndPacketSize) {
  // The whole name must match, so G7221 and PCMU2 find nothing. iSAC and L16 are then told apart
  // by frequency, iLBC by packet size. L16 at 44100 Hz is refused here, though opening a WAV file
  // of that rate succeeds with the 16 kHz id.
  const struct {
    const char* name;
    int freq, pacsize;
    FileCodecId id;
  } cases[] = {
      {"isac", 16000, 480, kCodecIsac},     {"ISAC", 32000, 960, kCodecIsacSwb},
      {"isac", 48000, 960, kCodecNoCodec},  {"L16", 8000, 80, kCodecL16_8Khz},
      {"l16", 16000, 160, kCodecL16_16kHz}, {"L16", 32000, 320, kCodecL16_32Khz},
      {"L16", 44100, 441, kCodecNoCodec},   {"PCMU", 8000, 160, kCodecPcmu},
      {"pcma", 8000, 80, kCodecPcma},       {"ilbc", 8000, 160, kCodecIlbc20Ms},
      {"ILBC", 8000, 240, kCodecIlbc30Ms},  {"ilbc", 8000, 200, kCodecNoCodec},
      {"G722", 16000, 320, kCodecG722},     {"G7221", 16000, 320, kCodecNoCodec},
      {"PCMU2", 8000, 160, kCodecNoCodec},  {"", 8000, 160, kCodecNoCodec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleFileUtility utility(0);
    const CodecInst codec = TestCodec(c.name, c.freq, c.pacsize);
    EXPECT_EQ(utility.SetCodecId(codec), c.id == kCodecNoCodec ? -1 : 0);
    EXPECT_EQ(utility.codec_id(), c.id);
  }
  // A name that fills its field without a terminator matches nothing.
  CodecInst full;
  // No zero byte ends the name, so the comparison has to stay within the array.
  std::memset(full.plname, 'A', sizeof(full.plname));
  ModuleFileUtility utility(0);
  EXPECT_EQ(utility.SetCodecId(full), -1);
}

TEST(ModuleFileUtilityDuration, ByFormatAndSize) {
  TestDir dir;
  const std::string raw = dir.Path("raw");
  WriteFileBytes(raw, Bytes(32000));
  const std::string wav = dir.Path("a.wav");
  WriteFileBytes(wav, WavFile(1, 1, 16000, 16, Bytes(32000)));  // 32044 bytes
  const std::string slow = dir.Path("slow.wav");
  WriteFileBytes(slow, WavFile(7, 1, 900, 8, Bytes(900)));  // 900 bytes a second
  const std::string headerOnly = dir.Path("short.wav");
  WriteFileBytes(headerOnly, Riff("WAVE", {Chunk("fmt ", WavFormat(1, 1, 8000, 16))}));
  const std::string ilbc20 = dir.Path("a.ilbc");
  WriteFileBytes(ilbc20, UtilTestCompressed("#!iLBC20\n", 100, 38));  // 3809 bytes
  const std::string ilbc30 = dir.Path("b.ilbc");
  WriteFileBytes(ilbc30, UtilTestCompressed("#!iLBC30\n", 100, 50));  // 5009 bytes
  const std::string other = dir.Path("c.ilbc");
  WriteFileBytes(other, UtilTestCompressed("#!AMR\n", 10, 32));
  // Raw files divide the size by the bytes per ms: 32000 / 32 = 1000 at 16 kHz and 32000 / 16 =
  // 2000 at 8 kHz. The rate comes from the format, as the frequency argument is 16000 for all
  // rows. WAV files leave out the 44 header bytes, but compressed ones count the header line: 3809
  // x 160 / 304 = 2004 ms, where 100 frames last 2000. The slow file has less than one byte per ms
  // and gets no duration.
  const struct {
    std::string path;
    FileFormat format;
    int32_t duration;
  } cases[] = {
      {raw, kFileFormatPcm16kHz, 1000},
      {raw, kFileFormatPcm8kHz, 2000},
      {raw, kFileFormatPcm32kHz, -1},
      {raw, kFileFormatAvi, -1},
      {raw, static_cast<FileFormat>(5), -1},
      {wav, kFileFormatWav, 1000},
      {slow, kFileFormatWav, -1},
      {headerOnly, kFileFormatWav, -1},
      {raw, kFileFormatWav, -1},
      {ilbc20, kFileFormatCompressed, 3809 * 160 / 304},
      {ilbc30, kFileFormatCompressed, 5009 * 240 / 400},
      {other, kFileFormatCompressed, -1},
      {ilbc20, kFileFormatPreEncoded, -1},
      {dir.Path("missing"), kFileFormatPcm16kHz, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.format);
    ModuleFileUtility utility(0);
    EXPECT_EQ(utility.FileDurationMs(c.path.c_str(), c.format, 16000), c.duration);
  }
  ModuleFileUtility utility(0);
  EXPECT_EQ(utility.FileDurationMs(nullptr, kFileFormatPcm16kHz, 16000), -1);
}

VideoCodec UtilTestVideoCodec(const char* name, int width, int height, int fps) {
  VideoCodec v;
  std::strncpy(v.plName, name, sizeof(v.plName) - 1);
  v.width = static_cast<uint16_t>(width);
  v.height = static_cast<uint16_t>(height);
  // The cast would wrap a frame rate above 255, so callers have to stay within that.
  v.maxFramerate = static_cast<uint8_t>(fps);
  return v;
}

TEST(ModuleFileUtilityAvi, TheVideoStreamIsDescribedFromTheCodec) {
  TestDir dir;
  const std::string path = dir.Path("vp8.avi");
  {
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitAviWriting(path.c_str(), TestCodec("PCMU", 8000, 80),
                                     UtilTestVideoCodec("VP8", 640, 480, 30), false),
              0);
    CodecInst codec;
    ASSERT_EQ(utility.codec_info(codec), 0);
    EXPECT_STREQ(codec.plname, "PCMU");
    const Bytes frame(1000, 1);
    // The result includes the 8-byte chunk header, four bytes of tag and four of length.
    EXPECT_EQ(utility.WriteAviVideoData(frame.data(), frame.size()), 1008);
    EXPECT_EQ(utility.WriteAviAudioData(frame.data(), 80), 88);
    // Closing completes the file, so it has to come before the bytes are read back. Afterwards
    // there is no output file and writes fail.
    EXPECT_EQ(utility.CloseAviFile(), 0);
    EXPECT_EQ(utility.WriteAviVideoData(frame.data(), frame.size()), -1);
  }
  const Bytes file = ReadFileBytes(path);
  // In front of it lie the RIFF header (12 bytes), a list header (12), the main header chunk (8 +
  // 56), a second list header (12) and this chunk's own header (8). The bitmap format below
  // follows at 108 + 56 + 8 = 172.
  const size_t strh = 108;  // the video stream header
  EXPECT_EQ(mediafile_test::TagAt(file, strh), "vids");
  EXPECT_EQ(mediafile_test::TagAt(file, strh + 4), "VP80");
  EXPECT_EQ(LoadLE32(file, strh + 20), 1u);           // scale
  EXPECT_EQ(LoadLE32(file, strh + 24), 30u);          // rate
  // 640 x 480 pixels at 12 bits are 460800 bytes, the size of an uncompressed I420 frame, stated
  // for VP8 as well.
  EXPECT_EQ(LoadLE32(file, strh + 36), 460800u);      // suggested buffer
  EXPECT_EQ(LoadLE32(file, strh + 40), 0xFFFFFFFFu);  // quality
  EXPECT_EQ(LoadLE16(file, strh + 52), 640);
  EXPECT_EQ(LoadLE16(file, strh + 54), 480);
  const size_t bitmap = 172;
  EXPECT_EQ(LoadLE32(file, bitmap), 40u);
  EXPECT_EQ(LoadLE32(file, bitmap + 4), 640u);
  EXPECT_EQ(LoadLE16(file, bitmap + 12), 1);
  EXPECT_EQ(LoadLE16(file, bitmap + 14), 12);
  EXPECT_EQ(mediafile_test::TagAt(file, bitmap + 16), "VP80");
  EXPECT_EQ(LoadLE32(file, bitmap + 20), 460800u);
  const size_t wave = 316;  // the audio format
  EXPECT_EQ(LoadLE16(file, wave), 7);
  EXPECT_EQ(LoadLE32(file, wave + 4), 8000u);
  EXPECT_EQ(LoadLE16(file, wave + 14), 8);
  // The first data chunk lies at 2048. 00dc is video in stream 0 and 01wb audio in stream 1,
  // placed in the order of the writes.
  EXPECT_EQ(mediafile_test::TagAt(file, 2048), "00dc");
  EXPECT_EQ(mediafile_test::TagAt(file, 2048 + 1008), "01wb");

  // A row has one reason to fail: the video codec, no frame rate, no width, a width above 4096,
  // the audio codec, or a trailing space that keeps the name from matching.
  const struct {
    const char* video;
    int width, height, fps;
    const char* audio;
  } refused[] = {
      {"H264", 640, 480, 30, "L16"}, {"VP8", 640, 480, 0, "L16"},
      {"VP8", 0, 480, 30, "L16"},    {"I420", 4097, 480, 30, "L16"},
      {"VP8", 640, 480, 30, "G722"}, {"VP8 ", 640, 480, 30, "L16"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(testing::Message() << r.video << " " << r.fps << " " << r.audio);
    ModuleFileUtility utility(0);
    EXPECT_EQ(utility.InitAviWriting(dir.Path("no.avi").c_str(),
                                     TestCodec(r.audio, 16000, 160),
                                     UtilTestVideoCodec(r.video, r.width, r.height, r.fps),
                                     false),
              -1);
  }
}

TEST(ModuleFileUtilityAvi, ReadingBoundsTheFrameRateTheSizeAndTheCompression) {
  TestDir dir;
  const std::string path = dir.Path("i420.avi");
  {
    // The utility writes the pattern file itself. The cases below change header fields in copies
    // of it, so the rest stays valid.
    ModuleFileUtility utility(0);
    ASSERT_EQ(utility.InitAviWriting(path.c_str(), TestCodec("L16", 16000, 160),
                                     UtilTestVideoCodec("I420", 176, 144, 15), false),
              0);
    const Bytes frame(176 * 144 * 3 / 2, 1);
    ASSERT_GT(utility.WriteAviVideoData(frame.data(), frame.size()), 0);
    const Bytes audio(320, 2);
    ASSERT_GT(utility.WriteAviAudioData(audio.data(), audio.size()), 0);
    ASSERT_EQ(utility.CloseAviFile(), 0);
  }
  const Bytes original = ReadFileBytes(path);
  const size_t strh = 108;
  const size_t compression = 172 + 16;
  // The frame rate is rate / scale rounded to the nearest whole number: 30000 / 1001 = 29.97 gives
  // 30, while 1 / 3 gives 0 and is refused. Rates are accepted up to 255 and sides up to 4096.
  const struct {
    uint32_t rate, scale;
    int right, bottom;
    uint32_t fourCc;
    int fps;  // 0: refused
    const char* name;
  } cases[] = {
      {15, 1, 176, 144, AviFourCc('I', '4', '2', '0'), 15, "I420"},
      {30000, 1001, 176, 144, AviFourCc('I', '4', '2', '0'), 30, "I420"},
      {25, 0, 176, 144, AviFourCc('V', 'P', '8', '0'), 25, "VP8"},  // scale 0 as 1
      {255, 1, 4096, 4096, AviFourCc('V', 'P', '8', '0'), 255, "VP8"},
      {256, 1, 176, 144, AviFourCc('I', '4', '2', '0'), 0, ""},
      {0, 1, 176, 144, AviFourCc('I', '4', '2', '0'), 0, ""},
      {1, 3, 176, 144, AviFourCc('I', '4', '2', '0'), 0, ""},  // rounds to 0
      {15, 1, 0, 144, AviFourCc('I', '4', '2', '0'), 0, ""},
      {15, 1, 176, 4097, AviFourCc('I', '4', '2', '0'), 0, ""},
      {15, 1, -176, 144, AviFourCc('I', '4', '2', '0'), 0, ""},
      {15, 1, 176, 144, AviFourCc('M', 'J', 'P', 'G'), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale << " " << c.right
                                    << "x" << c.bottom);
    Bytes bytes = original;
    const auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(strh + 20, c.scale);
    put32(strh + 24, c.rate);
    put32(strh + 48, 0);  // left, top
    // Right goes into the low half and bottom into the high half; with left and top at 0 they are
    // the width and height. Passing through uint16_t keeps the sign bits of -176 out of the upper
    // half, where they would spoil bottom; it is stored as 65360.
    put32(strh + 52, static_cast<uint32_t>(static_cast<uint16_t>(c.right)) |
                         static_cast<uint32_t>(static_cast<uint16_t>(c.bottom)) << 16);
    put32(compression, c.fourCc);
    const std::string patched = dir.Path("patched.avi");
    WriteFileBytes(patched, bytes);
    ModuleFileUtility utility(0);
    const int32_t result = utility.InitAviReading(patched.c_str(), false, false);
    EXPECT_EQ(result, c.fps ? 0 : -1);
    if (result != 0) continue;
    VideoCodec video;
    ASSERT_EQ(utility.VideoCodecInst(video), 0);
    EXPECT_EQ(video.maxFramerate, c.fps);
    EXPECT_EQ(video.width, c.right);
    EXPECT_EQ(video.height, c.bottom);
    EXPECT_STREQ(video.plName, c.name);
    EXPECT_EQ(video.codecType, c.name[0] == 'I' ? kVideoCodecI420 : kVideoCodecVP8);
    EXPECT_EQ(video.plType, 0);
    CodecInst audio;
    ASSERT_EQ(utility.codec_info(audio), 0);
    EXPECT_STREQ(audio.plname, "L16");
    EXPECT_EQ(audio.plfreq, 16000);
    uint8_t buffer[176 * 144 * 3 / 2];
    // The length comes from the chunk and not from the patched header, so the 4096 x 4096 row also
    // reads 38016 bytes.
    EXPECT_EQ(utility.ReadAviVideoData(buffer, sizeof(buffer)), 176 * 144 * 3 / 2);
    // Audio has its own reader, so the earlier video read does not affect it. The file has one
    // audio chunk and does not loop, so a second read fails.
    EXPECT_EQ(utility.ReadAviAudioData(buffer, sizeof(buffer)), 320);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(utility.ReadAviAudioData(buffer, sizeof(buffer)), -1);
  }
  // Video only: no audio reader.
  ModuleFileUtility utility(0);
  ASSERT_EQ(utility.InitAviReading(path.c_str(), true, false), 0);
  uint8_t buffer[16];
  EXPECT_EQ(utility.ReadAviAudioData(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(utility.ReadAviVideoData(buffer, sizeof(buffer)), -1);  // too small
  // Closing drops the video reader, so the read that failed above for its small buffer now fails
  // for lack of an open file.
  EXPECT_EQ(utility.CloseAviFile(), 0);
  EXPECT_EQ(utility.ReadAviVideoData(buffer, sizeof(buffer)), -1);
}

}  // namespace
}  // namespace morva
