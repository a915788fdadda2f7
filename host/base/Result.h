#pragma once
// Failure and Result<T>: how host code hands a user-facing failure up to the
// command that reports it. A Failure carries the sysexits status the process
// ends with and one finished message that names the file or value at fault;
// it never carries the "nubrel:" prefix, which the reporter adds.
//
// A cancel is a Failure of its own kind (Failure::Cancelled, IsCancelled):
// the work stopped because someone asked, nothing is at fault, and each host
// says so in its own way (exit 130, GIMP's cancel status, a Python
// exception). Its exit code is 130 only so that code that reports any
// failure's status still ends a cancelled command as an interrupt would;
// nothing tests the code to learn of a cancel.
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
    bool cancelled = false;

    static constexpr int kCancelledExitCode = 130;
    static Failure Cancelled(std::string message = "cancelled")
    {
        return Failure{kCancelledExitCode, std::move(message), true};
    }
    bool IsCancelled() const { return cancelled; }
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
    // A failure that is a cancel (not ok, and failure().IsCancelled()).
    bool IsCancelled() const { return !ok() && failure().IsCancelled(); }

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
    bool IsCancelled() const { return !ok() && fFailure->IsCancelled(); }

private:
    std::optional<Failure> fFailure;
};

// Used where a helper returns Result<void> on success.
inline Result<void> Ok()
{
    return Result<void>();
}
