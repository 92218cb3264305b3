#pragma once
// A value or an error with its message and place. The core reports failure through this type,
// never by ending the program or showing anything.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kv {

struct Error {
    std::string message;  // complete, user-facing text
    std::string file;     // the file concerned, when there is one
    long line = 0;        // 1-based line in that file, 0 when none applies

    // "FILE:LINE: MESSAGE", "FILE: MESSAGE" or "MESSAGE", as much as is known.
    std::string describe() const;
};

template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// For operations that give nothing back but may fail.
struct Done {};
using Status = Result<Done>;
inline Status success() { return Done{}; }

}  // namespace kv
