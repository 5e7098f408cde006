// The AVI container of the media files: one object writes one file with a
// video stream and at most one audio stream, or reads the chunks of one
// stream of an existing file.
//
// Files written have their first chunk at offset 2048 (the header lists are
// padded with a "JUNK" chunk), word-aligned chunks and a legacy "idx1"
// index; every size and count that is known only at the end is patched when
// the file is closed.
#ifndef MORVA_MEDIA_FILE_AVIFILE_H_
#define MORVA_MEDIA_FILE_AVIFILE_H_

#include <cstdint>
#include <cstdio>
#include <vector>

namespace morva {

class CriticalSectionWrapper;

// A four-character code as it is stored: the first character in the low byte.
constexpr uint32_t AviFourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The file's main header: its code and size, then the 56 bytes stored.
struct AviMainHeader {
  uint32_t fcc = 0;
  uint32_t cb = 0;
  uint32_t microSecPerFrame = 0;
  uint32_t maxBytesPerSec = 0;
  uint32_t paddingGranularity = 0;
  uint32_t flags = 0;
  uint32_t totalFrames = 0;
  uint32_t initialFrames = 0;
  uint32_t streams = 0;
  uint32_t suggestedBufferSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t reserved[4] = {};
};

struct AviRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
};

// One stream's header: its code and size, then the 56 bytes stored.
struct AviStreamHeader {
  uint32_t fcc = 0;
  uint32_t cb = 0;
  uint32_t fccType = 0;  // "vids", "auds", ...
  uint32_t fccHandler = 0;
  uint32_t flags = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t initialFrames = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;  // rate / scale: frames (or samples) per second
  uint32_t start = 0;
  uint32_t length = 0;  // chunks of the stream
  uint32_t suggestedBufferSize = 0;
  uint32_t quality = 0;
  uint32_t sampleSize = 0;
  AviRect rcFrame;
};

// The video stream's format (40 bytes).
struct AviBitmapHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

// The audio stream's format (18 bytes).
struct AviAudioFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
};

class AviFile {
 public:
  enum AVIStreamType { AVI_AUDIO = 0, AVI_VIDEO = 1 };

  // Codec configuration and stream names kept per stream.
  static constexpr int32_t kMaxConfigLength = 64;
  static constexpr int32_t kMaxStreamNameLength = 32;
  // File names are shorter than this many characters.
  static constexpr size_t kMaxNameCharacters = 1024;
  // The RIFF size field counts 32 bits: a chunk that would take the file
  // beyond it (index included) is refused.
  static constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull + 8;

  AviFile();
  ~AviFile();
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  // Writing. The streams are declared first, then the file is created.
  // |configLength| is 0..kMaxConfigLength bytes.
  int32_t CreateVideoStream(const AviStreamHeader& videoStreamHeader,
                            const AviBitmapHeader& bitmapHeader,
                            const uint8_t* config, int32_t configLength);
  int32_t CreateAudioStream(const AviStreamHeader& audioStreamHeader,
                            const AviAudioFormat& audioFormat);
  int32_t Create(const char* fileNameUTF8);
  // The bytes the chunk took in the file (code, size, data, pad byte), or
  // -1; after a failed write the file still completes with the chunks
  // before it.
  int32_t WriteVideo(const uint8_t* data, int32_t length);
  int32_t WriteAudio(const uint8_t* data, int32_t length);

  // Reading one stream of a file.
  int32_t OpenAVIFile(AVIStreamType streamType, const char* fileNameUTF8,
                      bool loop = false);
  int32_t GetVideoStreamInfo(AviStreamHeader& videoStreamHeader,
                             AviBitmapHeader& bitmapHeader);
  int32_t GetAudioStreamInfo(AviAudioFormat& audioFormat);
  // |length| is the capacity of |data| on entry and the chunk's size on
  // return (0 on failure). A chunk above the capacity is skipped: -1, and
  // the next read goes on with the chunk after it.
  int32_t ReadVideo(uint8_t* data, int32_t& length);
  int32_t ReadAudio(uint8_t* data, int32_t& length);

