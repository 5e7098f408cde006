/*
 * Reads and writes audio as WAV, raw PCM, iLBC and length-prefixed pre-encoded frames, and audio
 * with video as AVI. An Init method settles the codec and sets _reading or _writing; the matching
 * Read or Write methods then work on the stream the caller passes in, or for AVI on AviFile
 * objects held here. The WAV, PCM and iLBC readers loop by rewinding the stream and running their
 * Init method again with the stored start and stop points. One object has a single set of this
 * state, and _tempData is scratch space shared by skipping and block conversion.
 */
#include "morva/media_file/modulefileutility.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "morva/media_file/avifile.h"
#include "morva/media_file/mediafilebytes.h"
#include "morva/system/filewrapper.h"
#include "morva/system/trace.h"
#include "platform/files.h"

namespace morva {

namespace {

// The newline belongs to the header line: the eight visible characters and the line feed make the
// 9 bytes of kCompressedHeaderLength. The terminating null of the literal is not counted, so it is
// neither written nor compared.
constexpr char kCompressedHeader20[] = "#!iLBC20\n";
constexpr char kCompressedHeader30[] = "#!iLBC30\n";
constexpr int kCompressedHeaderLength = 9;
// A header line is looked for in this many bytes.
constexpr int kCompressedMaxHeaderLine = 64;
// One iLBC frame is 38 bytes (304 bits) for 20 ms or 50 bytes (400 bits) for 30 ms. FileDurationMs
// has the same bit counts as literals, so a change here has to be made there as well.
constexpr uint32_t kIlbc20FrameBytes = 38;
constexpr uint32_t kIlbc30FrameBytes = 50;
// The 12 bytes of the RIFF header, a format chunk of 8 + 16 and the 8-byte head of the data chunk:
// 12 + 24 + 8 = 44. WriteWavHeader writes exactly this layout, while ReadWavHeader also takes
// longer ones by walking the chunks.
constexpr uint32_t kWavHeaderBytes = 44;
// At 4096 by 4096 the product width * height * 12 in InitAviWriting is 201326592, which still fits
// an int, and the sides fit the 16-bit casts made there.
constexpr int kAviMaxSide = 4096;
// InitAviReading narrows the rate to 8 bits, so 255 is the highest that survives the cast; 256
// would become 0.
constexpr uint32_t kAviMaxFrameRate = 255;

// Clears the whole field, then copies at most one byte less than its size. The last byte thus
// stays 0 however long the name is, and nothing of a longer earlier name remains behind a shorter
// one.
void FileUtilSetName(CodecInst* codec, const char* name) {
  std::memset(codec->plname, 0, sizeof(codec->plname));
  std::strncpy(codec->plname, name, sizeof(codec->plname) - 1);
}

// Goes through memcpy because a byte buffer need not be aligned for int16_t, and access through a
// cast pointer would be undefined. The value is taken in the byte order of the host.
int16_t FileUtilLoadSample(const uint8_t* p) {
  int16_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// The cast keeps only 16 bits, so callers pass values already in the int16_t range; averages of
// two samples and results of FileUtilWiden are.
void FileUtilStoreSample(uint8_t* p, int value) {
  const int16_t sample = static_cast<int16_t>(value);
  std::memcpy(p, &sample, sizeof(sample));
}

// |samples| interleaved 16-bit stereo pairs of |in| as one channel,
// (left + right + 1) >> 1 each.
void FileUtilDownmixStereo16(const uint8_t* in, uint8_t* out, size_t samples) {
  // Both loops share i: the vector loop takes whole groups of 8 pairs and the scalar loop finishes
  // from where it stopped. Of 110 pairs, 13 groups cover 104 and the last 6 go one by one. Both
  // have to round alike, or the result would depend on a sample's place in the block.
  size_t i = 0;
#if defined(__SSE2__)
  // Each 32-bit lane holds a pair: multiplying-adding by ones sums it.
  const __m128i ones = _mm_set1_epi16(1);
  // Added before the arithmetic shift so that halves round upwards as in the scalar loop: 1 and 2
  // give (3 + 1) >> 1 = 2, and -1 and -2 give (-3 + 1) >> 1 = -1.
  const __m128i one = _mm_set1_epi32(1);
  for (; i + 8 <= samples; i += 8) {
    // Eight pairs are 32 input bytes, loaded as two registers of four pairs, and become 16 output
    // bytes. The unaligned forms of load and store are used because the buffers are plain byte
    // pointers.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i + 16));
    const __m128i sum_a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(a, ones), one), 1);
    const __m128i sum_b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(b, ones), one), 1);
    // The pack saturates to 16 bits but has nothing to cut off: two samples of 32767 average to
    // 32767 and two of -32768 to -32768.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(sum_a, sum_b));
  }
#endif
  for (; i < samples; ++i) {
    const int left = FileUtilLoadSample(in + 4 * i);
    const int right = FileUtilLoadSample(in + 4 * i + 2);
    FileUtilStoreSample(out + 2 * i, (left + right + 1) >> 1);
  }
}

// An 8-bit linear sample as a 16-bit one.
int FileUtilWiden(uint8_t b) { return (static_cast<int>(b) - 128) * 256; }

// Clamps rather than wraps, so a size past INT32_MAX does not turn negative in a trace line or a
// stream call. The writing methods compare the result with the size they were given and refuse
// when the two differ.
int32_t FileUtilLength(size_t length) {
  return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX
                                                 : static_cast<int32_t>(length);
}

}  // namespace

// Both flags start false, so codec_info and the mono WAV, PCM and iLBC reads fail until an Init
// method has succeeded. The payload type starts at -1, the value that linear audio keeps later on.
ModuleFileUtility::ModuleFileUtility(int32_t id)
    : _id(id),
      _dataSize(0),
      _readSizeBytes(0),
      _stopPointInMs(0),
      _startPointInMs(0),
      _playoutPositionMs(0),
      _bytesWritten(0),
      _codecId(kCodecNoCodec),
      _bytesPerSample(0),
      _reading(false),
      _writing(false) {
  Trace::Add(kTraceMemory, kTraceFile, _id,
             "ModuleFileUtility::ModuleFileUtility()");
  std::memset(_tempData, 0, sizeof(_tempData));
  codec_info_.pltype = -1;
}

ModuleFileUtility::~ModuleFileUtility() {
  Trace::Add(kTraceMemory, kTraceFile, _id,
             "ModuleFileUtility::~ModuleFileUtility()");
  // A writer still open is completed by its destructor.
}

// ---------------------------------------------------------------------------
// Codecs, position

bool ModuleFileUtility::CodecNameIs(const char* plname, const char* wanted) {
  // At most the 32 bytes of a payload name.
  for (size_t i = 0; i < sizeof(CodecInst::plname); ++i) {
    // Walks both names in step and folds only ASCII letters, so the match ignores case whatever
    // the locale. A short wanted literal is not read past its end: at its terminator either both
    // strings end and match, or the bytes differ and the walk stops.
    char a = plname[i];
    char b = wanted[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
    if (a == '\0') return true;
  }
  // Reached when the whole field matched without a terminator, which does not count as a complete
  // name.
  return false;
}

// Maps a name plus a deciding field to a codec id: the rate for L16 and isac, the packet size for
// ilbc, the name alone for the others. L16 at 48000 Hz, for example, matches the name but no rate
// and is refused. On failure _codecId is left cleared, while codec_info_ keeps its earlier
// contents.
int32_t ModuleFileUtility::SetCodecId(const CodecInst& codecInst) {
  _codecId = kCodecNoCodec;
  const char* name = codecInst.plname;
  if (CodecNameIs(name, "PCMU")) {
    _codecId = kCodecPcmu;
  } else if (CodecNameIs(name, "PCMA")) {
    _codecId = kCodecPcma;
  } else if (CodecNameIs(name, "L16")) {
    if (codecInst.plfreq == 8000) _codecId = kCodecL16_8Khz;
    if (codecInst.plfreq == 16000) _codecId = kCodecL16_16kHz;
    if (codecInst.plfreq == 32000) _codecId = kCodecL16_32Khz;
  } else if (CodecNameIs(name, "ilbc")) {
    // At the 8000 Hz of iLBC, 160 and 240 samples are packets of 20 and 30 ms.
    if (codecInst.pacsize == 160) _codecId = kCodecIlbc20Ms;
    if (codecInst.pacsize == 240) _codecId = kCodecIlbc30Ms;
  } else if (CodecNameIs(name, "isac")) {
    if (codecInst.plfreq == 16000) _codecId = kCodecIsac;
    if (codecInst.plfreq == 32000) _codecId = kCodecIsacSwb;
  } else if (CodecNameIs(name, "G722")) {
    _codecId = kCodecG722;
  }
  if (_codecId == kCodecNoCodec) return -1;
  codec_info_ = codecInst;
  return 0;
}

int32_t ModuleFileUtility::codec_info(CodecInst& codecInst) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::codec_info(codecInst= %p)",
             static_cast<void*>(&codecInst));
  // Either flag is enough, because codec_info_ describes a file being written as well as one being
  // read. With neither set it may still hold the codec of an earlier file.
  if (!_reading && !_writing) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "CodecInst: not currently reading audio file!");
    return -1;
  }
  codecInst = codec_info_;
  return 0;
}

