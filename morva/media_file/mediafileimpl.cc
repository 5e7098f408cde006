/*
 * Keeps the state of one file or stream, played or recorded, and leaves the format work to a
 * ModuleFileUtility made for each start. The public starts funnel into StartPlayingStream or
 * StartRecordingStream, which fill in the state once their checks pass; data calls then go through
 * PlayoutData, PlayoutStereoData or IncomingData until a stop, an end of file or a failed write.
 * _crit guards the file state and _callbackCrit the callback pointer. Callbacks run after the data
 * call has released _crit. Methods call each other with _crit held, so the lock must allow the
 * same thread to enter again.
 */
#include "morva/media_file/mediafileimpl.h"

#include <cstring>

#include "morva/media_file/modulefileutility.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/filewrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// The raw formats, which have no header to tell their rate; the codec's frequency supplies it, so
// ValidFileFormat insists on a codec for them.
bool MediaFilePcmFormat(FileFormat format) {
  return format == kFileFormatPcm16kHz || format == kFileFormatPcm8kHz ||
         format == kFileFormatPcm32kHz;
}

}  // namespace

MediaFile* MediaFile::CreateMediaFile(int32_t id) {
  return new MediaFileImpl(id);
}

// Starts idle, with a format value that matches none of the enumeration, so that the format
// switches would fall to their default case.
MediaFileImpl::MediaFileImpl(int32_t id)
    : _id(id),
      _crit(CriticalSectionWrapper::CreateCriticalSection()),
      _callbackCrit(CriticalSectionWrapper::CreateCriticalSection()),
      _ptrFileUtilityObj(nullptr),
      _ptrInStream(nullptr),
      _ptrOutStream(nullptr),
      _fileFormat(static_cast<FileFormat>(-1)),
      _recordDurationMs(0),
      _playoutPositionMs(0),
      _notificationMs(0),
      _playingActive(false),
      _recordingActive(false),
      _isStereo(false),
      _openFile(false),
      _ptrCallback(nullptr) {
  Trace::Add(kTraceMemory, kTraceFile, id, "Created");
  ClearCodec(&codec_info_);
  std::memset(_fileName, 0, sizeof(_fileName));
}

MediaFileImpl::~MediaFileImpl() {
  Trace::Add(kTraceMemory, kTraceFile, _id, "~MediaFileImpl()");
  {
    CriticalSectionScoped lock(_crit);
    // At most one of the two is active, since a start refuses while either is. The stops take
    // _crit again on this thread and release the stream and the utility.
    if (_playingActive) StopPlaying();
    if (_recordingActive) StopRecording();
    delete _ptrFileUtilityObj;
    _ptrFileUtilityObj = nullptr;
  }
  // The locks go last and outside the scope above, whose end still has to release _crit.
  delete _crit;
  delete _callbackCrit;
}

// Later trace lines and callbacks carry the new id; a utility already created keeps the one it was
// given.
int32_t MediaFileImpl::ChangeUniqueId(const int32_t id) {
  _id = id;
  return 0;
}

// The module has no periodic work: its owner drives it by the data calls. This and Process merely
// trace a warning and fail.
int32_t MediaFileImpl::TimeUntilNextProcess() {
  Trace::Add(kTraceWarning, kTraceFile, _id,
             "TimeUntilNextProcess: This method is not used by MediaFile "
             "class.");
  return -1;
}

int32_t MediaFileImpl::Process() {
  Trace::Add(kTraceWarning, kTraceFile, _id,
             "Process: This method is not used by MediaFile class.");
  return -1;
}

// ---------------------------------------------------------------------------
// Checks

bool MediaFileImpl::ValidFileName(const char* fileName) {
  if (!fileName || fileName[0] == '\0') {
    Trace::Add(kTraceError, kTraceFile, -1, "FileName not specified!");
    return false;
  }
  return true;
}

bool MediaFileImpl::ValidFileFormat(FileFormat format,
                                    const CodecInst* codecInst) {
  // Just the formats that need a codec are tested here. An unknown format value passes.
  if (!codecInst &&
      (format == kFileFormatPreEncoded || MediaFilePcmFormat(format))) {
    Trace::Add(kTraceError, kTraceFile, -1,
               "Codec info required for file format specified!");
    return false;
  }
  return true;
}

// Points are milliseconds from the beginning, and a stop point of 0 means no limit. A start of
// 1000 with a stop of 1019 is refused, with 1020 it is accepted, because at least two 10 ms blocks
// have to fit.
bool MediaFileImpl::ValidFilePositions(uint32_t startPointMs,
                                       uint32_t stopPointMs) {
  if (startPointMs == 0 && stopPointMs == 0) return true;
  if (stopPointMs == 0) return true;  // to the end
  if (startPointMs >= stopPointMs) {
    Trace::Add(kTraceError, kTraceFile, -1,
               "startPointMs must be less than stopPointMs!");
    return false;
  }
  if (stopPointMs - startPointMs < 20) {
    Trace::Add(kTraceError, kTraceFile, -1,
               "minimum play duration for files is 20 ms!");
    return false;
  }
  return true;
}

