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

private:
    std::string message_;
    int exitStatus_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline Status ok() { return {}; }

// fail("Store couldn't write file ({})", err) builds the failure of an operation.
template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> failText(std::string message) { return std::unexpected(Error(std::move(message))); }

// The text of an optional error, "<nil>" when there is none (the "previous error" of close failures).
std::string errorText(const Status& status);

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
    auto format(const base::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
