/*
 * Writes and reads AVI files with at most one video and one audio stream. A writer describes its
 * streams, calls Create to lay down the headers, appends chunks, and gets a finished file through
 * Close, which fills in sizes and frame counts and adds the index. A reader opens a file for one
 * stream type; the headers are parsed up to the first movie chunk, and each read walks on from
 * there. aviMode_ keeps the two uses apart until Close resets the object. Public methods take
 * crit_, and private helpers rely on it being held. bytesWritten_ and bytesRead_ track the file
 * position, from which sizes and list ends are derived.
 */
#include "morva/media_file/avifile.h"

#include <algorithm>
#include <cstring>

#include "morva/media_file/mediafilebytes.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// These codes go out through PutLE32 and are compared with what GetLE32 loads, so the first
// character has to sit in the low byte for the file to begin with the letters in reading order.
constexpr uint32_t kAviRiff = AviFourCc('R', 'I', 'F', 'F');
constexpr uint32_t kAviAvi = AviFourCc('A', 'V', 'I', ' ');
constexpr uint32_t kAviList = AviFourCc('L', 'I', 'S', 'T');
constexpr uint32_t kAviHdrl = AviFourCc('h', 'd', 'r', 'l');
constexpr uint32_t kAviAvih = AviFourCc('a', 'v', 'i', 'h');
constexpr uint32_t kAviStrl = AviFourCc('s', 't', 'r', 'l');
constexpr uint32_t kAviStrh = AviFourCc('s', 't', 'r', 'h');
constexpr uint32_t kAviStrf = AviFourCc('s', 't', 'r', 'f');
constexpr uint32_t kAviStrd = AviFourCc('s', 't', 'r', 'd');
constexpr uint32_t kAviStrn = AviFourCc('s', 't', 'r', 'n');
constexpr uint32_t kAviJunk = AviFourCc('J', 'U', 'N', 'K');
constexpr uint32_t kAviMovi = AviFourCc('m', 'o', 'v', 'i');
constexpr uint32_t kAviRec = AviFourCc('r', 'e', 'c', ' ');
constexpr uint32_t kAviIdx1 = AviFourCc('i', 'd', 'x', '1');
constexpr uint32_t kAviVids = AviFourCc('v', 'i', 'd', 's');
constexpr uint32_t kAviAuds = AviFourCc('a', 'u', 'd', 's');
// The handler code decides the layout in two places: I420 video gets "db" chunk codes in
// MakeChunkCodes, and M4S2 has its configuration stored inside "strf" by WriteVideoStreamList.
constexpr uint32_t kAviI420 = AviFourCc('I', '4', '2', '0');
constexpr uint32_t kAviM4s2 = AviFourCc('M', '4', 'S', '2');

// Main header flags: has an index, trust the chunk types, was a capture
// file; interleaved with two streams. Must-use-index is not supported.
constexpr uint32_t kAviFlagsOneStream = 0x10810;
constexpr uint32_t kAviFlagsTwoStreams = 0x10910;
constexpr uint32_t kAviFlagMustUseIndex = 0x20;

// Payload size of both "avih" and "strh" as written here. ReadRecord clears this many bytes, so
// the buffers passed to it must be at least this large.
constexpr uint32_t kAviHeaderRecordSize = 56;
constexpr uint32_t kAviBitmapHeaderSize = 40;
constexpr uint32_t kAviAudioFormatSize = 18;
// The first chunk of the movie list starts here in files we write.
constexpr uint32_t kAviHeaderPadTarget = 2008;

// Stored in every "strn" chunk we write: the name, its terminator and one
// more zero byte, so the chunk stays word-aligned.
constexpr char kAviStreamName[12] = "Morva.avi ";

// Chunk code of stream |number| with the two trailing characters.
uint32_t AviStreamCode(int32_t number, char c, char d) {
  // Numbers other than 1 and 2 fall back to '0'. Audio as stream 1 gives "01wb", for example.
  const char n = number == 1 ? '1' : number == 2 ? '2' : '0';
  return AviFourCc('0', n, c, d);
}

// Names of up to 1023 characters (UTF-8 sequences) are taken.
bool AviNameFits(const char* nameUTF8) {
  if (!nameUTF8) return false;
  size_t characters = 0;
  for (const char* p = nameUTF8; *p; ++p) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a two-byte letter
    // counts as one character.
    if ((static_cast<uint8_t>(*p) & 0xC0) != 0x80) ++characters;
  }
  return characters < AviFile::kMaxNameCharacters;
}

}  // namespace

AviFile::AviFile()
    : crit_(CriticalSectionWrapper::CreateCriticalSection()), file_(nullptr) {
  // No other thread can know the object yet, so the reset runs without the lock.
  ResetLocked();
}

AviFile::~AviFile() {
  // Close completes a file still being written and takes crit_ itself, so the lock may be deleted
  // only afterwards.
  Close();
  delete crit_;
}

// Puts the state back to that of a new object. It neither closes nor clears file_, so CloseLocked
// has to deal with the file first.
void AviFile::ResetLocked() {
  mainHeader_ = AviMainHeader();
  videoStreamHeader_ = AviStreamHeader();
  audioStreamHeader_ = AviStreamHeader();
  videoFormat_ = AviBitmapHeader();
  audioFormat_ = AviAudioFormat();
  std::memset(videoConfig_, 0, sizeof(videoConfig_));
  videoConfigLength_ = 0;
  std::memset(audioConfig_, 0, sizeof(audioConfig_));
  audioConfigLength_ = 0;
  std::memset(videoStreamName_, 0, sizeof(videoStreamName_));
  std::memset(audioStreamName_, 0, sizeof(audioStreamName_));
  aviMode_ = kNotSet;
  videoStream_ = false;
  audioStream_ = false;
  created_ = false;
  reading_ = false;
  bytesWritten_ = 0;
  writeFailed_ = false;
  riffSizeMark_ = 0;
  moviSizeMark_ = 0;
  totalFramesOffset_ = 0;
  videoLengthOffset_ = 0;
  audioLengthOffset_ = 0;
  moviOffset_ = 0;
  videoFrames_ = 0;
  audioFrames_ = 0;
  videoCodeWrite_ = 0;
  audioCodeWrite_ = 0;
  index_.clear();
  streamType_ = AVI_AUDIO;
  loop_ = false;
  bytesRead_ = 0;
  dataStartByte_ = 0;
  videoStreamNumber_ = 0;
  audioStreamNumber_ = 0;
  framesRead_ = 0;
  matchedSinceStart_ = false;
}

