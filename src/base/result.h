// Result<T> and Error: failures travel as values; nothing is thrown across module boundaries.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vantrel {

enum class ErrorKind {
  Failure,  // unexpected: logged and answered with 500
  NoRows,   // a single-row query found nothing: answered with 404
  Api,      // expected: carries its own HTTP status, code and user message
};

class Error {
 public:
  static Error failure(std::string text) {
    return Error(ErrorKind::Failure, 0, {}, std::move(text));
  }
  static Error noRows() { return Error(ErrorKind::NoRows, 0, {}, "no row matches the query"); }
  static Error api(int status, std::string code, std::string message) {
    Error e(ErrorKind::Api, status, std::move(code), message);
    e.message_ = std::move(message);
    return e;
  }

  ErrorKind kind() const { return kind_; }
  bool isApi() const { return kind_ == ErrorKind::Api; }
  bool isNoRows() const { return kind_ == ErrorKind::NoRows; }
  // Only meaningful for Api errors.
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // The full failure text, including any context added by wrap().
  const std::string& text() const { return text_; }

  // Adds context in front of the text; the kind and the API fields stay, so a wrapped
  // API error still answers with its own status and message.
  Error wrap(std::string_view context) const& {
    Error e = *this;
    e.text_ = std::string(context) + ": " + text_;
    return e;
  }

 private:
  Error(ErrorKind kind, int status, std::string code, std::string text)
      : kind_(kind), status_(status), code_(std::move(code)), text_(std::move(text)) {}
  ErrorKind kind_;
  int status_;
  std::string code_;
  std::string message_;
  std::string text_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(failed_);
    return error_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  Error error_ = Error::failure({});
  bool failed_ = false;
};

using Status = Result<void>;

inline Status okStatus() {
  return {};
}

}  // namespace vantrel

#define VANTREL_CONCAT_INNER(a, b) a##b
#define VANTREL_CONCAT(a, b) VANTREL_CONCAT_INNER(a, b)

// Returns the error of a failed Result from the enclosing function.
#define TRY(expr)                                  \
  do {                                             \
    if (auto _try_result = (expr); !_try_result) { \
      return std::move(_try_result).error();       \
    }                                              \
  } while (0)

// Declares or assigns `lhs` from a Result, returning its error on failure.
#define TRY_ASSIGN(lhs, expr) TRY_ASSIGN_IMPL(VANTREL_CONCAT(_try_r_, __LINE__), lhs, expr)
#define TRY_ASSIGN_IMPL(tmp, lhs, expr)    \
  auto tmp = (expr);                       \
  if (!tmp) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()
