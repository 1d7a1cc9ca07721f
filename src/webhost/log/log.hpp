#pragma once
// The web host's log: each call writes one line to standard output, and to a line logger and a file
// when they are set. Safe to call from any thread; lines never interleave.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace webhost::log {

// Receives each line without its newline. It must not write to the log itself.
using Logger = std::function<void(std::string_view line)>;

class Writer {
public:
    void setLogger(Logger logger);
    void setFile(std::FILE* file);  // not owned; nullptr for none
    void setSilent(bool silent);    // no standard output
    void writeLine(std::string_view line);

private:
    std::mutex mutex_;
    Logger logger_;
    std::FILE* file_ = nullptr;
    bool silent_ = false;
};

// The process's one log.
extern Writer& Log;

template <class... Args>
void Write(fmt::format_string<Args...> format, Args&&... values) {
    Log.writeLine(fmt::format(format, std::forward<Args>(values)...));
}

}  // namespace webhost::log
