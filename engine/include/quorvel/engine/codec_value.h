// The value that method channels carry: null, bool, 32-bit integer, 64-bit
// integer, double, UTF-8 text, list, and map with text keys in insertion
// order. The native side tells the two integer widths apart (a 64-bit 1 is
// not equal to a 32-bit 1); application code reads both through asInteger()
// or as one JSON integer (codec_json.h).
//
// A plain value type: copyable, movable, no thread affinity.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::engine {

class CodecValue;
using CodecList = std::vector<CodecValue>;

// Text-keyed map that keeps the order in which keys were first inserted.
// Keys are unique; setting an existing key replaces its value in place.
// Lookups are linear: channel maps are small.
class CodecMap {
 public:
  using Entry = std::pair<std::string, CodecValue>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  CodecMap() = default;
  // Later duplicates replace earlier ones, keeping the first position.
  CodecMap(std::initializer_list<Entry> entries);

  std::size_t size() const;
  bool empty() const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  // nullptr when absent.
  const CodecValue* find(std::string_view key) const;
  CodecValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces in place, or appends.
  void set(std::string key, CodecValue value);
  // Appends only when the key is absent; false (and no change) otherwise.
  bool insert(std::string key, CodecValue value);
  void reserve(std::size_t n);
  // Appends a null entry when absent.
  CodecValue& operator[](std::string_view key);
  bool erase(std::string_view key);
  void clear();

  bool operator==(const CodecMap& other) const;

 private:
  std::vector<Entry> entries_;
};

class CodecValue {
 public:
  enum class Type { Null, Bool, Int32, Int64, Double, String, List, Map };

  CodecValue() = default;
  CodecValue(std::nullptr_t) {}
  CodecValue(bool value) : data_(value) {}
  // Signed integers of up to 32 bits become Int32; every other integer
  // (64-bit, and unsigned 32-bit such as a process id) becomes Int64, an
  // unsigned 64-bit value keeping its bits.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  CodecValue(T value) {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      data_ = static_cast<std::int32_t>(value);
    } else {
      data_ = static_cast<std::int64_t>(value);
    }
  }
  CodecValue(double value) : data_(value) {}
  CodecValue(const char* text) : data_(std::string(text)) {}
  CodecValue(std::string_view text) : data_(std::string(text)) {}
  CodecValue(std::string text) : data_(std::move(text)) {}
  CodecValue(CodecList list) : data_(std::move(list)) {}
  CodecValue(CodecMap map) : data_(std::move(map)) {}

  static CodecValue int32(std::int32_t value) { return CodecValue(value); }
  static CodecValue int64(std::int64_t value) {
    CodecValue v;
    v.data_ = value;
    return v;
  }

  Type type() const { return static_cast<Type>(data_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt32() const { return type() == Type::Int32; }
  bool isInt64() const { return type() == Type::Int64; }
  // Either width.
  bool isInteger() const { return isInt32() || isInt64(); }
  bool isDouble() const { return type() == Type::Double; }
  bool isString() const { return type() == Type::String; }
  bool isList() const { return type() == Type::List; }
  bool isMap() const { return type() == Type::Map; }

  // Checked reads: a value of another type throws quorvel::TypeFailure.
  bool asBool() const;
  std::int32_t asInt32() const;
  std::int64_t asInt64() const;  // Int64 only
  std::int64_t asInteger() const;  // either width
  double asDouble() const;
  const std::string& asString() const;
  const CodecList& asList() const;
  CodecList& asList();
  const CodecMap& asMap() const;
  CodecMap& asMap();

  // Unchecked views: nullptr when the value holds another type.
  // T is one of bool, std::int32_t, std::int64_t, double, std::string,
  // CodecList, CodecMap.
  template <typename T>
  const T* getIf() const { return std::get_if<T>(&data_); }
  template <typename T>
  T* getIf() { return std::get_if<T>(&data_); }

  // Member lookup on a map value; nullptr when this is not a map or the key
  // is absent.
  const CodecValue* find(std::string_view key) const;

  bool operator==(const CodecValue& other) const { return data_ == other.data_; }

  // Name of a type, for messages ("int64", "map", ...).
  static const char* typeName(Type type);

 private:
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, CodecList,
               CodecMap>
      data_;
};

// CodecMap's members need the complete CodecValue.
inline std::size_t CodecMap::size() const { return entries_.size(); }
inline bool CodecMap::empty() const { return entries_.empty(); }
inline CodecMap::iterator CodecMap::begin() { return entries_.begin(); }
inline CodecMap::iterator CodecMap::end() { return entries_.end(); }
inline CodecMap::const_iterator CodecMap::begin() const { return entries_.begin(); }
inline CodecMap::const_iterator CodecMap::end() const { return entries_.end(); }
inline void CodecMap::clear() { entries_.clear(); }

inline CodecMap::CodecMap(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

inline const CodecValue* CodecMap::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

inline CodecValue* CodecMap::find(std::string_view key) {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

inline void CodecMap::set(std::string key, CodecValue value) {
  if (CodecValue* existing = find(key)) {
    *existing = std::move(value);
  } else {
    entries_.emplace_back(std::move(key), std::move(value));
  }
}

inline bool CodecMap::insert(std::string key, CodecValue value) {
  if (find(key)) return false;
  entries_.emplace_back(std::move(key), std::move(value));
  return true;
}

inline void CodecMap::reserve(std::size_t n) { entries_.reserve(n); }

inline CodecValue& CodecMap::operator[](std::string_view key) {
  if (CodecValue* existing = find(key)) return *existing;
  entries_.emplace_back(std::string(key), CodecValue());
  return entries_.back().second;
}

inline bool CodecMap::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

inline bool CodecMap::operator==(const CodecMap& other) const { return entries_ == other.entries_; }

inline const CodecValue* CodecValue::find(std::string_view key) const {
  const CodecMap* map = getIf<CodecMap>();
  return map ? map->find(key) : nullptr;
}

}  // namespace quorvel::engine