// ---------------------------------------------------------------------------
// Writing

int32_t AviFile::CreateVideoStream(const AviStreamHeader& videoStreamHeader,
                                   const AviBitmapHeader& bitmapHeader,
                                   const uint8_t* config,
                                   int32_t configLength) {
  CriticalSectionScoped lock(crit_);
  // Streams can be described, or described again to replace the earlier values, until Create
  // succeeds. After that the headers are in the file and a change would no longer reach it.
  if (aviMode_ == kRead || created_) return -1;
  if (configLength < 0 || configLength > kMaxConfigLength ||
      (configLength > 0 && !config)) {
    return -1;
  }
  aviMode_ = kWrite;
  videoStream_ = true;
  videoStreamHeader_ = videoStreamHeader;
  videoFormat_ = bitmapHeader;
  // The length alone says how much of videoConfig_ counts; with 0, old bytes may stay in the array
  // but are not written.
  videoConfigLength_ = configLength;
  if (configLength > 0) std::memcpy(videoConfig_, config, configLength);
  return 0;
}

int32_t AviFile::CreateAudioStream(const AviStreamHeader& audioStreamHeader,
                                   const AviAudioFormat& audioFormat) {
  CriticalSectionScoped lock(crit_);
  if (aviMode_ == kRead || created_) return -1;
  aviMode_ = kWrite;
  audioStream_ = true;
  audioStreamHeader_ = audioStreamHeader;
  audioFormat_ = audioFormat;
  return 0;
}

int32_t AviFile::Create(const char* fileNameUTF8) {
  CriticalSectionScoped lock(crit_);
  // At least one stream must have been described, since describing one is what sets kWrite. A
  // second Create without a Close in between is refused.
  if (aviMode_ != kWrite || (!videoStream_ && !audioStream_) || created_) {
    return -1;
  }
  if (!AviNameFits(fileNameUTF8)) {
    return -1;
  }
  // An existing file of this name is truncated. On a failure here or below, the mode and the
  // stream descriptions stay, so Create can be called again, perhaps with another name.
  file_ = std::fopen(fileNameUTF8, "w+b");
  if (!file_) {
    Trace::Add(kTraceError, kTraceVideo, -1,
               "AviFile::Create(): could not create the file!");
    return -1;
  }
  bytesWritten_ = 0;
  writeFailed_ = false;
  MakeChunkCodes();
  // The sizes are not known yet, so zeros are written and the offsets behind them kept as marks.
  // PutSizePlaceholder does not report a failure itself, but writeFailed_ makes the next Put
  // return false, so ok still catches it.
  bool ok = PutLE32(kAviRiff);
  riffSizeMark_ = PutSizePlaceholder();
  ok = ok && PutLE32(kAviAvi) && WriteHeaders() && PutLE32(kAviList);
  moviSizeMark_ = PutSizePlaceholder();
  // Index offsets count from the "movi" tag itself, which starts at 2044 after the padded headers.
  // The first chunk at 2048 therefore gets offset 4.
  moviOffset_ = bytesWritten_;
  ok = ok && PutLE32(kAviMovi) && !writeFailed_;
  if (!ok) {
    Trace::Add(kTraceError, kTraceVideo, -1,
               "AviFile::Create(): could not write the headers!");
    std::fclose(file_);
    file_ = nullptr;
    writeFailed_ = false;
    return -1;
  }
  created_ = true;
  index_.clear();
  return 0;
}

// The stream numbers must match the order in which WriteHeaders writes the stream lists: video is
// stream 00 if present, and audio is 01 behind it or 00 on its own.
void AviFile::MakeChunkCodes() {
  videoCodeWrite_ = videoStreamHeader_.fccHandler == kAviI420
                        ? AviFourCc('0', '0', 'd', 'b')
                        : AviFourCc('0', '0', 'd', 'c');
  audioCodeWrite_ = videoStream_ ? AviFourCc('0', '1', 'w', 'b')
                                 : AviFourCc('0', '0', 'w', 'b');
}

bool AviFile::PutBytes(const void* data, size_t length) {
  // A failure is sticky: after one short write nothing more goes out until CompleteFile clears the
  // flag, so no later bytes can land behind a gap.
  if (writeFailed_) return false;
  const size_t written = std::fwrite(data, 1, length, file_);
  // Bytes of a partial write are counted too. WriteChunk sets the count back to the start of the
  // broken chunk.
  bytesWritten_ += written;
  if (written != length) writeFailed_ = true;
  return !writeFailed_;
}

bool AviFile::PutLE16(uint16_t value) {
  uint8_t bytes[2];
  media_bytes::StoreLE16(bytes, value);
  return PutBytes(bytes, sizeof(bytes));
}

bool AviFile::PutLE32(uint32_t value) {
  uint8_t bytes[4];
  media_bytes::StoreLE32(bytes, value);
  return PutBytes(bytes, sizeof(bytes));
}

// Returns the offset just behind the 4-byte size field, which is where the bytes counted by that
// size begin. PatchSize relies on this.
uint64_t AviFile::PutSizePlaceholder() {
  PutLE32(0);
  return bytesWritten_;
}

