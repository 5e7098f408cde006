/*
 * GoogleTest cases for AviFile that write small files, compare their bytes with the expected AVI
 * layout, and read them back through the same class. Most of the files come from AviTestWrite,
 * which declares the streams, creates the file, writes the chunks and closes it, in the order the
 * writer needs. Layouts this writer does not produce are assembled by hand in AviTestFileWithText,
 * and corrupt ones are made by overwriting or cutting a good file. The fixed offsets below hold
 * because the padding before the movie list puts the first chunk at 2048 whatever the headers
 * contain. Chunks are filled with their own index, so a read shows which chunk it returned.
 */
#include "morva/media_file/avifile.h"

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/system/tracetestsupport.h"
#include "platform/testsupport.h"

namespace morva {
namespace {

using mediafile_test::Bytes;
using mediafile_test::FindRiff;
using mediafile_test::LoadLE16;
using mediafile_test::LoadLE32;
using mediafile_test::ReadFileBytes;
using mediafile_test::RiffEntry;
using mediafile_test::TagAt;
using mediafile_test::TestDir;
using mediafile_test::WalkRiff;
using mediafile_test::WriteFileBytes;

// Offsets in the files this writer makes.
constexpr size_t kAviMainHeader = 32;
// Both header offsets point behind a chunk's code and size, so a field is found by adding its
// offset in the stored 56 bytes. The main header runs from 32 to 88; the stream list takes 12
// bytes (code, size, "strl") and the "strh" code and size 8 more, which gives 108. The stream's
// length field is then at 108 + 32.
constexpr size_t kAviVideoStreamHeader = 108;
constexpr size_t kAviFirstChunk = 2048;
// The "movi" code is the last thing before the first chunk. The list's size is 4 bytes before it,
// at 2040, and its "LIST" code at 2036. Index offsets are counted from here.
constexpr size_t kAviMoviCode = 2044;

// Header of a 640 by 480 stream with rate / scale = 30 frames per second. fcc and cb stay 0: the
// writer supplies the chunk's code and size itself, as the layout test shows by finding "strh" in
// the file.
AviStreamHeader AviTestVideoHeader(uint32_t handler) {
  AviStreamHeader h;
  h.fccType = AviFourCc('v', 'i', 'd', 's');
  h.fccHandler = handler;
  h.scale = 1;
  h.rate = 30;
  h.suggestedBufferSize = 460800;
  h.quality = 0xFFFFFFFFu;
  h.rcFrame.right = 640;
  h.rcFrame.bottom = 480;
  return h;
}

// The compression is passed the same code as the stream header's handler. sizeImage is one 12-bit
// frame: 640 * 480 * 12 / 8 = 460800 bytes.
AviBitmapHeader AviTestBitmap(uint32_t compression) {
  AviBitmapHeader b;
  b.size = 40;
  b.width = 640;
  b.height = 480;
  b.planes = 1;
  b.bitCount = 12;
  b.compression = compression;
  b.sizeImage = 460800;
  return b;
}

// Mono 16-bit audio at 16000 samples per second, matching AviTestAudioFormat. sampleSize is one
// sample's 2 bytes, and the suggested buffer of 320 bytes holds 160 samples, or 10 ms.
AviStreamHeader AviTestAudioHeader() {
  AviStreamHeader h;
  h.fccType = AviFourCc('a', 'u', 'd', 's');
  h.scale = 1;
  h.rate = 16000;
  h.sampleSize = 2;
  h.suggestedBufferSize = 320;
  h.quality = 0xFFFFFFFFu;
  return h;
}

// The fields depend on each other: blockAlign is 1 channel * 16 bits / 8 = 2, and avgBytesPerSec
// is 16000 * 2 = 32000. cbSize stays 0, as no extra format bytes follow.
AviAudioFormat AviTestAudioFormat() {
  AviAudioFormat f;
  f.formatTag = 1;
  f.channels = 1;
  f.samplesPerSec = 16000;
  f.avgBytesPerSec = 32000;
  f.blockAlign = 2;
  f.bitsPerSample = 16;
  return f;
}

constexpr uint32_t kAviTestI420 = AviFourCc('I', '4', '2', '0');
constexpr uint32_t kAviTestVp80 = AviFourCc('V', 'P', '8', '0');

// A chunk of |size| bytes, each holding |value|.
Bytes AviTestData(size_t size, uint8_t value) { return Bytes(size, value); }

// Writes a file with video and (unless |videoSizes| is all) audio: the
// chunks of |chunks| in order, 'v' for video and 'a' for audio, of the
// sizes given; chunk i holds the byte i.
void AviTestWrite(const std::string& path, uint32_t handler, bool audio,
                  const std::vector<std::pair<char, size_t>>& chunks) {
  // The ASSERT macros return from this helper only, so a failure here is recorded but the calling
  // test still runs on.
  AviFile writer;
  ASSERT_EQ(writer.CreateVideoStream(AviTestVideoHeader(handler),
                                     AviTestBitmap(handler), nullptr, 0),
            0);
  if (audio) {
    ASSERT_EQ(writer.CreateAudioStream(AviTestAudioHeader(),
                                       AviTestAudioFormat()),
              0);
  }
  ASSERT_EQ(writer.Create(path.c_str()), 0);
  for (size_t i = 0; i < chunks.size(); ++i) {
    // The index is cut to 8 bits, so chunks can be told apart by content only in lists of up to
    // 256.
    const Bytes data = AviTestData(chunks[i].second, static_cast<uint8_t>(i));
    const int32_t length = static_cast<int32_t>(data.size());
    const int32_t took = chunks[i].first == 'v'
                             ? writer.WriteVideo(data.data(), length)
                             : writer.WriteAudio(data.data(), length);
    // A chunk takes its 8-byte code and size, the data, and one pad byte when the length is odd:
    // 1001 bytes take 1010, 1000 bytes take 1008.
    ASSERT_EQ(took, 8 + length + (length & 1));
  }
  ASSERT_EQ(writer.Close(), 0);
}

// GoogleTest builds a new fixture object for each test, so dir_ is not shared between tests and
// the same file name can be used in several of them.
class AviFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return dir_.Path(name); }
  TestDir dir_;
};

