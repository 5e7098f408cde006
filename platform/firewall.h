// The host firewall's list of applications allowed to receive connections.
//
// This system has no firewall service to configure, so CreateFirewallManager
// hands out a firewall that is turned off: its profile says not enabled and
// lists, in memory, what the process added. FakeFirewall gives the logic
// above this layer a profile of its own for its tests.
#ifndef PLATFORM_FIREWALL_H_
#define PLATFORM_FIREWALL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

// Results in the style of the original platform's status codes: 0 success,
// negative failure.
using FwResult = int32_t;
constexpr FwResult kFwOk = 0;
constexpr FwResult kFwNotImplemented = static_cast<FwResult>(0x80004001);
constexpr FwResult kFwFail = static_cast<FwResult>(0x80004005);
constexpr FwResult kFwUnexpected = static_cast<FwResult>(0x8000FFFF);
// An application that the profile does not list.
constexpr FwResult kFwFileNotFound = static_cast<FwResult>(0x80070002);

inline bool FwSucceeded(FwResult result) { return result >= 0; }

struct FirewallApplication {
  std::string image_path;
  std::string name;
  bool enabled = false;
};

class FirewallProfile {
 public:
  virtual ~FirewallProfile() = default;
  virtual FwResult GetFirewallEnabled(bool* enabled) = 0;
  // kFwFileNotFound when |image_path| is not listed.
  virtual FwResult GetAuthorizedApplication(const std::string& image_path,
                                            FirewallApplication* app) = 0;
  virtual FwResult AddAuthorizedApplication(
      const FirewallApplication& app) = 0;
};

class FirewallPolicy {
 public:
  virtual ~FirewallPolicy() = default;
  virtual FwResult GetCurrentProfile(
      std::unique_ptr<FirewallProfile>* profile) = 0;
};

class FirewallManager {
 public:
  virtual ~FirewallManager() = default;
  virtual FwResult GetLocalPolicy(std::unique_ptr<FirewallPolicy>* policy) = 0;
};

// Opens the host firewall: the one turned off above, unless a test has set a
// factory.
FwResult CreateFirewallManager(std::unique_ptr<FirewallManager>* manager);

using FirewallManagerFactory =
    std::function<FwResult(std::unique_ptr<FirewallManager>*)>;
// An empty factory restores the real behaviour.
void SetFirewallManagerFactoryForTesting(FirewallManagerFactory factory);

// A firewall profile in memory (path -> entry). Each step can be made to
// fail with a chosen result; the objects handed out share the state and may
// outlive the FakeFirewall.
class FakeFirewall {
 public:
  struct State {
    bool enabled = true;
    std::map<std::string, FirewallApplication> applications;
    FwResult manager_result = kFwOk;
    FwResult policy_result = kFwOk;
    FwResult profile_result = kFwOk;
    FwResult enabled_result = kFwOk;
    FwResult query_result = kFwOk;  // returned instead of a found entry
    FwResult add_result = kFwOk;
    int managers_created = 0;
    int objects_alive = 0;  // managers, policies and profiles not yet freed
  };

  FakeFirewall();
  State& state() { return *state_; }
  // A factory for SetFirewallManagerFactoryForTesting.
  FirewallManagerFactory Factory();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform

#endif  // PLATFORM_FIREWALL_H_