  // Completes a file being written, closes a file being read, and resets the
  // object for another use. -1 when the written file could not be
  // completed.
  int32_t Close();

 private:
  enum AviMode { kNotSet, kRead, kWrite };

  struct IndexEntry {
    uint32_t code;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
  };

  void ResetLocked();
  int32_t CloseLocked();

  // Writing.
  bool PutBytes(const void* data, size_t length);
  bool PutLE16(uint16_t value);
  bool PutLE32(uint32_t value);
  // Writes a size of 0 and returns the offset just behind it.
  uint64_t PutSizePlaceholder();
  // Writes at |mark| - 4 the bytes from |mark| to the end of the file.
  bool PatchSize(uint64_t mark);
  bool PatchValue(uint64_t offset, uint32_t value);
  bool WriteHeaders();
  bool WriteMainHeader();
  bool WriteStreamHeader(const AviStreamHeader& header,
                         uint64_t* lengthOffset);
  bool WriteVideoStreamList();
  bool WriteAudioStreamList();
  bool WriteStreamName();
  int32_t WriteChunk(uint32_t code, const uint8_t* data, int32_t length);
  void MakeChunkCodes();
  bool CompleteFile();

  // Reading.
  bool GetBytes(void* data, size_t length);
  bool GetLE16(uint16_t* value);
  bool GetLE32(uint32_t* value);
  bool Skip(uint64_t length);
  bool SeekTo(uint64_t position);
  int32_t ReadRIFF();
  int32_t ReadHeaders();
  bool ReadRecord(uint8_t* record, uint32_t size);
  bool ReadMainHeader();
  bool ReadStreamHeader(AviStreamHeader* header);
  bool ReadVideoFormat(uint64_t listEnd);
  bool ReadAudioFormat(uint64_t listEnd);
  bool ReadStreamListRest(uint64_t listEnd, uint8_t* config,
                          int32_t* configLength, char* name);
  int32_t ReadMoviSubChunk(uint8_t* data, int32_t& length, uint32_t tag1,
                           uint32_t tag2 = 0);

  CriticalSectionWrapper* crit_;
  FILE* file_;

  AviMainHeader mainHeader_;
  AviStreamHeader videoStreamHeader_;
  AviStreamHeader audioStreamHeader_;
  AviBitmapHeader videoFormat_;
  AviAudioFormat audioFormat_;
  uint8_t videoConfig_[kMaxConfigLength];
  int32_t videoConfigLength_;
  uint8_t audioConfig_[kMaxConfigLength];
  int32_t audioConfigLength_;
  char videoStreamName_[kMaxStreamNameLength + 1];
  char audioStreamName_[kMaxStreamNameLength + 1];

  AviMode aviMode_;
  bool videoStream_;
  bool audioStream_;
  bool created_;
  bool reading_;

  // Writer.
  uint64_t bytesWritten_;
  bool writeFailed_;
  uint64_t riffSizeMark_;
  uint64_t moviSizeMark_;
  uint64_t totalFramesOffset_;
  uint64_t videoLengthOffset_;
  uint64_t audioLengthOffset_;
  uint64_t moviOffset_;
  uint32_t videoFrames_;
  uint32_t audioFrames_;
  uint32_t videoCodeWrite_;
  uint32_t audioCodeWrite_;
  std::vector<IndexEntry> index_;

  // Reader.
  AVIStreamType streamType_;
  bool loop_;
  uint64_t bytesRead_;  // the reader's file position
  uint64_t dataStartByte_;
  int32_t videoStreamNumber_;
  int32_t audioStreamNumber_;
  uint32_t framesRead_;
  // A matching chunk was seen since the reader last started at the first
  // chunk: a looping reader without one has nothing to give.
  bool matchedSinceStart_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_AVIFILE_H_