TEST_F(AviFileTest, VideoOnlyFileWithoutChunksIsHeadersPaddingAndAnEmptyIndex) {
  const std::string path = Path("empty.avi");
  AviTestWrite(path, kAviTestI420, false, {});
  const Bytes file = ReadFileBytes(path);
  // With no chunks, the index follows the headers directly: its code and a size of 0, 8 bytes at
  // offset 2048.
  ASSERT_EQ(file.size(), kAviFirstChunk + 8);
  EXPECT_EQ(TagAt(file, kAviFirstChunk), "idx1");
  EXPECT_EQ(LoadLE32(file, kAviFirstChunk + 4), 0u);
  EXPECT_EQ(LoadLE32(file, 4), file.size() - 8);  // RIFF size
  EXPECT_EQ(TagAt(file, kAviMoviCode), "movi");
  // The list size is patched at closing and covers what follows the size field, here just the 4
  // bytes of "movi".
  EXPECT_EQ(LoadLE32(file, kAviMoviCode - 4), 4u);  // the movie list: its code
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 12), 0x10810u);  // flags
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 16), 0u);        // total frames
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 24), 1u);        // streams
  // 1000000 * scale / rate = 1000000 / 30, with the fraction dropped.
  EXPECT_EQ(LoadLE32(file, kAviMainHeader), 33333u);  // microseconds a frame
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 32), 640u);
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 36), 480u);
  // The header list runs from offset 20 to the "JUNK" padding.
  const std::vector<RiffEntry> entries = WalkRiff(file);
  const RiffEntry* hdrl = FindRiff(entries, "LIST", "hdrl");
  const RiffEntry* junk = FindRiff(entries, "JUNK");
  ASSERT_TRUE(hdrl && junk);
  // A RIFF entry's size leaves out its own code and size, hence the 8 when stepping from one entry
  // to the next. The header list starts at 12, so the padding must start at 20 + its size.
  EXPECT_EQ(hdrl->offset + 8 + hdrl->size, junk->offset);
  // The padding's data must end at 2036, where the movie list begins. It starts at 20 + hdrl size
  // + 8, which leaves 2036 - 28 - size = 2008 - size. A longer header therefore shrinks the
  // padding instead of moving the first chunk.
  EXPECT_EQ(junk->size, 2008u - hdrl->size);
}

