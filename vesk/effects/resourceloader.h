// Fetches one resource of the manager over HTTP or HTTPS, and with a refresh
// interval of 0 or more fetches it again that long after each completion,
// until the manager drops the loader.
#ifndef VESK_EFFECTS_RESOURCELOADER_H_
#define VESK_EFFECTS_RESOURCELOADER_H_

#include <cstdint>
#include <string>

namespace vesk_effects {

class ResourceAsyncHttpRequest;
class ResourceManager;

class ResourceLoader {
 public:
  // |recipient| (not owned) hears of every result.
  explicit ResourceLoader(ResourceManager* recipient);
  // Abandons the running request, which then reports to nobody.
  ~ResourceLoader();
  ResourceLoader(const ResourceLoader&) = delete;
  ResourceLoader& operator=(const ResourceLoader&) = delete;

  // Stores the values and starts the first request at once.
  void Start(const std::string& key, const std::string& host, const std::string& path,
             uint16_t port, bool secure, int kind, int refresh_interval);
  // A new request that launches after |delay_ms| (at once for 0 or less);
  // a request still running is abandoned.
  void StartRequest(int delay_ms);
  // The request of |timestamp| completed or went away: it is no longer
  // this loader's to abandon.
  void OnRequestGone(uint32_t timestamp);

  const std::string& key() const { return key_; }
  const std::string& host() const { return host_; }
  const std::string& path() const { return path_; }
  uint16_t port() const { return port_; }
  bool secure() const { return secure_; }
  int kind() const { return kind_; }
  int refresh_interval() const { return refresh_interval_; }
  // The millisecond clock when the current request was made.
  uint32_t timestamp() const { return timestamp_; }
  bool request_valid() const { return request_valid_; }

 private:
  void AbandonRequest();

  ResourceAsyncHttpRequest* request_ = nullptr;
  std::string key_;
  std::string host_;
  std::string path_;
  uint16_t port_ = 80;
  bool secure_ = false;
  int kind_ = 2;
  int refresh_interval_ = -1;
  uint32_t timestamp_ = 0;
  bool request_valid_ = false;
  ResourceManager* const recipient_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCELOADER_H_
