#include "webhost/log/log.hpp"

#include <fmt/format.h>

namespace webhost::log {

// Never destroyed: connection threads may still write while the process ends.
Writer& Log = *new Writer;

void Writer::setLogger(Logger logger) {
    std::lock_guard lock(mutex_);
    logger_ = std::move(logger);
}

void Writer::setFile(std::FILE* file) {
    std::lock_guard lock(mutex_);
    file_ = file;
}

void Writer::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void Writer::writeLine(std::string_view line) {
    const std::string text = fmt::format("{}\n", line);
    std::lock_guard lock(mutex_);
    if (logger_) logger_(line);
    if (file_ != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fflush(file_);
    }
    if (!silent_) {
        // Standard output is shared with the rest of the program: one write per line.
        fmt::print(stdout, "{}", text);
        std::fflush(stdout);
    }
}

}  // namespace webhost::log