// Overwrites four bytes already in the file, then returns to the end so that the next Put appends.
// bytesWritten_ does not change, since the file has not grown.
bool AviFile::PatchValue(uint64_t offset, uint32_t value) {
  if (writeFailed_) return false;
  uint8_t bytes[4];
  media_bytes::StoreLE32(bytes, value);
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes, 1, sizeof(bytes), file_) != sizeof(bytes) ||
      std::fseek(file_, static_cast<long>(bytesWritten_), SEEK_SET) != 0) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

bool AviFile::PatchSize(uint64_t mark) {
  // The header list has its mark at 20, so its size goes to offset 16 and counts the bytes from 20
  // up to the current end. The call must therefore come before anything that lies outside the list
  // is written.
  return PatchValue(mark - 4, static_cast<uint32_t>(bytesWritten_ - mark));
}

bool AviFile::WriteHeaders() {
  bool ok = PutLE32(kAviList);
  const uint64_t hdrlMark = PutSizePlaceholder();
  ok = ok && PutLE32(kAviHdrl) && WriteMainHeader();
  // Video comes before audio because the chunk codes from MakeChunkCodes number the streams in
  // this order.
  if (videoStream_) ok = ok && WriteVideoStreamList();
  if (audioStream_) ok = ok && WriteAudioStreamList();
  ok = ok && PatchSize(hdrlMark);
  // The list content starts at offset 20. The 8-byte junk header and a payload of 2008 minus
  // hdrlSize end at 2036, and the "LIST" code, its size and "movi" take the remaining 12 bytes to
  // 2048. Headers above 2008 bytes, for instance through a long codec configuration, leave no
  // room, and Create fails.
  const uint64_t hdrlSize = bytesWritten_ - hdrlMark;
  if (!ok || hdrlSize > kAviHeaderPadTarget) return false;
  // The padding puts the first chunk at offset 2048 whatever the headers
  // took.
  const uint32_t junk = kAviHeaderPadTarget - static_cast<uint32_t>(hdrlSize);
  ok = PutLE32(kAviJunk) && PutLE32(junk);
  static const uint8_t kZeros[256] = {};
  for (uint32_t left = junk; ok && left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, sizeof(kZeros));
    ok = PutBytes(kZeros, n);
    left -= n;
  }
  return ok;
}

bool AviFile::WriteMainHeader() {
  uint32_t frameRate = 0;
  if (videoStream_) {
    // A scale of 0 counts as 1 to avoid dividing by zero. Both divisions drop the fraction: 25/1
    // gives 25 and 40000 microseconds per frame, while 30000/1001 gives 29 and 34482. A rate below
    // the scale gives 0, and the field is then written as 0.
    const uint32_t scale =
        videoStreamHeader_.scale == 0 ? 1 : videoStreamHeader_.scale;
    frameRate = videoStreamHeader_.rate / scale;
  }
  const uint32_t streams = (videoStream_ ? 1 : 0) + (audioStream_ ? 1 : 0);
  bool ok = PutLE32(kAviAvih) && PutLE32(kAviHeaderRecordSize) &&
            PutLE32(frameRate ? 1000000 / frameRate : 0) &&  // per frame
            PutLE32(0) &&                                     // max bytes/s
            PutLE32(0) &&  // padding granularity
            PutLE32(streams == 2 ? kAviFlagsTwoStreams : kAviFlagsOneStream);
  // Taken just before the total frames field is written, so it points at the field itself and not
  // behind it as a size mark does. PatchValue needs the field's own offset.
  totalFramesOffset_ = bytesWritten_;
  const AviRect& r = videoStreamHeader_.rcFrame;
  const uint32_t width =
      videoStream_ ? static_cast<uint32_t>(r.right - r.left) : 0;
  const uint32_t height =
      videoStream_ ? static_cast<uint32_t>(r.bottom - r.top) : 0;
  ok = ok && PutLE32(0) &&  // total frames, patched
       PutLE32(0) &&        // initial frames
       PutLE32(streams) &&
       PutLE32(videoStream_ ? videoStreamHeader_.suggestedBufferSize : 0) &&
       PutLE32(width) && PutLE32(height);
  for (int i = 0; i < 4; ++i) ok = ok && PutLE32(0);
  return ok;
}

// Writes the "strh" chunk and hands back in lengthOffset where its length field lies, because the
// number of chunks is known only when the file is completed.
bool AviFile::WriteStreamHeader(const AviStreamHeader& h,
                                uint64_t* lengthOffset) {
  bool ok = PutLE32(kAviStrh) && PutLE32(kAviHeaderRecordSize) &&
            PutLE32(h.fccType) && PutLE32(h.fccHandler) && PutLE32(h.flags) &&
            PutLE16(h.priority) && PutLE16(h.language) &&
            PutLE32(h.initialFrames) && PutLE32(h.scale) && PutLE32(h.rate) &&
            PutLE32(h.start);
  *lengthOffset = bytesWritten_;
  ok = ok && PutLE32(0) &&  // length, patched
       PutLE32(h.suggestedBufferSize) && PutLE32(h.quality) &&
       PutLE32(h.sampleSize) &&
       PutLE16(static_cast<uint16_t>(h.rcFrame.left)) &&
       PutLE16(static_cast<uint16_t>(h.rcFrame.top)) &&
       PutLE16(static_cast<uint16_t>(h.rcFrame.right)) &&
       PutLE16(static_cast<uint16_t>(h.rcFrame.bottom));
  return ok;
}

bool AviFile::WriteStreamName() {
  return PutLE32(kAviStrn) && PutLE32(sizeof(kAviStreamName)) &&
         PutBytes(kAviStreamName, sizeof(kAviStreamName));
}