int32_t ModuleFileUtility::VideoCodecInst(VideoCodec& codecInst) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::CodecInst(codecInst= %p)",
             static_cast<void*>(&codecInst));
  // _videoCodec is filled by InitAviReading and not by InitAviWriting, which is why _writing does
  // not count here.
  if (!_reading) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "CodecInst: not currently reading audio file!");
    return -1;
  }
  codecInst = _videoCodec;
  return 0;
}

uint32_t ModuleFileUtility::PlayoutPosition() {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::PlayoutPosition()");
  return _reading ? _playoutPositionMs : 0;
}

int32_t ModuleFileUtility::WriteWhole(OutStream& out, const uint8_t* buffer,
                                      size_t length, const char* nullText) {
  if (!buffer) {
    Trace::Add(kTraceError, kTraceFile, _id, "%s", nullText);
    return -1;
  }
  const int32_t n = FileUtilLength(length);
  // The two differ only if FileUtilLength clamped the size. Such data is refused whole instead of
  // being cut at INT32_MAX bytes, so a result other than -1 is the full length.
  if (static_cast<size_t>(n) != length || !out.Write(buffer, n)) return -1;
  return n;
}

// Skips by reading, so a length that runs past the end of the stream is noticed and fails. The
// bytes land in _tempData and replace what was there. A length of 0 succeeds without touching the
// stream.
bool ModuleFileUtility::SkipBytes(InStream& in, uint32_t length) {
  while (length > 0) {
    const int32_t n = static_cast<int32_t>(
        std::min<uint32_t>(length, sizeof(_tempData)));
    if (in.Read(_tempData, n) != n) return false;
    length -= static_cast<uint32_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// WAV files

int32_t ModuleFileUtility::ReadWavHeader(InStream& wav) {
  // Both are reset first, so that a file without a format chunk is not judged by the values of the
  // file before it, and one without a data chunk is left with no audio to play.
  _wavFormatObj = WavFormat();
  _dataSize = 0;
  uint8_t header[12];
  if (wav.Read(header, sizeof(header)) != static_cast<int>(sizeof(header))) {
    Trace::Add(kTraceError, kTraceFile, _id, "Not a wave file (too short)");
    return -1;
  }
  if (std::memcmp(header, "RIFF", 4) != 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Not a wave file (does not have RIFF)");
    return -1;
  }
  if (std::memcmp(header + 8, "WAVE", 4) != 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Not a wave file (does not have WAVE)");
    return -1;
  }

  uint8_t chunk[8];
  // The walk ends at the data chunk, with the stream on the first audio byte, or when fewer than 8
  // bytes are left. The format chunk has to come before the data, since a chunk behind the data is
  // not reached.
  while (wav.Read(chunk, sizeof(chunk)) == static_cast<int>(sizeof(chunk))) {
    const uint32_t size = media_bytes::LoadLE32(chunk + 4);
    // Chunks are word-aligned: a pad byte follows odd contents. Not skipped,
    // it would be read as the first byte of the next chunk's header, and
    // every chunk after an odd one would be misread.
    const uint32_t pad = size & 1;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A format chunk shorter than its 16 fields is refused: read whole,
      // the fields would take the bytes of the next chunk, and the skip of
      // the rest would go backwards (size - 16 wraps).
      if (size < 16) {
        Trace::Add(kTraceError, kTraceFile, _id,
                   "File corrupted, \"fmt \" chunk of %u bytes", size);
        return -1;
      }
      uint8_t f[16];
      // The six fields take 16 bytes, and whatever a longer chunk adds is skipped: a size of 18
      // leaves 2 bytes to pass over and needs no pad.
      if (wav.Read(f, sizeof(f)) != static_cast<int>(sizeof(f)) ||
          !SkipBytes(wav, size - 16) || !SkipBytes(wav, pad)) {
        Trace::Add(kTraceError, kTraceFile, _id,
                   "File corrupted, reached EOF (reading fmt)");
        return -1;
      }
      _wavFormatObj.formatTag = media_bytes::LoadLE16(f);
      _wavFormatObj.nChannels = media_bytes::LoadLE16(f + 2);
      _wavFormatObj.nSamplesPerSec = media_bytes::LoadLE32(f + 4);
      _wavFormatObj.nAvgBytesPerSec = media_bytes::LoadLE32(f + 8);
      _wavFormatObj.nBlockAlign = media_bytes::LoadLE16(f + 12);
      _wavFormatObj.nBitsPerSample = media_bytes::LoadLE16(f + 14);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // This is the size the file claims, not one compared with its real length. ReadWavData
      // handles a file that ends earlier.
      _dataSize = size;
      break;
    } else if (!SkipBytes(wav, size) || !SkipBytes(wav, pad)) {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "File corrupted, reached EOF (reading other)");
      return -1;
    }
  }
  return CheckWavFormat();
}

// Decides for WAV and AVI audio alike what can be played, and derives _readSizeBytes, the bytes
// that 10 ms of all channels take. Stereo 16-bit audio at 48000 Hz gives 2 * 2 * 480 = 1920. Tags
// 1, 6 and 7 are linear, A-law and mu-law audio.
int32_t ModuleFileUtility::CheckWavFormat() {
  const WavFormat& f = _wavFormatObj;
  if (f.formatTag != 1 && f.formatTag != 6 && f.formatTag != 7) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Coding formatTag value=%d not supported!", f.formatTag);
    return -1;
  }
  if (f.nChannels < 1 || f.nChannels > 2) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "nChannels value=%d not supported!", f.nChannels);
    return -1;
  }
  if (f.nBitsPerSample != 8 && f.nBitsPerSample != 16) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "nBitsPerSample value=%d not supported!", f.nBitsPerSample);
    return -1;
  }
  uint64_t samplesPer10Ms = f.nSamplesPerSec / 100;
  if (f.formatTag == 1) {
    // Integer division already gives 110 and 220 for the first two rates; only 44100 changes, from
    // 441 to 440. The three values have to agree with the pacsize that InitWavCodec sets for these
    // rates.
    if (f.nSamplesPerSec == 11025) samplesPer10Ms = 110;
    if (f.nSamplesPerSec == 22050) samplesPer10Ms = 220;
    if (f.nSamplesPerSec == 44100) samplesPer10Ms = 440;
  }
  const uint64_t readSize =
      f.nBitsPerSample / 8 * f.nChannels * samplesPer10Ms;
  // Every block passes through the work buffer.
  if (readSize == 0 || readSize > kWorkBufferSize) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "WAV file at %u Hz needs a read of %llu bytes per 10 ms: not "
               "supported!",
               f.nSamplesPerSec, static_cast<unsigned long long>(readSize));
    return -1;
  }
  _readSizeBytes = static_cast<uint32_t>(readSize);
  return 0;
}

