/*
 * Stores unknown fields in arrival order, one record each, in a vector made on the first addition.
 * Each public method has AddField append a tagged record, then fills in the one member that suits
 * its type.
 */
#include "pbwire/unknown_field_list.h"

namespace pbwire {

UnknownField* UnknownFieldList::AddField(int number, UnknownField::Type type) {
  if (!fields_) fields_ = std::make_unique<std::vector<UnknownField>>();
  fields_->emplace_back();
  // Valid only until the next addition, which may move the records; the strings and groups handed
  // out are separate heap objects and stay put.
  UnknownField* field = &fields_->back();
  // Group 5 is stored as 5 | 4 << 29, or 0x80000005.
  field->number_and_type = (static_cast<uint32_t>(number) & 0x1FFFFFFFu) |
                           (static_cast<uint32_t>(type) << 29);
  return field;
}

void UnknownFieldList::AddVarint(int number, uint64_t value) {
  AddField(number, UnknownField::TYPE_VARINT)->value = value;
}

void UnknownFieldList::AddFixed32(int number, uint32_t value) {
  AddField(number, UnknownField::TYPE_FIXED32)->value = value;
}

void UnknownFieldList::AddFixed64(int number, uint64_t value) {
  AddField(number, UnknownField::TYPE_FIXED64)->value = value;
}

std::string* UnknownFieldList::AddLengthDelimited(int number) {
  UnknownField* field = AddField(number, UnknownField::TYPE_LENGTH_DELIMITED);
  field->length_delimited = std::make_unique<std::string>();
  return field->length_delimited.get();
}

UnknownFieldList* UnknownFieldList::AddGroup(int number) {
  UnknownField* field = AddField(number, UnknownField::TYPE_GROUP);
  field->group = std::make_unique<UnknownFieldList>();
  return field->group.get();
}

}  // namespace pbwire