// Takes an unsigned value, so a negative codec frequency cast by the callers turns into a huge
// number and is refused as well.
bool MediaFileImpl::ValidFrequency(uint32_t frequency) {
  if (frequency == 8000 || frequency == 16000 || frequency == 32000) {
    return true;
  }
  Trace::Add(kTraceError, kTraceFile, -1,
             "Frequency should be 8000, 16000 or 32000 (Hz)");
  return false;
}

// Resets just the payload type and the first four bytes of the name, the fields by which
// codec_info recognises an unknown codec. The frequency, packet size and channel count keep their
// old values until the next start.
void MediaFileImpl::ClearCodec(CodecInst* codec) {
  codec->pltype = 0;
  std::memset(codec->plname, 0, 4);
}

// Clearing the whole array and copying at most kFileNameSize - 1 characters keeps the name
// terminated; a longer one is cut. The copy serves the trace lines, while files are opened with
// the caller's string. Null clears the name.
void MediaFileImpl::SetFileName(const char* fileName) {
  std::memset(_fileName, 0, sizeof(_fileName));
  if (fileName) std::strncpy(_fileName, fileName, kFileNameSize - 1);
}

const char* MediaFileImpl::FileNameForTrace() const {
  return _fileName[0] ? _fileName : "(name not set)";
}

// ---------------------------------------------------------------------------
// Playing

int32_t MediaFileImpl::PlayoutAudioData(uint8_t* audioBuffer,
                                        size_t& dataLengthInBytes) {
  return PlayoutData(audioBuffer, dataLengthInBytes, false);
}

int32_t MediaFileImpl::PlayoutAVIVideoData(uint8_t* videoBuffer,
                                           size_t& dataLengthInBytes) {
  return PlayoutData(videoBuffer, dataLengthInBytes, true);
}

// Reads one block in the way the current format asks for. The length is the capacity on entry and
// the bytes read on return. A read that yields nothing, whether by end of file or by error, stops
// playing and still returns 0, so the caller must look at the length to notice the end.
int32_t MediaFileImpl::PlayoutData(uint8_t* buffer, size_t& dataLengthInBytes,
                                   bool video) {
  // Buffer addresses are traced with %p (it writes the 0x itself) where
  // "0x%x" would take 32 bits of a 64-bit pointer, which is undefined; the
  // same in the traces below.
  Trace::Add(kTraceStream, kTraceFile, _id,
             "MediaFileImpl::PlayoutData(buffer= %p, bufLen= %ld)",
             static_cast<void*>(buffer), static_cast<long>(dataLengthInBytes));
  // Saved before the reset, so that each early return leaves the caller with a length of 0.
  const size_t requested = dataLengthInBytes;
  dataLengthInBytes = 0;
  if (!buffer || requested == 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Buffer pointer or length is NULL!");
    return -1;
  }
  int32_t bytesRead = 0;
  uint32_t position = 0;
  bool notify = false;
  {
    CriticalSectionScoped lock(_crit);
    if (!_playingActive) {
      Trace::Add(kTraceWarning, kTraceFile, _id, "Not currently playing!");
      return -1;
    }
    if (!_ptrFileUtilityObj) {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Playing, but no FileUtility object!");
      StopPlaying();
      return -1;
    }
    ModuleFileUtility& utility = *_ptrFileUtilityObj;
    // |video| matters for AVI alone. A format without a case leaves bytesRead at 0 and so ends the
    // playing like an end of file.
    switch (_fileFormat) {
      case kFileFormatWav:
        bytesRead = utility.ReadWavDataAsMono(*_ptrInStream, buffer, requested);
        break;
      case kFileFormatCompressed:
        bytesRead = utility.ReadCompressedData(*_ptrInStream, buffer, requested);
        break;
      case kFileFormatAvi:
        bytesRead = video ? utility.ReadAviVideoData(buffer, requested)
                          : utility.ReadAviAudioData(buffer, requested);
        break;
      case kFileFormatPreEncoded:
        bytesRead = utility.ReadPreEncodedData(*_ptrInStream, buffer, requested);
        break;
      case kFileFormatPcm16kHz:
      case kFileFormatPcm8kHz:
      case kFileFormatPcm32kHz:
        bytesRead = utility.ReadPCMData(*_ptrInStream, buffer, requested);
        break;
      default:
        break;
    }
    if (bytesRead > 0) {
      dataLengthInBytes = static_cast<size_t>(bytesRead);
      // A copy for the callback, which runs after _crit is released, when the member may already
      // belong to another file.
      position = _playoutPositionMs = utility.PlayoutPosition();
      if (_notificationMs > 0 && _playoutPositionMs >= _notificationMs) {
        // Clearing the time makes the notification fire once per start. With 20 ms wanted and 10
        // ms read per call, it fires at the second read.
        _notificationMs = 0;
        notify = true;
      }
    }
  }
  // Stops before the callback, so that PlayFileEnded finds the module idle and its receiver can
  // start the next file from there.
  if (bytesRead <= 0) StopPlaying();
  PlayCallbacks(bytesRead, position, notify);
  return 0;
}