// Describes the audio in codec_info_ and picks the codec id. Linear rates without an id of their
// own share the 16 kHz one, and plfreq tells them apart: 44100 Hz becomes 44000, since 100 blocks
// of 440 samples make 44000 a second. WAV reading and both AVI directions come through here.
int32_t ModuleFileUtility::InitWavCodec(uint32_t samplesPerSec,
                                        uint32_t channels,
                                        uint32_t bitsPerSample,
                                        uint32_t formatTag) {
  codec_info_.pltype = -1;
  codec_info_.plfreq = static_cast<int32_t>(samplesPerSec);
  codec_info_.channels = static_cast<int32_t>(channels);
  codec_info_.rate = static_cast<int32_t>(samplesPerSec * bitsPerSample);
  if (formatTag == 1) {
    FileUtilSetName(&codec_info_, "L16");
    codec_info_.pacsize =
        static_cast<int32_t>(bitsPerSample * (samplesPerSec / 100) / 8);
    switch (samplesPerSec) {
      case 8000:
        _codecId = kCodecL16_8Khz;
        break;
      case 16000:
        _codecId = kCodecL16_16kHz;
        break;
      case 32000:
        _codecId = kCodecL16_32Khz;
        break;
      // Read as 110, 220 and 440 samples per 10 ms.
      case 11025:
        codec_info_.plfreq = 11000;
        codec_info_.pacsize = 110;
        _codecId = kCodecL16_16kHz;
        break;
      case 22050:
        codec_info_.plfreq = 22000;
        codec_info_.pacsize = 220;
        _codecId = kCodecL16_16kHz;
        break;
      case 44100:
        codec_info_.plfreq = 44000;
        codec_info_.pacsize = 440;
        _codecId = kCodecL16_16kHz;
        break;
      case 48000:
        codec_info_.pacsize = 480;
        _codecId = kCodecL16_16kHz;
        break;
      default:
        Trace::Add(kTraceError, kTraceFile, _id, "Unsupported PCM frequency!");
        return -1;
    }
  } else if (formatTag == 6) {
    FileUtilSetName(&codec_info_, "PCMA");
    // 8 is the static RTP payload type of PCMA, as 0 is that of PCMU below. Linear audio keeps the
    // -1 set at the top.
    codec_info_.pltype = 8;
    codec_info_.pacsize = static_cast<int32_t>(samplesPerSec / 100);
    _codecId = kCodecPcma;
  } else if (formatTag == 7) {
    FileUtilSetName(&codec_info_, "PCMU");
    codec_info_.pltype = 0;
    codec_info_.pacsize = static_cast<int32_t>(samplesPerSec / 100);
    _codecId = kCodecPcmu;
  } else {
    Trace::Add(kTraceError, kTraceFile, _id, "unknown WAV format TAG!");
    return -1;
  }
  return 0;
}

int32_t ModuleFileUtility::InitWavReading(InStream& wav, uint32_t startPointMs,
                                          uint32_t stopPointMs) {
  // Stays false until the last step, so a failure on the way leaves the mono and stereo reads
  // refusing. The stream has to stand at its very first byte, which is why ReadWavData rewinds
  // before it calls this again.
  _reading = false;
  if (ReadWavHeader(wav) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id, "failed to read WAV header!");
    return -1;
  }
  _playoutPositionMs = 0;
  _bytesWritten = 0;
  if (startPointMs > 0) {
    // Passes over whole 10 ms blocks, so the start is rounded up: a start point of 25 ms skips
    // three and playback begins at 30 ms. In reading, _bytesWritten counts the bytes taken from
    // the data chunk.
    while (_playoutPositionMs < startPointMs) {
      // What is skipped counts against the data chunk.
      if (static_cast<uint64_t>(_bytesWritten) + _readSizeBytes > _dataSize ||
          wav.Read(_tempData, static_cast<int>(_readSizeBytes)) !=
              static_cast<int>(_readSizeBytes)) {
        Trace::Add(kTraceError, kTraceFile, _id,
                   "InitWavReading(), EOF before start position");
        return -1;
      }
      _playoutPositionMs += 10;
      _bytesWritten += _readSizeBytes;
    }
  }
  if (InitWavCodec(_wavFormatObj.nSamplesPerSec, _wavFormatObj.nChannels,
                   _wavFormatObj.nBitsPerSample,
                   _wavFormatObj.formatTag) != 0) {
    return -1;
  }
  // Kept for ReadWavData, which hands them back to this method when the file starts again.
  _startPointInMs = startPointMs;
  _stopPointInMs = stopPointMs;
  _bytesPerSample = _wavFormatObj.nBitsPerSample / 8;
  _reading = true;
  return 0;
}

// Reads one block, starting the file again when its data runs out and the stream can be rewound. 0
// reports the end of a file that does not rewind, and -1 a failure. The end and a failed read both
// clear _reading, so the calls after them are refused.
int32_t ModuleFileUtility::ReadWavData(InStream& wav, uint8_t* buffer,
                                       uint32_t dataLengthInBytes) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::ReadWavData(wav= %p, buffer= %p, dataLen= "
             "%ld)",
             static_cast<void*>(&wav), static_cast<void*>(buffer),
             static_cast<long>(dataLengthInBytes));
  if (!buffer) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsMono: output buffer NULL!");
    return -1;
  }
  const int length = static_cast<int>(dataLengthInBytes);
  if (static_cast<uint64_t>(_bytesWritten) + dataLengthInBytes > _dataSize) {
    // The data chunk has no whole block left: start again, or end.
    if (wav.Rewind() == -1) {
      _reading = false;
      return 0;
    }
    // The second test catches a data chunk smaller than one block. With 100 bytes of data and
    // blocks of 160 the rewound file has no whole block either, and reading on would take bytes
    // behind the chunk for audio.
    if (InitWavReading(wav, _startPointInMs, _stopPointInMs) == -1 ||
        static_cast<uint64_t>(_bytesWritten) + dataLengthInBytes > _dataSize) {
      _reading = false;
      return -1;
    }
  }
  int bytesRead = wav.Read(buffer, length);
  if (bytesRead < 0) {
    _reading = false;
    return -1;
  }
  if (bytesRead < length) {
    // The file ended before its data chunk did.
    if (wav.Rewind() == -1 ||
        InitWavReading(wav, _startPointInMs, _stopPointInMs) == -1) {
      _reading = false;
      return -1;
    }
    // One more try from the start point. If this comes up short as well, the file does not hold a
    // full block there and reading stops.
    bytesRead = wav.Read(buffer, length);
    if (bytesRead < length) {
      _reading = false;
      return -1;
    }
  }
  _playoutPositionMs += 10;
  _bytesWritten += static_cast<uint32_t>(bytesRead);
  if (_stopPointInMs > 0 && _playoutPositionMs >= _stopPointInMs) {
    if (wav.Rewind() == -1 ||
        InitWavReading(wav, _startPointInMs, _stopPointInMs) == -1) {
      _reading = false;
    }
  }
  return bytesRead;
}

// An 8-bit linear file is read out as 16-bit samples: handed on as its
// bytes, every reader of the output (which takes linear audio as 16-bit
// samples) would play two 8-bit samples as one 16-bit noise sample.
bool ModuleFileUtility::WavWidensSamples() const {
  // A-law and mu-law files are not widened even though their samples have 8 bits too: InitWavCodec
  // announces them as PCMA and PCMU, which are 8-bit codes.
  return _wavFormatObj.formatTag == 1 && _wavFormatObj.nBitsPerSample == 8;
}

uint32_t ModuleFileUtility::WavOutputBytesPerChannel() const {
  // The output bytes of one channel for 10 ms. Stereo 8-bit linear audio at 8000 Hz is read as 160
  // bytes, 80 a channel, and widening makes that 160 a channel. A channel count of 0 is taken as 1
  // to avoid dividing by 0.
  const uint32_t perChannel =
      _readSizeBytes / (_wavFormatObj.nChannels ? _wavFormatObj.nChannels : 1);
  return WavWidensSamples() ? 2 * perChannel : perChannel;
}

