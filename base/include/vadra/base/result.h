#pragma once
// What an operation gives back: its value, or why it failed, as one of its
// layer's named codes and a reason in a few words ("no such device"). A
// caller cannot drop it unread, and a failure is never mistaken for a value:
// value() of a failure, code() of a success, are programming errors.
//
//   Result<Port, LinkError> Open(...);
//   if (!port) return Fail(LinkError::kBusy, "in use by another program");
//
// Result<void, Code> holds no value: success, or the failure.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vadra {

template <typename Code>
struct Failure {
  Code code;
  std::string reason;
};

template <typename Code>
Failure<Code> Fail(Code code, std::string reason = {}) {
  return Failure<Code>{code, std::move(reason)};
}

template <typename T, typename Code>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value converts
  Result(Failure<Code> failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Failure<Code>& failure() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  Code code() const { return failure().code; }
  bool FailedWith(Code c) const { return !ok() && code() == c; }
  // Empty for a success.
  const std::string& reason() const { return ok() ? kNoReason : failure().reason; }

 private:
  inline static const std::string kNoReason;
  std::variant<T, Failure<Code>> state_;
};

template <typename Code>
class [[nodiscard]] Result<void, Code> {
 public:
  Result() = default;
  Result(Failure<Code> failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  const Failure<Code>& failure() const {
    assert(failed_);
    return failure_;
  }
  Code code() const { return failure().code; }
  bool FailedWith(Code c) const { return failed_ && failure_.code == c; }
  const std::string& reason() const { return failure_.reason; }

 private:
  Failure<Code> failure_{};
  bool failed_ = false;
};

// A result equals a value it holds, or a code it failed with:
//   EXPECT_EQ(ConnectTarget(board), Found::kMonitorRunning);
//   if (r == LoadError::kDiffers) ...
template <typename T, typename Code>
bool operator==(const Result<T, Code>& r, const T& value) {
  return r.ok() && r.value() == value;
}
template <typename T, typename Code>
bool operator==(const Result<T, Code>& r, Code code) {
  return r.FailedWith(code);
}

}  // namespace vadra