TEST_F(AviFileTest, ChunksAreWordAlignedIndexedAndCountedInTheHeaders) {
  const std::string path = Path("av.avi");
  // Odd and even sizes are mixed so that later offsets come out right only if the pad bytes are
  // counted. Here 1001 and 5 are padded.
  AviTestWrite(path, kAviTestI420, true,
               {{'v', 1001}, {'a', 320}, {'v', 1000}, {'a', 5}});
  const Bytes file = ReadFileBytes(path);
  const std::vector<RiffEntry> entries = WalkRiff(file);

  // The layout of a file with both streams.
  const RiffEntry* hdrl = FindRiff(entries, "LIST", "hdrl");
  ASSERT_TRUE(hdrl);
  // The video list runs from 88 to 232 and the audio list from there to 354. The difference in
  // length comes from the formats, 40 bytes against 18.
  EXPECT_EQ(hdrl->size, 334u);  // offsets 20 to 354
  EXPECT_EQ(TagAt(file, 354), "JUNK");
  EXPECT_EQ(TagAt(file, 232), "LIST");
  EXPECT_EQ(TagAt(file, 244), "strh");
  EXPECT_EQ(TagAt(file, 244 + 8), "auds");
  EXPECT_EQ(TagAt(file, 212), "strn");
  // The length of 12 is passed explicitly because the stored name ends in two zero bytes, which a
  // plain C string would lose.
  EXPECT_EQ(std::string(file.begin() + 220, file.begin() + 232),
            std::string("Morva.avi \0\0", 12));
  // Compared with the 0x10810 of the video-only file, the interleaved flag 0x100 is added when
  // there are two streams.
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 12), 0x10910u);
  // Total frames counts video chunks only: 2 of the 4 chunks written.
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 16), 2u);  // total frames
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 24), 2u);
  EXPECT_EQ(LoadLE32(file, kAviVideoStreamHeader + 32), 2u);  // video length
  EXPECT_EQ(LoadLE32(file, 252 + 32), 2u);                    // audio length

  // The chunks: code, size, data, a pad byte after odd data.
  EXPECT_EQ(TagAt(file, kAviFirstChunk), "00db");
  EXPECT_EQ(LoadLE32(file, kAviFirstChunk + 4), 1001u);
  EXPECT_EQ(file[kAviFirstChunk + 8], 0);
  EXPECT_EQ(file[kAviFirstChunk + 8 + 1001], 0);  // pad
  // The first chunk takes 8 + 1001 + 1 pad byte = 1010 bytes, so the second starts at 3058.
  const size_t second = kAviFirstChunk + 1010;
  EXPECT_EQ(TagAt(file, second), "01wb");
  EXPECT_EQ(file[second + 8], 1);
  const RiffEntry* movi = FindRiff(entries, "LIST", "movi");
  ASSERT_TRUE(movi);
  const RiffEntry* idx1 = FindRiff(entries, "idx1");
  ASSERT_TRUE(idx1);
  // The movie list must end exactly where the index begins, and the index exactly at the end of
  // the file. Together with the RIFF size this checks every size patched at closing.
  EXPECT_EQ(movi->offset + 8 + movi->size, idx1->offset);
  EXPECT_EQ(idx1->offset + 8 + idx1->size, file.size());
  EXPECT_EQ(LoadLE32(file, 4), file.size() - 8);

  // The index: code, flags 0, offset from the "movi" code, unpadded size.
  ASSERT_EQ(idx1->size, 4u * 16u);
  // Offsets start at 4 because the first chunk follows the 4-byte "movi" code. Each later one adds
  // the padded size of the chunk before it: 1010, then 8 + 320 = 328, then 8 + 1000 = 1008.
  const struct {
    const char* code;
    uint32_t offset;
    uint32_t size;
  } expected[] = {{"00db", 4, 1001},
                  {"01wb", 4 + 1010, 320},
                  {"00db", 4 + 1010 + 328, 1000},
                  {"01wb", 4 + 1010 + 328 + 1008, 5}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const size_t e = idx1->offset + 8 + 16 * i;
    EXPECT_EQ(TagAt(file, e), expected[i].code);
    EXPECT_EQ(LoadLE32(file, e + 4), 0u);
    EXPECT_EQ(LoadLE32(file, e + 8), expected[i].offset);
    EXPECT_EQ(LoadLE32(file, e + 12), expected[i].size);
    // Follows the entry back to the chunk: the second entry gives 2044 + 1014 = 3058, where "01wb"
    // stands.
    EXPECT_EQ(TagAt(file, kAviMoviCode + expected[i].offset), expected[i].code);
  }
}

TEST_F(AviFileTest, ChunkCodesFollowTheHandlerAndTheStreams) {
  const struct {
    bool video;
    uint32_t handler;
    const char* code;
  } cases[] = {
      {true, kAviTestI420, "00db"},
      {true, kAviTestVp80, "00dc"},
      {false, 0, "00wb"},  // audio without video is stream 0
  };
  // The two digits are the stream number and the two letters the kind of data: "db" for the I420
  // handler, "dc" for VP80, "wb" for audio. The codes are read from the first chunk in the closed
  // file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string path = Path("codes.avi");
    AviFile writer;
    if (c.video) {
      ASSERT_EQ(writer.CreateVideoStream(AviTestVideoHeader(c.handler),
                                         AviTestBitmap(c.handler), nullptr, 0),
                0);
    } else {
      ASSERT_EQ(writer.CreateAudioStream(AviTestAudioHeader(),
                                         AviTestAudioFormat()),
                0);
    }
    ASSERT_EQ(writer.Create(path.c_str()), 0);
    const uint8_t data[4] = {};
    EXPECT_EQ(c.video ? writer.WriteVideo(data, 4) : writer.WriteAudio(data, 4),
              12);
    // Only the declared stream is written.
    EXPECT_EQ(c.video ? writer.WriteAudio(data, 4) : writer.WriteVideo(data, 4),
              -1);
    // The refused write must leave no trace: the file still completes without an error.
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(TagAt(ReadFileBytes(path), kAviFirstChunk), c.code);
  }
}