bool AviFile::WriteVideoStreamList() {
  bool ok = PutLE32(kAviList);
  const uint64_t listMark = PutSizePlaceholder();
  ok = ok && PutLE32(kAviStrl) &&
       WriteStreamHeader(videoStreamHeader_, &videoLengthOffset_);
  // One codec's configuration travels inside the format chunk, every
  // other's in a chunk of its own.
  const bool configInFormat = videoStreamHeader_.fccHandler == kAviM4s2;
  // With 30 bytes of M4S2 configuration the chunk size is 70. The bitmap header's own size field
  // is written as the caller gave it; ReadVideoFormat takes what lies beyond that size as
  // configuration, so a value of 40 there brings the 30 bytes back.
  const uint32_t formatSize =
      kAviBitmapHeaderSize +
      (configInFormat ? static_cast<uint32_t>(videoConfigLength_) : 0);
  const AviBitmapHeader& f = videoFormat_;
  ok = ok && PutLE32(kAviStrf) && PutLE32(formatSize) && PutLE32(f.size) &&
       PutLE32(static_cast<uint32_t>(f.width)) &&
       PutLE32(static_cast<uint32_t>(f.height)) && PutLE16(f.planes) &&
       PutLE16(f.bitCount) && PutLE32(f.compression) && PutLE32(f.sizeImage) &&
       PutLE32(static_cast<uint32_t>(f.xPelsPerMeter)) &&
       PutLE32(static_cast<uint32_t>(f.yPelsPerMeter)) && PutLE32(f.clrUsed) &&
       PutLE32(f.clrImportant);
  const uint8_t pad = 0;
  if (videoConfigLength_ > 0) {
    if (configInFormat) {
      ok = ok && PutBytes(videoConfig_, videoConfigLength_);
    } else {
      ok = ok && PutLE32(kAviStrd) &&
           PutLE32(static_cast<uint32_t>(videoConfigLength_)) &&
           PutBytes(videoConfig_, videoConfigLength_);
    }
    // Chunks start at even offsets. The pad byte is not part of the chunk's own size, but it does
    // count in the size of the surrounding list.
    if (videoConfigLength_ % 2) ok = ok && PutBytes(&pad, 1);
  }
  // The name is the last chunk of the list, so the list size can be patched right after it.
  ok = ok && WriteStreamName() && PatchSize(listMark);
  return ok;
}

// The format record is the fixed 18 bytes, with cbSize written as given and no extra format bytes
// behind it.
bool AviFile::WriteAudioStreamList() {
  bool ok = PutLE32(kAviList);
  const uint64_t listMark = PutSizePlaceholder();
  const AviAudioFormat& f = audioFormat_;
  ok = ok && PutLE32(kAviStrl) &&
       WriteStreamHeader(audioStreamHeader_, &audioLengthOffset_) &&
       PutLE32(kAviStrf) && PutLE32(kAviAudioFormatSize) &&
       PutLE16(f.formatTag) && PutLE16(f.channels) &&
       PutLE32(f.samplesPerSec) && PutLE32(f.avgBytesPerSec) &&
       PutLE16(f.blockAlign) && PutLE16(f.bitsPerSample) &&
       PutLE16(f.cbSize) && WriteStreamName() && PatchSize(listMark);
  return ok;
}

int32_t AviFile::WriteVideo(const uint8_t* data, int32_t length) {
  CriticalSectionScoped lock(crit_);
  if (aviMode_ != kWrite || !created_ || !videoStream_) return -1;
  const int32_t result = WriteChunk(videoCodeWrite_, data, length);
  // A chunk that was written returns at least 8, its header, so even an empty frame is counted.
  // The count ends up in the main header and in the stream's length field.
  if (result > 0) ++videoFrames_;
  return result;
}

int32_t AviFile::WriteAudio(const uint8_t* data, int32_t length) {
  CriticalSectionScoped lock(crit_);
  if (aviMode_ != kWrite || !created_ || !audioStream_) return -1;
  const int32_t result = WriteChunk(audioCodeWrite_, data, length);
  // Counts chunks, not samples; CompleteFile stores this number as the length of the audio stream.
  if (result > 0) ++audioFrames_;
  return result;
}

// Appends one chunk and its index entry, and returns the bytes added to the file with header and
// padding. Five bytes of data take 8 + 5 + 1 = 14.
int32_t AviFile::WriteChunk(uint32_t code, const uint8_t* data,
                            int32_t length) {
  if (writeFailed_ || length < 0 || (length > 0 && !data)) return -1;
  const uint32_t pad = static_cast<uint32_t>(length) & 1;
  const uint64_t chunkBytes = 8 + static_cast<uint64_t>(length) + pad;
  // What the file will hold once this chunk and its index entry are in:
  // the RIFF size must still fit its field. Written past 4 GB, the sizes
  // would wrap and no reader could find the chunks or the index.
  const uint64_t indexBytes = 8 + 16 * (static_cast<uint64_t>(index_.size()) + 1);
  // A refusal here writes nothing and does not set writeFailed_, so a smaller chunk may still fit
  // and Close can complete the file with the index space set aside.
  if (bytesWritten_ + chunkBytes + indexBytes > kMaxFileBytes) {
    Trace::Add(kTraceError, kTraceVideo, -1,
               "AviFile::WriteChunk(): the file would exceed 4 GB!");
    return -1;
  }
  const uint64_t start = bytesWritten_;
  const uint8_t zero = 0;
  const bool ok = PutLE32(code) && PutLE32(static_cast<uint32_t>(length)) &&
                  (length == 0 || PutBytes(data, length)) &&
                  (!pad || PutBytes(&zero, 1));
  if (!ok) {
    // The file ends before this chunk; Close completes it from there.
    Trace::Add(kTraceError, kTraceVideo, -1,
               "AviFile::WriteChunk(): write failed after %llu bytes!",
               static_cast<unsigned long long>(start));
    // writeFailed_ stays set, so further chunks are refused. CompleteFile uses this offset to
    // overwrite the broken chunk.
    bytesWritten_ = start;
    return -1;
  }
  // The entry is added only once the whole chunk is out, so the index never names a broken one.
  // Its size leaves out the pad byte, as the chunk header does.
  index_.push_back(
      IndexEntry{code, 0, static_cast<uint32_t>(start - moviOffset_),
                 static_cast<uint32_t>(length)});
  return static_cast<int32_t>(chunkBytes);
}