int32_t ModuleFileUtility::ReadWavDataAsMono(InStream& wav, uint8_t* outData,
                                             size_t bufferSize) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::ReadWavDataAsMono(wav= %p, outData= %p, "
             "bufSize= %ld)",
             static_cast<void*>(&wav), static_cast<void*>(outData),
             static_cast<long>(bufferSize));
  const uint32_t outSize = WavOutputBytesPerChannel();
  // Compared with the size after downmixing and widening, not with _readSizeBytes: 16-bit stereo
  // at 8000 Hz reads 320 bytes but needs only 160 in the output.
  if (bufferSize < outSize) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsMono: output buffer is too short!");
    return -1;
  }
  if (!outData) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsMono: output buffer NULL!");
    return -1;
  }
  if (!_reading) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsMono: no longer reading file.");
    return -1;
  }
  const bool stereo = _wavFormatObj.nChannels == 2;
  const bool widen = WavWidensSamples();
  // Mono blocks that need no widening already have their output form and are read straight into
  // the caller's buffer. The others are converted, and their raw size can exceed outSize, so they
  // go through _tempData.
  uint8_t* block = stereo || widen ? _tempData : outData;
  const int32_t bytesRead = ReadWavData(wav, block, _readSizeBytes);
  if (bytesRead == 0) return 0;
  if (bytesRead < 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsMono: failed to read data from WAV file.");
    return -1;
  }
  if (_bytesPerSample == 1) {
    const uint32_t samples = stereo ? _readSizeBytes / 2 : _readSizeBytes;
    for (uint32_t i = 0; i < samples; ++i) {
      // The bytes are added as int, so the sum cannot wrap. For 8-bit linear stereo of 100 and
      // 103, b is (203 + 1) >> 1 = 102, and widening gives (102 - 128) * 256 = -6656. The unsigned
      // 128 is silence and becomes 0.
      const uint8_t b =
          stereo ? static_cast<uint8_t>((block[2 * i] + block[2 * i + 1] + 1) >> 1)
                 : block[i];
      if (widen) {
        FileUtilStoreSample(outData + 2 * i, FileUtilWiden(b));
      } else {
        outData[i] = b;
      }
    }
  } else if (stereo) {
    // Four bytes make one stereo pair, so a block of 320 bytes holds 80 of them. Mono 16-bit audio
    // needs no step here, as it is already in outData.
    FileUtilDownmixStereo16(block, outData, _readSizeBytes / 4);
  }
  return static_cast<int32_t>(outSize);
}

int32_t ModuleFileUtility::ReadWavDataAsStereo(InStream& wav,
                                               uint8_t* outDataLeft,
                                               uint8_t* outDataRight,
                                               size_t bufferSize) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::ReadWavDataAsStereo(wav= %p, outLeft= %p, "
             "outRight= %p, bufSize= %ld)",
             static_cast<void*>(&wav), static_cast<void*>(outDataLeft),
             static_cast<void*>(outDataRight), static_cast<long>(bufferSize));
  if (!outDataLeft || !outDataRight) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsMono: an input buffer is NULL!");
    return -1;
  }
  if (_wavFormatObj.nChannels != 2) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsStereo: WAV file does not contain stereo data!");
    return -1;
  }
  if (!_reading) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsStereo: no longer reading file.");
    return -1;
  }
  const uint32_t outSize = WavOutputBytesPerChannel();
  if (bufferSize < outSize) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavData: Output buffers are too short!");
    return -1;
  }
  // Interleaved samples fit neither output directly, hence the way through _tempData. Unlike the
  // mono read, this one turns the 0 of an ended file into -1 too.
  if (ReadWavData(wav, _tempData, _readSizeBytes) <= 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavDataAsStereo: failed to read data from WAV file.");
    return -1;
  }
  if (_bytesPerSample == 1) {
    const bool widen = WavWidensSamples();
    for (uint32_t i = 0; i < _readSizeBytes / 2; ++i) {
      if (widen) {
        FileUtilStoreSample(outDataLeft + 2 * i, FileUtilWiden(_tempData[2 * i]));
        FileUtilStoreSample(outDataRight + 2 * i,
                            FileUtilWiden(_tempData[2 * i + 1]));
      } else {
        outDataLeft[i] = _tempData[2 * i];
        outDataRight[i] = _tempData[2 * i + 1];
      }
    }
  } else if (_bytesPerSample == 2) {
    // A pair is left then right: pair 3 is taken from offsets 12 and 14, and its halves land at
    // offset 6 of the two outputs.
    for (uint32_t i = 0; i < _readSizeBytes / 4; ++i) {
      std::memcpy(outDataLeft + 2 * i, _tempData + 4 * i, 2);
      std::memcpy(outDataRight + 2 * i, _tempData + 4 * i + 2, 2);
    }
  } else {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadWavStereoData: unsupported sample size %d!",
               static_cast<int>(_bytesPerSample));
    return -1;
  }
  return static_cast<int32_t>(outSize);
}

// Writes a header with a data length of 0, so that the audio lands behind its 44 bytes;
// UpdateWavHeader fills in the length afterwards. SetCodecId also accepts ilbc, isac and G722,
// which are then refused for a WAV file.
int32_t ModuleFileUtility::InitWavWriting(OutStream& wav,
                                          const CodecInst& codecInst) {
  if (SetCodecId(codecInst) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "codecInst identifies unsupported codec!");
    return -1;
  }
  _writing = false;
  // A channel count of 0 is taken as mono. A negative one becomes a huge unsigned value in the
  // cast and is refused by the limit of 2.
  const uint32_t channels =
      codecInst.channels == 0 ? 1 : static_cast<uint32_t>(codecInst.channels);
  int32_t result = -1;
  if (channels <= 2) {
    if (CodecNameIs(codecInst.plname, "PCMU")) {
      result = WriteWavHeader(wav, 8000, 1, channels, 7, 0);
    } else if (CodecNameIs(codecInst.plname, "PCMA")) {
      result = WriteWavHeader(wav, 8000, 1, channels, 6, 0);
    } else if (CodecNameIs(codecInst.plname, "L16")) {
      result = WriteWavHeader(wav, static_cast<uint32_t>(codecInst.plfreq), 2,
                              channels, 1, 0);
    } else {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "codecInst identifies unsupported codec for WAV file!");
      return -1;
    }
  } else {
    Trace::Add(kTraceError, kTraceFile, _id,
               "codecInst identifies unsupported codec for WAV file!");
    return -1;
  }
  // A header that could not be written fails the start: reported as a
  // start, every later block would go into a file no reader can open.
  if (result != 0) return -1;
  _writing = true;
  // Counts audio bytes only, not the header, because UpdateWavHeader derives the data length from
  // it.
  _bytesWritten = 0;
  return 0;
}

int32_t ModuleFileUtility::WriteWavData(OutStream& wav, const uint8_t* buffer,
                                        size_t dataLength) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::WriteWavData(out= %p, buf= %p, dataLen= %d)",
             static_cast<void*>(&wav), static_cast<const void*>(buffer),
             FileUtilLength(dataLength));
  const int32_t length =
      WriteWhole(wav, buffer, dataLength, "WriteWavData: input buffer NULL!");
  // A failed write returns -1 and is not counted, so the final header does not claim its data.
  if (length > 0) _bytesWritten += static_cast<uint32_t>(length);
  return length;
}

