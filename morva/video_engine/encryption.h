// An application's external encryption of a video channel's packets. Each
// operation writes into |outData|, which holds kViEMaxPacketSize (1500)
// bytes, and reports the length it wrote in |bytesOut|.
#ifndef MORVA_VIDEO_ENGINE_ENCRYPTION_H_
#define MORVA_VIDEO_ENGINE_ENCRYPTION_H_

namespace morva {

constexpr int kViEMaxPacketSize = 1500;

class Encryption {
 public:
  virtual void encrypt(int channelNo, unsigned char* inData,
                       unsigned char* outData, int bytesIn, int* bytesOut) = 0;
  virtual void decrypt(int channelNo, unsigned char* inData,
                       unsigned char* outData, int bytesIn, int* bytesOut) = 0;
  virtual void encrypt_rtcp(int channelNo, unsigned char* inData,
                            unsigned char* outData, int bytesIn,
                            int* bytesOut) = 0;
  virtual void decrypt_rtcp(int channelNo, unsigned char* inData,
                            unsigned char* outData, int bytesIn,
                            int* bytesOut) = 0;

 protected:
  virtual ~Encryption() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_ENCRYPTION_H_
