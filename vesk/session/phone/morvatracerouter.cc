/*
 * Passes the engines' trace lines to the application log through one callback shared by all
 * clients. A client registers with SetClient before AttachCallback or SetTraceFile, which return
 * -1 for an unknown one; adding, changing or removing a client recomputes the combined filter and
 * lowest log level. |mutex_| guards the client list, the filter and the attached flag, while
 * OnTraceLine reads only |min_log_level_| and takes no lock, so a line arriving during a setter
 * call made under the mutex cannot deadlock on it.
 */
#include "vesk/session/phone/morvatracerouter.h"

#include <algorithm>
#include <cstring>

#include "vesk/base/logging.h"

namespace phone {

namespace {

// Lines the engines write in normal operation (statistics asked for before
// any packet came, typing notices) that would only fill the log.
const char* const kMorvaIgnoredTraces[] = {
    "\tfailed to GetReportBlockInformation",
    "GetRecCodec() failed to get received codec",
    "GetReceivedRtcpStatistics: Could not get received RTP statistics",
    "GetRemoteRTCPData() failed to measure statistics due to lack of received RTP and/or RTCP packets",
    "GetRemoteRTCPData() failed to retrieve sender info for remote side",
    "GetRTPStatistics() failed to measure RTT since no RTP packets have been received yet",
    "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module",
    "GetRTPStatistics() failed to retrieve RTT from the RTP/RTCP module",
    "SenderInfoReceived No received SR",
    "StatisticsRTP() no statisitics availble",
    "TransmitMixer::TypingDetection() VE_TYPING_NOISE_WARNING message has been posted",
    "TransmitMixer::TypingDetection() pending noise-saturation warning exists",
};

// The engine's line header is this wide; the line's last character (the
// terminating zero) is not text either.
constexpr int kMorvaTraceHeaderLength = 71;

}  // namespace

MorvaTraceRouter* MorvaTraceRouter::Instance() {
  // Never destroyed: trace threads may still call it while statics go.
  static MorvaTraceRouter* const router = new MorvaTraceRouter();
  return router;
}

// For callers that hold |mutex_|; the pointer must not be kept once the list changes.
MorvaTraceRouter::Client* MorvaTraceRouter::FindClient(const void* client) {
  for (Client& c : clients_) {
    if (c.id == client) return &c;
  }
  return nullptr;
}

// Needs |mutex_| held. Masks are joined and the lowest level wins: masks 1 and 4 with levels 2 and
// 3 give filter 5 and level 2. Without clients the filter is 0 and the level 5, which also caps
// higher levels.
int MorvaTraceRouter::ApplyFilter(MorvaTraceSetters* setters) {
  uint32_t filter = 0;
  int level = 5;
  for (const Client& c : clients_) {
    filter |= c.mask;
    level = std::min(level, c.log_level);
  }
  filter_ = filter;
  min_log_level_.store(level);
  return setters ? setters->SetTraceFilter(filter) : 0;
}

// A known client is updated in place, so calling again never adds a second entry.
int MorvaTraceRouter::SetClient(const void* client, MorvaTraceSetters* setters, int log_level,
                                uint32_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  Client* c = FindClient(client);
  if (c) {
    c->setters = setters;
    c->log_level = log_level;
    c->mask = mask;
  } else {
    clients_.push_back({client, setters, log_level, mask});
  }
  return ApplyFilter(setters);
}

int MorvaTraceRouter::AttachCallback(const void* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  Client* c = FindClient(client);
  if (!c) return -1;
  // One callback serves all clients, so later ones succeed without setting it again. A failed
  // attempt leaves |attached_| false and can be repeated.
  if (attached_) return 0;
  const int result = c->setters->SetTraceCallback(this);
  if (result == 0) attached_ = true;
  return result;
}

int MorvaTraceRouter::RemoveClient(const void* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [client](const Client& c) { return c.id == client; });
  if (it == clients_.end()) return 0;
  MorvaTraceSetters* setters = it->setters;
  clients_.erase(it);
  // The remaining clients' filter goes through a setter that is still registered. Only when the
  // last client leaves is the callback taken off, through that client's own setters.
  if (!clients_.empty()) return ApplyFilter(clients_.front().setters);
  ApplyFilter(setters);
  if (!attached_) return 0;
  attached_ = false;
  return setters->SetTraceCallback(nullptr);
}

int MorvaTraceRouter::SetTraceFile(const void* client, const char* file_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Client* c = FindClient(client);
  return c ? c->setters->SetTraceFile(file_name) : -1;
}

uint32_t MorvaTraceRouter::filter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

bool MorvaTraceRouter::attached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return attached_;
}

int MorvaTraceRouter::SeverityOf(morva::TraceLevel level) {
  switch (level) {
    case morva::kTraceStateInfo:
    case morva::kTraceDebugInfo:
      return vesk_base::LS_INFO;
    case morva::kTraceWarning:
      return vesk_base::LS_WARNING;
    case morva::kTraceError:
    case morva::kTraceCritical:
      return vesk_base::LS_ERROR;
    // Trace levels without a case above count as verbose.
    default:
      return vesk_base::LS_VERBOSE;
  }
}

bool MorvaTraceRouter::ShouldIgnoreTrace(const std::string& text) {
  for (const char* ignored : kMorvaIgnoredTraces) {
    if (text.find(ignored) != std::string::npos) return true;
  }
  return false;
}

// Puts each trace bit to the same test as OnTraceLine: with the level at LS_WARNING, just the
// warning, error and critical bits remain.
uint32_t MorvaTraceRouter::LevelsWanted() const {
  const int lowest = min_log_level_.load();
  uint32_t levels = 0;
  for (uint32_t bit = 1; bit <= morva::kTraceAll; bit <<= 1) {
    if (SeverityOf(static_cast<morva::TraceLevel>(bit)) >= lowest) levels |= bit;
  }
  return levels;
}

void MorvaTraceRouter::OnTraceLine(morva::TraceLevel level, const char* message, int length) {
  const int severity = SeverityOf(level);
  if (severity < min_log_level_.load()) return;
  // The text never reaches past the message's end, whatever the length says.
  const size_t available = message && length > 0 ? strnlen(message, static_cast<size_t>(length))
                                                 : 0;
  // 72 is the shortest accepted length: 71 of header and the dropped last character. Shorter
  // messages are logged unstripped.
  if (length < kMorvaTraceHeaderLength + 1) {
    LOG(LS_ERROR) << "Malformed morva log message: ";
    LOG_V(severity) << std::string(message ? message : "", available);
    return;
  }
  std::string text;
  // A length of 100 gives 100 - 71 - 1 = 28 characters, indexes 71 to 98. If the message ends
  // earlier, |available| shortens this, and one ending inside the header gives an empty text.
  const size_t wanted = static_cast<size_t>(length - kMorvaTraceHeaderLength - 1);
  if (available > static_cast<size_t>(kMorvaTraceHeaderLength)) {
    text.assign(message + kMorvaTraceHeaderLength,
                std::min(wanted, available - kMorvaTraceHeaderLength));
  }
  if (ShouldIgnoreTrace(text)) return;
  LOG_V(severity) << "Morva:" << text;
}

}  // namespace phone
