#include "vesk/vernostin/messageredaction.h"

#include <cctype>
#include <vector>

#include "vesk/base/json.h"

namespace ostin {

const char kRedacted[] = "REDACTED";

namespace {

const char kKey[] = "kp";

void SkipBlanks(const std::string& text, size_t* pos) {
  while (*pos < text.size() &&
         std::isspace(static_cast<unsigned char>(text[*pos]))) {
    ++*pos;
  }
}

// |pos| is at an opening quote; returns the position after the closing one
// (or the end of the text when the string is cut short).
size_t EndOfString(const std::string& text, size_t pos) {
  ++pos;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\\') {
      pos += 2;
      continue;
    }
    ++pos;
    if (c == '"') return pos;
  }
  return text.size();
}

// |pos| is at the first character of a value; returns the position after it.
size_t EndOfValue(const std::string& text, size_t pos) {
  if (pos >= text.size()) return pos;
  char c = text[pos];
  if (c == '"') return EndOfString(text, pos);
  if (c == '{' || c == '[') {
    int depth = 0;
    while (pos < text.size()) {
      c = text[pos];
      if (c == '"') {
        pos = EndOfString(text, pos);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        --depth;
        if (depth == 0) return pos + 1;
      }
      ++pos;
    }
    return pos;
  }
  while (pos < text.size()) {
    c = text[pos];
    if (c == ',' || c == '}' || c == ']' ||
        std::isspace(static_cast<unsigned char>(c))) {
      break;
    }
    ++pos;
  }
  return pos;
}

std::string RedactText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '"') {
      out += text[pos++];
      continue;
    }
    size_t end = EndOfString(text, pos);
    out.append(text, pos, end - pos);
    bool is_key = end - pos == sizeof(kKey) + 1 &&
                  text.compare(pos + 1, sizeof(kKey) - 1, kKey) == 0;
    pos = end;
    if (!is_key) continue;
    size_t colon = pos;
    SkipBlanks(text, &colon);
    if (colon >= text.size() || text[colon] != ':') continue;
    size_t value = colon + 1;
    SkipBlanks(text, &value);
    out.append(text, pos, value - pos);
    if (value >= text.size()) {
      pos = value;
      continue;
    }
    out += '"';
    out += kRedacted;
    out += '"';
    pos = EndOfValue(text, value);
  }
  return out;
}

}  // namespace

void RedactJsonValue(Json::Value* value) {
  // Iterative, so a deeply nested message cannot exhaust the stack.
  std::vector<Json::Value*> pending{value};
  while (!pending.empty()) {
    Json::Value* v = pending.back();
    pending.pop_back();
    if (v->isObject()) {
      for (const std::string& name : v->getMemberNames()) {
        Json::Value& member = (*v)[name];
        if (name == kKey) {
          member = kRedacted;
        } else if (member.isObject() || member.isArray()) {
          pending.push_back(&member);
        }
      }
    } else if (v->isArray()) {
      for (Json::ArrayIndex i = 0; i < v->size(); ++i) {
        Json::Value& element = (*v)[i];
        if (element.isObject() || element.isArray()) {
          pending.push_back(&element);
        }
      }
    }
  }
}

std::string RedactedJsonText(const Json::Value& value) {
  Json::Value copy = value;
  RedactJsonValue(&copy);
  return vesk_base::JsonValueToString(copy);
}

std::string RedactMessage(const std::string& text) {
  // Only text that may hold the key, plainly or with escaped characters,
  // is worth parsing.
  if (text.find("kp") == std::string::npos &&
      text.find("\\u") == std::string::npos) {
    return text;
  }
  // Very deep nesting does not parse; the text scan below needs no
  // recursion.
  Json::Value value;
  const bool parsed = vesk_base::ParseJson(text, &value, nullptr);
  if (parsed) return RedactedJsonText(value);
  return RedactText(text);
}

}  // namespace ostin
