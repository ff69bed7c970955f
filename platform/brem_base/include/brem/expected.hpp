// A small stand-in for C++23's std::expected: a value or an error, never both.
// Failures travel as values across module borders; nothing here throws except
// value() on an error, which is a programming fault and aborts.
#pragma once

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace brem {

// Marks a value as an error, so that Expected can tell it from a success even when both have the
// same type.
template <class E>
struct Unexpected {
  E error;
};

// Decays the argument, so an lvalue is copied into the wrapper and no reference is kept.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

[[noreturn]] void fatal_bad_expected_access(bool wanted_value);

// The variant is read by index, 0 for the value and 1 for the error, never by type, so T and E may
// be the same.
template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // Present only when T is default-constructible; `return {};` then means success with a default
  // value, not a failure.
  template <class U = T, class = std::enable_if_t<std::is_default_constructible_v<U>>>
  Expected() : v_(std::in_place_index<0>) {}
  Expected(const T& v) : v_(std::in_place_index<0>, v) {}
  Expected(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Lets a function return anything T can be built from, such as a literal for a std::string.
  // Expected and T themselves are excluded so that they reach the copy, move and T constructors
  // instead.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Expected> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  // G may differ from E, as long as an E can be constructed from it.
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    if (!has_value()) fatal_bad_expected_access(true);
    return *std::get_if<0>(&v_);
  }
  const T& value() const& {
    if (!has_value()) fatal_bad_expected_access(true);
    return *std::get_if<0>(&v_);
  }
  // The result refers into this object, so when called on a temporary it must be moved or copied
  // out before the full expression ends.
  T&& value() && {
    if (!has_value()) fatal_bad_expected_access(true);
    return std::move(*std::get_if<0>(&v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  // Goes through value(), so the arrow aborts on an error just as the star does.
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    if (has_value()) fatal_bad_expected_access(false);
    return *std::get_if<1>(&v_);
  }
  const E& error() const& {
    if (has_value()) fatal_bad_expected_access(false);
    return *std::get_if<1>(&v_);
  }
  E&& error() && {
    if (has_value()) fatal_bad_expected_access(false);
    return std::move(*std::get_if<1>(&v_));
  }

  // Copies the stored value. The fallback argument is evaluated by the caller even when it is not
  // needed.
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? *std::get_if<0>(&v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

// With no value to store, success is a flag beside an empty error. E must therefore be
// constructible from empty braces, which the primary template does not ask for.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : error_(std::move(u.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (failed_) fatal_bad_expected_access(true);
  }
  E& error() & {
    if (!failed_) fatal_bad_expected_access(false);
    return error_;
  }
  const E& error() const& {
    if (!failed_) fatal_bad_expected_access(false);
    return error_;
  }
  E&& error() && {
    if (!failed_) fatal_bad_expected_access(false);
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace brem
