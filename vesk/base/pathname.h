#ifndef VESK_BASE_PATHNAME_H_
#define VESK_BASE_PATHNAME_H_

#include <cstdint>
#include <string>

namespace vesk_base {

// A path value kept as three parts, so that callers can change one without
// parsing: the folder (empty, or ending with a folder delimiter), the base
// name (no delimiters) and the extension (empty, or "." followed by text
// without another ".").
//
// "/" is the only folder delimiter on this system: "\" is an ordinary file
// name character here, and treating it as a delimiter would make such names
// unreachable.
class Pathname {
 public:
  Pathname();
  explicit Pathname(const std::string& pathname);
  Pathname(const std::string& folder, const std::string& filename);

  static bool IsFolderDelimiter(char ch);
  static char DefaultFolderDelimiter();

  char folder_delimiter() const { return folder_delimiter_; }

  void clear();
  // True when folder, base name and extension are all empty.
  bool empty() const;

  // Folder + base name + extension; "./" when all are empty.
  std::string pathname() const;
  // Splits at the last delimiter: up to and including it is the folder, the
  // rest the file name. Without a delimiter the whole text is the file name.
  void SetPathname(const std::string& pathname);

  std::string folder() const { return folder_; }
  // The folder one level up ("/a/b/" -> "/a/"); empty when there is none.
  std::string parent_folder() const;
  // Replaces the folder; a delimiter is appended when the result is not
  // empty and does not end with one.
  void SetFolder(const std::string& folder);
  // Appends |folder| to the folder with the same rule as SetFolder.
  void AppendFolder(const std::string& folder);

  std::string basename() const { return basename_; }
  // False (nothing changes) when |basename| holds a delimiter.
  bool SetBasename(const std::string& basename);

  std::string extension() const { return extension_; }
  // False (nothing changes) when |extension| holds a delimiter or a "."
  // after its first character. "txt" is stored as ".txt".
  bool SetExtension(const std::string& extension);

  // Base name + extension.
  std::string filename() const;
  // The part from the last "." after the first character is the extension,
  // the rest the base name ("x.tar.gz" -> "x.tar" + ".gz"; ".profile" has no
  // extension). False, with nothing changed, when either part is refused.
  bool SetFilename(const std::string& filename);

  // Copies the folder's first three characters and a terminator into
  // |drive| (which must hold more than 3 bytes); true only when they are a
  // letter, ":" and a folder delimiter ("C:/").
  bool GetDrive(char* drive, uint32_t bytes) const;

 private:
  std::string folder_;
  std::string basename_;
  std::string extension_;
  char folder_delimiter_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_PATHNAME_H_
