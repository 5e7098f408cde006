// The application's receivers of a video channel's RTP source changes and
// RTCP application packets.
#ifndef MORVA_VIDEO_ENGINE_VIERTPOBSERVER_H_
#define MORVA_VIDEO_ENGINE_VIERTPOBSERVER_H_

namespace morva {

// The protected destructor keeps code that holds only this interface from deleting the observer,
// so its lifetime stays with the application.
class ViERTPObserver {
 public:
  virtual void IncomingSSRCChanged(const int videoChannel,
                                   const unsigned int SSRC) = 0;
  virtual void IncomingCSRCChanged(const int videoChannel,
                                   const unsigned int CSRC,
                                   const bool added) = 0;

 protected:
  virtual ~ViERTPObserver() = default;
};

class ViERTCPObserver {
 public:
  // In an RTCP application packet the subtype is a five-bit field, 0 to 31, and the name is four
  // ASCII characters, held here in one integer. Use the length to bound |data|, which need not end
  // in a null.
  virtual void OnApplicationDataReceived(const int videoChannel,
                                         const unsigned char subType,
                                         const unsigned int name,
                                         const char* data,
                                         const unsigned short dataLengthInBytes) = 0;

 protected:
  virtual ~ViERTCPObserver() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERTPOBSERVER_H_
