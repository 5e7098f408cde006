// What effects use of the media processor's resource manager: loading a
// resource named in their settings and hearing of every load result.
#ifndef VESK_EFFECTS_RESOURCEMANAGER_H_
#define VESK_EFFECTS_RESOURCEMANAGER_H_

#include <json/json.h>

#include <string>

#include "vesk/base/signals.h"

namespace vesk_effects {

class ResourceManager {
 public:
  ResourceManager() = default;
  virtual ~ResourceManager() = default;
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // |command|: a "load_resource" object. Copies its key to |key| when it has
  // one; true when the resource is there or a request was started.
  virtual bool LoadResource(const Json::Value& command, std::string* key) = 0;

  // (key, success) of every load that starts no request and of every
  // completed request.
  sig::signal2<const std::string&, bool> SignalResult;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCEMANAGER_H_
