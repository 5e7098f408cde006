// The per-file worker of the media file module: it knows the file formats
// (WAV, raw 16-bit PCM, compressed iLBC, pre-encoded and AVI), reads them
// 10 ms (or one frame, or one chunk) at a time and writes them. One object
// serves one file, for reading or for writing.
#ifndef MORVA_MEDIA_FILE_MODULEFILEUTILITY_H_
#define MORVA_MEDIA_FILE_MODULEFILEUTILITY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

class AviFile;

// The utility's codec numbers; they are stored in pre-encoded files.
enum FileCodecId : int32_t {
  kCodecNoCodec = 0,
  kCodecIsac = 1,
  kCodecIsacSwb = 2,
  kCodecL16_8Khz = 4,
  kCodecL16_16kHz = 5,
  kCodecL16_32Khz = 6,
  kCodecPcmu = 7,
  kCodecPcma = 8,
  kCodecIlbc20Ms = 9,
  kCodecIlbc30Ms = 10,
  kCodecG722 = 11,
};

class ModuleFileUtility {
 public:
  // One 10 ms block of the largest WAV read size.
  static constexpr int32_t kWorkBufferSize = 1920;

  explicit ModuleFileUtility(int32_t id);
  ~ModuleFileUtility();
  ModuleFileUtility(const ModuleFileUtility&) = delete;
  ModuleFileUtility& operator=(const ModuleFileUtility&) = delete;

  // WAV files. The reads return the bytes put into each output buffer:
  // 16-bit samples for linear files (8-bit ones are widened), one byte per
  // sample for A-law and µ-law; 0 at the end of a file that does not loop
  // (mono), -1 on failure.
  int32_t InitWavReading(InStream& wav, uint32_t startPointMs = 0,
                         uint32_t stopPointMs = 0);
  int32_t ReadWavDataAsMono(InStream& wav, uint8_t* outData,
                            size_t bufferSize);
  int32_t ReadWavDataAsStereo(InStream& wav, uint8_t* outDataLeft,
                              uint8_t* outDataRight, size_t bufferSize);
  int32_t InitWavWriting(OutStream& wav, const CodecInst& codecInst);
  int32_t WriteWavData(OutStream& wav, const uint8_t* buffer,
                       size_t dataLength);
  // Rewrites the header with the length written so far.
  int32_t UpdateWavHeader(OutStream& wav);

  // Raw 16-bit mono PCM at 8000, 16000 or 32000 Hz.
  int32_t InitPCMReading(InStream& pcm, uint32_t startPointMs,
                         uint32_t stopPointMs, uint32_t freqInHz);
  int32_t ReadPCMData(InStream& pcm, uint8_t* outData, size_t bufferSize);
  int32_t InitPCMWriting(OutStream& out, uint32_t freqInHz);
  int32_t WritePCMData(OutStream& out, const uint8_t* buffer,
                       size_t dataLength);

  // Compressed iLBC files: a header line, then frames back to back.
  int32_t InitCompressedReading(InStream& in, uint32_t startPointMs = 0,
                                uint32_t stopPointMs = 0);
  int32_t ReadCompressedData(InStream& in, uint8_t* outData,
                             size_t bufferSize);
  int32_t InitCompressedWriting(OutStream& out, const CodecInst& codecInst);
  int32_t WriteCompressedData(OutStream& out, const uint8_t* buffer,
                              size_t dataLength);

  // Pre-encoded files: a codec byte, then frames behind 16-bit lengths.
  int32_t InitPreEncodedReading(InStream& in, const CodecInst& codecInst);
  int32_t ReadPreEncodedData(InStream& in, uint8_t* outData,
                             size_t bufferSize);
  int32_t InitPreEncodedWriting(OutStream& out, const CodecInst& codecInst);
  // The bytes written with their length field, or -1.
  int32_t WritePreEncodedData(OutStream& out, const uint8_t* inData,
                              size_t dataLength);

