/*
 * Parses packet traces and works out from the arrival times how well a fixed playout delay could
 * have served them. Read loads a file and hands its text to Parse, which refills the packet list;
 * Ideal then derives the loss rate, inter-arrival quantiles and delays from that list. Ideal needs
 * a trace that parsed successfully, since it divides by the number of packets.
 */
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace jitbuf_testing {

namespace {

constexpr int kTracePacketMs = 20;

// The least B >= 1 with at most |tail| of the times above it.
int TraceQuantile(const std::vector<int>& iat, double tail) {
  for (int b = 1; b < 64; ++b) {
    const size_t above = static_cast<size_t>(std::count_if(iat.begin(), iat.end(), [b](int t) { return t > b; }));
    // With 100 times and a tail of 0.05, five may lie above b. With fewer than 2000 times a tail
    // of 0.0005 allows none, so the result is the largest time.
    if (static_cast<double>(above) <= tail * static_cast<double>(iat.size())) return b;
  }
  return 64;
}

}  // namespace

bool JbTraceFile::Read(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  return Parse(text.str(), error);
}

bool JbTraceFile::Parse(const std::string& text, std::string* error) {
  packets_.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream fields(line);
    JbTracePacket packet;
    std::string arrival;
    std::string rest;
    // A fourth field makes the line malformed, and so does a blank line. Packets read before a bad
    // line stay in the list, so the trace counts only when true is returned.
    if (!(fields >> packet.seq >> packet.send_ms >> arrival) || (fields >> rest) || packet.seq < 0 ||
        packet.send_ms < 0) {
      *error = "line " + std::to_string(number) + " is not \"seq send_ms arrival_ms\": " + line;
      return false;
    }
    if (arrival != "-") {
      size_t used = 0;
      try {
        packet.arrival_ms = std::stoi(arrival, &used);
      } catch (...) {
        used = 0;
      }
      // Catches trailing text, as "12ms" uses 2 of 4 characters, and failed conversions. Negative
      // times are refused because -1 stands for a lost packet.
      if (used != arrival.size() || packet.arrival_ms < 0) {
        *error = "line " + std::to_string(number) + " has a bad arrival time: " + line;
        return false;
      }
    }
    packets_.push_back(packet);
  }
  if (packets_.empty()) {
    *error = "the trace holds no packet";
    return false;
  }
  return true;
}

JbTraceIdeal JbTraceFile::Ideal() const {
  JbTraceIdeal ideal;
  std::vector<std::pair<int, int>> arrived;  // (arrival, seq)
  std::vector<int> delays;
  for (const JbTracePacket& p : packets_) {
    if (p.arrival_ms < 0) continue;
    arrived.emplace_back(p.arrival_ms, p.seq);
    delays.push_back(p.arrival_ms - p.send_ms);
  }
  ideal.loss_rate = 1.0 - static_cast<double>(arrived.size()) / static_cast<double>(packets_.size());
  if (arrived.empty()) return ideal;
  std::stable_sort(arrived.begin(), arrived.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> iat;
  for (size_t i = 1; i < arrived.size(); ++i) {
    int t = (arrived[i].first - arrived[i - 1].first) / kTracePacketMs;
    const int step = arrived[i].second - arrived[i - 1].second;
    // Takes out the time owed to packets missing in between: 60 ms over a step of 3 is 3 - 2 = 1.
    if (step > 1) t -= std::min(t, step - 1);
    // A late packet counts by how far it fell behind: 5 arriving together with 7, after it, gives
    // 0 + 2 + 1 = 3.
    if (step < 0) t += -step + 1;
    iat.push_back(std::min(t, 64));
  }
  if (!iat.empty()) {
    ideal.iat95 = TraceQuantile(iat, 0.05);
    ideal.iat9995 = TraceQuantile(iat, 0.0005);
  }
  const int fastest = *std::min_element(delays.begin(), delays.end());
  // Taking off the fastest packet's delay cancels a constant offset between the send and arrival
  // clocks.
  for (int& d : delays) d -= fastest;
  std::sort(delays.begin(), delays.end());
  // The index of the last packet needed to reach 95 %: 10 delays give ceil(9.5) - 1 = 9, the
  // largest.
  const size_t at95 = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(delays.size()))) - 1;
  ideal.d95_ms = delays[at95];
  ideal.d100_ms = delays.back();
  return ideal;
}

}  // namespace jitbuf_testing