// The two-buffer counterpart of PlayoutData for stereo WAV files, with the same rules for the
// length, the notification and the end of the file. Calling it while a mono file plays is refused
// and leaves that file playing.
int32_t MediaFileImpl::PlayoutStereoData(uint8_t* audioBufferLeft,
                                         uint8_t* audioBufferRight,
                                         size_t& dataLengthInBytes) {
  Trace::Add(kTraceStream, kTraceFile, _id,
             "MediaFileImpl::PlayoutStereoData(Left = %p, Right = %p, Len= "
             "%ld)",
             static_cast<void*>(audioBufferLeft),
             static_cast<void*>(audioBufferRight),
             static_cast<long>(dataLengthInBytes));
  // As in PlayoutData, the length reads 0 on each failing path.
  const size_t requested = dataLengthInBytes;
  dataLengthInBytes = 0;
  if (!audioBufferLeft || !audioBufferRight || requested == 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "A buffer pointer or the length is NULL!");
    return -1;
  }
  int32_t bytesRead = 0;
  uint32_t position = 0;
  bool notify = false;
  {
    CriticalSectionScoped lock(_crit);
    if (!_playingActive || !_isStereo) {
      Trace::Add(kTraceWarning, kTraceFile, _id,
                 "Not currently playing stereo!");
      return -1;
    }
    if (!_ptrFileUtilityObj) {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Playing stereo, but the FileUtility objects is NULL!");
      StopPlaying();
      return -1;
    }
    if (_fileFormat != kFileFormatWav) {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Trying to read non-WAV as stereo audio (not supported)");
      StopPlaying();
      return -1;
    }
    // The capacity and the result are both per channel, so each buffer must have room for
    // |requested| bytes.
    bytesRead = _ptrFileUtilityObj->ReadWavDataAsStereo(
        *_ptrInStream, audioBufferLeft, audioBufferRight, requested);
    if (bytesRead > 0) {
      dataLengthInBytes = static_cast<size_t>(bytesRead);
      position = _playoutPositionMs = _ptrFileUtilityObj->PlayoutPosition();
      if (_notificationMs > 0 && _playoutPositionMs >= _notificationMs) {
        _notificationMs = 0;
        notify = true;
      }
    } else {
      // Stopping here, inside the scope, enters _crit a second time; the callback still waits
      // until the scope has ended.
      StopPlaying();
    }
  }
  PlayCallbacks(bytesRead, position, notify);
  return 0;
}

// Reports the outcome of one read. The end of the file takes precedence over a notification, and a
// plain successful read returns without taking the callback lock.
void MediaFileImpl::PlayCallbacks(int32_t bytesRead, uint32_t positionMs,
                                  bool notify) {
  if (bytesRead > 0 && !notify) return;
  // Held during the call itself, so another thread that clears the callback waits until a running
  // one has returned. _crit is free by then, which lets the receiver call back into the module.
  CriticalSectionScoped lock(_callbackCrit);
  if (!_ptrCallback) return;
  if (bytesRead <= 0) {
    _ptrCallback->PlayFileEnded(_id);
  } else if (notify) {
    _ptrCallback->PlayNotification(_id, positionMs);
  }
}

int32_t MediaFileImpl::StartPlayingAudioFile(const char* fileName,
                                             uint32_t notificationTimeMs,
                                             bool loop, FileFormat format,
                                             const CodecInst* codecInst,
                                             uint32_t startPointMs,
                                             uint32_t stopPointMs) {
  return StartPlayingFile(fileName, notificationTimeMs, loop, false, format,
                          codecInst, startPointMs, stopPointMs);
}

int32_t MediaFileImpl::StartPlayingVideoFile(const char* fileName, bool loop,
                                             bool videoOnly,
                                             FileFormat format) {
  return StartPlayingFile(fileName, 0, loop, videoOnly, format, nullptr, 0, 0);
}

// Opens the file and hands it to StartPlayingStream. The arguments are checked before anything is
// opened, although the stream start checks most of them again for callers that bring their own
// stream.
int32_t MediaFileImpl::StartPlayingFile(const char* fileName,
                                        uint32_t notificationTimeMs, bool loop,
                                        bool videoOnly, FileFormat format,
                                        const CodecInst* codecInst,
                                        uint32_t startPointMs,
                                        uint32_t stopPointMs) {
  if (!ValidFileName(fileName) || !ValidFileFormat(format, codecInst) ||
      !ValidFilePositions(startPointMs, stopPointMs)) {
    return -1;
  }
  // From 1000 to 3000 ms there are 2000 ms to play, so a notification at 2500 could not be
  // reached. A looping file is exempt. The order of the two points has been checked above, so the
  // subtraction cannot wrap.
  if (startPointMs > 0 && stopPointMs > 0 && !loop &&
      notificationTimeMs > stopPointMs - startPointMs) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "specified notification time is longer than amount of ms that "
               "will be played");
    return -1;
  }
  FileWrapper* inputStream = FileWrapper::Create();
  if (!inputStream) {
    Trace::Add(kTraceMemory, kTraceFile, _id,
               "Failed to allocate input stream for file %s", fileName);
    return -1;
  }
  // An AVI file is opened by its readers.
  if (format != kFileFormatAvi &&
      inputStream->OpenFile(fileName, true, loop, false) == -1) {
    delete inputStream;
    Trace::Add(kTraceError, kTraceFile, _id, "Could not open input file %s",
               fileName);
    return -1;
  }
  // On success the module takes over |inputStream| and deletes it in StopPlaying. On failure it
  // has not stored the pointer, so the stream is closed and deleted here.
  if (StartPlayingStream(*inputStream, fileName, loop, notificationTimeMs,
                         format, codecInst, startPointMs, stopPointMs,
                         videoOnly, true) == -1) {
    if (inputStream->Open()) inputStream->CloseFile();
    delete inputStream;
    return -1;
  }
  return 0;
}