  // AVI files, which the AVI objects open by name. The writes return the
  // bytes the chunk took in the file, the reads the chunk's length.
  int32_t InitAviWriting(const char* fileName, const CodecInst& codecInst,
                         const VideoCodec& videoCodecInst, bool videoOnly);
  int32_t InitAviReading(const char* fileName, bool videoOnly, bool loop);
  int32_t WriteAviAudioData(const uint8_t* buffer, size_t bufferLength);
  int32_t WriteAviVideoData(const uint8_t* buffer, size_t bufferLength);
  int32_t ReadAviAudioData(uint8_t* outBuffer, size_t bufferLength);
  int32_t ReadAviVideoData(uint8_t* outBuffer, size_t bufferLength);
  // -1 when a written file could not be completed.
  int32_t CloseAviFile();
  int32_t VideoCodecInst(VideoCodec& codecInst);

  // The playing time of a file in ms, or -1.
  int32_t FileDurationMs(const char* fileName, FileFormat fileFormat,
                         uint32_t freqInHz);
  // The playout position in ms while reading, else 0.
  uint32_t PlayoutPosition();
  int32_t codec_info(CodecInst& codecInst);
  // 0 and the codec becomes the file codec when it has a codec id.
  int32_t SetCodecId(const CodecInst& codecInst);
  FileCodecId codec_id() const { return _codecId; }

  // A payload name compared with |wanted| in ASCII without case.
  static bool CodecNameIs(const char* plname, const char* wanted);

 private:
  struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t nBitsPerSample = 0;
  };

  int32_t ReadWavHeader(InStream& wav);
  // Checks the format block and sets the read size from it.
  int32_t CheckWavFormat();
  int32_t InitWavCodec(uint32_t samplesPerSec, uint32_t channels,
                       uint32_t bitsPerSample, uint32_t formatTag);
  int32_t ReadWavData(InStream& wav, uint8_t* buffer, uint32_t dataLengthInBytes);
  int32_t WriteWavHeader(OutStream& wav, uint32_t freqInHz,
                         uint32_t bytesPerSample, uint32_t channels,
                         uint32_t format, uint32_t lengthInBytes);
  // Bytes of 16-bit samples the WAV reads hand out per channel of a block.
  uint32_t WavOutputBytesPerChannel() const;
  bool WavWidensSamples() const;
  // The codec and block size of a raw PCM file; -1 for another frequency.
  int32_t SetPcmCodec(uint32_t freqInHz);
  // Writes |length| bytes in one piece: |length|, or -1 (with |nullText|
  // traced for a null buffer).
  int32_t WriteWhole(OutStream& out, const uint8_t* buffer, size_t length,
                     const char* nullText);
  // Reads and drops |length| bytes; false when they do not come.
  bool SkipBytes(InStream& in, uint32_t length);
  // Reads the first line of a compressed file and sets the codec; -1 for
  // anything but one of the two headers.
  int32_t ReadCompressedHeader(InStream& in);
  int32_t ReadAviData(int32_t video, uint8_t* buffer, size_t bufferLength);

  int32_t _id;
  WavFormat _wavFormatObj;
  uint32_t _dataSize;  // of the WAV data chunk
  uint32_t _readSizeBytes;  // one 10 ms read
  uint32_t _stopPointInMs;
  uint32_t _startPointInMs;
  uint32_t _playoutPositionMs;
  uint32_t _bytesWritten;  // or read since the start of the data
  CodecInst codec_info_;
  FileCodecId _codecId;
  uint32_t _bytesPerSample;
  bool _reading;
  bool _writing;
  uint8_t _tempData[kWorkBufferSize];

  std::unique_ptr<AviFile> _aviAudioInFile;
  std::unique_ptr<AviFile> _aviVideoInFile;
  std::unique_ptr<AviFile> _aviOutFile;
  VideoCodec _videoCodec;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_MODULEFILEUTILITY_H_
