// Records declared once: a struct lists its JSON members, in order, with
//   static constexpr auto jsonFields() { return std::tuple{json::field("id", &Dict::id), ...}; }
// and `write` / `read` below turn it to and from JSON. Members are written in declared order;
// reading matches member names exactly or, failing that, ignoring case, later duplicates win,
// and refuses unknown members (`readIgnoringUnknown` skips them) and values of the wrong type.
// A type with its own JSON form provides `void writeJson(Writer&) const` and
// `static bool readJson(const boost::json::value&, T&, ReadFault*)`.
#pragma once

#include <boost/json/value.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json_writer.h"
#include "base/text.h"

namespace vantrel::json {

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  bool omitEmpty = false;      // written only when not false, zero, empty or null
  bool nullWhenEmpty = false;  // an empty array is written as null
};

// Member names are written without escaping, so they must be plain ASCII; a name that is not
// fails the build where the record declares its fields.
constexpr std::string_view memberName(std::string_view name) {
  for (char c : name) {
    if (!isPlainAscii(static_cast<unsigned char>(c))) throw "a JSON member name needs escaping";
  }
  return name;
}

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {memberName(name), member, false, false};
}

struct OmitEmpty {};
inline constexpr OmitEmpty omitEmpty;

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, OmitEmpty) {
  return {memberName(name), member, true, false};
}

struct NullWhenEmpty {};
inline constexpr NullWhenEmpty nullWhenEmpty;

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, NullWhenEmpty) {
  return {memberName(name), member, false, true};
}

template <class T>
concept Record = requires {
  T::jsonFields();
};

struct ReadFault;

template <class T>
concept CustomJson = requires(const T& v, T& out, Writer& w, const boost::json::value& j,
                              ReadFault* fault) {
  v.writeJson(w);
  { T::readJson(j, out, fault) } -> std::same_as<bool>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// ---- writing ----

template <class T>
bool isEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <class T>
void write(Writer& w, const T& v);

template <class F, class M>
void writeMember(Writer& w, const F& f, const M& value) {
  if (f.omitEmpty && isEmptyValue(value)) return;
  w.plainKey(f.name);
  if (f.nullWhenEmpty && isEmptyValue(value)) {
    w.null();
  } else {
    write(w, value);
  }
}

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.integer(static_cast<int64_t>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    w.value(v);
  } else if constexpr (CustomJson<T>) {
    v.writeJson(w);
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      write(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.beginArray();
    for (const auto& item : v) write(w, item);
    w.endArray();
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    constexpr auto fields = T::jsonFields();
    w.beginObject();
    std::apply([&](const auto&... f) { (writeMember(w, f, v.*(f.member)), ...); }, fields);
    w.endObject();
  }
}

template <class T>
std::string toJson(const T& v) {
  Writer w;
  write(w, v);
  return w.take();
}

// ---- reading ----

// Why a read failed, for callers that show it: where (a member path such as
// platforms[2].sort_order) and what was wrong there.
struct ReadFault {
  std::string path;
  std::string reason;
  std::string text() const { return path.empty() ? reason : path + ": " + reason; }
};

// What reading does with a member that the record does not declare.
enum class Unknown { Refuse, Ignore };

template <class T, Unknown U = Unknown::Refuse>
bool read(const boost::json::value& j, T& out, ReadFault* fault = nullptr);

// For documents written by others, which may carry members this program does not know.
template <class T>
bool readIgnoringUnknown(const boost::json::value& j, T& out, ReadFault* fault = nullptr) {
  return read<T, Unknown::Ignore>(j, out, fault);
}

namespace detail {

inline bool fail(ReadFault* fault, std::string_view reason) {
  if (fault) fault->reason = reason;
  return false;
}

// Puts a member name or an array index in front of the path of a nested fault.
inline void prefixPath(ReadFault* fault, std::string segment) {
  if (!fault) return;
  if (!fault->path.empty() && fault->path.front() != '[') segment.push_back('.');
  fault->path.insert(0, segment);
}
inline void prefixIndex(ReadFault* fault, size_t index) {
  if (!fault) return;
  std::string segment(1, '[');
  segment.append(std::to_string(index)).push_back(']');
  prefixPath(fault, std::move(segment));
}

template <class T, Unknown U>
bool readRecord(const boost::json::object& obj, T& out, ReadFault* fault) {
  constexpr auto fields = T::jsonFields();
  for (const auto& member : obj) {
    std::string_view name = member.key();
    bool matched = false;
    bool ok = true;
    auto tryMatch = [&](bool exact) {
      std::apply(
          [&](const auto&... f) {
            ((!matched && (exact ? f.name == name : text::equalFold(f.name, name))
                  ? (matched = true,
                     ok = read<std::remove_reference_t<decltype(out.*(f.member))>, U>(
                         member.value(), out.*(f.member), fault))
                  : false),
             ...);
          },
          fields);
    };
    tryMatch(true);
    if (!matched) tryMatch(false);
    if (!matched && U == Unknown::Ignore) continue;
    if (!matched) {
      fail(fault, "unknown member");
      prefixPath(fault, std::string(name));
      return false;
    }
    if (!ok) {
      prefixPath(fault, std::string(name));
      return false;
    }
  }
  return true;
}

}  // namespace detail

template <class T, Unknown U>
bool read(const boost::json::value& j, T& out, ReadFault* fault) {
  using detail::fail;
  if constexpr (std::is_same_v<T, bool>) {
    if (j.is_null()) return true;
    if (!j.is_bool()) return fail(fault, "expected true or false");
    out = j.get_bool();
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_null()) return true;
    // Only integer literals: a fraction, an exponent or an overflow is refused.
    if (j.is_int64()) {
      int64_t v = j.get_int64();
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 &&
           static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
        return fail(fault, "integer out of range");
      }
      out = static_cast<T>(v);
      return true;
    }
    if (j.is_uint64()) {
      uint64_t v = j.get_uint64();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        return fail(fault, "integer out of range");
      }
      out = static_cast<T>(v);
      return true;
    }
    return fail(fault, "expected an integer");
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_null()) return true;
    if (!j.is_string()) return fail(fault, "expected a string");
    out = text::repairUtf8(j.get_string());
    return true;
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    out = j;
    return true;
  } else if constexpr (CustomJson<T>) {
    return T::readJson(j, out, fault);
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!read<typename T::value_type, U>(j, inner, fault)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (IsVector<T>::value) {
    if (j.is_null()) {
      out.clear();
      return true;
    }
    if (!j.is_array()) return fail(fault, "expected an array");
    const auto& arr = j.get_array();
    T items;
    items.reserve(arr.size());
    for (const auto& item : arr) {
      typename T::value_type v{};
      if (!read<typename T::value_type, U>(item, v, fault)) {
        detail::prefixIndex(fault, items.size());
        return false;
      }
      items.push_back(std::move(v));
    }
    out = std::move(items);
    return true;
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    if (j.is_null()) return true;
    if (!j.is_object()) return fail(fault, "expected an object");
    return detail::readRecord<T, U>(j.get_object(), out, fault);
  }
}

}  // namespace vantrel::json