// Turns the open file into a finished one: the movie size and the counts are patched, the index is
// appended, and the RIFF size comes last.
bool AviFile::CompleteFile() {
  if (writeFailed_) {
    // Try to end the file behind the last whole chunk.
    std::clearerr(file_);
    writeFailed_ = false;
    if (std::fseek(file_, static_cast<long>(bytesWritten_), SEEK_SET) != 0) {
      writeFailed_ = true;
      return false;
    }
  }
  // The movie list ends here, so its size has to be patched before the index is appended. A single
  // 14-byte chunk gives 4 + 14 = 18, with the "movi" tag included.
  bool ok = PatchSize(moviSizeMark_) &&
            PatchValue(totalFramesOffset_, videoFrames_);
  if (videoStream_) ok = ok && PatchValue(videoLengthOffset_, videoFrames_);
  if (audioStream_) ok = ok && PatchValue(audioLengthOffset_, audioFrames_);
  ok = ok && PutLE32(kAviIdx1) &&
       PutLE32(static_cast<uint32_t>(16 * index_.size()));
  for (const IndexEntry& e : index_) {
    ok = ok && PutLE32(e.code) && PutLE32(e.flags) && PutLE32(e.offset) &&
         PutLE32(e.size);
  }
  // Counts up to the end of the index. With that single 14-byte chunk the file has 2048 + 14 + 24
  // = 2086 bytes, and the RIFF size is 2086 - 8 = 2078.
  ok = ok && PatchSize(riffSizeMark_);
  index_.clear();
  // Buffered data may fail to reach the file only now, so the flush is part of the result.
  return ok && std::fflush(file_) == 0;
}

// ---------------------------------------------------------------------------
// Closing

int32_t AviFile::Close() {
  CriticalSectionScoped lock(crit_);
  return CloseLocked();
}

// Completes a written file, closes it and resets the object even if a step failed, so the object
// can be used again for either purpose. Without an open file it returns 0.
int32_t AviFile::CloseLocked() {
  int32_t result = 0;
  if (file_) {
    if (aviMode_ == kWrite && created_ && !CompleteFile()) {
      Trace::Add(kTraceError, kTraceVideo, -1,
                 "AviFile::Close(): could not complete the AVI file!");
      result = -1;
    }
    // A failed close can mean lost data when writing; when reading it has no effect on the result.
    if (std::fclose(file_) != 0 && aviMode_ == kWrite) result = -1;
    file_ = nullptr;
  }
  ResetLocked();
  return result;
}

// ---------------------------------------------------------------------------
// Reading

bool AviFile::GetBytes(void* data, size_t length) {
  const size_t got = std::fread(data, 1, length, file_);
  // Bytes of a short read count as well, which keeps bytesRead_ equal to the file position.
  bytesRead_ += got;
  return got == length;
}

bool AviFile::GetLE16(uint16_t* value) {
  uint8_t bytes[2];
  if (!GetBytes(bytes, sizeof(bytes))) return false;
  *value = media_bytes::LoadLE16(bytes);
  return true;
}

bool AviFile::GetLE32(uint32_t* value) {
  uint8_t bytes[4];
  if (!GetBytes(bytes, sizeof(bytes))) return false;
  *value = media_bytes::LoadLE32(bytes);
  return true;
}

bool AviFile::Skip(uint64_t length) {
  if (length == 0) return true;
  // Seeking beyond the end of the file normally succeeds, so a skip that is too long shows up only
  // when the next read fails.
  if (std::fseek(file_, static_cast<long>(length), SEEK_CUR) != 0) return false;
  bytesRead_ += length;
  return true;
}

bool AviFile::SeekTo(uint64_t position) {
  if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
    return false;
  }
  bytesRead_ = position;
  return true;
}

int32_t AviFile::OpenAVIFile(AVIStreamType streamType,
                             const char* fileNameUTF8, bool loop) {
  Trace::Add(kTraceStateInfo, kTraceVideo, -1, "OpenAVIFile(%s)",
             fileNameUTF8 ? fileNameUTF8 : "");
  CriticalSectionScoped lock(crit_);
  if (aviMode_ != kNotSet) return -1;
  // The mode is set before the checks, so after a failed open Close must be called before the
  // object can be opened or used for writing. Until then reading_ is false and the read methods
  // return -1.
  aviMode_ = kRead;
  if (!AviNameFits(fileNameUTF8)) {
    Trace::Add(kTraceError, kTraceVideo, -1, "\tfileName not valid!");
    return -1;
  }
  file_ = std::fopen(fileNameUTF8, "rb");
  if (!file_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Could not open file!");
    return -1;
  }
  bytesRead_ = 0;
  if (ReadRIFF() != 0) {
    std::fclose(file_);
    file_ = nullptr;
    return -1;
  }
  if (ReadHeaders() != 0) {
    std::fclose(file_);
    file_ = nullptr;
    Trace::Add(kTraceError, kTraceVideo, -1,
               "Unsupported or corrupt AVI format");
    return -1;
  }
  // The position is just behind the "movi" tag, at the first chunk. A looping reader returns here.
  dataStartByte_ = bytesRead_;
  reading_ = true;
  loop_ = loop;
  streamType_ = streamType;
  framesRead_ = 0;
  matchedSinceStart_ = false;
  return 0;
}

int32_t AviFile::ReadRIFF() {
  uint32_t tag = 0;
  uint32_t size = 0;
  if (!GetLE32(&tag) || tag != kAviRiff) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Not a RIFF file!");
    return -1;
  }
  // The RIFF size is read to get past it and is not compared with the length of the file.
  if (!GetLE32(&size) || !GetLE32(&tag) || tag != kAviAvi) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Not an AVI file!");
    return -1;
  }
  return 0;
}

