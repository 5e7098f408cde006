// The base interface of the voice engine: initialisation, channels and
// their start and stop, and the observer that hears the engine's
// asynchronous errors and warnings.
#ifndef MORVA_VOICE_ENGINE_VOE_BASE_H_
#define MORVA_VOICE_ENGINE_VOE_BASE_H_

#include <cstdint>

namespace morva {

class AudioDeviceModule;
class VoiceEngine;

// The value of an optional port: the default.
constexpr int kVoEDefault = -1;

// Called with the channel (-1 for engine-wide events) and an error or
// warning code, from the engine's threads.
class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int errCode) = 0;

 protected:
  virtual ~VoiceEngineObserver() {}
};

// What a channel holds: both directions, only sending, only playing.
enum OnHoldModes : int { kHoldSendAndPlay = 0, kHoldSendOnly = 1, kHoldPlayOnly = 2 };

// A channel's jitter-buffer playout modes and background-noise modes.
enum JitBufModes { kJitBufDefault = 0, kJitBufStreaming = 1, kJitBufFax = 2 };
enum JitBufBgnModes { kJitBufBgnOn = 0, kJitBufBgnFade = 1, kJitBufBgnOff = 2 };

class VoEBase {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEBase* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // The observer of every channel and of the engine; one at a time.
  virtual int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) = 0;
  virtual int DeRegisterVoiceEngineObserver() = 0;

  // Starts the engine on the device module |external_adm| (a reference is
  // taken), or on one it makes itself for the chosen audio layer.
  virtual int Init(AudioDeviceModule* external_adm = nullptr) = 0;
  virtual int Terminate() = 0;

  virtual int MaxNumOfChannels() = 0;
  // The new channel's id, or -1.
  virtual int CreateChannel() = 0;
  virtual int DeleteChannel(int channel) = 0;

  // The engine's own sockets: where a channel receives and where it sends.
  virtual int SetLocalReceiver(int channel, int port, int RTCPport = kVoEDefault,
                               const char ipAddr[64] = nullptr,
                               const char multiCastAddr[64] = nullptr) = 0;
  virtual int GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) = 0;
  virtual int SetSendDestination(int channel, int port, const char ipAddr[64],
                                 int sourcePort = kVoEDefault, int RTCPport = kVoEDefault) = 0;
  virtual int GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort,
                                 int& RTCPport) = 0;

  virtual int StartReceive(int channel) = 0;
  // Stops receiving.
  virtual int StopListen(int channel) = 0;
  virtual int StartPlayout(int channel) = 0;
  virtual int StopPlayout(int channel) = 0;
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;

  // Three lines of text into |version|, which holds 1024 characters.
  virtual int GetVersion(char version[1024]) = 0;
  // The code of the last failure.
  virtual int LastError() = 0;

  virtual int SetOnHoldStatus(int channel, bool enable, OnHoldModes mode = kHoldSendAndPlay) = 0;
  virtual int GetOnHoldStatus(int channel, bool& enabled, OnHoldModes& mode) = 0;
  virtual int SetJitBufPlayoutMode(int channel, JitBufModes mode) = 0;
  virtual int GetJitBufPlayoutMode(int channel, JitBufModes& mode) = 0;
  virtual int SetJitBufBGNMode(int channel, JitBufBgnModes mode) = 0;
  virtual int GetJitBufBGNMode(int channel, JitBufBgnModes& mode) = 0;

 protected:
  virtual ~VoEBase() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_BASE_H_
