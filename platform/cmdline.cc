/*
 * Reads the kernel's argument block whole and cuts it at its NULs, giving an empty list when the
 * block cannot be opened.
 */
#include "platform/cmdline.h"

#include <fstream>
#include <iterator>

namespace platform {

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in)
    return args;
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  // Each argument is terminated by a NUL.
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    // Two NULs in a row give an empty string, so empty arguments keep their place.
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace platform
