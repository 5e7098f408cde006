// The media processor's effect resources by key: pictures and sounds that
// the page names, loaded from a data URI carried in the command or from an
// HTTP or HTTPS server (refetched at an interval when asked), and read by
// the effects while they run.
//
// Commands and request completions run on the thread that owns the manager
// (it needs a socket server for its requests); GetResource may be called
// from any thread. The request lock guards the loaders, the resource lock
// the resources; a resource's own lock is held by a ResourceLock while an
// effect reads it, and replacing or deleting the resource waits for it.
#ifndef VESK_EFFECTS_RESOURCEMANAGER_H_
#define VESK_EFFECTS_RESOURCEMANAGER_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vesk/base/criticalsection.h"
#include "vesk/base/signals.h"
#include "vesk/effects/resource.h"

namespace vesk_effects {

class ResourceLoader;
class ResourceLock;

class ResourceManager {
 public:
  // Bodies of server resources and the text of data URIs are refused beyond
  // this many bytes, before anything is decoded, where any size could be
  // taken: a page or a server could otherwise make the process allocate
  // until its memory runs out.
  static constexpr size_t kMaxResourceBytes = size_t{64} * 1024 * 1024;
  // The longest request path, after blanks became "%20".
  static constexpr size_t kMaxPathLength = 4095;

  ResourceManager();
  // Stops every request and deletes every resource, waiting for its users.
  virtual ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // A loader's result: the fetched resource, or the failure for |key|.
  virtual void OnResourceFetched(std::unique_ptr<Resource> resource);
  virtual void OnResourceFailed(const std::string& key);
  // |command|: a "load_resource" object. Copies its key to |key| (may be
  // null) when it has one; true when the resource is there or a request was
  // started. Every load that starts no request reports on SignalResult.
  virtual bool LoadResource(const Json::Value& command, std::string* key);
  // Starts fetching |key| unless a request for it runs already. |kind| is
  // Resource::kImage or kAudio; a |refresh_interval| of 0 or more (ms)
  // refetches that long after each completion.
  virtual void RequestResource(const std::string& key, const std::string& host,
                               const std::string& path, uint16_t port, bool secure, int kind,
                               int refresh_interval);

  // Stores |resource| under its key, replacing (and deleting, once nobody
  // uses it) the one stored before. False for null.
  bool AddResource(std::unique_ptr<Resource> resource);
  // Stops any request for |key|, also a refreshing one, and deletes its
  // resource; false when there was none.
  bool DeleteResource(const std::string& key);
  // Puts the resource of |key| into |lock| with its lock taken, or leaves
  // |lock| empty; a miss is logged once until another key is asked for.
  void GetResource(const std::string& key, ResourceLock* lock);

  // The limit of each HTTP request, launch to completion (ms).
  void set_request_timeout(int timeout_ms) { request_timeout_ = timeout_ms; }
  int request_timeout() const { return request_timeout_; }

  // (key, success) of every load that starts no request and of every
  // completed request.
  sig::signal2<const std::string&, bool> SignalResult;

 private:
  // Drops the loader of |key| when |forced| or when it does not refresh.
  void CancelRequest(const std::string& key, bool forced);
  // The warning, then (key, false) on the signal; false.
  bool Refuse(const std::string& key, const std::string& warning);

  vesk_base::CriticalSection request_lock_;
  vesk_base::CriticalSection resource_lock_;
  std::map<std::string, std::unique_ptr<ResourceLoader>> requests_;
  std::map<std::string, std::unique_ptr<Resource>> resources_;
  std::string last_missed_key_;
  int request_timeout_;
};

// GetResource for a kernel that reads resource |name| of |kind| on every
// frame: a missing resource (info "Manager does not have requested
// resource: ") or one of another kind (error |wrong_kind| and the name) is
// logged only while |*may_log| holds, and the line clears it. True when
// |lock| holds a resource of |kind|; a null |manager| holds none.
bool GetResourceOfKind(ResourceManager* manager, const std::string& name, Resource::Kind kind,
                       const char* wrong_kind, bool* may_log, ResourceLock* lock);

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCEMANAGER_H_