// A shorter record leaves the missing fields 0; the bytes of a longer one
// are skipped.
bool AviFile::ReadRecord(uint8_t* record, uint32_t size) {
  std::memset(record, 0, kAviHeaderRecordSize);
  // A 48-byte stream header, for example, leaves the last 8 bytes zero and so an empty frame
  // rectangle. A 61-byte record is read up to 56, and the skip takes the other 5 bytes and the pad
  // byte.
  const uint32_t n = std::min(size, kAviHeaderRecordSize);
  if (!GetBytes(record, n)) return false;
  return Skip(static_cast<uint64_t>(size - n) + (size & 1));
}

bool AviFile::ReadMainHeader() {
  uint32_t size = 0;
  if (!GetLE32(&mainHeader_.fcc) || mainHeader_.fcc != kAviAvih ||
      !GetLE32(&size)) {
    return false;
  }
  uint8_t r[56];
  if (!ReadRecord(r, size)) return false;
  AviMainHeader& h = mainHeader_;
  h.cb = size;
  h.microSecPerFrame = media_bytes::LoadLE32(r);
  h.maxBytesPerSec = media_bytes::LoadLE32(r + 4);
  h.paddingGranularity = media_bytes::LoadLE32(r + 8);
  h.flags = media_bytes::LoadLE32(r + 12);
  h.totalFrames = media_bytes::LoadLE32(r + 16);
  h.initialFrames = media_bytes::LoadLE32(r + 20);
  h.streams = media_bytes::LoadLE32(r + 24);
  h.suggestedBufferSize = media_bytes::LoadLE32(r + 28);
  h.width = media_bytes::LoadLE32(r + 32);
  h.height = media_bytes::LoadLE32(r + 36);
  for (int i = 0; i < 4; ++i) h.reserved[i] = media_bytes::LoadLE32(r + 40 + 4 * i);
  // A file whose chunks must be played in index order is refused, because the reader walks them in
  // file order and does not use the index.
  return (h.flags & kAviFlagMustUseIndex) == 0 && h.streams != 0;
}

bool AviFile::ReadStreamHeader(AviStreamHeader* h) {
  uint32_t size = 0;
  if (!GetLE32(&h->fcc) || h->fcc != kAviStrh || !GetLE32(&size)) return false;
  uint8_t r[56];
  if (!ReadRecord(r, size)) return false;
  h->cb = size;
  h->fccType = media_bytes::LoadLE32(r);
  h->fccHandler = media_bytes::LoadLE32(r + 4);
  h->flags = media_bytes::LoadLE32(r + 8);
  h->priority = media_bytes::LoadLE16(r + 12);
  h->language = media_bytes::LoadLE16(r + 14);
  h->initialFrames = media_bytes::LoadLE32(r + 16);
  h->scale = media_bytes::LoadLE32(r + 20);
  h->rate = media_bytes::LoadLE32(r + 24);
  h->start = media_bytes::LoadLE32(r + 28);
  h->length = media_bytes::LoadLE32(r + 32);
  h->suggestedBufferSize = media_bytes::LoadLE32(r + 36);
  h->quality = media_bytes::LoadLE32(r + 40);
  h->sampleSize = media_bytes::LoadLE32(r + 44);
  // The rectangle is stored as signed 16-bit values, so the cast restores negative coordinates.
  h->rcFrame.left = static_cast<int16_t>(media_bytes::LoadLE16(r + 48));
  h->rcFrame.top = static_cast<int16_t>(media_bytes::LoadLE16(r + 50));
  h->rcFrame.right = static_cast<int16_t>(media_bytes::LoadLE16(r + 52));
  h->rcFrame.bottom = static_cast<int16_t>(media_bytes::LoadLE16(r + 54));
  return true;
}

// Reads from the header list up to and including the "movi" tag. It keeps the first video and the
// first audio stream; the lists of other streams are stepped over.
int32_t AviFile::ReadHeaders() {
  uint32_t tag = 0;
  uint32_t size = 0;
  if (!GetLE32(&tag) || tag != kAviList || !GetLE32(&size)) return -1;
  // bytesRead_ is just behind the size field here, so adding the padded size gives the offset of
  // whatever follows the list.
  const uint64_t hdrlEnd = bytesRead_ + size + (size & 1);
  if (!GetLE32(&tag) || tag != kAviHdrl) return -1;
  if (!ReadMainHeader()) return -1;

  int32_t streamNumber = 0;
  for (uint32_t i = 0; i < mainHeader_.streams; ++i) {
    if (!GetLE32(&tag) || tag != kAviList || !GetLE32(&size)) return -1;
    const uint64_t listEnd = bytesRead_ + size + (size & 1);
    if (!GetLE32(&tag) || tag != kAviStrl) return -1;
    AviStreamHeader header;
    if (!ReadStreamHeader(&header)) return -1;
    if (header.fccType == kAviVids && !videoStream_) {
      videoStreamHeader_ = header;
      // A video stream of length 0 fails the open. CompleteFile puts the number of video chunks in
      // that field, so a video file closed without a frame cannot be read back.
      if (!ReadVideoFormat(listEnd) || header.length == 0) return -1;
      videoStream_ = true;
      videoStreamNumber_ = streamNumber++;
    } else if (header.fccType == kAviAuds && !audioStream_) {
      audioStreamHeader_ = header;
      if (!ReadAudioFormat(listEnd)) return -1;
      audioStream_ = true;
      audioStreamNumber_ = streamNumber++;
    }
    // A list is never left behind its end, nor entered again.
    if (bytesRead_ > listEnd || !SeekTo(listEnd)) return -1;
  }
  if (!videoStream_ && !audioStream_) return -1;
  // Steps over further chunks inside the header list, behind the last stream list.
  if (bytesRead_ < hdrlEnd && !SeekTo(hdrlEnd)) return -1;

  if (!GetLE32(&tag) || !GetLE32(&size)) return -1;
  // One junk chunk may stand between the headers and the movie list, as in the files written here.
  // Another kind of chunk in this place fails the open.
  if (tag == kAviJunk) {
    if (!Skip(static_cast<uint64_t>(size) + (size & 1)) || !GetLE32(&tag) ||
        !GetLE32(&size)) {
      return -1;
    }
  }
  // The size of the movie list is not kept, so ReadMoviSubChunk goes on to the end of the file and
  // passes over the index like any chunk that does not match.
  if (tag != kAviList || !GetLE32(&tag) || tag != kAviMovi) return -1;
  return 0;
}

