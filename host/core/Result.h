#pragma once
// Failure and Result<T>: how host code hands a user-facing failure up to the
// command that reports it. A Failure carries the sysexits status the process
// ends with and one finished message that names the file or value at fault;
// it never carries the "nubrel:" prefix, which the reporter adds.
//
// Plain values, no threads involved; any thread may make and move them.

#include <sysexits.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Failure {
    int exitCode = EX_SOFTWARE;
    std::string message;
};

inline Failure Fail(int exitCode, std::string message)
{
    return Failure{exitCode, std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : fData(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : fData(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return fData.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(fData); }
    const T& value() const { return std::get<0>(fData); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Failure& failure() const { return std::get<1>(fData); }

private:
    std::variant<T, Failure> fData;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : fFailure(std::move(failure)) {}

    bool ok() const { return !fFailure.has_value(); }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return *fFailure; }

private:
    std::optional<Failure> fFailure;
};

// Used where a helper returns Result<void> on success.
inline Result<void> Ok()
{
    return Result<void>();
}
