// The experiment names a page switched on, kept per page connection.

#ifndef VESK_VERNOSTIN_EXPERIMENTSET_H_
#define VESK_VERNOSTIN_EXPERIMENTSET_H_

#include <json/json.h>

#include <set>
#include <string>

namespace ostin {

// An ordered set of names (compared exactly, in ascending byte order).
class ExperimentSet {
 public:
  // |value| must be an array of strings, else false and nothing changes.
  // Each element in order: one that begins with "-" removes the rest of the
  // name, any other (the empty string too) is added.
  bool Update(const Json::Value& value);

  bool Contains(const std::string& name) const;

  // The names in set order joined by single blanks.
  std::string ToString() const;

  const std::set<std::string>& names() const { return names_; }

 private:
  std::set<std::string> names_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_EXPERIMENTSET_H_