bool AviFile::ReadVideoFormat(uint64_t listEnd) {
  uint32_t tag = 0;
  uint32_t size = 0;
  if (!GetLE32(&tag) || tag != kAviStrf || !GetLE32(&size) ||
      size < kAviBitmapHeaderSize) {
    return false;
  }
  uint8_t r[kAviBitmapHeaderSize];
  if (!GetBytes(r, sizeof(r))) return false;
  AviBitmapHeader& f = videoFormat_;
  f.size = media_bytes::LoadLE32(r);
  f.width = static_cast<int32_t>(media_bytes::LoadLE32(r + 4));
  f.height = static_cast<int32_t>(media_bytes::LoadLE32(r + 8));
  f.planes = media_bytes::LoadLE16(r + 12);
  f.bitCount = media_bytes::LoadLE16(r + 14);
  f.compression = media_bytes::LoadLE32(r + 16);
  f.sizeImage = media_bytes::LoadLE32(r + 20);
  f.xPelsPerMeter = static_cast<int32_t>(media_bytes::LoadLE32(r + 24));
  f.yPelsPerMeter = static_cast<int32_t>(media_bytes::LoadLE32(r + 28));
  f.clrUsed = media_bytes::LoadLE32(r + 32);
  f.clrImportant = media_bytes::LoadLE32(r + 36);
  // Bytes behind the format's own size are codec configuration.
  const uint32_t formatSize =
      std::min(std::max(f.size, kAviBitmapHeaderSize), size);
  uint32_t rest = size - kAviBitmapHeaderSize;
  if (!Skip(formatSize - kAviBitmapHeaderSize)) return false;
  rest -= formatSize - kAviBitmapHeaderSize;
  // Configuration beyond kMaxConfigLength is dropped: the array is filled and the excess is
  // skipped along with the pad byte.
  const uint32_t kept = std::min<uint32_t>(rest, kMaxConfigLength);
  if (kept > 0) {
    if (!GetBytes(videoConfig_, kept)) return false;
    videoConfigLength_ = static_cast<int32_t>(kept);
  }
  if (!Skip(static_cast<uint64_t>(rest - kept) + (size & 1))) return false;
  // A "strd" chunk later in the list replaces the configuration found inside the format.
  return ReadStreamListRest(listEnd, videoConfig_, &videoConfigLength_,
                            videoStreamName_);
}

bool AviFile::ReadAudioFormat(uint64_t listEnd) {
  uint32_t tag = 0;
  uint32_t size = 0;
  // The record must hold the full 18 bytes including cbSize; a shorter format chunk fails the
  // open.
  if (!GetLE32(&tag) || tag != kAviStrf || !GetLE32(&size) ||
      size < kAviAudioFormatSize) {
    return false;
  }
  uint8_t r[kAviAudioFormatSize];
  if (!GetBytes(r, sizeof(r))) return false;
  AviAudioFormat& f = audioFormat_;
  f.formatTag = media_bytes::LoadLE16(r);
  f.channels = media_bytes::LoadLE16(r + 2);
  f.samplesPerSec = media_bytes::LoadLE32(r + 4);
  f.avgBytesPerSec = media_bytes::LoadLE32(r + 8);
  f.blockAlign = media_bytes::LoadLE16(r + 12);
  f.bitsPerSample = media_bytes::LoadLE16(r + 14);
  f.cbSize = media_bytes::LoadLE16(r + 16);
  const uint32_t rest = size - kAviAudioFormatSize;
  const uint32_t kept = std::min<uint32_t>(rest, kMaxConfigLength);
  if (kept > 0) {
    if (!GetBytes(audioConfig_, kept)) return false;
    audioConfigLength_ = static_cast<int32_t>(kept);
  }
  if (!Skip(static_cast<uint64_t>(rest - kept) + (size & 1))) return false;
  return ReadStreamListRest(listEnd, audioConfig_, &audioConfigLength_,
                            audioStreamName_);
}

// Takes the name and the codec configuration from the chunks behind the format and skips the
// others. The name buffer needs kMaxStreamNameLength + 1 bytes for the terminator. A chunk that
// overruns the list ends the loop behind listEnd, which ReadHeaders then refuses.
bool AviFile::ReadStreamListRest(uint64_t listEnd, uint8_t* config,
                                 int32_t* configLength, char* name) {
  while (bytesRead_ < listEnd) {
    uint32_t tag = 0;
    uint32_t size = 0;
    if (!GetLE32(&tag) || !GetLE32(&size)) return false;
    uint32_t kept = 0;
    if (tag == kAviStrn) {
      kept = std::min<uint32_t>(size, kMaxStreamNameLength);
      if (!GetBytes(name, kept)) return false;
      name[kept] = '\0';
    } else if (tag == kAviStrd) {
      kept = std::min<uint32_t>(size, kMaxConfigLength);
      if (!GetBytes(config, kept)) return false;
      *configLength = static_cast<int32_t>(kept);
    }
    if (!Skip(static_cast<uint64_t>(size - kept) + (size & 1))) return false;
  }
  return true;
}

