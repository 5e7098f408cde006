/*
 * Splits path text into folder, base name and extension and joins them again by plain
 * concatenation. That works because each setter keeps its part in shape: a folder that is not
 * empty ends with a delimiter, and an extension that is not empty starts with a dot. SetPathname
 * goes through SetFolder and SetFilename, so whole paths obey the same rules as single parts.
 */
#include "vesk/base/pathname.h"

#include <cctype>
#include <cstring>

namespace vesk_base {

namespace {

bool HoldsDelimiter(const std::string& text) {
  for (char ch : text) {
    if (Pathname::IsFolderDelimiter(ch))
      return true;
  }
  return false;
}

}  // namespace

Pathname::Pathname() : folder_delimiter_(DefaultFolderDelimiter()) {}

Pathname::Pathname(const std::string& pathname)
    : folder_delimiter_(DefaultFolderDelimiter()) {
  SetPathname(pathname);
}

Pathname::Pathname(const std::string& folder, const std::string& filename)
    : folder_delimiter_(DefaultFolderDelimiter()) {
  SetFolder(folder);
  SetFilename(filename);
}

bool Pathname::IsFolderDelimiter(char ch) { return ch == '/'; }

char Pathname::DefaultFolderDelimiter() { return '/'; }

void Pathname::clear() {
  folder_.clear();
  basename_.clear();
  extension_.clear();
}

bool Pathname::empty() const {
  return folder_.empty() && basename_.empty() && extension_.empty();
}

std::string Pathname::pathname() const {
  std::string path = folder_ + basename_ + extension_;
  // Only the returned text becomes "./"; the parts stay empty and so does empty(). Feeding that
  // text back to SetPathname gives the folder "./", which is no longer empty.
  if (path.empty()) {
    path.push_back('.');
    path.push_back(folder_delimiter_);
  }
  return path;
}

void Pathname::SetPathname(const std::string& pathname) {
  size_t pos = std::string::npos;
  // The index runs one above the character it tests, so the unsigned counter can stop at 0 without
  // wrapping. "/a/b.txt" stops with pos 2, giving "/a/" and "b.txt".
  for (size_t i = pathname.size(); i > 0; --i) {
    if (IsFolderDelimiter(pathname[i - 1])) {
      pos = i - 1;
      break;
    }
  }
  if (pos != std::string::npos) {
    SetFolder(pathname.substr(0, pos + 1));
    // This cannot be refused, since no delimiter follows the last one.
    SetFilename(pathname.substr(pos + 1));
  } else {
    SetFolder(std::string());
    SetFilename(pathname);
  }
}

std::string Pathname::parent_folder() const {
  if (folder_.size() <= 1)
    return std::string();
  // The last delimiter before the folder's own trailing one.
  for (size_t i = folder_.size() - 1; i > 0; --i) {
    if (IsFolderDelimiter(folder_[i - 1]))
      return folder_.substr(0, i);
  }
  return std::string();
}

void Pathname::SetFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && !IsFolderDelimiter(folder_.back()))
    folder_.push_back(folder_delimiter_);
}

void Pathname::AppendFolder(const std::string& folder) {
  // Plain joining is enough, as the old folder is empty or already ends with a delimiter.
  folder_ += folder;
  if (!folder_.empty() && !IsFolderDelimiter(folder_.back()))
    folder_.push_back(folder_delimiter_);
}

bool Pathname::SetBasename(const std::string& basename) {
  if (HoldsDelimiter(basename))
    return false;
  basename_ = basename;
  return true;
}

bool Pathname::SetExtension(const std::string& extension) {
  // The search starts at 1 so that a leading dot is allowed.
  if (HoldsDelimiter(extension) ||
      (extension.size() > 1 && extension.find('.', 1) != std::string::npos))
    return false;
  extension_ = extension;
  if (!extension_.empty() && extension_[0] != '.')
    extension_.insert(extension_.begin(), '.');
  return true;
}

std::string Pathname::filename() const { return basename_ + extension_; }

bool Pathname::SetFilename(const std::string& filename) {
  std::string base = filename;
  std::string ext;
  size_t dot = filename.rfind('.');
  // A dot at position 0 belongs to the base name, which keeps ".profile" whole.
  if (dot != std::string::npos && dot > 0) {
    base = filename.substr(0, dot);
    ext = filename.substr(dot);
  }
  // Both parts are checked before either is stored, so that a refused name
  // never leaves half of itself behind (a path built from the remains could
  // name some other file).
  if (HoldsDelimiter(base) || HoldsDelimiter(ext))
    return false;
  basename_ = base;
  // Cannot fail after the base name is stored: the text starts at the last dot, so it holds no
  // second one, and delimiters were ruled out above.
  return SetExtension(ext);
}

bool Pathname::GetDrive(char* drive, uint32_t bytes) const {
  if (!drive || bytes <= 3 || folder_.size() < 3)
    return false;
  // The buffer is filled before the letter, colon and delimiter are tested, so it can change even
  // when the result is false.
  std::memcpy(drive, folder_.data(), 3);
  drive[3] = '\0';
  // The cast matters because isalpha is undefined for negative values other than EOF, which a
  // plain char can hold.
  return std::isalpha(static_cast<unsigned char>(drive[0])) &&
         drive[1] == ':' && IsFolderDelimiter(drive[2]);
}

}  // namespace vesk_base