int32_t MediaFileImpl::StartPlayingAudioStream(InStream& stream,
                                               uint32_t notificationTimeMs,
                                               FileFormat format,
                                               const CodecInst* codecInst,
                                               uint32_t startPointMs,
                                               uint32_t stopPointMs) {
  // The caller's stream is neither named nor looped, and passing false for |ownsStream| keeps
  // StopPlaying from deleting it.
  return StartPlayingStream(stream, nullptr, false, notificationTimeMs, format,
                            codecInst, startPointMs, stopPointMs, false, false);
}

// Sets up playing for files and streams alike. The utility parses the stream first; the playing
// state is stored only once the format, the codec and the channel count have been accepted.
int32_t MediaFileImpl::StartPlayingStream(
    InStream& stream, const char* fileName, bool loop,
    uint32_t notificationTimeMs, FileFormat format, const CodecInst* codecInst,
    uint32_t startPointMs, uint32_t stopPointMs, bool videoOnly,
    bool ownsStream) {
  if (!ValidFileFormat(format, codecInst) ||
      !ValidFilePositions(startPointMs, stopPointMs)) {
    return -1;
  }
  CriticalSectionScoped lock(_crit);
  // Playing and recording share the utility, the codec and the open-file flag, so one excludes the
  // other.
  if (_playingActive || _recordingActive) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "StartPlaying called, but already playing or recording file %s",
               FileNameForTrace());
    return -1;
  }
  // A utility left over while idle is cleared away by StopPlaying. This start still fails, but the
  // next one can succeed.
  if (_ptrFileUtilityObj) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "StartPlaying called, but FileUtilityObj already exists!");
    StopPlaying();
    return -1;
  }
  _ptrFileUtilityObj = new ModuleFileUtility(_id);
  ModuleFileUtility& utility = *_ptrFileUtilityObj;
  const char* failure = nullptr;
  switch (format) {
    case kFileFormatWav:
      if (utility.InitWavReading(stream, startPointMs, stopPointMs) == -1) {
        failure = "Not a valid WAV file!";
      }
      break;
    case kFileFormatCompressed:
      if (utility.InitCompressedReading(stream, startPointMs, stopPointMs) ==
          -1) {
        failure = "Not a valid Compressed file!";
      }
      break;
    case kFileFormatAvi:
      if (utility.InitAviReading(fileName, videoOnly, loop) == -1) {
        failure = "Not a valid AVI file!";
      } else {
        utility.codec_info(codec_info_);
      }
      break;
    case kFileFormatPreEncoded:
      if (utility.InitPreEncodedReading(stream, *codecInst) == -1) {
        failure = "Not a valid PreEncoded file!";
      }
      break;
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz: {
      // |codecInst| cannot be null here, as ValidFileFormat has refused that for the PCM formats;
      // the pre-encoded case above depends on the same check.
      const uint32_t frequency = static_cast<uint32_t>(codecInst->plfreq);
      if (!ValidFrequency(frequency) ||
          utility.InitPCMReading(stream, startPointMs, stopPointMs,
                                 frequency) == -1) {
        failure = "Not a valid raw 8 or 16 KHz PCM file!";
      }
      break;
    }
    default:
      break;
  }
  if (failure) {
    Trace::Add(kTraceError, kTraceFile, _id, "%s", failure);
    // Nothing is marked active yet, so this call frees the utility and clears the codec, and its
    // own -1 is ignored. _ptrInStream is still null, which keeps it from deleting a stream that
    // StartPlayingFile will delete itself.
    StopPlaying();
    return -1;
  }
  _fileFormat = format;
  // Needed by the channel test below and by later codec queries, so a file whose codec cannot be
  // told is refused.
  if (utility.codec_info(codec_info_) == -1) {
    Trace::Add(kTraceError, kTraceFile, _id, "Failed to retrieve codec info!");
    StopPlaying();
    return -1;
  }
  // Set ahead of the format test; if that refuses, StopPlaying resets it.
  _isStereo = codec_info_.channels == 2;
  if (_isStereo && format != kFileFormatWav) {
    Trace::Add(kTraceWarning, kTraceFile, _id,
               "Stereo is only allowed for WAV files");
    StopPlaying();
    return -1;
  }
  // From here on nothing can fail. Setting _playingActive under _crit makes the whole state
  // visible to the other methods at once.
  _playingActive = true;
  _playoutPositionMs = utility.PlayoutPosition();
  _notificationMs = notificationTimeMs;
  _ptrInStream = &stream;
  // _openFile marks the stream as the module's to delete. A caller's stream leaves it false.
  if (ownsStream) {
    _openFile = true;
    SetFileName(fileName);
  }
  return 0;
}

