// The base interface of the engine; it builds and holds the shared data that
// the engine's other interfaces use.
#ifndef MORVA_VIDEO_ENGINE_VIEBASEIMPL_H_
#define MORVA_VIDEO_ENGINE_VIEBASEIMPL_H_

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/vierefcount.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

class ViEChannel;
class ViEChannelManagerScoped;

class ViEBaseImpl : public ViEBase {
 public:
  ViEBaseImpl();
  ~ViEBaseImpl() override;

  int Release() override;
  int Init() override;
  int SetVoiceEngine(VoiceEngine* voiceEngine) override;
  int CreateChannel(int& videoChannel) override;
  int CreateChannel(int& videoChannel, int originalChannel) override;
  int CreateReceiveChannel(int& videoChannel, int originalChannel) override;
  int DeleteChannel(const int videoChannel) override;
  int ConnectAudioChannel(const int videoChannel,
                          const int audioChannel) override;
  int DisconnectAudioChannel(const int videoChannel) override;
  int StartSend(const int videoChannel) override;
  int StopSend(const int videoChannel) override;
  int StartReceive(const int videoChannel) override;
  int StopReceive(const int videoChannel) override;
  int RegisterObserver(ViEBaseObserver& observer) override;
  int DeregisterObserver() override;
  int GetVersion(char version[1024]) override;
  int LastError() override;

  ViESharedData* shared_data() { return &sharedData_; }
  ViERefCount& RefCount() { return refCount_; }

 private:
  // The creations' common path; |originalChannel| -1 for a new group.
  int CreateChannel(int& videoChannel, int originalChannel, bool sender);
  // The channel, or null with 12003 and |missingFormat| (function name and
  // id) written.
  ViEChannel* ChannelOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function,
                             const char* missingFormat)
      __attribute__((format(printf, 5, 0)));

  ViESharedData sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEBASEIMPL_H_