int32_t ModuleFileUtility::WriteWavHeader(OutStream& wav, uint32_t freqInHz,
                                          uint32_t bytesPerSample,
                                          uint32_t channels, uint32_t format,
                                          uint32_t lengthInBytes) {
  // Only whole 10 ms blocks count. A block of 0 bytes (a rate below
  // 100 Hz) counts none, as it is not divided by.
  const uint32_t block = channels * (freqInHz / 100 * bytesPerSample);
  const uint32_t length = block ? block * (lengthInBytes / block) : 0;
  uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts what follows its own first 8 bytes: 44 - 8 = 36 bytes of header plus the
  // data.
  media_bytes::StoreLE32(h + 4, length + 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  media_bytes::StoreLE32(h + 16, 16);
  media_bytes::StoreLE16(h + 20, format);
  media_bytes::StoreLE16(h + 22, channels);
  media_bytes::StoreLE32(h + 24, freqInHz);
  media_bytes::StoreLE32(h + 28, freqInHz * bytesPerSample * channels);
  media_bytes::StoreLE16(h + 32, bytesPerSample * channels);
  media_bytes::StoreLE16(h + 34, bytesPerSample * 8);
  std::memcpy(h + 36, "data", 4);
  media_bytes::StoreLE32(h + 40, length);
  return wav.Write(h, sizeof(h)) ? 0 : -1;
}

// To be called after the last block. It goes back to the start and writes a header of the same 44
// bytes over the first one, so the audio behind it stays; blocks written afterwards would land on
// that audio. codec_info_ and _bytesWritten must still be those of the file being written.
int32_t ModuleFileUtility::UpdateWavHeader(OutStream& wav) {
  if (wav.Rewind() == -1) return -1;
  const uint32_t channels =
      codec_info_.channels == 0 ? 1 : static_cast<uint32_t>(codec_info_.channels);
  if (CodecNameIs(codec_info_.plname, "PCMU")) {
    return WriteWavHeader(wav, 8000, 1, channels, 7, _bytesWritten);
  }
  if (CodecNameIs(codec_info_.plname, "PCMA")) {
    return WriteWavHeader(wav, 8000, 1, channels, 6, _bytesWritten);
  }
  if (CodecNameIs(codec_info_.plname, "L16")) {
    return WriteWavHeader(wav, static_cast<uint32_t>(codec_info_.plfreq), 2,
                          channels, 1, _bytesWritten);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Raw PCM

int32_t ModuleFileUtility::InitPCMReading(InStream& pcm, uint32_t startPointMs,
                                          uint32_t stopPointMs,
                                          uint32_t freqInHz) {
  Trace::Add(kTraceDebugInfo, kTraceFile, _id,
             "ModuleFileUtility::InitPCMReading(pcm= %p, start=%d, stop=%d, "
             "freq=%d)",
             static_cast<void*>(&pcm), static_cast<int>(startPointMs),
             static_cast<int>(stopPointMs), static_cast<int>(freqInHz));
  _playoutPositionMs = 0;
  _startPointInMs = startPointMs;
  _stopPointInMs = stopPointMs;
  _reading = false;
  // Raw PCM has no header, so the rate has to come from the caller; ReadPCMData passes back the
  // one kept in codec_info_. The call also sets _readSizeBytes, which the skip below needs.
  if (SetPcmCodec(freqInHz) == -1) return -1;
  if (startPointMs > 0) {
    while (_playoutPositionMs < startPointMs) {
      // There is no data chunk size to count against, so only a short read shows that the file
      // ends before the start point.
      if (pcm.Read(_tempData, static_cast<int>(_readSizeBytes)) !=
          static_cast<int>(_readSizeBytes)) {
        return -1;
      }
      _playoutPositionMs += 10;
    }
  }
  _reading = true;
  return 0;
}

int32_t ModuleFileUtility::ReadPCMData(InStream& pcm, uint8_t* outData,
                                       size_t bufferSize) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::ReadPCMData(pcm= %p, outData= %p, bufSize= "
             "%d)",
             static_cast<void*>(&pcm), static_cast<void*>(outData),
             FileUtilLength(bufferSize));
  if (!outData) {
    Trace::Add(kTraceError, kTraceFile, _id, "buffer NULL");
    return -1;
  }
  if (!_reading) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadPCMData: no longer reading file.");
    return -1;
  }
  const int blockSize = static_cast<int>(_readSizeBytes);
  if (bufferSize < _readSizeBytes) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadPCMData: buffer not long enough for a 10ms frame.");
    return -1;
  }
  // A read error is counted as 0 bytes and so takes the same way as the end of the file.
  int bytesRead = std::max(pcm.Read(outData, blockSize), 0);
  if (bytesRead < blockSize) {
    if (pcm.Rewind() == 0) {
      // A looping file: the rest of the block from the start point.
      if (InitPCMReading(pcm, _startPointInMs, _stopPointInMs,
                         static_cast<uint32_t>(codec_info_.plfreq)) == -1) {
        _reading = false;
      } else {
        // The new data goes right behind what the end of the file gave, so the loop leaves no gap:
        // with 100 of 160 bytes read, 60 more follow from the start point. If these run out too,
        // the partial block is returned and the next call fails.
        const int rest = blockSize - bytesRead;
        const int more = pcm.Read(outData + bytesRead, rest);
        if (more > 0) bytesRead += more;
        if (more < rest) _reading = false;
      }
      if (bytesRead == 0) {
        Trace::Add(kTraceError, kTraceFile, _id,
                   "ReadPCMData: Failed to rewind audio file.");
        return -1;
      }
    } else {
      // A file that does not rewind still hands out its last partial block; the next call is then
      // refused because _reading is false.
      _reading = false;
      if (bytesRead == 0) {
        Trace::Add(kTraceStream, kTraceFile, _id, "ReadPCMData: end of file");
        return -1;
      }
    }
  }
  _playoutPositionMs += 10;
  // A stop point of 0 means none. Otherwise the stream goes back to the start point at once, and
  // if that fails only later reads are refused: the block already in outData is still returned.
  if (_stopPointInMs > 0 && _playoutPositionMs >= _stopPointInMs) {
    if (pcm.Rewind() == -1 ||
        InitPCMReading(pcm, _startPointInMs, _stopPointInMs,
                       static_cast<uint32_t>(codec_info_.plfreq)) == -1) {
      _reading = false;
    }
  }
  return bytesRead;
}

// Raw PCM is taken as 16-bit mono. A rate outside the switch is refused not there but by
// SetCodecId, which takes L16 at 8000, 16000 and 32000 Hz only.
int32_t ModuleFileUtility::SetPcmCodec(uint32_t freqInHz) {
  CodecInst codec;
  FileUtilSetName(&codec, "L16");
  codec.pltype = -1;
  codec.plfreq = static_cast<int32_t>(freqInHz);
  codec.channels = 1;
  switch (freqInHz) {
    case 8000:
      codec.pacsize = 160;
      codec.rate = 128000;
      break;
    case 16000:
      codec.pacsize = 320;
      codec.rate = 256000;
      break;
    case 32000:
      codec.pacsize = 320;
      codec.rate = 512000;
      break;
    default:
      break;
  }
  if (SetCodecId(codec) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "CodecInst is not 8KHz PCM or 16KHz PCM!");
    return -1;
  }
  // The bytes of 10 ms, freqInHz / 100 samples of 2 bytes: 160 at 8000 Hz and 640 at 32000 Hz.
  _readSizeBytes = freqInHz / 50;
  return 0;
}

int32_t ModuleFileUtility::InitPCMWriting(OutStream& /*out*/,
                                          uint32_t freqInHz) {
  // Nothing goes into the stream here, as the format has no header to write.
  if (SetPcmCodec(freqInHz) == -1) return -1;
  _writing = true;
  _bytesWritten = 0;
  return 0;
}

int32_t ModuleFileUtility::WritePCMData(OutStream& out, const uint8_t* buffer,
                                        size_t dataLength) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::WritePCMData(out= %p, buf= %p, dataLen= %d)",
             static_cast<void*>(&out), static_cast<const void*>(buffer),
             FileUtilLength(dataLength));
  const int32_t length = WriteWhole(out, buffer, dataLength, "buffer NULL");
  if (length > 0) _bytesWritten += static_cast<uint32_t>(length);
  return length;
}

// ---------------------------------------------------------------------------
// Compressed files

int32_t ModuleFileUtility::ReadCompressedHeader(InStream& in) {
  char line[kCompressedMaxHeaderLine];
  int length = 0;
  for (;;) {
    // The line is read byte by byte, since anything taken past the newline would be missing from
    // the first frame. A line that fills the buffer without a newline, or a file that ends first,
    // is not this format.
    if (length == kCompressedMaxHeaderLine) return -1;
    if (in.Read(line + length, 1) != 1) return -1;
    if (line[length++] == '\n') break;
  }
  // The length is compared first, so memcmp looks only at bytes that were read. The frame size
  // chosen here holds for the whole file, because its frames carry no length of their own.
  if (length == kCompressedHeaderLength &&
      std::memcmp(line, kCompressedHeader20, kCompressedHeaderLength) == 0) {
    _codecId = kCodecIlbc20Ms;
    codec_info_.pacsize = 160;
    _readSizeBytes = kIlbc20FrameBytes;
  } else if (length == kCompressedHeaderLength &&
             std::memcmp(line, kCompressedHeader30,
                         kCompressedHeaderLength) == 0) {
    _codecId = kCodecIlbc30Ms;
    codec_info_.pacsize = 240;
    _readSizeBytes = kIlbc30FrameBytes;
  } else {
    return -1;
  }
  codec_info_.pltype = 102;
  FileUtilSetName(&codec_info_, "ilbc");
  codec_info_.plfreq = 8000;
  codec_info_.channels = 1;
  codec_info_.rate = 13300;
  return 0;
}