TEST_F(AviFileTest, ConfigurationBytesGoToTheirChunkAndTheFileStaysReadable) {
  const std::string path = Path("config.avi");
  // An odd length, so the configuration chunk needs a pad byte in the header list. The first chunk
  // must still be at 2048 and the reader must step over the configuration correctly.
  const uint8_t config[5] = {1, 2, 3, 4, 5};
  {
    AviFile writer;
    ASSERT_EQ(writer.CreateVideoStream(AviTestVideoHeader(kAviTestVp80),
                                       AviTestBitmap(kAviTestVp80), config, 5),
              0);
    ASSERT_EQ(writer.Create(path.c_str()), 0);
    const Bytes frame(7, 9);
    // 8 + 7 + 1 pad byte = 16, while the size read back below is the unpadded 7.
    ASSERT_EQ(writer.WriteVideo(frame.data(), 7), 16);
    ASSERT_EQ(writer.Close(), 0);
  }
  const Bytes file = ReadFileBytes(path);
  const std::vector<RiffEntry> entries = WalkRiff(file);
  const RiffEntry* strd = FindRiff(entries, "strd");
  ASSERT_TRUE(strd);
  EXPECT_EQ(strd->size, 5u);
  EXPECT_EQ(file[strd->offset + 8], 1);
  EXPECT_EQ(TagAt(file, kAviFirstChunk), "00dc");

  AviFile reader;
  ASSERT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), 0);
  uint8_t buffer[16];
  int32_t length = sizeof(buffer);
  ASSERT_EQ(reader.ReadVideo(buffer, length), 0);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(buffer[0], 9);

  AviFile tooMuch;
  // One byte above the limit of 64. The call has to refuse it, since the configuration is kept in
  // an array of that size.
  const uint8_t big[AviFile::kMaxConfigLength + 1] = {};
  EXPECT_EQ(tooMuch.CreateVideoStream(AviTestVideoHeader(kAviTestVp80),
                                      AviTestBitmap(kAviTestVp80), big,
                                      sizeof(big)),
            -1);
}

TEST_F(AviFileTest, CreateIsRefusedWhileReadingTwiceOrWithoutAStream) {
  const std::string path = Path("a.avi");
  AviTestWrite(path, kAviTestI420, false, {{'v', 10}});

  AviFile reader;
  ASSERT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), 0);
  // An object that is reading must refuse both steps of writing and keep its place in the file.
  // The successful read of 10 bytes below proves that the refusals changed nothing.
  EXPECT_EQ(reader.CreateVideoStream(AviTestVideoHeader(kAviTestI420),
                                     AviTestBitmap(kAviTestI420), nullptr, 0),
            -1);
  EXPECT_EQ(reader.Create(Path("other.avi").c_str()), -1);
  uint8_t buffer[16];
  int32_t length = sizeof(buffer);
  EXPECT_EQ(reader.ReadVideo(buffer, length), 0);  // still reading
  EXPECT_EQ(length, 10);

  AviFile none;
  // Without a declared stream there is nothing to describe in the headers, so creation fails.
  EXPECT_EQ(none.Create(Path("none.avi").c_str()), -1);

  AviFile writer;
  ASSERT_EQ(writer.CreateVideoStream(AviTestVideoHeader(kAviTestI420),
                                     AviTestBitmap(kAviTestI420), nullptr, 0),
            0);
  // Names must be shorter than kMaxNameCharacters (1024), so exactly 1024 characters is the first
  // length refused. A refused name does not use up the writer: the streams stay declared and
  // Create succeeds with the next name.
  EXPECT_EQ(writer.Create(std::string(1024, 'n').c_str()), -1);
  // Characters count, not bytes.
  std::string wide;
  // Each step adds one character of two UTF-8 bytes, giving 1024 characters in 2048 bytes.
  for (int i = 0; i < 1024; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(writer.Create(wide.c_str()), -1);
  ASSERT_EQ(writer.Create(Path("b.avi").c_str()), 0);
  EXPECT_EQ(writer.Create(Path("c.avi").c_str()), -1);
  // Streams must be declared before Create, because the header lists are written there and the
  // space for them is fixed from then on.
  EXPECT_EQ(writer.CreateAudioStream(AviTestAudioHeader(), AviTestAudioFormat()),
            -1);
  EXPECT_EQ(writer.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), -1);
  const uint8_t data[2] = {};
  EXPECT_EQ(writer.WriteVideo(data, 2), 10);  // unchanged by the refusals
  EXPECT_EQ(writer.Close(), 0);
  // Closed objects serve again.
  EXPECT_EQ(writer.OpenAVIFile(AviFile::AVI_VIDEO, Path("b.avi").c_str()), 0);
}

