// A small JSON reader for the tests: enough to parse the report back and
// fail loudly on anything that is not JSON.
#pragma once

#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltrox::testing {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool isNull() const { return kind == Kind::Null; }
  const JsonValue& operator[](const std::string& key) const {
    const auto it = members.find(key);
    if (kind != Kind::Object || it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  const JsonValue& operator[](std::size_t i) const {
    if (kind != Kind::Array || i >= items.size()) throw std::runtime_error("no item");
    return items[i];
  }
};

class JsonParser {
 public:
  static JsonValue parse(std::string_view text) {
    JsonParser p{text};
    JsonValue v = p.value();
    p.blanks();
    if (p.pos_ != text.size()) throw std::runtime_error("text after the JSON value");
    return v;
  }

 private:
  explicit JsonParser(std::string_view t) : t_(t) {}
  void blanks() {
    while (pos_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[pos_]))) ++pos_;
  }
  char peek() {
    blanks();
    if (pos_ >= t_.size()) throw std::runtime_error("unexpected end of JSON");
    return t_[pos_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++pos_;
  }
  bool word(std::string_view w) {
    if (t_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  std::string string() {
    expect('"');
    std::string s;
    while (pos_ < t_.size() && t_[pos_] != '"') {
      char c = t_[pos_++];
      if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("control character");
      if (c == '\\') {
        if (pos_ >= t_.size()) break;
        c = t_[pos_++];
        if (c == 'u') {
          s += static_cast<char>(std::stoi(std::string(t_.substr(pos_, 4)), nullptr, 16));
          pos_ += 4;
          continue;
        }
        if (c == 'n') c = '\n';
      }
      s += c;
    }
    expect('"');
    return s;
  }
  JsonValue value() {
    JsonValue v;
    const char c = peek();
    if (c == '{') {
      v.kind = JsonValue::Kind::Object;
      ++pos_;
      if (peek() == '}') return ++pos_, v;
      do {
        const std::string key = string();
        expect(':');
        v.members[key] = value();
      } while (peek() == ',' && ++pos_);
      expect('}');
    } else if (c == '[') {
      v.kind = JsonValue::Kind::Array;
      ++pos_;
      if (peek() == ']') return ++pos_, v;
      do v.items.push_back(value());
      while (peek() == ',' && ++pos_);
      expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = string();
    } else if (word("null")) {
    } else if (word("true") || word("false")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = t_[pos_ - 1] == 'e' && t_[pos_ - 2] == 'u';
    } else {
      v.kind = JsonValue::Kind::Number;
      if (c != '-' && !std::isdigit(static_cast<unsigned char>(c)))
        throw std::runtime_error("bad JSON value");
      const auto [end, ec] = std::from_chars(t_.data() + pos_, t_.data() + t_.size(), v.number);
      if (ec != std::errc()) throw std::runtime_error("bad JSON number");
      pos_ = static_cast<std::size_t>(end - t_.data());
    }
    return v;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

}  // namespace veltrox::testing
