// A value or an error, shaped like std::expected so that the switch to it is one alias away.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tevra {

template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class Result;

namespace result_detail {

template <typename>
inline constexpr bool is_result = false;
template <typename T, typename E>
inline constexpr bool is_result<Result<T, E>> = true;
template <typename>
inline constexpr bool is_unexpected = false;
template <typename E>
inline constexpr bool is_unexpected<Unexpected<E>> = true;

// What a value converts from: neither a Result (copies and moves are the class's own; a bool
// would otherwise take a Result through its explicit operator bool) nor an Unexpected.
template <typename U>
concept ValueSource = !is_result<std::remove_cvref_t<U>> && !is_unexpected<std::remove_cvref_t<U>>;

// The Result that f(args...) returns.
template <typename F, typename... Args>
using Chained = std::remove_cvref_t<std::invoke_result_t<F, Args...>>;

}  // namespace result_detail

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T>
  requires result_detail::ValueSource<U> && std::is_constructible_v<T, U&&> Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
  Result(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  // The value, or `fallback` in place of an error.
  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

  // f(value), a Result with the same error type; the error passes through unchanged.
  template <typename F>
  auto and_then(F&& f) const& {
    using Next = result_detail::Chained<F, const T&>;
    static_assert(std::is_same_v<typename Next::error_type, E>, "and_then keeps the error type");
    if (!has_value()) return Next(unexpected(error()));
    return std::invoke(std::forward<F>(f), value());
  }
  template <typename F>
  auto and_then(F&& f) && {
    using Next = result_detail::Chained<F, T&&>;
    static_assert(std::is_same_v<typename Next::error_type, E>, "and_then keeps the error type");
    if (!has_value()) return Next(unexpected(std::move(*this).error()));
    return std::invoke(std::forward<F>(f), std::move(*this).value());
  }

  // The value mapped by f (to nothing when f returns void); the error passes through unchanged.
  template <typename F>
  auto transform(F&& f) const& {
    using U = std::remove_cv_t<std::invoke_result_t<F, const T&>>;
    if (!has_value()) return Result<U, E>(unexpected(error()));
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), value());
      return Result<U, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f), value()));
    }
  }
  template <typename F>
  auto transform(F&& f) && {
    using U = std::remove_cv_t<std::invoke_result_t<F, T&&>>;
    if (!has_value()) return Result<U, E>(unexpected(std::move(*this).error()));
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), std::move(*this).value());
      return Result<U, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f), std::move(*this).value()));
    }
  }

  // The error mapped by f; the value passes through unchanged.
  template <typename F>
  auto transform_error(F&& f) const& {
    using G = std::remove_cv_t<std::invoke_result_t<F, const E&>>;
    if (has_value()) return Result<T, G>(value());
    return Result<T, G>(unexpected(std::invoke(std::forward<F>(f), error())));
  }
  template <typename F>
  auto transform_error(F&& f) && {
    using G = std::remove_cv_t<std::invoke_result_t<F, E&&>>;
    if (has_value()) return Result<T, G>(std::move(*this).value());
    return Result<T, G>(unexpected(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  Result(Unexpected<G> error) : error_(std::move(error).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

  // f(), a Result with the same error type; the error passes through unchanged.
  template <typename F>
  auto and_then(F&& f) const& {
    using Next = result_detail::Chained<F>;
    static_assert(std::is_same_v<typename Next::error_type, E>, "and_then keeps the error type");
    if (!has_value()) return Next(unexpected(error()));
    return std::invoke(std::forward<F>(f));
  }
  template <typename F>
  auto and_then(F&& f) && {
    using Next = result_detail::Chained<F>;
    static_assert(std::is_same_v<typename Next::error_type, E>, "and_then keeps the error type");
    if (!has_value()) return Next(unexpected(std::move(*this).error()));
    return std::invoke(std::forward<F>(f));
  }

  // f()'s value on success (nothing when f returns void); the error passes through unchanged.
  template <typename F>
  auto transform(F&& f) const& {
    return Result(*this).transform(std::forward<F>(f));
  }
  template <typename F>
  auto transform(F&& f) && {
    using U = std::remove_cv_t<std::invoke_result_t<F>>;
    if (!has_value()) return Result<U, E>(unexpected(std::move(*this).error()));
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f));
      return Result<U, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f)));
    }
  }

  // The error mapped by f.
  template <typename F>
  auto transform_error(F&& f) const& {
    return Result(*this).transform_error(std::forward<F>(f));
  }
  template <typename F>
  auto transform_error(F&& f) && {
    using G = std::remove_cv_t<std::invoke_result_t<F, E&&>>;
    if (has_value()) return Result<void, G>();
    return Result<void, G>(unexpected(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }

 private:
  std::optional<E> error_;
};

}  // namespace tevra