int32_t ModuleFileUtility::InitCompressedReading(InStream& in,
                                                 uint32_t startPointMs,
                                                 uint32_t stopPointMs) {
  Trace::Add(kTraceDebug, kTraceFile, _id,
             "ModuleFileUtility::InitCompressedReading(in= %p, start= %d, "
             "stop= %d)",
             static_cast<void*>(&in), static_cast<int>(startPointMs),
             static_cast<int>(stopPointMs));
  _stopPointInMs = stopPointMs;
  _startPointInMs = startPointMs;
  _codecId = kCodecNoCodec;
  _playoutPositionMs = 0;
  _reading = false;
  if (ReadCompressedHeader(in) == -1) return -1;
  // With 20 ms frames a start point of 50 skips three frames and playback begins at 60. A start
  // point of exactly 40 also leads to 60, because the loop tests with <= where those for WAV and
  // PCM use <.
  const uint32_t frameMs = _codecId == kCodecIlbc20Ms ? 20 : 30;
  if (startPointMs > 0) {
    // Playback begins at the first frame boundary after the start point.
    while (_playoutPositionMs <= startPointMs) {
      if (in.Read(_tempData, static_cast<int>(_readSizeBytes)) !=
          static_cast<int>(_readSizeBytes)) {
        return -1;
      }
      _playoutPositionMs += frameMs;
    }
  }
  _reading = true;
  return 0;
}

int32_t ModuleFileUtility::ReadCompressedData(InStream& in, uint8_t* outData,
                                              size_t bufferSize) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::ReadCompressedData(in=%p, outData=%p, "
             "bytes=%ld)",
             static_cast<void*>(&in), static_cast<void*>(outData),
             static_cast<long>(bufferSize));
  if (!_reading) {
    Trace::Add(kTraceError, kTraceFile, _id, "not currently reading!");
    return -1;
  }
  if (_codecId != kCodecIlbc20Ms && _codecId != kCodecIlbc30Ms) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "ReadCompressedData() no bytes read, codec not supported");
    return -1;
  }
  if (bufferSize < _readSizeBytes) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "output buffer is too short to read ILBC compressed data.");
    return -1;
  }
  if (!outData) {
    Trace::Add(kTraceError, kTraceFile, _id, "buffer NULL");
    return -1;
  }
  const int frameSize = static_cast<int>(_readSizeBytes);
  // A short read counts as the end of the file, and a partial frame is overwritten by the one read
  // after the rewind. InitCompressedReading has to run in between, as it steps over the header
  // line and the frames before the start point.
  if (in.Read(outData, frameSize) != frameSize) {
    if (in.Rewind() == -1 ||
        InitCompressedReading(in, _startPointInMs, _stopPointInMs) == -1 ||
        in.Read(outData, frameSize) != frameSize) {
      _reading = false;
      return -1;
    }
  }
  // The position is tested only after a whole frame, so a 20 ms file played from 0 with a stop
  // point of 50 gives three frames before it goes back.
  _playoutPositionMs += _codecId == kCodecIlbc20Ms ? 20 : 30;
  if (_stopPointInMs > 0 && _playoutPositionMs >= _stopPointInMs) {
    if (in.Rewind() == -1 ||
        InitCompressedReading(in, _startPointInMs, _stopPointInMs) == -1) {
      _reading = false;
    }
  }
  return frameSize;
}

int32_t ModuleFileUtility::InitCompressedWriting(OutStream& out,
                                                 const CodecInst& codecInst) {
  Trace::Add(kTraceDebug, kTraceFile, _id,
             "ModuleFileUtility::InitCompressedWriting(out= %p, codecName= "
             "%.32s)",
             static_cast<void*>(&out), codecInst.plname);
  _writing = false;
  const char* header = nullptr;
  if (CodecNameIs(codecInst.plname, "ilbc")) {
    if (codecInst.pacsize == 160) {
      _codecId = kCodecIlbc20Ms;
      header = kCompressedHeader20;
    } else if (codecInst.pacsize == 240) {
      _codecId = kCodecIlbc30Ms;
      header = kCompressedHeader30;
    }
  }
  if (!header) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "codecInst defines unsupported compression codec!");
    return -1;
  }
  // _writing and codec_info_ are set only once the header line is out, so a failed write leaves
  // the object not writing.
  if (!out.Write(header, kCompressedHeaderLength)) return -1;
  codec_info_ = codecInst;
  _writing = true;
  return 0;
}

int32_t ModuleFileUtility::WriteCompressedData(OutStream& out,
                                               const uint8_t* buffer,
                                               size_t dataLength) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::WriteCompressedData(out= %p, buf= %p, "
             "dataLen= %d)",
             static_cast<void*>(&out), static_cast<const void*>(buffer),
             FileUtilLength(dataLength));
  // The file stores no frame lengths: ReadCompressedData cuts it into frames of 38 or 50 bytes as
  // the header line says. The buffers passed in therefore have to hold whole frames of the size
  // that was set up.
  return WriteWhole(out, buffer, dataLength, "buffer NULL");
}

// ---------------------------------------------------------------------------
// Pre-encoded files

int32_t ModuleFileUtility::InitPreEncodedReading(InStream& in,
                                                 const CodecInst& codecInst) {
  // The file starts with one byte holding a codec id. It only tells whether the caller's codecInst
  // fits the file; the codec settings themselves come from the caller.
  uint8_t fileCodec = 0;
  const int got = in.Read(&fileCodec, 1);
  if (SetCodecId(codecInst) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Pre-encoded file send codec mismatch!");
    return -1;
  }
  if (got != 1 || fileCodec != static_cast<uint8_t>(_codecId)) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Pre-encoded file format codec mismatch!");
    return -1;
  }
  codec_info_ = codecInst;
  _reading = true;
  return 0;
}

int32_t ModuleFileUtility::ReadPreEncodedData(InStream& in, uint8_t* outData,
                                              size_t bufferSize) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::ReadPreEncodedData(in= %p, outData= %p, "
             "bufferSize= %d)",
             static_cast<void*>(&in), static_cast<void*>(outData),
             FileUtilLength(bufferSize));
  if (!outData) {
    Trace::Add(kTraceError, kTraceFile, _id, "output buffer NULL");
    return -1;
  }
  // A frame is a 16-bit little-endian length followed by that many bytes. A single byte left over
  // at the end cannot be a length and is treated as the end of the file.
  uint8_t lengthBytes[2];
  if (in.Read(lengthBytes, 2) != 2) {
    // The end of the file: a looping one starts again behind its codec
    // byte.
    uint8_t fileCodec;
    if (in.Rewind() == -1 || in.Read(&fileCodec, 1) != 1 ||
        in.Read(lengthBytes, 2) != 2) {
      return -1;
    }
  }
  const uint32_t frameLength = media_bytes::LoadLE16(lengthBytes);
  if (frameLength > bufferSize) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "buffer not large enough to read %d bytes of pre-encoded data!",
               static_cast<int>(frameLength));
    // The next read goes on with the next frame: left in the stream, the
    // frame's bytes would be read as the next frame's length and data, and
    // every frame after it misread.
    SkipBytes(in, frameLength);
    return -1;
  }
  const int bytesRead = in.Read(outData, static_cast<int>(frameLength));
  if (bytesRead != static_cast<int>(frameLength)) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "pre-encoded frame of %d bytes cut short by the end of the file!",
               static_cast<int>(frameLength));
    return -1;
  }
  return bytesRead;
}

int32_t ModuleFileUtility::InitPreEncodedWriting(OutStream& out,
                                                 const CodecInst& codecInst) {
  if (SetCodecId(codecInst) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id, "CodecInst not recognized!");
    return -1;
  }
  // The numeric value of the codec id becomes part of the file, and InitPreEncodedReading compares
  // it. Renumbering the ids would make existing files fail that comparison or match another codec.
  const uint8_t fileCodec = static_cast<uint8_t>(_codecId);
  if (!out.Write(&fileCodec, 1)) return -1;
  _writing = true;
  // The codec byte is counted, and WritePreEncodedData adds the length prefixes, so this is the
  // number of bytes in the file so far.
  _bytesWritten = 1;
  return 0;
}