// Ends playing, and also clears up after a start that failed halfway, which is why the cleanup
// comes before the test whether playing was active. In that second case the result is -1 although
// the cleanup has been done.
int32_t MediaFileImpl::StopPlaying() {
  CriticalSectionScoped lock(_crit);
  if (!_playingActive && _recordingActive) {
    // Nothing of ours to stop; the recording is left alone. Going on, the
    // stop would reset the utility and close the stream that the recording
    // writes to, and lose what it had not flushed.
    Trace::Add(kTraceWarning, kTraceFile, _id, "playing is not active!");
    return -1;
  }
  _isStereo = false;
  // The utility goes before the stream it has been reading.
  delete _ptrFileUtilityObj;
  _ptrFileUtilityObj = nullptr;
  if (_ptrInStream) {
    // A stream given by the caller is merely forgotten; it stays the caller's to close.
    if (_openFile) delete _ptrInStream;
    _ptrInStream = nullptr;
  }
  _openFile = false;
  ClearCodec(&codec_info_);
  if (!_playingActive) {
    Trace::Add(kTraceWarning, kTraceFile, _id, "playing is not active!");
    return -1;
  }
  _playingActive = false;
  SetFileName(nullptr);
  return 0;
}

bool MediaFileImpl::IsPlaying() {
  Trace::Add(kTraceStream, kTraceFile, _id, "MediaFileImpl::IsPlaying()");
  CriticalSectionScoped lock(_crit);
  return _playingActive;
}

int32_t MediaFileImpl::PlayoutPositionMs(uint32_t& positionMs) const {
  CriticalSectionScoped lock(_crit);
  if (!_playingActive) {
    positionMs = 0;
    return -1;
  }
  // The position as of the last successful read, or the start position when nothing has been read
  // yet.
  positionMs = _playoutPositionMs;
  return 0;
}

// ---------------------------------------------------------------------------
// Recording

int32_t MediaFileImpl::IncomingAudioData(const uint8_t* audioBuffer,
                                         size_t bufferLength) {
  return IncomingData(audioBuffer, bufferLength, false);
}

int32_t MediaFileImpl::IncomingAVIVideoData(const uint8_t* videoBuffer,
                                            size_t bufferLength) {
  return IncomingData(videoBuffer, bufferLength, true);
}

// Writes one block in the way the current format asks for and adds its duration to the total. A
// short or failed write stops the recording. The notification and the end are reported afterwards,
// outside _crit, and in that order when both happen on the same call.
int32_t MediaFileImpl::IncomingData(const uint8_t* buffer,
                                    size_t bufferLength, bool video) {
  // The length with %ld, not %hd: it is a size, which %hd would cut to 16
  // bits (and the address with %p, as above).
  Trace::Add(kTraceStream, kTraceFile, _id,
             "MediaFile::IncomingData(buffer= %p, bufLen= %ld",
             static_cast<const void*>(buffer), static_cast<long>(bufferLength));
  if (!buffer || bufferLength == 0) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Buffer pointer or length is NULL!");
    return -1;
  }
  bool notify = false;
  bool failed = false;
  uint32_t durationMs = 0;
  {
    CriticalSectionScoped lock(_crit);
    if (!_recordingActive) {
      Trace::Add(kTraceWarning, kTraceFile, _id, "Not currently recording!");
      // Returns without a callback: no recording ended here.
      return -1;
    }
    if (!_ptrOutStream) {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Recording is active, but output stream is NULL!");
      return -1;
    }
    // Linear audio is timed by its bytes, coded audio by the packet size of the codec.
    const bool linear = ModuleFileUtility::CodecNameIs(codec_info_.plname, "L16");
    const uint32_t channels =
        codec_info_.channels > 1 ? static_cast<uint32_t>(codec_info_.channels)
                                 : 1;
    int64_t written = 0;
    // Assumes that each coded block handed in is one packet of |pacsize| samples, whatever its
    // length in bytes. Raw linear and PCM writes replace this with a count taken from the bytes.
    uint32_t samples = static_cast<uint32_t>(codec_info_.pacsize);
    if (_ptrFileUtilityObj) {
      ModuleFileUtility& utility = *_ptrFileUtilityObj;
      switch (_fileFormat) {
        case kFileFormatWav:
          written = utility.WriteWavData(*_ptrOutStream, buffer, bufferLength);
          // Samples of every channel count once: bytes / 2 alone would give
          // a stereo recording twice its true duration.
          if (written > 0 && linear) {
            // 640 bytes of stereo hold 640 / 2 / 2 = 160 samples per channel, which is 20 ms at 8
            // kHz.
            samples = static_cast<uint32_t>(written / 2 / channels);
          }
          break;
        case kFileFormatCompressed:
          written = utility.WriteCompressedData(*_ptrOutStream, buffer,
                                                bufferLength);
          break;
        case kFileFormatAvi:
          if (video) {
            written = utility.WriteAviVideoData(buffer, bufferLength);
          } else {
            written = utility.WriteAviAudioData(buffer, bufferLength);
            if (written > 0 && linear) {
              // Needs no division by the channels, because a start refuses stereo for formats
              // other than WAV.
              samples = static_cast<uint32_t>(bufferLength / 2);
            }
          }
          break;
        case kFileFormatPreEncoded:
          written = utility.WritePreEncodedData(*_ptrOutStream, buffer,
                                                bufferLength);
          break;
        case kFileFormatPcm16kHz:
        case kFileFormatPcm8kHz:
          written = utility.WritePCMData(*_ptrOutStream, buffer, bufferLength);
          // The raw formats are mono, so two bytes make one sample.
          if (written > 0) samples = static_cast<uint32_t>(written / 2);
          break;
        default:
          break;
      }
    } else if (bufferLength <= static_cast<size_t>(INT32_MAX) &&
               _ptrOutStream->Write(buffer, static_cast<int>(bufferLength))) {
      written = static_cast<int64_t>(bufferLength);
    }
    if (!video) {
      const uint32_t samplesPerMs = static_cast<uint32_t>(codec_info_.plfreq) / 1000;
      // At 8 kHz there are 8 samples per millisecond, so a block of 160 adds 20 ms. The zero test
      // matters for AVI, the format that may start with a frequency below 1000 Hz. Video blocks
      // add no time, since the audio alone moves the clock.
      if (samplesPerMs > 0) _recordDurationMs += samples / samplesPerMs;
    }
    if (_notificationMs > 0 && _recordDurationMs >= _notificationMs) {
      // Cleared so that it fires once, as in playing.
      _notificationMs = 0;
      notify = true;
    }
    durationMs = _recordDurationMs;
    // Compared as signed numbers, so a result of -1 counts as less than the length and is not
    // turned into a huge value.
    if (written < static_cast<int64_t>(bufferLength)) {
      Trace::Add(kTraceWarning, kTraceFile, _id,
                 "Failed to write all requested bytes!");
      // Called with _crit still held, so that no other thread can write a block between the
      // failure and the stop.
      StopRecording();
      failed = true;
    }
  }
  // Taken once the scope above has given up _crit, so the receiver of RecordFileEnded can start a
  // new recording from within the callback.
  CriticalSectionScoped lock(_callbackCrit);
  if (_ptrCallback) {
    if (notify) _ptrCallback->RecordNotification(_id, durationMs);
    if (failed) _ptrCallback->RecordFileEnded(_id);
  }
  return failed ? -1 : 0;
}