TEST_F(AviFileTest, AFailedWriteEndsTheFileBehindTheLastWholeChunk) {
  // A full disk at once: the headers cannot be written.
  {
    AviFile writer;
    ASSERT_EQ(writer.CreateVideoStream(AviTestVideoHeader(kAviTestI420),
                                       AviTestBitmap(kAviTestI420), nullptr, 0),
              0);
    // On Linux, writes to /dev/full fail for lack of space, so Create itself reports the failure.
    // No file is being written afterwards: chunks are refused, and Close has nothing to complete
    // and returns 0.
    EXPECT_EQ(writer.Create("/dev/full"), -1);
    const uint8_t data[2] = {};
    EXPECT_EQ(writer.WriteVideo(data, 2), -1);
    EXPECT_EQ(writer.Close(), 0);
  }
  // A size limit met in the middle of a chunk (set in a child process: it
  // holds for the whole process).
  const std::string path = Path("limited.avi");
  // The results come back as text because a GoogleTest check that fails in a child process is not
  // counted in this one.
  const std::string results = platform::OutputOfChild([&] {
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, which is the path to be tested.
    signal(SIGXFSZ, SIG_IGN);
    // The headers and the first chunk take 2048 + 1008 = 3056 bytes and fit well below 100000. The
    // second chunk needs 460808 and cannot.
    const rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    AviFile writer;
    writer.CreateVideoStream(AviTestVideoHeader(kAviTestI420),
                             AviTestBitmap(kAviTestI420), nullptr, 0);
    writer.Create(path.c_str());
    const Bytes small(1000, 1);
    const Bytes big(460800, 2);
    std::string out;
    out += std::to_string(writer.WriteVideo(small.data(), 1000)) + " ";
    out += std::to_string(writer.WriteVideo(big.data(), 460800)) + " ";
    // This chunk would fit on its own, but after a failed write the writer refuses further chunks,
    // so that the file ends behind the last whole one.
    out += std::to_string(writer.WriteVideo(small.data(), 1000)) + " ";
    out += std::to_string(writer.Close());
    return out;
  });
  EXPECT_EQ(results, "1008 -1 -1 0");
  const Bytes file = ReadFileBytes(path);
  // Headers, one chunk, then the index code and size and a single 16-byte entry: 3080 bytes.
  const size_t end = kAviFirstChunk + 1008 + 8 + 16;
  // The file may be longer than this: bytes of the broken chunk can remain behind the index. The
  // RIFF size, not the file's length, says where the content ends.
  ASSERT_GE(file.size(), end);
  EXPECT_EQ(LoadLE32(file, 4), end - 8);
  EXPECT_EQ(TagAt(file, kAviFirstChunk + 1008), "idx1");
  // One entry only: the broken chunk is neither indexed nor counted in the frames.
  EXPECT_EQ(LoadLE32(file, kAviFirstChunk + 1008 + 4), 16u);
  EXPECT_EQ(LoadLE32(file, kAviMainHeader + 16), 1u);
  AviFile reader;
  ASSERT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), 0);
  Bytes buffer(2000);
  int32_t length = 2000;
  EXPECT_EQ(reader.ReadVideo(buffer.data(), length), 0);
  EXPECT_EQ(length, 1000);
  length = 2000;
  // The reader must stop at the end of the movie list and not take what lies behind it for a
  // chunk.
  EXPECT_EQ(reader.ReadVideo(buffer.data(), length), -1);
}

TEST_F(AviFileTest, EachReaderHandsOutItsStreamsChunksInOrder) {
  const std::string path = Path("av.avi");
  AviTestWrite(path, kAviTestI420, true,
               {{'v', 100}, {'a', 32}, {'a', 33}, {'v', 101}, {'a', 34}});
  AviFile video;
  AviFile audio;
  // Two objects read the same file, each with its own position. The reads below are interleaved to
  // show that neither moves the other.
  ASSERT_EQ(video.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), 0);
  ASSERT_EQ(audio.OpenAVIFile(AviFile::AVI_AUDIO, path.c_str()), 0);

  AviStreamHeader header;
  AviBitmapHeader bitmap;
  ASSERT_EQ(video.GetVideoStreamInfo(header, bitmap), 0);
  EXPECT_EQ(header.fccHandler, kAviTestI420);
  EXPECT_EQ(header.rate, 30u);
  EXPECT_EQ(header.length, 2u);
  EXPECT_EQ(header.rcFrame.right, 640);
  EXPECT_EQ(bitmap.compression, kAviTestI420);
  EXPECT_EQ(bitmap.sizeImage, 460800u);
  AviAudioFormat format;
  ASSERT_EQ(audio.GetAudioStreamInfo(format), 0);
  EXPECT_EQ(format.formatTag, 1);
  EXPECT_EQ(format.samplesPerSec, 16000u);
  // Opening parses the headers of both streams whichever one is selected, so the video reader can
  // describe the audio as well. Only reading chunks is tied to the selected stream.
  EXPECT_EQ(video.GetAudioStreamInfo(format), 0);

  uint8_t buffer[256];
  // The length is both capacity and result, so it is set again before each read. A good read gives
  // the pair of size and first byte, where the byte is the chunk's index in the file: (33, 2) is
  // the third chunk written. A failed read gives (-1, -1).
  const auto read = [&](AviFile& f, bool isVideo) {
    int32_t length = sizeof(buffer);
    const int32_t result =
        isVideo ? f.ReadVideo(buffer, length) : f.ReadAudio(buffer, length);
    return result == 0 ? std::make_pair(length, static_cast<int>(buffer[0]))
                       : std::make_pair(-1, -1);
  };
  EXPECT_EQ(read(audio, false), std::make_pair(32, 1));
  EXPECT_EQ(read(video, true), std::make_pair(100, 0));
  EXPECT_EQ(read(video, true), std::make_pair(101, 3));
  EXPECT_EQ(read(audio, false), std::make_pair(33, 2));
  EXPECT_EQ(read(audio, false), std::make_pair(34, 4));
  EXPECT_EQ(read(video, true), std::make_pair(-1, -1));  // the end
  EXPECT_EQ(read(audio, false), std::make_pair(-1, -1));
  // Each reader serves its own stream only.
  int32_t length = sizeof(buffer);
  EXPECT_EQ(video.ReadAudio(buffer, length), -1);
  EXPECT_EQ(length, 0);
}

