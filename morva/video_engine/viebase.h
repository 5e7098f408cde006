// The video engine as the application sees it: the engine object with its
// trace setters, and the base interface that initialises it, creates and
// deletes channels, pairs them with voice channels and starts and stops
// sending and receiving. Operations return 0 or -1 and leave the reason in
// the last error (LastError).
#ifndef MORVA_VIDEO_ENGINE_VIEBASE_H_
#define MORVA_VIDEO_ENGINE_VIEBASE_H_

#include <cstdint>

namespace morva {

class TraceCallback;
class ViEBaseObserver;
class VoiceEngine;

class VideoEngine {
 public:
  // A new engine, or null.
  static VideoEngine* Create();
  // True and |videoEngine| null when the engine is destroyed; false for a
  // null engine or one whose interfaces still have references.
  static bool Delete(VideoEngine*& videoEngine);
  static int SetTraceFileName(const char* fileNameUTF8,
                              const bool addFileCounter = false);
  static int SetTraceFilter(const unsigned int filter);
  static int SetTraceCallback(TraceCallback* callback);

 protected:
  VideoEngine() = default;
  virtual ~VideoEngine() = default;
};

class ViEBase {
 public:
  // The interface of |videoEngine| with a reference taken; null for null.
  static ViEBase* GetInterface(VideoEngine* videoEngine);

  // The references that remain, or -1 when released too often.
  virtual int Release() = 0;
  virtual int Init() = 0;
  virtual int SetVoiceEngine(VoiceEngine* voiceEngine) = 0;
  virtual int CreateChannel(int& videoChannel, int originalChannel) = 0;
  virtual int CreateChannel(int& videoChannel) = 0;
  virtual int CreateReceiveChannel(int& videoChannel, int originalChannel) = 0;
  virtual int DeleteChannel(const int videoChannel) = 0;
  virtual int ConnectAudioChannel(const int videoChannel,
                                  const int audioChannel) = 0;
  virtual int DisconnectAudioChannel(const int videoChannel) = 0;
  virtual int StartSend(const int videoChannel) = 0;
  virtual int StopSend(const int videoChannel) = 0;
  virtual int StartReceive(const int videoChannel) = 0;
  virtual int StopReceive(const int videoChannel) = 0;
  virtual int RegisterObserver(ViEBaseObserver& observer) = 0;
  virtual int DeregisterObserver() = 0;
  // |version| holds at least 1024 characters.
  virtual int GetVersion(char version[1024]) = 0;
  // The last error code, reset to 0.
  virtual int LastError() = 0;

 protected:
  ViEBase() = default;
  virtual ~ViEBase() = default;
};

// The codes of the base interface.
enum ViEBaseError {
  kViENotInitialized = 12000,
  kViEBaseVoEFailure = 12001,
  kViEBaseChannelCreationFailed = 12002,
  kViEBaseInvalidChannelId = 12003,
  kViEAPIDoesNotExist = 12004,
  kViEBaseInvalidArgument = 12005,
  kViEBaseAlreadySending = 12006,
  kViEBaseNotSending = 12007,
  kViEBaseReceiveOnlyChannel = 12008,
  kViEBaseAlreadyReceiving = 12009,
  kViEBaseObserverAlreadyRegistered = 12010,
  kViEBaseObserverNotRegistered = 12011,
  kViEBaseUnknownError = 12012,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEBASE_H_
