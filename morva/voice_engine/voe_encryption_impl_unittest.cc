/*
 * Checks that a cipher can be registered and removed on a channel, and that the SRTP calls are
 * refused. The refusals are run both before and after the row check of the cipher methods, to show
 * that they do not depend on what the engine went through in between.
 */
#include "morva/voice_engine/voe_encryption_impl.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

// Leaves packets as they are; the test only registers it and sends no audio.
class EncryptionTestCipher : public ExternalEncryption {
 public:
  void Encrypt(int, unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out);
  }
  void Decrypt(int, unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out);
  }
  void EncryptRtcp(int, unsigned char* in, unsigned char* out, int bytes_in,
                   int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out);
  }
  void DecryptRtcp(int, unsigned char* in, unsigned char* out, int bytes_in,
                   int* bytes_out) override {
    Copy(in, out, bytes_in, bytes_out);
  }

 private:
  // The output length equals the input length, so an empty input would report 0, which the
  // interface counts as failure.
  static void Copy(const unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) {
    for (int i = 0; i < bytes_in; ++i) out[i] = in[i];
    *bytes_out = bytes_in;
  }
};

TEST(VoEEncryptionTest, TheCipherRowsAndTheRefusedSrtp) {
  voe_test::ApiTestEngine api;
  // No GetInterface hands this part out: it is the engine object's.
  VoEEncryption& encryption = api.impl();
  EncryptionTestCipher cipher;
  const unsigned char key[30] = {};
  auto srtp_rows = [&] {
    EXPECT_EQ(-1, encryption.EnableSRTPSend(0, 1, 30, 1, 20, 4, 3, key));
    EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, api.LastError());
    EXPECT_EQ(-1, encryption.EnableSRTPReceive(0, 1, 30, 1, 20, 4, 3, key));
    EXPECT_EQ(-1, encryption.DisableSRTPSend(0));
    EXPECT_EQ(-1, encryption.DisableSRTPReceive(0));
    EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, api.LastError());
    // Proves that the key's place holds a question mark, and that leaving out the last argument
    // gives useForRTCP=0.
    EXPECT_TRUE(
        api.trace().Has("EnableSRTPSend(channel=0, cipherType=1, cipherKeyLength=30, "
                        "authType=1, authKeyLength=20, authTagLength=4, level=3, key=?, "
                        "useForRTCP=0)"));
  };
  srtp_rows();
  const std::vector<voe_test::ApiRow> rows = {
      {"RegisterExternalEncryption",
       [&](int c) { return encryption.RegisterExternalEncryption(c, cipher); }},
      {"DeRegisterExternalEncryption",
       [&](int c) { return encryption.DeRegisterExternalEncryption(c); }},
  };
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api.base(), rows));
  srtp_rows();
  // The row check covers the failures; a channel created here is used for the calls that must
  // succeed.
  const int channel = api.base().CreateChannel();
  ASSERT_GE(channel, 0);
  EXPECT_EQ(0, encryption.RegisterExternalEncryption(channel, cipher));
  EXPECT_EQ(0, encryption.DeRegisterExternalEncryption(channel));
}

}  // namespace
}  // namespace morva