TEST_F(AviFileTest, AChunkAboveTheCapacityIsSkippedAndTheNextReadGoesOn) {
  const std::string path = Path("big.avi");
  AviTestWrite(path, kAviTestVp80, false, {{'v', 101}, {'v', 50}});
  AviFile reader;
  ASSERT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), 0);
  uint8_t buffer[100];
  int32_t length = 100;
  // 101 bytes do not fit into 100. The reader must skip the data and also its pad byte, 102 in
  // all, or the next read would start one byte off and find no valid chunk code.
  EXPECT_EQ(reader.ReadVideo(buffer, length), -1);
  EXPECT_EQ(length, 0);
  length = 100;
  EXPECT_EQ(reader.ReadVideo(buffer, length), 0);
  EXPECT_EQ(length, 50);
  // The value 1 shows that this is the second chunk and not a part of the first.
  EXPECT_EQ(buffer[0], 1);
}

TEST_F(AviFileTest, ALoopingReaderStartsAgainAndGivesUpOnAStreamWithoutChunks) {
  const std::string path = Path("loop.avi");
  // The audio stream is declared but gets no chunk. Its stored length is 0, and opening it below
  // still succeeds.
  AviTestWrite(path, kAviTestI420, true, {{'v', 10}, {'v', 11}});
  TraceLines trace;
  AviFile video;
  ASSERT_EQ(video.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str(), true), 0);
  uint8_t buffer[32];
  std::vector<int32_t> lengths;
  for (int i = 0; i < 5; ++i) {
    int32_t length = sizeof(buffer);
    ASSERT_EQ(video.ReadVideo(buffer, length), 0);
    lengths.push_back(length);
  }
  // The file has two chunks, so five reads pass its end twice, before the third and the fifth
  // read. That is why the restart line is expected exactly 2 times.
  EXPECT_EQ(lengths, (std::vector<int32_t>{10, 11, 10, 11, 10}));
  const std::string restart =
      "AviFile::ReadMoviSubChunk(): Reached end of AVI" + std::string(30, ' ') +
      "data file, starting from the beginning.";
  std::vector<std::string> lines = trace.Drain();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), restart), 2);

  // The audio stream has no chunk: one whole pass, then a failure.
  AviFile audio;
  ASSERT_EQ(audio.OpenAVIFile(AviFile::AVI_AUDIO, path.c_str(), true), 0);
  int32_t length = sizeof(buffer);
  // Restarting is allowed only if a matching chunk was seen since the last start. Without that
  // rule a looping reader would go round for ever on a stream that has no chunks.
  EXPECT_EQ(audio.ReadAudio(buffer, length), -1);
  EXPECT_EQ(length, 0);
  lines = trace.Drain();
  EXPECT_TRUE(TraceLines::Has(
      lines,
      "AviFile::ReadMoviSubChunk(): no chunk of the stream in the AVI file!"));

  AviFile once;
  ASSERT_EQ(once.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), 0);
  for (int i = 0; i < 2; ++i) {
    length = sizeof(buffer);
    ASSERT_EQ(once.ReadVideo(buffer, length), 0);
  }
  length = sizeof(buffer);
  // Without looping, the read after the last chunk fails, and the trace line differs from that of
  // a restart.
  EXPECT_EQ(once.ReadVideo(buffer, length), -1);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "AviFile::ReadMoviSubChunk(): Reached end of AVI" +
                         std::string(29, ' ') + "file!"));
}

