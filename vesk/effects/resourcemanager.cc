/*
 * Turns load commands into stored resources and lends them to effects under a lock. LoadResource
 * checks a command step by step, then either decodes a data URI and stores it through AddResource,
 * or hands the server fields to RequestResource, whose loader's request later ends in
 * OnResourceFetched or OnResourceFailed. Outcomes reach listeners through SignalResult. A resource
 * leaves resources_ before anyone waits for its own lock, and that wait happens without the map's
 * lock, so readers of other keys are not held up.
 */
#include "vesk/effects/resourcemanager.h"

#include <utility>
#include <vector>

#include "vesk/base/asynchttprequest.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/effects/datauridecoder.h"
#include "vesk/effects/resourceloader.h"
#include "vesk/effects/resourcelock.h"

namespace vesk_effects {

namespace {

// A character that must not reach the request line or the headers.
bool ResourceIsControlCharacter(char c) {
  // Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20; the cast
  // keeps UTF-8 text acceptable.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool ResourceHasControlCharacter(const std::string& text) {
  for (char c : text) {
    if (ResourceIsControlCharacter(c)) return true;
  }
  return false;
}

// Blanks become "%20"; the copy stops at the first character (or "%20")
// that would not fit within the limit.
std::string EscapeResourcePath(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    const size_t needed = c == ' ' ? 3 : 1;
    // With 4093 characters copied, a blank would make 4096, past 4095, so the copy ends there
    // instead of leaving part of a "%20"; what follows is dropped too.
    if (escaped.size() + needed > ResourceManager::kMaxPathLength) break;
    escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return escaped;
}

}  // namespace

ResourceManager::ResourceManager()
    : request_timeout_(vesk_base::AsyncHttpRequest::kDefaultHTTPTimeout) {}

ResourceManager::~ResourceManager() {
  {
    vesk_base::CritScope lock(&request_lock_);
    // Loaders go first: their requests report to this manager, and one that completed later could
    // store a resource again.
    requests_.clear();
  }
  std::map<std::string, std::unique_ptr<Resource>> resources;
  {
    vesk_base::CritScope lock(&resource_lock_);
    resources.swap(resources_);
  }
  for (auto& [key, resource] : resources) {
    // Out of the map, a resource gets no new readers, so once Enter succeeds the last one has left
    // and it may be deleted.
    resource->lock()->Enter();
    resource->lock()->Leave();
  }
}

bool ResourceManager::Refuse(const std::string& key, const std::string& warning) {
  LOG(LS_WARNING) << warning;
  SignalResult(key, false);
  return false;
}

bool ResourceManager::LoadResource(const Json::Value& command, std::string* key_out) {
  std::string key;
  Json::Value key_value;
  if (!vesk_base::GetValueFromJsonObject(command, "key", &key_value) || !key_value.isString()) {
    return Refuse(std::string(), "Cannot load a resource with missing key");
  }
  key = key_value.asString();
  if (key_out != nullptr) *key_out = key;
  if (key.empty()) return Refuse(key, "Resource key cannot be empty.");

  bool reload = false;
  vesk_base::GetBoolFromJsonObject(command, "reload", &reload);
  if (!reload) {
    ResourceLock lock;
    GetResource(key, &lock);
    if (lock.resource() != nullptr) {
      LOG(LS_INFO) << "LoadResource(): Skipping reload; we already have a "
                   << "resource with key '" << key << "' and reload is false.";
      SignalResult(key, true);
      return true;
    }
  }

  // Read in place: the text may be large, and is bounded before it is copied.
  const Json::Value* uri = command.isObject() && command.isMember("data_uri")
                               ? &command["data_uri"]
                               : nullptr;
  if (uri != nullptr && uri->isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    uri->getString(&begin, &end);
    const size_t length = static_cast<size_t>(end - begin);
    if (length == 0) return Refuse(key, "Resource uri cannot be empty.");
    if (length > kMaxResourceBytes) {
      return Refuse(key, "Cannot load a resource whose data uri exceeds " +
                             std::to_string(kMaxResourceBytes) + " characters.");
    }
    if (!AddResource(DataUriDecoder::Decode(key, std::string(begin, length)))) {
      return Refuse(key, "Cannot load a resource with an invalid data uri.");
    }
    SignalResult(key, true);
    return true;
  }

  Json::Value host_value, path_value, type_value;
  if (!vesk_base::GetValueFromJsonObject(command, "host", &host_value) ||
      !host_value.isString() ||
      !vesk_base::GetValueFromJsonObject(command, "path", &path_value) ||
      !path_value.isString() ||
      !vesk_base::GetValueFromJsonObject(command, "type", &type_value) ||
      !type_value.isString()) {
    return Refuse(key, std::string("Cannot load a resource with missing host, path or") +
                           " type");
  }
  const std::string host = host_value.asString();
  const std::string path = path_value.asString();
  if (host.empty() || path.empty()) return Refuse(key, "Resource host and path cannot be empty.");
  // Anything below a blank (CR and LF above all) would end the request line
  // or a header early, so such a host or path is refused where it could be
  // sent as it stands: page input could otherwise add headers or a second
  // request of its own choosing.
  if (ResourceHasControlCharacter(host) || ResourceHasControlCharacter(path)) {
    return Refuse(key, "Resource host and path cannot hold control characters.");
  }
  const std::string type = type_value.asString();
  int kind;
  if (type == "image") {
    kind = Resource::kImage;
  } else if (type == "audio") {
    kind = Resource::kAudio;
  } else {
    return Refuse(key, "Unrecognized resource type: " + type);
  }

  int port = 0;
  bool secure = false;
  const bool has_port = vesk_base::GetIntFromJsonObject(command, "port", &port);
  const bool has_secure = vesk_base::GetBoolFromJsonObject(command, "secure", &secure);
  // What is missing follows from what is given: neither means 443 and secure, port 8080 alone
  // means plain, secure false alone means port 80. When both are given they stay as they are, even
  // 443 without security.
  if (!has_port && !has_secure) {
    port = 443;
    secure = true;
  } else if (!has_secure) {
    secure = port == 443;
  } else if (!has_port) {
    port = secure ? 443 : 80;
  }
  int refresh_interval = -1;
  vesk_base::GetIntFromJsonObject(command, "refresh_interval", &refresh_interval);
  RequestResource(key, host, EscapeResourcePath(path), static_cast<uint16_t>(port), secure, kind,
                  refresh_interval);
  // Also reached when RequestResource dropped the load because the key is already being fetched;
  // the running request then brings the result.
  return true;
}

void ResourceManager::RequestResource(const std::string& key, const std::string& host,
                                      const std::string& path, uint16_t port, bool secure,
                                      int kind, int refresh_interval) {
  vesk_base::CritScope lock(&request_lock_);
  // A refreshing loader stays in the map between fetches, so a further load of its key is dropped
  // until DeleteResource removes it.
  if (requests_.count(key) != 0) {
    LOG(LS_WARNING) << "Aborting because we are already getting this resource.";
    return;
  }
  auto loader = std::make_unique<ResourceLoader>(this);
  ResourceLoader* started = loader.get();
  // The map owns the loader before it starts, and the request lock is held through Start, so no
  // CancelRequest on another thread can delete it halfway.
  requests_[key] = std::move(loader);
  started->Start(key, host, path, port, secure, kind, refresh_interval);
}

bool ResourceManager::AddResource(std::unique_ptr<Resource> resource) {
  if (!resource) {
    LOG(LS_ERROR) << "Resource cannot be NULL.";
    return false;
  }
  std::unique_ptr<Resource> replaced;
  {
    vesk_base::CritScope lock(&resource_lock_);
    std::unique_ptr<Resource>& slot = resources_[resource->key()];
    if (slot) {
      LOG(LS_VERBOSE) << "Replacing existing resource: " << resource->key();
    }
    // The old resource moves out first; assigning over it would delete it here, while an effect
    // may still be reading it.
    replaced = std::move(slot);
    slot = std::move(resource);
  }
  if (replaced) {
    // Waits for whoever still reads it.
    replaced->lock()->Enter();
    replaced->lock()->Leave();
  }
  return true;
}

void ResourceManager::OnResourceFetched(std::unique_ptr<Resource> resource) {
  // Copied because the resource is moved away next. It is stored and a one-time loader dropped
  // before the signal, so a listener finds the resource and can load the key again without being
  // taken for a duplicate.
  const std::string key = resource->key();
  AddResource(std::move(resource));
  CancelRequest(key, false);
  SignalResult(key, true);
}

void ResourceManager::OnResourceFailed(const std::string& key) {
  // resources_ is left alone, so a failed refetch keeps the resource fetched before.
  CancelRequest(key, false);
  SignalResult(key, false);
}

void ResourceManager::CancelRequest(const std::string& key, bool forced) {
  // Declared before the lock and so destroyed after it: the loader's destructor abandons its
  // request without request_lock_ held.
  std::unique_ptr<ResourceLoader> dropped;
  vesk_base::CritScope lock(&request_lock_);
  auto it = requests_.find(key);
  if (it == requests_.end()) return;
  // An interval of 0 also counts as refreshing; such a loader survives its completions and goes
  // when forced.
  if (forced || it->second->refresh_interval() < 0) {
    dropped = std::move(it->second);
    requests_.erase(it);
  }
}

bool ResourceManager::DeleteResource(const std::string& key) {
  // Comes first, so that a running fetch cannot put the resource back after its removal.
  CancelRequest(key, true);
  std::unique_ptr<Resource> removed;
  {
    vesk_base::CritScope lock(&resource_lock_);
    auto it = resources_.find(key);
    if (it == resources_.end()) {
      LOG(LS_INFO) << "Resource was requested, but not found: " << key;
      return false;
    }
    removed = std::move(it->second);
    resources_.erase(it);
  }
  removed->lock()->Enter();
  removed->lock()->Leave();
  return true;
}

void ResourceManager::GetResource(const std::string& key, ResourceLock* lock) {
  if (lock == nullptr) {
    LOG(LS_ERROR) << "ResourceLock cannot be NULL!";
    return;
  }
  // Looks the key up afresh on each round, since the resource found before may have been replaced
  // or deleted while the map's lock was free.
  for (;;) {
    {
      vesk_base::CritScope scope(&resource_lock_);
      auto it = resources_.find(key);
      if (it == resources_.end()) {
        if (key != last_missed_key_) {
          LOG(LS_INFO) << "Resource was requested, but not found: " << key;
          last_missed_key_ = key;
        }
        lock->Release();
        return;
      }
      last_missed_key_.clear();
      Resource* resource = it->second.get();
      // The caller's former resource is let go before the next is tried, so a caller that has to
      // loop keeps no other thread waiting for it.
      lock->Release();
      // Taken under the map's lock, so the resource cannot be removed and deleted between being
      // found and being locked.
      if (resource->lock()->TryEnter()) {
        lock->Hold(resource);
        return;
      }
    }
    // Never wait for a resource's lock while holding the map's.
    vesk_base::Thread::SleepMs(0);
  }
}

bool GetResourceOfKind(ResourceManager* manager, const std::string& name, Resource::Kind kind,
                       const char* wrong_kind, bool* may_log, ResourceLock* lock) {
  if (manager != nullptr) manager->GetResource(name, lock);
  if (lock->resource() == nullptr) {
    if (*may_log) LOG(LS_INFO) << "Manager does not have requested resource: " << name;
    *may_log = false;
    return false;
  }
  if (lock->resource()->kind() != kind) {
    if (*may_log) LOG(LS_ERROR) << wrong_kind << name;
    *may_log = false;
    return false;
  }
  return true;
}

}  // namespace vesk_effects
