/*
 * Applies a page's list of additions and removals to an ordered set of names.
 */
#include "vesk/vernostin/experimentset.h"

namespace ostin {

bool ExperimentSet::Update(const Json::Value& value) {
  if (!value.isArray()) return false;
  // All elements are checked before the first change, so ["a", 1] is refused without adding "a".
  for (const Json::Value& element : value) {
    if (!element.isString()) return false;
  }
  for (const Json::Value& element : value) {
    const std::string name = element.asString();
    if (!name.empty() && name[0] == '-') {
      // Only the first "-" is dropped: "--a" removes "-a", and "-" alone removes the empty name.
      names_.erase(name.substr(1));
    } else {
      names_.insert(name);
    }
  }
  return true;
}

bool ExperimentSet::Contains(const std::string& name) const {
  return names_.count(name) != 0;
}

std::string ExperimentSet::ToString() const {
  std::string text;
  for (auto it = names_.begin(); it != names_.end(); ++it) {
    if (it != names_.begin()) text += ' ';
    text += *it;
  }
  return text;
}

}  // namespace ostin