// Hand-made files: a video list, a text list and an audio list (only the
// video and audio lists count as streams), and a movie list of |movi|.
Bytes AviTestFileWithText(const std::vector<Bytes>& movi) {
  using mediafile_test::Chunk;
  using mediafile_test::PutLE16;
  using mediafile_test::PutLE32;
  using mediafile_test::PutTag;
  // Builds the stored 56 bytes in the order of AviStreamHeader without code and size, which Chunk
  // adds. The unlabelled zeros are fields the tests do not use; the last four values are the frame
  // rectangle.
  const auto streamHeader = [](const char* type, uint32_t length,
                               uint32_t rate) {
    Bytes h;
    PutTag(&h, type);
    PutLE32(&h, 0);  // handler
    PutLE32(&h, 0);
    PutLE32(&h, 0);
    PutLE32(&h, 0);
    PutLE32(&h, 1);  // scale
    PutLE32(&h, rate);
    PutLE32(&h, 0);
    PutLE32(&h, length);
    PutLE32(&h, 0);
    PutLE32(&h, 0);
    PutLE32(&h, 0);
    PutLE16(&h, 0);
    PutLE16(&h, 0);
    PutLE16(&h, 64);
    PutLE16(&h, 48);
    return h;
  };
  // A list is a chunk whose data begins with a 4-byte form code, followed by the complete chunks
  // inside it.
  const auto list = [](const char* form, const std::vector<Bytes>& chunks) {
    Bytes body;
    PutTag(&body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("LIST", body);
  };
  Bytes avih(56, 0);
  // Offset 24 is the stream count's low byte. It counts all three lists, the text list too.
  avih[24] = 3;  // streams
  Bytes bitmap(40, 0);
  bitmap[0] = 40;
  // Offset 16 is the compression field, behind size, width, height, planes and bit count.
  std::memcpy(&bitmap[16], "VP80", 4);
  Bytes wave(18, 0);
  wave[0] = 1;
  wave[2] = 1;
  // The rate is stored low byte first: 0x80, 0x3E is 0x3E80 = 16000.
  wave[4] = 0x80;  // 16000 Hz
  wave[5] = 0x3E;
  wave[14] = 16;
  Bytes name = {'v', 'i', 'd'};  // odd: padded
  Bytes hdrl;
  const std::vector<Bytes> parts = {
      Chunk("avih", avih),
      list("strl", {Chunk("strh", streamHeader("vids", 2, 15)),
                    Chunk("strf", bitmap), Chunk("strn", name)}),
      list("strl", {Chunk("strh", streamHeader("txts", 1, 1)),
                    Chunk("strf", Bytes(4, 0))}),
      list("strl", {Chunk("strh", streamHeader("auds", 2, 16000)),
                    Chunk("strf", wave)}),
  };
  return mediafile_test::Riff(
      "AVI ", {list("hdrl", parts), Chunk("JUNK", Bytes(6, 0)),
               list("movi", movi), Chunk("idx1", Bytes(16, 0))});
}

TEST_F(AviFileTest, ATextStreamBetweenIsSkippedAndAudioIsStreamOne) {
  using mediafile_test::Chunk;
  const std::string path = Path("text.avi");
  // The audio list is the third in the header, yet its chunks carry number 1, the same as the text
  // chunk. The reader must number only video and audio lists and also compare the letters, or it
  // would look for "02wb" or return the text data.
  WriteFileBytes(path, AviTestFileWithText({
                           Chunk("00dc", Bytes(3, 1)),
                           Chunk("01tx", Bytes(2, 7)),
                           Chunk("01wb", Bytes(4, 2)),
                           Chunk("00dc", Bytes(5, 3)),
                           Chunk("01wb", Bytes(6, 4)),
                       }));
  AviFile audio;
  ASSERT_EQ(audio.OpenAVIFile(AviFile::AVI_AUDIO, path.c_str(), true), 0);
  AviAudioFormat format;
  ASSERT_EQ(audio.GetAudioStreamInfo(format), 0);
  EXPECT_EQ(format.samplesPerSec, 16000u);
  uint8_t buffer[16];
  std::vector<int> values;
  for (int i = 0; i < 3; ++i) {
    int32_t length = sizeof(buffer);
    ASSERT_EQ(audio.ReadAudio(buffer, length), 0);
    values.push_back(buffer[0]);
  }
  // Chunks are identified by their fill byte: audio holds 2 and 4, and the third read starts over.
  // A 7 would be the text chunk.
  EXPECT_EQ(values, (std::vector<int>{2, 4, 2}));

  AviFile video;
  ASSERT_EQ(video.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str(), true), 0);
  values.clear();
  for (int i = 0; i < 3; ++i) {
    int32_t length = sizeof(buffer);
    ASSERT_EQ(video.ReadVideo(buffer, length), 0);
    values.push_back(length);
  }
  // Here lengths are compared instead. Both are odd, so the reader also has to step over the pad
  // bytes.
  EXPECT_EQ(values, (std::vector<int>{3, 5, 3}));
}