int32_t ModuleFileUtility::WritePreEncodedData(OutStream& out,
                                               const uint8_t* inData,
                                               size_t dataLength) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "ModuleFileUtility::WritePreEncodedData(out= %p, inData= %p, "
             "dataLen= %d)",
             static_cast<void*>(&out), static_cast<const void*>(inData),
             FileUtilLength(dataLength));
  if (!inData) {
    Trace::Add(kTraceError, kTraceFile, _id, "buffer NULL");
    return -1;
  }
  // The prefix has 16 bits. A longer frame does not fit it, and a reader would lose its place from
  // that frame on.
  if (dataLength > 0xFFFF) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "a pre-encoded frame holds at most 65535 bytes, not %d!",
               FileUtilLength(dataLength));
    return -1;
  }
  uint8_t lengthBytes[2];
  media_bytes::StoreLE16(lengthBytes, static_cast<uint32_t>(dataLength));
  if (!out.Write(lengthBytes, 2) ||
      !out.Write(inData, static_cast<int>(dataLength))) {
    return -1;
  }
  _bytesWritten += static_cast<uint32_t>(dataLength) + 2;
  // The result includes the prefix: a frame of 38 bytes returns 40 here, while ReadPreEncodedData
  // returns 38 for it.
  return static_cast<int32_t>(dataLength) + 2;
}

// ---------------------------------------------------------------------------
// AVI files

int32_t ModuleFileUtility::InitAviWriting(const char* fileName,
                                          const CodecInst& codecInst,
                                          const VideoCodec& videoCodecInst,
                                          bool videoOnly) {
  _writing = false;
  _aviOutFile.reset(new AviFile());

  // The code goes into both the stream header and the bitmap header; InitAviReading recognises the
  // codec by the one in the bitmap header.
  uint32_t fourCc = 0;
  if (std::strncmp(videoCodecInst.plName, "I420", sizeof(videoCodecInst.plName)) == 0) {
    fourCc = AviFourCc('I', '4', '2', '0');
  } else if (std::strncmp(videoCodecInst.plName, "VP8",
                          sizeof(videoCodecInst.plName)) == 0) {
    fourCc = AviFourCc('V', 'P', '8', '0');
  } else {
    Trace::Add(kTraceError, kTraceFile, _id,
               "InitAviWriting() Codec not supported");
    return -1;
  }
  const int width = videoCodecInst.width;
  const int height = videoCodecInst.height;
  // What we write we must be able to play again: a frame rate of 0 or
  // sides past the limit would give a file its own reader refuses.
  if (videoCodecInst.maxFramerate == 0 || width < 1 || width > kAviMaxSide ||
      height < 1 || height > kAviMaxSide) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "InitAviWriting() %d fps at %dx%d not supported",
               videoCodecInst.maxFramerate, width, height);
    return -1;
  }

  AviStreamHeader videoHeader;
  videoHeader.fccType = AviFourCc('v', 'i', 'd', 's');
  videoHeader.fccHandler = fourCc;
  // With a scale of 1 the rate is simply the frames a second, and InitAviReading gets the same
  // number back from its division.
  videoHeader.scale = 1;
  videoHeader.rate = videoCodecInst.maxFramerate;
  // One frame at 12 bits a pixel: 640 by 480 gives 320 * 480 * 3 = 460800 bytes, the same as
  // sizeImage below.
  videoHeader.suggestedBufferSize =
      static_cast<uint32_t>(width / 2 * height * 3);
  videoHeader.quality = 0xFFFFFFFFu;
  videoHeader.sampleSize = 0;
  videoHeader.rcFrame.right = static_cast<int16_t>(width);
  videoHeader.rcFrame.bottom = static_cast<int16_t>(height);

  AviBitmapHeader bitmap;
  bitmap.size = 40;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.planes = 1;
  bitmap.bitCount = 12;
  bitmap.compression = fourCc;
  bitmap.sizeImage = static_cast<uint32_t>(width * height * 12 / 8);
  if (_aviOutFile->CreateVideoStream(videoHeader, bitmap, nullptr, 0) != 0) {
    return -1;
  }

  if (!videoOnly) {
    AviStreamHeader audioHeader;
    audioHeader.fccType = AviFourCc('a', 'u', 'd', 's');
    audioHeader.scale = 1;
    audioHeader.quality = 0xFFFFFFFFu;
    AviAudioFormat audioFormat;
    audioFormat.channels = 1;
    // Audio is written as one channel, with 10 ms as the suggested buffer: 80 bytes for PCMU and
    // PCMA, and freq / 100 * 2 for linear audio, which is 320 at 16000 Hz.
    if (std::strncmp(codecInst.plname, "PCMU", 4) == 0 ||
        std::strncmp(codecInst.plname, "PCMA", 4) == 0) {
      audioHeader.rate = 8000;
      audioHeader.sampleSize = 1;
      audioHeader.suggestedBufferSize = 80;
      audioFormat.formatTag = codecInst.plname[3] == 'U' ? 7 : 6;
      audioFormat.samplesPerSec = 8000;
      audioFormat.avgBytesPerSec = 8000;
      audioFormat.bitsPerSample = 8;
      audioFormat.blockAlign = 1;
    } else if (std::strncmp(codecInst.plname, "L16", 3) == 0) {
      const uint32_t freq = static_cast<uint32_t>(codecInst.plfreq);
      audioHeader.rate = freq;
      audioHeader.sampleSize = 2;
      audioHeader.suggestedBufferSize = freq / 100 * 2;
      audioFormat.formatTag = 1;
      audioFormat.samplesPerSec = freq;
      audioFormat.avgBytesPerSec = freq * 2;
      audioFormat.bitsPerSample = 16;
      audioFormat.blockAlign = 2;
    } else {
      return -1;
    }
    // InitWavCodec fills codec_info_ from the same numbers. It also refuses linear rates it does
    // not know, which the branch above lets through.
    if (_aviOutFile->CreateAudioStream(audioHeader, audioFormat) != 0 ||
        InitWavCodec(audioFormat.samplesPerSec, audioFormat.channels,
                     audioFormat.bitsPerSample, audioFormat.formatTag) != 0) {
      return -1;
    }
  }
  // The file name is first used here, so a request refused above leaves no file behind.
  if (_aviOutFile->Create(fileName) == -1) return -1;
  _writing = true;
  return 0;
}

