#pragma once
// Failures are values. Every component has one error type whose `display()`
// text is the user-facing or log message; operations that can fail return
// `Result<T, ThatError>`. No exception crosses a component boundary.

#include <concepts>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace quarn {

template <typename T, typename E>
using Result = std::expected<T, E>;

// An error type of a component: it can say what went wrong in words.
template <typename E>
concept DisplayableError = requires(const E& error) {
  { error.display() } -> std::convertible_to<std::string>;
};

// Shorthand for returning a failure: `return fail(StoreError::io("disk full"));`
template <typename E>
std::unexpected<std::decay_t<E>> fail(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

// The display text of a result's error, or "" when it holds a value.
template <typename T, DisplayableError E>
std::string error_text(const Result<T, E>& result) {
  return result.has_value() ? std::string() : std::string(result.error().display());
}

// The questions every error class over a variant of alternatives answers,
// written once: which alternative it holds (`kind()`, as the class's own
// `Kind` enumeration, numbered as the variant's alternatives), whether it
// holds one (`is<A>()`) and the alternative itself (`get_if<A>()`, null for
// another one). The class derives from `VariantError<itself>` and gives its
// variant with `value()`:
//
//   class StoreError : public VariantError<StoreError> {
//    public:
//     struct Io { std::string message; };
//     ...
//     using Variant = std::variant<Io, Json, ...>;
//     enum class Kind { Io, Json, ... };
//     const Variant& value() const { return value_; }
//    private:
//     Variant value_;
//   };
template <typename Error>
class VariantError {
 public:
  template <typename E = Error>
  typename E::Kind kind() const {
    return static_cast<typename E::Kind>(self().value().index());
  }
  template <typename Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(self().value());
  }
  template <typename Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&self().value());
  }

  bool operator==(const VariantError&) const = default;

 private:
  const Error& self() const { return static_cast<const Error&>(*this); }
};

// A plain error of the base library: a message and nothing else. Components
// with specified variants define their own types instead.
class BaseError {
 public:
  explicit BaseError(std::string message) : message_(std::move(message)) {}
  const std::string& display() const { return message_; }
  bool operator==(const BaseError&) const = default;

 private:
  std::string message_;
};

}  // namespace quarn

// Any displayable error formats as its display text.
template <quarn::DisplayableError E>
struct fmt::formatter<E> : fmt::formatter<std::string> {
  auto format(const E& error, fmt::format_context& context) const {
    return fmt::formatter<std::string>::format(std::string(error.display()), context);
  }
};
