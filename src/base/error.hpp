#pragma once
// One error type for the whole program: a message that each level wraps in its own words.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

class Error {
public:
    explicit Error(std::string message, int exitStatus = 0) : message_(std::move(message)), exitStatus_(exitStatus) {}
    const std::string& message() const noexcept { return message_; }
    // The status the program ends with when this failure ends it: 0 but for the few fatal ones.
    int exitStatus() const noexcept { return exitStatus_; }
    bool operator==(const Error&) const = default;

    // An input refused for passing one of the program's limits (base/limits.hpp), rather than for being wrong.
    static Error tooLarge(std::string message) {
        Error error(std::move(message));
        error.tooLarge_ = true;
        return error;
    }
    bool isTooLarge() const noexcept { return tooLarge_; }

private:
    std::string message_;
    int exitStatus_ = 0;
    bool tooLarge_ = false;
};

// A value or the error that kept it from being made. Neither may be dropped unread.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    Result(const std::expected<T, Error>& other) : std::expected<T, Error>(other) {}
    Result(std::expected<T, Error>&& other) : std::expected<T, Error>(std::move(other)) {}
};

class [[nodiscard]] Status : public std::expected<void, Error> {
public:
    using std::expected<void, Error>::expected;
    Status(const std::expected<void, Error>& other) : std::expected<void, Error>(other) {}
    Status(std::expected<void, Error>&& other) : std::expected<void, Error>(std::move(other)) {}
};

inline Status ok() { return {}; }

// fail("Store couldn't write file ({})", err) builds the failure of an operation.
template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> failText(std::string message) { return std::unexpected(Error(std::move(message))); }

// The failure of an input past a limit: tooLarge("{} bytes", size).
template <class... Args>
std::unexpected<Error> tooLarge(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error::tooLarge(fmt::format(format, std::forward<Args>(args)...)));
}

// The text of an optional error, "<nil>" when there is none (the "previous error" of close failures).
std::string errorText(const Status& status);

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
    auto format(const base::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
