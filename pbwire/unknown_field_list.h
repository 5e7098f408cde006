// Fields a parser does not know, kept by number and kind.
#ifndef PBWIRE_UNKNOWN_FIELD_LIST_H_
#define PBWIRE_UNKNOWN_FIELD_LIST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pbwire {

class UnknownFieldList;

struct UnknownField {
  enum Type {
    TYPE_VARINT = 0,
    TYPE_FIXED32 = 1,
    TYPE_FIXED64 = 2,
    TYPE_LENGTH_DELIMITED = 3,
    TYPE_GROUP = 4,
  };

  int number() const { return static_cast<int>(number_and_type & 0x1FFFFFFF); }
  Type type() const { return static_cast<Type>(number_and_type >> 29); }

  // Field number in the low 29 bits, the type in the top 3.
  uint32_t number_and_type = 0;
  uint64_t value = 0;
  std::unique_ptr<std::string> length_delimited;
  std::unique_ptr<UnknownFieldList> group;
};

class UnknownFieldList {
 public:
  UnknownFieldList() = default;
  UnknownFieldList(const UnknownFieldList&) = delete;
  UnknownFieldList& operator=(const UnknownFieldList&) = delete;

  void AddVarint(int number, uint64_t value);
  void AddFixed32(int number, uint32_t value);
  void AddFixed64(int number, uint64_t value);
  // The new empty string or list, owned by the new record.
  std::string* AddLengthDelimited(int number);
  UnknownFieldList* AddGroup(int number);

  int field_count() const { return fields_ ? static_cast<int>(fields_->size()) : 0; }
  const UnknownField& field(int index) const { return (*fields_)[index]; }

 private:
  UnknownField* AddField(int number, UnknownField::Type type);

  // Created on the first addition.
  std::unique_ptr<std::vector<UnknownField>> fields_;
};

}  // namespace pbwire

#endif  // PBWIRE_UNKNOWN_FIELD_LIST_H_