int32_t ModuleFileUtility::InitAviReading(const char* fileName, bool videoOnly,
                                          bool loop) {
  _reading = false;
  // Video and audio are opened as two AviFile objects on the same file, so that the two streams
  // can be read independently of each other.
  _aviVideoInFile.reset(new AviFile());
  if (_aviVideoInFile->OpenAVIFile(AviFile::AVI_VIDEO, fileName, loop) == -1) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Unable to open AVI file (video)");
    return -1;
  }
  AviStreamHeader videoHeader;
  AviBitmapHeader bitmap;
  if (_aviVideoInFile->GetVideoStreamInfo(videoHeader, bitmap) != 0) return -1;

  // The frame rate is the header's rate / scale rounded (a scale of 0
  // counts as 1, which it divides by), and a file of 0 or more than 255
  // frames a second, or of sides past the limit, is refused: the 8-bit rate
  // would wrap, and 0 fps divides the player's pacing by 0.
  const uint64_t scale = videoHeader.scale == 0 ? 1 : videoHeader.scale;
  // Adding half the scale rounds to the nearest whole rate: 30000 over 1001 becomes (30000 + 500)
  // / 1001 = 30. The sum is taken in 64 bits, so a large rate from the file cannot wrap.
  const uint64_t frameRate = (videoHeader.rate + scale / 2) / scale;
  const int width = videoHeader.rcFrame.right;
  const int height = videoHeader.rcFrame.bottom;
  if (frameRate < 1 || frameRate > kAviMaxFrameRate || width < 1 ||
      width > kAviMaxSide || height < 1 || height > kAviMaxSide) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "InitAviReading() %u/%u fps at %dx%d not supported",
               videoHeader.rate, videoHeader.scale, width, height);
    return -1;
  }
  // A fresh VideoCodec drops what an earlier file left. The casts lose nothing, since the limits
  // checked above lie within 16 and 8 bits.
  _videoCodec = VideoCodec();
  _videoCodec.width = static_cast<uint16_t>(width);
  _videoCodec.height = static_cast<uint16_t>(height);
  _videoCodec.maxFramerate = static_cast<uint8_t>(frameRate);
  if (bitmap.compression == AviFourCc('I', '4', '2', '0')) {
    std::strcpy(_videoCodec.plName, "I420");
    _videoCodec.codecType = kVideoCodecI420;
  } else if (bitmap.compression == AviFourCc('V', 'P', '8', '0')) {
    std::strcpy(_videoCodec.plName, "VP8");
    _videoCodec.codecType = kVideoCodecVP8;
  } else {
    Trace::Add(kTraceError, kTraceFile, _id,
               "InitAviReading() video compression not supported");
    return -1;
  }
  if (videoOnly) {
    _reading = true;
    return 0;
  }

  _aviAudioInFile.reset(new AviFile());
  if (_aviAudioInFile->OpenAVIFile(AviFile::AVI_AUDIO, fileName, loop) == -1) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Unable to open AVI file (audio)");
    return -1;
  }
  AviAudioFormat audioFormat;
  if (_aviAudioInFile->GetAudioStreamInfo(audioFormat) != 0) return -1;
  // Copied into the WAV structure so that CheckWavFormat applies the same limits as for a WAV file
  // and sets _readSizeBytes.
  _wavFormatObj.formatTag = audioFormat.formatTag;
  _wavFormatObj.nChannels = audioFormat.channels;
  _wavFormatObj.nSamplesPerSec = audioFormat.samplesPerSec;
  _wavFormatObj.nAvgBytesPerSec = audioFormat.avgBytesPerSec;
  _wavFormatObj.nBlockAlign = audioFormat.blockAlign;
  _wavFormatObj.nBitsPerSample = audioFormat.bitsPerSample;
  if (CheckWavFormat() != 0 ||
      InitWavCodec(audioFormat.samplesPerSec, audioFormat.channels,
                   audioFormat.bitsPerSample, audioFormat.formatTag) != 0) {
    return -1;
  }
  _reading = true;
  return 0;
}

int32_t ModuleFileUtility::WriteAviAudioData(const uint8_t* buffer,
                                             size_t bufferLength) {
  if (!_aviOutFile) {
    Trace::Add(kTraceError, kTraceFile, _id, "AVI file not initialized");
    return -1;
  }
  const int32_t length = FileUtilLength(bufferLength);
  // As in WriteWhole, a clamped size differs from the one given, and the data is refused rather
  // than cut.
  if (static_cast<size_t>(length) != bufferLength) return -1;
  return _aviOutFile->WriteAudio(buffer, length);
}

int32_t ModuleFileUtility::WriteAviVideoData(const uint8_t* buffer,
                                             size_t bufferLength) {
  if (!_aviOutFile) {
    Trace::Add(kTraceError, kTraceFile, _id, "AVI file not initialized");
    return -1;
  }
  const int32_t length = FileUtilLength(bufferLength);
  if (static_cast<size_t>(length) != bufferLength) return -1;
  return _aviOutFile->WriteVideo(buffer, length);
}

int32_t ModuleFileUtility::ReadAviData(int32_t video, uint8_t* buffer,
                                       size_t bufferLength) {
  // The same flag picks the object and, below, the read call, so the two have to stay in step. If
  // only video was opened on a new object, the audio pointer is null and the call fails here.
  AviFile* reader = video ? _aviVideoInFile.get() : _aviAudioInFile.get();
  if (!reader) {
    Trace::Add(kTraceError, kTraceVideo, -1, "AVI file not opened.");
    return -1;
  }
  int32_t length = FileUtilLength(bufferLength);
  const int32_t result = video ? reader->ReadVideo(buffer, length)
                               : reader->ReadAudio(buffer, length);
  return result == -1 ? -1 : length;
}

int32_t ModuleFileUtility::ReadAviAudioData(uint8_t* outBuffer,
                                            size_t bufferLength) {
  return ReadAviData(0, outBuffer, bufferLength);
}

int32_t ModuleFileUtility::ReadAviVideoData(uint8_t* outBuffer,
                                            size_t bufferLength) {
  return ReadAviData(1, outBuffer, bufferLength);
}

int32_t ModuleFileUtility::CloseAviFile() {
  int32_t result = 0;
  // The flags choose which side is closed and are not cleared here. A second call finds the
  // pointers already empty and returns 0. Only the writer's Close can change the result.
  if (_reading) {
    _aviAudioInFile.reset();
    _aviVideoInFile.reset();
  }
  if (_writing && _aviOutFile) {
    result = _aviOutFile->Close();
    _aviOutFile.reset();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Durations

int32_t ModuleFileUtility::FileDurationMs(const char* fileName,
                                          FileFormat fileFormat,
                                          uint32_t /*freqInHz*/) {
  if (!fileName) {
    Trace::Add(kTraceError, kTraceFile, _id, "filename NULL");
    return -1;
  }
  // The duration is worked out from the file size and a byte rate, without reading the audio. The
  // header readers called below store into the members the read methods use, so the object should
  // not be in the middle of another file.
  size_t fileSize = 0;
  if (!platform::FileSize(fileName, &fileSize)) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "failed to retrieve file size with stat!");
    return -1;
  }
  std::unique_ptr<FileWrapper> in(FileWrapper::Create());
  if (!in) {
    Trace::Add(kTraceMemory, kTraceFile, _id,
               "failed to create InStream object!");
    return -1;
  }
  if (in->OpenFile(fileName, true) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id, "failed to open file %s!",
               fileName);
    return -1;
  }
  const uint64_t size = fileSize;
  // Stays -1 on the paths that find no duration and passes unchanged through the limit at the end.
  int64_t time = -1;
  switch (fileFormat) {
    case kFileFormatWav:
      // A header that sizes nothing is no header: below 1000 bytes a second
      // the divisor below is 0.
      if (ReadWavHeader(*in) == -1 || size < kWavHeaderBytes ||
          _wavFormatObj.nAvgBytesPerSec < 1000) {
        Trace::Add(kTraceError, kTraceFile, _id,
                   "failed to read WAV file header!");
        break;
      }
      // Bytes a second over 1000 are bytes a millisecond. For 16-bit mono at 8000 Hz that is 16,
      // so a file of 160044 bytes gives 160000 / 16 = 10000 ms. The size test above keeps the
      // subtraction from wrapping.
      time = static_cast<int64_t>((size - kWavHeaderBytes) /
                                  (_wavFormatObj.nAvgBytesPerSec / 1000));
      break;
    case kFileFormatCompressed:
      if (ReadCompressedHeader(*in) == 0) {
        // The 160 is 8 bits times 20 ms and the 304 the bits of a frame, so 3800 bytes give 2000
        // ms. For 30 ms frames it is 8 * 30 = 240 over 400, and 5000 bytes give 3000 ms.
        time = static_cast<int64_t>(_codecId == kCodecIlbc20Ms
                                        ? size * 160 / 304
                                        : size * 240 / 400);
        break;
      }
      // Without a known header line there is no frame size to reckon with, so the case ends in the
      // same error as a pre-encoded file.
      [[fallthrough]];
    case kFileFormatPreEncoded:
      Trace::Add(kTraceError, kTraceFile, _id,
                 "cannot determine duration of Pre-Encoded file!");
      break;
    case kFileFormatPcm16kHz:
      // 16-bit mono takes 32 bytes a millisecond at 16 kHz and 16 at 8 kHz, so 320000 bytes are
      // 10000 ms here.
      time = static_cast<int64_t>(size / 32);
      break;
    case kFileFormatPcm8kHz:
      time = static_cast<int64_t>(size / 16);
      break;
    default:
      Trace::Add(kTraceError, kTraceFile, _id, "unsupported file format %d!",
                 static_cast<int>(fileFormat));
      break;
  }
  in->CloseFile();
  // INT32_MAX milliseconds are nearly 25 days. A longer result is held there, as a plain cast
  // could turn it negative and make it look like a failure.
  return static_cast<int32_t>(std::min<int64_t>(time, INT32_MAX));
}

}  // namespace morva