int32_t MediaFileImpl::StartRecordingAudioFile(const char* fileName,
                                               FileFormat format,
                                               const CodecInst* codecInst,
                                               uint32_t notificationTimeMs,
                                               uint32_t maxSizeBytes) {
  // Audio files pass an empty video codec, which just the AVI case would read.
  return StartRecordingFile(fileName, format, codecInst, VideoCodec(),
                            notificationTimeMs, maxSizeBytes, false);
}

int32_t MediaFileImpl::StartRecordingVideoFile(const char* fileName,
                                               FileFormat format,
                                               const CodecInst* codecInst,
                                               const VideoCodec& videoCodecInst,
                                               bool videoOnly) {
  return StartRecordingFile(fileName, format, codecInst, videoCodecInst, 0, 0,
                            videoOnly);
}

// Creates the file and hands it to StartRecordingStream. The name and the codec are checked first,
// so that a call with a missing argument does not leave an empty file behind.
int32_t MediaFileImpl::StartRecordingFile(const char* fileName,
                                          FileFormat format,
                                          const CodecInst* codecInst,
                                          const VideoCodec& videoCodecInst,
                                          uint32_t notificationTimeMs,
                                          uint32_t maxSizeBytes,
                                          bool videoOnly) {
  if (!ValidFileName(fileName)) return -1;
  if (!codecInst) {
    Trace::Add(kTraceError, kTraceFile, -1,
               "Codec info required for file format specified!");
    return -1;
  }
  FileWrapper* outputStream = FileWrapper::Create();
  if (!outputStream) {
    Trace::Add(kTraceMemory, kTraceFile, _id,
               "Failed to allocate memory for output stream");
    return -1;
  }
  // An AVI file is created by its writer.
  if (format != kFileFormatAvi) {
    if (outputStream->OpenFile(fileName, false) == -1) {
      delete outputStream;
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Could not open output file '%s' for writing!", fileName);
      return -1;
    }
    if (maxSizeBytes) outputStream->SetMaxFileSize(maxSizeBytes);
  }
  // Ownership moves as in StartPlayingFile: the module deletes the stream in StopRecording after a
  // successful start, while a refused one is closed and deleted here.
  if (StartRecordingStream(*outputStream, fileName, format, codecInst,
                           videoCodecInst, notificationTimeMs, videoOnly,
                           true) == -1) {
    if (outputStream->Open()) outputStream->CloseFile();
    delete outputStream;
    return -1;
  }
  return 0;
}

