// The one receiver of the engines' trace lines in this process. The trace
// facility of the engines is process-wide (one level filter, one trace file,
// one callback), so every engine adapter registers with this router instead
// of setting the facility itself: the filter is the union of what the
// adapters ask for, a line is logged once its severity reaches the lowest
// log level any adapter asked for, and the callback is cleared when the last
// adapter leaves. Set by each adapter, the facility would keep only the last
// adapter's filter and callback, and the first to leave would clear the
// callback and silence the other's lines.
#ifndef VESK_SESSION_PHONE_MORVATRACEROUTER_H_
#define VESK_SESSION_PHONE_MORVATRACEROUTER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "morva/system/tracecallback.h"

namespace phone {

// The engine's three process-wide trace setters; 0 on success, -1 on
// failure, as the engine answers.
class MorvaTraceSetters {
 public:
  virtual ~MorvaTraceSetters() = default;
  virtual int SetTraceFilter(unsigned int filter) = 0;
  // No counter in the file name.
  virtual int SetTraceFile(const char* file_name) = 0;
  virtual int SetTraceCallback(morva::TraceCallback* callback) = 0;
};

class MorvaTraceRouter : public morva::TraceCallback {
 public:
  // The process's router; it lives as long as the process.
  static MorvaTraceRouter* Instance();

  // Adds |client| or changes what it asks for: log level (a base-library
  // severity) and level mask. The facility's filter becomes the union of the
  // clients' masks; the setters' answer to that.
  int SetClient(const void* client, MorvaTraceSetters* setters, int log_level,
                uint32_t mask);
  // Points the facility's callback at the router unless it already does; 0
  // then, else the setters' answer. Needs a client.
  int AttachCallback(const void* client);
  // Drops |client|; with the last one the callback is cleared (the answer of
  // that), else the filter is recomputed.
  int RemoveClient(const void* client);
  // Engine traces into |file_name|; the setters' answer (-1 without a
  // client).
  int SetTraceFile(const void* client, const char* file_name);

  // The engines' trace line (level, text, length with the terminating zero).
  void OnTraceLine(morva::TraceLevel level, const char* message,
                   int length) override;
  // The levels whose severity reaches the lowest log level asked for: lines
  // of the others would be dropped here, so the facility need not format
  // them. Every change of that log level goes with a new filter, which makes
  // the facility ask again.
  uint32_t LevelsWanted() const override;

  // The log severity of a trace level: state and debug info lines are info,
  // warnings warning, errors and critical lines error, the rest verbose.
  static int SeverityOf(morva::TraceLevel level);
  // True for a text that holds one of the known harmless lines.
  static bool ShouldIgnoreTrace(const std::string& text);

  uint32_t filter() const;
  int min_log_level() const { return min_log_level_.load(); }
  bool attached() const;

 private:
  struct Client {
    const void* id;
    MorvaTraceSetters* setters;
    int log_level;
    uint32_t mask;
  };
  MorvaTraceRouter() = default;
  // Under |mutex_|.
  Client* FindClient(const void* client);
  int ApplyFilter(MorvaTraceSetters* setters);

  mutable std::mutex mutex_;
  std::vector<Client> clients_;
  uint32_t filter_ = 0;
  bool attached_ = false;
  // Above every severity while no client is registered.
  std::atomic<int> min_log_level_{5};
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVATRACEROUTER_H_
