/*
 * Hands out a chain of in-memory objects, manager to policy to profile, that all work on one
 * shared State. CreateFirewallManager calls the factory set for tests if there is one, and
 * otherwise builds the manager on a process-wide State that says the firewall is off. The steps
 * look at a result field of the State first; if it holds a failure they return it and leave the
 * output untouched. The State is held by shared_ptr, so it lives as long as an object that uses
 * it.
 */
#include "platform/firewall.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

// Guards Factory(). Allocated once and not freed, so it stays usable while static objects are
// destroyed at exit.
std::mutex& FactoryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Starts as an empty function, which CreateFirewallManager takes to mean that no factory is set.
// Hold FactoryLock() while using the reference.
FirewallManagerFactory& Factory() {
  static FirewallManagerFactory* factory = new FirewallManagerFactory;
  return *factory;
}

using State = FakeFirewall::State;

// Counts itself in the shared state while alive.
class Tracked {
 public:
  explicit Tracked(std::shared_ptr<State> state) : state_(std::move(state)) {
    ++state_->objects_alive;
  }
  ~Tracked() { --state_->objects_alive; }

 protected:
  std::shared_ptr<State> state_;
};

class FakeProfile : public FirewallProfile, private Tracked {
 public:
  explicit FakeProfile(std::shared_ptr<State> state)
      : Tracked(std::move(state)) {}

  FwResult GetFirewallEnabled(bool* enabled) override {
    if (!FwSucceeded(state_->enabled_result)) return state_->enabled_result;
    *enabled = state_->enabled;
    return kFwOk;
  }

  FwResult GetAuthorizedApplication(const std::string& image_path,
                                    FirewallApplication* app) override {
    // A failure set in query_result wins even when the path is listed.
    if (!FwSucceeded(state_->query_result)) return state_->query_result;
    auto it = state_->applications.find(image_path);
    if (it == state_->applications.end()) return kFwFileNotFound;
    *app = it->second;
    return kFwOk;
  }

  FwResult AddAuthorizedApplication(const FirewallApplication& app) override {
    if (!FwSucceeded(state_->add_result)) return state_->add_result;
    // The path is the key, so adding the same image_path again replaces the earlier entry.
    state_->applications[app.image_path] = app;
    return kFwOk;
  }
};

class FakePolicy : public FirewallPolicy, private Tracked {
 public:
  explicit FakePolicy(std::shared_ptr<State> state)
      : Tracked(std::move(state)) {}

  FwResult GetCurrentProfile(
      std::unique_ptr<FirewallProfile>* profile) override {
    if (!FwSucceeded(state_->profile_result)) return state_->profile_result;
    *profile = std::make_unique<FakeProfile>(state_);
    return kFwOk;
  }
};

class FakeManager : public FirewallManager, private Tracked {
 public:
  explicit FakeManager(std::shared_ptr<State> state)
      : Tracked(std::move(state)) {}

  FwResult GetLocalPolicy(std::unique_ptr<FirewallPolicy>* policy) override {
    if (!FwSucceeded(state_->policy_result)) return state_->policy_result;
    *policy = std::make_unique<FakePolicy>(state_);
    return kFwOk;
  }
};

// The host's firewall: this system has none of its own to configure, so it
// answers as a firewall that is turned off. Nothing is listed at first; what
// the process adds stays listed while it runs.
std::shared_ptr<State> HostFirewall() {
  // Built on the first call. The lambda has to turn enabled off because a new State starts with it
  // on.
  static std::shared_ptr<State>* state = [] {
    auto* made = new std::shared_ptr<State>(std::make_shared<State>());
    (*made)->enabled = false;
    return made;
  }();
  return *state;
}

}  // namespace

FwResult CreateFirewallManager(std::unique_ptr<FirewallManager>* manager) {
  // Copied under the lock but called after its release, so a factory may itself set another
  // factory without deadlocking.
  FirewallManagerFactory factory;
  {
    std::lock_guard<std::mutex> hold(FactoryLock());
    factory = Factory();
  }
  if (!factory) {
    *manager = std::make_unique<FakeManager>(HostFirewall());
    return kFwOk;
  }
  return factory(manager);
}

void SetFirewallManagerFactoryForTesting(FirewallManagerFactory factory) {
  std::lock_guard<std::mutex> hold(FactoryLock());
  Factory() = std::move(factory);
}

FakeFirewall::FakeFirewall() : state_(std::make_shared<State>()) {}

FirewallManagerFactory FakeFirewall::Factory() {
  // The lambda captures this shared_ptr and not the FakeFirewall, so the factory still works after
  // that object is gone.
  std::shared_ptr<State> state = state_;
  return [state](std::unique_ptr<FirewallManager>* manager) -> FwResult {
    if (!FwSucceeded(state->manager_result)) return state->manager_result;
    // Counts only managers handed out; a failing manager_result returns before this.
    ++state->managers_created;
    *manager = std::make_unique<FakeManager>(state);
    return kFwOk;
  };
}

}  // namespace platform