int32_t MediaFileImpl::StartRecordingAudioStream(OutStream& stream,
                                                 FileFormat format,
                                                 const CodecInst* codecInst,
                                                 uint32_t notificationTimeMs) {
  return StartRecordingStream(stream, nullptr, format, codecInst, VideoCodec(),
                              notificationTimeMs, false, false);
}

// Sets up recording for files and streams alike. The utility prepares the output first, and the
// recording state is stored only after the format and the channel count have been accepted.
int32_t MediaFileImpl::StartRecordingStream(OutStream& stream,
                                            const char* fileName,
                                            FileFormat format,
                                            const CodecInst* codecInst,
                                            const VideoCodec& videoCodecInst,
                                            uint32_t notificationTimeMs,
                                            bool videoOnly, bool ownsStream) {
  if (!codecInst) {
    Trace::Add(kTraceError, kTraceFile, -1,
               "Codec info required for file format specified!");
    return -1;
  }
  CriticalSectionScoped lock(_crit);
  if (_playingActive || _recordingActive) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "StartRecording called, but already recording or playing file "
               "%s!",
               FileNameForTrace());
    return -1;
  }
  if (_ptrFileUtilityObj) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "StartRecording called, but fileUtilityObj already exists!");
    // Removes the leftover so that the next start can succeed, though this one fails.
    delete _ptrFileUtilityObj;
    _ptrFileUtilityObj = nullptr;
    return -1;
  }
  // The recorded duration counts milliseconds of the codec's clock.
  if (format != kFileFormatAvi && codecInst->plfreq < 1000) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Cannot record with a codec frequency of %d Hz!",
               codecInst->plfreq);
    return -1;
  }
  _ptrFileUtilityObj = new ModuleFileUtility(_id);
  ModuleFileUtility& utility = *_ptrFileUtilityObj;
  // Copied ahead of the setup as the checks below and IncomingData read it. For AVI the utility's
  // own idea of the codec replaces it.
  codec_info_ = *codecInst;
  const char* failure = nullptr;
  switch (format) {
    case kFileFormatWav:
      if (utility.InitWavWriting(stream, *codecInst) == -1) {
        failure = "Failed to initialize WAV file!";
      }
      break;
    case kFileFormatCompressed:
      if (utility.InitCompressedWriting(stream, *codecInst) == -1) {
        failure = "Failed to initialize Compressed file!";
      }
      break;
    case kFileFormatAvi:
      if (utility.InitAviWriting(fileName, *codecInst, videoCodecInst,
                                 videoOnly) == -1) {
        failure = "Failed to initialize AVI file!";
      } else {
        utility.codec_info(codec_info_);
      }
      break;
    case kFileFormatPreEncoded:
      if (utility.InitPreEncodedWriting(stream, *codecInst) == -1) {
        failure = "Failed to initialize Pre-Encoded file!";
      }
      break;
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz: {
      // A missing codec has been refused at the top, so the pointer can be used in each case.
      const uint32_t frequency = static_cast<uint32_t>(codecInst->plfreq);
      if (!ValidFrequency(frequency) ||
          utility.InitPCMWriting(stream, frequency) == -1) {
        failure = "Failed to initialize 8 or 16KHz PCM file!";
      }
      break;
    }
    // Raw 32 kHz PCM also ends up here: it can be played but has no case for recording.
    default:
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Invalid file format %d specified!", static_cast<int>(format));
      // Non-null is enough to refuse the start. This reason has already been traced, so no text is
      // left for the common trace below.
      failure = "";
      break;
  }
  // Tested after the setup, when codec_info_ holds the codec that will really be used.
  _isStereo = codec_info_.channels == 2;
  if (!failure && _isStereo) {
    if (format != kFileFormatWav) {
      Trace::Add(kTraceWarning, kTraceFile, _id,
                 "Stereo is only allowed for WAV files");
      failure = "";
    } else if (!ModuleFileUtility::CodecNameIs(codec_info_.plname, "L16") &&
               !ModuleFileUtility::CodecNameIs(codec_info_.plname, "PCMU") &&
               !ModuleFileUtility::CodecNameIs(codec_info_.plname, "PCMA")) {
      Trace::Add(kTraceWarning, kTraceFile, _id,
                 "Stereo is only allowed for codec PCMU, PCMA and L16 ");
      failure = "";
    }
  }
  if (failure) {
    if (failure[0]) Trace::Add(kTraceError, kTraceFile, _id, "%s", failure);
    // Undone by hand because StopRecording returns early while no recording is active. The stream
    // pointer has not been stored, so the stream stays with the caller.
    delete _ptrFileUtilityObj;
    _ptrFileUtilityObj = nullptr;
    _isStereo = false;
    ClearCodec(&codec_info_);
    return -1;
  }
  _fileFormat = format;
  _ptrOutStream = &stream;
  _notificationMs = notificationTimeMs;
  // The duration starts at 0 for each recording, while the notification time is compared against
  // that total.
  _recordDurationMs = 0;
  _recordingActive = true;
  if (ownsStream) {
    _openFile = true;
    SetFileName(fileName);
  }
  return 0;
}

