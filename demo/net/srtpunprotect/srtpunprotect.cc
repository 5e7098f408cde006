// Unprotects SRTP packets with a master key given in the "inline:" form,
// through libsrtp keyed here on its own, so that a capture can be checked
// apart from the channels that made it.
//
//   srtpunprotect 80|32 inline:KEY < packets
//
// Each input line is one packet in hex (SRTP, or SRTCP told by its clear
// header); each output line is the clear packet in hex, or "fail <libsrtp
// result>".

#include <srtp2/srtp.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "vesk/base/base64.h"

namespace {

bool FromHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned int byte = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &byte) != 1) return false;
    out->push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

constexpr char kUsage[] =
    "usage: srtpunprotect 80|32 inline:KEY < packets   one hex packet a line in, the clear packet"
    " or \"fail RESULT\" out\n"
    "  80|32        the SRTP authentication tag in bits (SRTCP always 80)\n"
    "  inline:KEY   the 30-byte master key and salt in Base64\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3 || std::strncmp(argv[2], "inline:", 7) != 0 ||
      (std::strcmp(argv[1], "80") != 0 && std::strcmp(argv[1], "32") != 0)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string key;
  if (!vesk_base::Base64::DecodeFromArray(
          argv[2] + 7, std::strlen(argv[2]) - 7,
          vesk_base::B64_PARSE_STRICT + vesk_base::B64_PAD_REQUIRED +
              vesk_base::B64_END_AT_BUFFER,
          &key, nullptr) ||
      key.size() != 30) {
    std::fprintf(stderr, "the key is not 30 bytes of Base64\n");
    return 2;
  }
  if (srtp_init() != srtp_err_status_ok) return 1;
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  if (std::strcmp(argv[1], "80") == 0) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  } else {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
  }
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  policy.ssrc.type = ssrc_any_inbound;
  policy.key = reinterpret_cast<unsigned char*>(key.data());
  policy.window_size = 1024;
  srtp_t session = nullptr;
  if (srtp_create(&session, &policy) != srtp_err_status_ok) return 1;
  std::string line;
  std::vector<uint8_t> packet;
  while (std::getline(std::cin, line)) {
    if (!FromHex(line, &packet) || packet.size() > 4096) {
      std::printf("fail bad-input\n");
      continue;
    }
    int len = static_cast<int>(packet.size());
    // SRTCP keeps the RTCP header in clear: packet types 200 to 204.
    const bool rtcp = packet.size() >= 2 && packet[1] >= 200 && packet[1] <= 204;
    srtp_err_status_t err = rtcp ? srtp_unprotect_rtcp(session, packet.data(), &len)
                                 : srtp_unprotect(session, packet.data(), &len);
    if (err != srtp_err_status_ok) {
      std::printf("fail %d\n", static_cast<int>(err));
      continue;
    }
    for (int i = 0; i < len; ++i) std::printf("%02x", packet[i]);
    std::printf("\n");
  }
  srtp_dealloc(session);
  return 0;
}