int32_t AviFile::GetVideoStreamInfo(AviStreamHeader& videoStreamHeader,
                                    AviBitmapHeader& bitmapHeader) {
  CriticalSectionScoped lock(crit_);
  // The description is available after a successful open and also while writing, once Create has
  // succeeded.
  const bool readable = aviMode_ == kRead && reading_;
  const bool written = aviMode_ == kWrite && created_;
  if (!(readable || written) || !videoStream_) return -1;
  videoStreamHeader = videoStreamHeader_;
  bitmapHeader = videoFormat_;
  return 0;
}

int32_t AviFile::GetAudioStreamInfo(AviAudioFormat& audioFormat) {
  CriticalSectionScoped lock(crit_);
  if (aviMode_ != kRead || !reading_ || !audioStream_) return -1;
  audioFormat = audioFormat_;
  return 0;
}

int32_t AviFile::ReadAudio(uint8_t* data, int32_t& length) {
  CriticalSectionScoped lock(crit_);
  Trace::Add(kTraceDebug, kTraceVideo, -1, "AviFile::ReadAudio()");
  // Outside read mode length is left as it was; past this check a failure returns it as 0.
  if (aviMode_ != kRead) return -1;
  if (streamType_ != AVI_AUDIO || !reading_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "File not open as audio!");
    length = 0;
    return -1;
  }
  return ReadMoviSubChunk(data, length,
                          AviStreamCode(audioStreamNumber_, 'w', 'b'));
}

int32_t AviFile::ReadVideo(uint8_t* data, int32_t& length) {
  CriticalSectionScoped lock(crit_);
  Trace::Add(kTraceDebug, kTraceVideo, -1, "AviFile::ReadVideo()");
  if (aviMode_ != kRead) return -1;
  if (streamType_ != AVI_VIDEO || !reading_) {
    Trace::Add(kTraceError, kTraceVideo, -1, "File not open as video!");
    length = 0;
    return -1;
  }
  // Both codes are accepted, since compressed frames come as "dc" and uncompressed ones as "db".
  return ReadMoviSubChunk(data, length,
                          AviStreamCode(videoStreamNumber_, 'd', 'c'),
                          AviStreamCode(videoStreamNumber_, 'd', 'b'));
}

// Finds the next chunk with one of the two codes and copies it to data. On entry length is the
// capacity of data, on return the bytes of the chunk without padding, or 0 on failure. A tag2 of 0
// means there is no second code.
int32_t AviFile::ReadMoviSubChunk(uint8_t* data, int32_t& length,
                                  uint32_t tag1, uint32_t tag2) {
  const int32_t capacity = length;
  length = 0;
  if (!reading_ || !file_) {
    Trace::Add(kTraceDebug, kTraceVideo, -1,
               "AviFile::ReadMoviSubChunk(): File not open!");
    return -1;
  }
  for (;;) {
    uint32_t tag = 0;
    uint32_t size = 0;
    if (GetLE32(&tag) && GetLE32(&size)) {
      const uint64_t padded = static_cast<uint64_t>(size) + (size & 1);
      if (tag == tag1 || (tag2 != 0 && tag == tag2)) {
        // A negative capacity is tested first because the cast would turn it into a huge one.
        if (capacity < 0 || size > static_cast<uint32_t>(capacity) || !data) {
          Trace::Add(kTraceDebug, kTraceVideo, -1,
                     "AviFile::ReadMoviSubChunk(): AVI read buffer too small!");
          // The chunk is skipped and lost, so the next call goes on with the one after it. It
          // still counts as a match, or a looping reader could take the stream for empty.
          matchedSinceStart_ = true;
          Skip(padded);
          return -1;
        }
        if (GetBytes(data, size)) {
          matchedSinceStart_ = true;
          uint8_t pad;
          // The result of reading the pad byte is ignored: the data is complete even if the file
          // ends right before it.
          if (size & 1) GetBytes(&pad, 1);
          length = static_cast<int32_t>(size);
          ++framesRead_;
          return 0;
        }
        // A chunk cut short by the end of the file gives nothing.
      } else if (tag == kAviList && size >= 4) {
        uint32_t listType = 0;
        if (GetLE32(&listType) && listType == kAviRec) {
          Trace::Add(kTraceError, kTraceVideo, -1,
                     "AviFile::ReadMoviSubChunk(): \"rec \" lists are not "
                     "supported!");
          // Four bytes of the list, its type, have been read already. The skip leaves the position
          // behind the list, so a later call can continue.
          Skip(padded - 4);
          return -1;
        }
        // Other lists are passed over whole; their chunks are not searched.
        if (Skip(padded - 4)) continue;
      } else if (Skip(padded)) {
        continue;
      }
    }
    // The end of the file.
    std::clearerr(file_);
    if (!loop_) {
      Trace::Add(kTraceDebug, kTraceVideo, -1,
                 "AviFile::ReadMoviSubChunk(): Reached end of AVI"
                 "                             file!");
      return -1;
    }
    // The flag is cleared at each return to the start, so a stream with no complete chunk costs at
    // most one full pass before the call gives up.
    if (!matchedSinceStart_) {
      // A whole pass without a chunk of the stream: there is none to give.
      // A looping reader would otherwise go round the file for good.
      Trace::Add(kTraceError, kTraceVideo, -1,
                 "AviFile::ReadMoviSubChunk(): no chunk of the stream in "
                 "the AVI file!");
      return -1;
    }
    Trace::Add(kTraceDebug, kTraceVideo, -1,
               "AviFile::ReadMoviSubChunk(): Reached end of AVI"
               "                              data file, starting from the beginning.");
    // Goes back to the first movie chunk, not the start of the file, so the headers are not parsed
    // again. The search then continues within the same call, and the caller sees no gap at the
    // loop point.
    if (!SeekTo(dataStartByte_)) return -1;
    framesRead_ = 0;
    matchedSinceStart_ = false;
  }
}

}  // namespace morva