// Completes the file and returns to idle. The order matters: the format's ending is written while
// the utility and the stream both exist, then the utility goes, and the stream is flushed and
// released last. A failure on the way is remembered in |result| but does not cut the cleanup
// short, so the module is idle afterwards even when it returns -1.
int32_t MediaFileImpl::StopRecording() {
  CriticalSectionScoped lock(_crit);
  if (!_recordingActive) {
    Trace::Add(kTraceWarning, kTraceFile, _id, "recording is not active!");
    return -1;
  }
  int32_t result = 0;
  _isStereo = false;
  if (_ptrFileUtilityObj) {
    // The final header depends on how much was recorded, so it is written at the end, through the
    // same stream as the audio.
    if (_fileFormat == kFileFormatWav && _ptrOutStream &&
        _ptrFileUtilityObj->UpdateWavHeader(*_ptrOutStream) == -1) {
      Trace::Add(kTraceError, kTraceFile, _id,
                 "Failed to write the final WAV header!");
      result = -1;
    } else if (_fileFormat == kFileFormatAvi &&
               _ptrFileUtilityObj->CloseAviFile() == -1) {
      result = -1;
    }
  }
  delete _ptrFileUtilityObj;
  _ptrFileUtilityObj = nullptr;
  if (_ptrOutStream) {
    if (_openFile) {
      // What is still buffered must reach the file too.
      FileWrapper* file = static_cast<FileWrapper*>(_ptrOutStream);
      // Deleting the wrapper alone would give no result to report, so the flush is done
      // explicitly. For AVI the wrapper was never opened, as the utility writes that file itself,
      // and the flush is skipped.
      if (file->Open() && file->Flush() == -1) {
        Trace::Add(kTraceError, kTraceFile, _id,
                   "Failed to write the end of the recording!");
        result = -1;
      }
      // Reached just for a file the module opened; that also makes the cast above valid, since
      // StartRecordingFile passes in a FileWrapper.
      delete file;
    }
    _ptrOutStream = nullptr;
  }
  _openFile = false;
  _recordingActive = false;
  ClearCodec(&codec_info_);
  SetFileName(nullptr);
  return result;
}

bool MediaFileImpl::IsRecording() {
  Trace::Add(kTraceStream, kTraceFile, _id, "MediaFileImpl::IsRecording()");
  CriticalSectionScoped lock(_crit);
  return _recordingActive;
}

int32_t MediaFileImpl::RecordDurationMs(uint32_t& durationMs) {
  CriticalSectionScoped lock(_crit);
  if (!_recordingActive) {
    durationMs = 0;
    return -1;
  }
  // Counts whole milliseconds of audio handed in so far.
  durationMs = _recordDurationMs;
  return 0;
}

// ---------------------------------------------------------------------------
// Queries

bool MediaFileImpl::IsStereo() {
  Trace::Add(kTraceStream, kTraceFile, _id, "MediaFileImpl::IsStereo()");
  CriticalSectionScoped lock(_crit);
  return _isStereo;
}

int32_t MediaFileImpl::SetModuleFileCallback(FileCallback* callback) {
  // Uses the callback lock rather than _crit, so the call waits for a callback in progress on
  // another thread, but not for a read or write.
  CriticalSectionScoped lock(_callbackCrit);
  _ptrCallback = callback;
  return 0;
}

int32_t MediaFileImpl::FileDurationMs(const char* fileName,
                                      uint32_t& durationMs, FileFormat format,
                                      uint32_t freqInHz) {
  if (!ValidFileName(fileName) || !ValidFrequency(freqInHz)) return -1;
  // A utility of its own leaves the current file undisturbed, so a duration can be asked for while
  // the module plays or records, and without taking _crit.
  ModuleFileUtility utility(_id);
  const int32_t duration = utility.FileDurationMs(fileName, format, freqInHz);
  // Tested before the cast, which would turn -1 into a duration of over four billion.
  if (duration == -1) {
    durationMs = 0;
    return -1;
  }
  durationMs = static_cast<uint32_t>(duration);
  return 0;
}

int32_t MediaFileImpl::codec_info(CodecInst& codecInst) const {
  CriticalSectionScoped lock(_crit);
  if (!_playingActive && !_recordingActive) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Neither playout nor recording has been initialized!");
    return -1;
  }
  // Both fields have to be empty: payload type 0 alone is valid, being the static type of PCMU.
  // This is the state that ClearCodec leaves behind.
  if (codec_info_.pltype == 0 && codec_info_.plname[0] == '\0') {
    Trace::Add(kTraceError, kTraceFile, _id, "The CodecInst for %s is unknown!",
               _playingActive ? "Playback" : "Recording");
    return -1;
  }
  codecInst = codec_info_;
  return 0;
}

int32_t MediaFileImpl::VideoCodecInst(VideoCodec& codecInst) const {
  CriticalSectionScoped lock(_crit);
  if (!_playingActive && !_recordingActive) {
    Trace::Add(kTraceError, kTraceFile, _id,
               "Neither playout nor recording has been initialized!");
    return -1;
  }
  // The utility holds the video codec; codec_info_ describes the audio alone.
  if (!_ptrFileUtilityObj) return -1;
  return _ptrFileUtilityObj->VideoCodecInst(codecInst);
}

}  // namespace morva
