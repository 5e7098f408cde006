// Connectivity-check cost: one binding request built, signed, written,
// parsed and checked, beside its floor (one HMAC-SHA1 and one CRC-32 over
// the same bytes) measured in the same run; "x_floor" is the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "vesk/base/bytebuffer.h"
#include "vesk/base/crc32.h"
#include "vesk/base/messagehash.h"
#include "vesk/p2p/base/stun.h"

namespace {

const char kStunBenchPassword[] = "abcdefghijklmnopqrstuvwx";

std::string StunBenchRequest() {
  p2p::IceMessage msg;
  msg.SetType(p2p::STUN_BINDING_REQUEST);
  msg.SetTransactionID("0123456789ab");
  msg.AddAttribute(std::make_unique<p2p::StunByteStringAttribute>(
      p2p::STUN_ATTR_USERNAME, "remotefragment16:localfragment016"));
  msg.AddAttribute(std::make_unique<p2p::StunUInt64Attribute>(
      p2p::STUN_ATTR_ICE_CONTROLLING, 0x0123456789abcdefull));
  msg.AddAttribute(std::make_unique<p2p::StunUInt32Attribute>(
      p2p::STUN_ATTR_PRIORITY, 0x6e7f1eff));
  msg.AddMessageIntegrity(kStunBenchPassword);
  msg.AddFingerprint();
  vesk_base::ByteBuffer buf;
  msg.Write(&buf);
  return std::string(buf.Data(), buf.Length());
}

// Seconds per round of the floor: HMAC over the signed part, CRC over all
// but the fingerprint.
double StunFloorSeconds(const std::string& bytes, int rounds) {
  char digest[20];
  uint32_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    vesk_base::ComputeHmac("sha-1", kStunBenchPassword,
                           sizeof(kStunBenchPassword) - 1, bytes.data(),
                           bytes.size() - 32, digest, sizeof(digest));
    sink += vesk_base::UpdateCrc32(0, bytes.data(), bytes.size() - 8);
    benchmark::DoNotOptimize(digest);
  }
  benchmark::DoNotOptimize(sink);
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

void BM_BindingRequestBuildSignParseCheck(benchmark::State& state) {
  std::string sample = StunBenchRequest();
  double floor = StunFloorSeconds(sample, 20000);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string bytes = StunBenchRequest();
    bool ok = p2p::StunMessage::CheckFingerprint(bytes.data(), bytes.size());
    p2p::IceMessage parsed;
    vesk_base::ByteBuffer buf(bytes.data(), bytes.size());
    ok = ok && parsed.Read(&buf);
    ok = ok && p2p::StunMessage::CheckMessageIntegrity(
                   bytes.data(), bytes.size(), kStunBenchPassword);
    if (!ok) state.SkipWithError("check failed");
    benchmark::DoNotOptimize(ok);
  }
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  double per_request = spent.count() / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(sample.size());
  state.counters["floor_ns"] = floor * 1e9;
  // Building signs once and checking verifies once: two floors' worth of
  // hashing is the least this can cost.
  state.counters["x_floor"] = per_request / floor;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BindingRequestBuildSignParseCheck);

}  // namespace

BENCHMARK_MAIN();
