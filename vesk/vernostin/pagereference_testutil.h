// The page reference (docs/page-api.md) as the tests read it: the names the
// headings of its sections give, and the kinds of message the helper's
// sources send pages.

#ifndef VESK_VERNOSTIN_PAGEREFERENCE_TESTUTIL_H_
#define VESK_VERNOSTIN_PAGEREFERENCE_TESTUTIL_H_

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport.h"

namespace ostin {
namespace testing_util {

inline std::string ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reference's text; empty when it cannot be read.
inline std::string ReadPageReference() {
  return ReadSourceFile(platform::SourcePath("docs/page-api.md"));
}

// The backquoted names in the level-3 headings ("### ") of the reference's
// level-2 section ("## ") titled |title|; none when there is no such
// section.
inline std::set<std::string> ReferenceNames(const std::string& text,
                                            const std::string& title) {
  std::set<std::string> names;
  const size_t start = text.find("\n## " + title + "\n");
  if (start == std::string::npos) return names;
  const size_t end = text.find("\n## ", start + 1);
  std::istringstream lines(text.substr(start, end - start));
  static const std::regex kName("`([^`]+)`");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("### ", 0) != 0) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), kName), last;
         it != last; ++it) {
      names.insert((*it)[1]);
    }
  }
  return names;
}

// The kinds of message that the helper's sources (vesk/vernostin without
// the plugins' folder, tests left out) send pages: the first arguments of
// PageMessage and of a session's MessageHead, written as string literals,
// and the kinds of the one-element JSON texts they hold (the WebSocket
// greeting). A call of either whose kind is not a literal, outside the two
// that define them, goes to |unread| as "file: text" (the scan cannot see
// its kind).
inline std::set<std::string> SentKindsInSources(std::vector<std::string>* unread) {
  namespace fs = std::filesystem;
  static const std::regex kLiteral(R"(\b(?:PageMessage|MessageHead)\(\s*"([^"]+)\")");
  static const std::regex kOther(R"(\b(?:PageMessage|MessageHead)\(\s*([^"\s)][^,)]*))");
  static const std::regex kText(R"re("\[\\"([a-z][a-z0-9-]*)\\"\]")re");
  const fs::path root = platform::SourcePath("vesk/vernostin");
  std::set<std::string> kinds;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (it->is_directory() && path.filename() == "plugin") {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = path.filename().string();
    const std::string ext = path.extension().string();
    if (!it->is_regular_file() || (ext != ".cc" && ext != ".h") ||
        name.find("_unittest.") != std::string::npos ||
        name.find("_testutil.") != std::string::npos) {
      continue;
    }
    const std::string text = ReadSourceFile(path.string());
    for (const std::regex* pattern : {&kLiteral, &kText}) {
      for (std::sregex_iterator m(text.begin(), text.end(), *pattern), last;
           m != last; ++m) {
        kinds.insert((*m)[1]);
      }
    }
    const std::string stem = path.stem().string();
    if (stem == "pagemessage" || stem == "jinglesession") continue;
    for (std::sregex_iterator m(text.begin(), text.end(), kOther), last;
         m != last; ++m) {
      unread->push_back(name + ": " + m->str());
    }
  }
  return kinds;
}

// The members of |a| that |b| lacks, joined by blanks.
inline std::string Missing(const std::set<std::string>& a,
                           const std::set<std::string>& b) {
  std::string out;
  for (const std::string& name : a) {
    if (!b.count(name)) out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_PAGEREFERENCE_TESTUTIL_H_