TEST_F(AviFileTest, RecordListsAndChunksPastTheEndEndTheReadCleanly) {
  using mediafile_test::Chunk;
  const std::string path = Path("rec.avi");
  Bytes rec;
  mediafile_test::PutTag(&rec, "rec ");
  const Bytes inner = Chunk("00dc", Bytes(4, 1));
  rec.insert(rec.end(), inner.begin(), inner.end());
  // The only video chunk sits inside a nested "rec " list. The reader does not look into it, so
  // the stream appears to have no chunks.
  WriteFileBytes(path, AviTestFileWithText({Chunk("LIST", rec)}));
  AviFile video;
  ASSERT_EQ(video.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str(), true), 0);
  uint8_t buffer[16];
  int32_t length = sizeof(buffer);
  // The reader was opened for looping, so this also checks that the read returns instead of
  // starting over again and again.
  EXPECT_EQ(video.ReadVideo(buffer, length), -1);
  EXPECT_EQ(length, 0);

  // A chunk that claims more than the file holds.
  Bytes file = AviTestFileWithText({Chunk("00dc", Bytes(8, 1))});
  // Removes the index (16 bytes of data and its 8-byte header) and 6 of the chunk's 8 data bytes.
  // The chunk still claims 8 bytes but only 2 are left.
  file.resize(file.size() - 16 - 8 - 6);  // cut into the chunk's data
  WriteFileBytes(path, file);
  AviFile cut;
  ASSERT_EQ(cut.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str(), true), 0);
  length = sizeof(buffer);
  EXPECT_EQ(cut.ReadVideo(buffer, length), -1);
  EXPECT_EQ(length, 0);
}

TEST_F(AviFileTest, CorruptOrUnsupportedHeadersAreRefused) {
  const std::string good = Path("good.avi");
  AviTestWrite(good, kAviTestI420, true, {{'v', 10}, {'a', 10}});
  const Bytes original = ReadFileBytes(good);
  // Each case either changes one 32-bit value of a good file or cuts the file short. The cut cases
  // write back the "RIFF" code already there, so only the cut matters. Offset 92 is the size of
  // the video stream's list, and 168 the size of its format, where 20 is less than the 40 bytes
  // needed. A cut at 300 falls inside the audio stream's header (252 to 308), one at 6 inside the
  // RIFF size field.
  const struct {
    const char* what;
    size_t offset;  // where |value| is written (32 bits)
    uint32_t value;
    size_t cut;  // or where the file ends, when not 0
    const char* line;
  } cases[] = {
      {"not RIFF", 0, AviFourCc('R', 'I', 'F', 'X'), 0, "Not a RIFF file!"},
      {"not AVI", 8, AviFourCc('W', 'A', 'V', 'E'), 0, "Not an AVI file!"},
      {"must use the index", kAviMainHeader + 12, 0x10830, 0,
       "Unsupported or corrupt AVI format"},
      {"no streams", kAviMainHeader + 24, 0, 0,
       "Unsupported or corrupt AVI format"},
      {"video of length 0", kAviVideoStreamHeader + 32, 0, 0,
       "Unsupported or corrupt AVI format"},
      {"stream list entered again", 92, 0, 0,
       "Unsupported or corrupt AVI format"},
      {"no movie list", kAviMoviCode, AviFourCc('m', 'o', 'v', 'x'), 0,
       "Unsupported or corrupt AVI format"},
      {"format too short", 168, 20, 0, "Unsupported or corrupt AVI format"},
      {"cut in the headers", 0, AviFourCc('R', 'I', 'F', 'F'), 300,
       "Unsupported or corrupt AVI format"},
      {"cut in the RIFF header", 0, AviFourCc('R', 'I', 'F', 'F'), 6,
       "Not an AVI file!"},
  };
  TraceLines trace;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = original;
    // Stores the value low byte first, as the file's numbers are, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    if (c.cut) bytes.resize(c.cut);
    const std::string path = Path("bad.avi");
    WriteFileBytes(path, bytes);
    trace.Drain();
    AviFile reader;
    EXPECT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, path.c_str()), -1);
    EXPECT_TRUE(TraceLines::Has(trace.Drain(), c.line));
    uint8_t buffer[16];
    int32_t length = sizeof(buffer);
    EXPECT_EQ(reader.ReadVideo(buffer, length), -1);
    // A failed open must be closed before the object is opened again.
    EXPECT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, good.c_str()), -1);
    EXPECT_EQ(reader.Close(), 0);
    // The good file must open on the same object, which shows that Close cleared everything the
    // failed open left behind.
    EXPECT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, good.c_str()), 0);
  }
  AviFile reader;
  EXPECT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, nullptr), -1);
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "\tfileName not valid!"));
  // Needed even though no file was opened: as in the cases above, the object takes no new open
  // until it is closed.
  reader.Close();
  EXPECT_EQ(reader.OpenAVIFile(AviFile::AVI_VIDEO, Path("missing.avi").c_str()),
            -1);
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Could not open file!"));
}

}  // namespace
}  // namespace morva
