/*
 * Walks the calling thread's stack and formats it as numbered lines, in one of two ways chosen at
 * build time. With libbacktrace, a callback receives the frames one by one and appends to a shared
 * text, adding demangled names and, where known, file and line. Otherwise the addresses are
 * collected first and then turned into text by execinfo. Both leave out the frame of the function
 * itself, so number 0 is its caller.
 */
#include "webhost/stacktrace.hpp"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#if defined(MARROWLUME_HAVE_LIBBACKTRACE)
#include <backtrace.h>
#else
#include <execinfo.h>
#endif

namespace webhost {

namespace {

constexpr int maxFrames = 64;

}  // namespace

#if defined(MARROWLUME_HAVE_LIBBACKTRACE)

namespace {

// Template arguments of executors and the like run to pages: nested ones are left out of long names.
std::string shorten(std::string name) {
    // "operator<" holds a bracket without a partner, which would upset the counting below.
    if (name.size() <= 200 || name.find("operator<") != std::string::npos) return name;
    std::string shortened;
    int depth = 0;
    for (const char c : name) {
        // Only the outermost brackets leave a mark: in a long enough name, "f<a<b>>(int)" becomes
        // "f<...>(int)".
        if (c == '<' && ++depth == 1) shortened += "<...";
        if (c == '>' && --depth == 0) shortened += '>';
        // A ">" that closes nothing, as in "operator->", means the brackets can't be paired, so
        // the full name is kept.
        if (depth < 0) return name;
        if (depth == 0 && c != '>') shortened += c;
    }
    return depth == 0 ? shortened : name;
}

// Names that are not mangled C++, such as those of C functions, fail to demangle and are used
// unchanged. The demangler's buffer comes from malloc, hence std::free.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return shorten(status == 0 && plain ? std::string(plain.get()) : std::string(name));
}

void ignoreError(void*, const char*, int) {}

// Reading the program's symbols and debug information is costly: once per process, shared by threads.
backtrace_state* sharedState() {
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, ignoreError, nullptr);
    return state;
}

struct Frames {
    std::string text;
    int count = 0;
};

// Runs inside backtrace_syminfo and stores into frameFound's `function`, which stays null when
// there is no symbol; the address is printed then.
void symbolFound(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
    *static_cast<const char**>(data) = symbol;
}

int frameFound(void* data, uintptr_t pc, const char* file, int line, const char* function) {
    auto& frames = *static_cast<Frames*>(data);
    if (pc == static_cast<uintptr_t>(-1)) return 1;  // past the outermost frame
    if (function == nullptr) {
        backtrace_syminfo(sharedState(), pc, symbolFound, ignoreError, &function);
    }
    if (frames.count > 0) frames.text += '\n';
    frames.text += fmt::format("{:2}# ", frames.count);
    frames.text += function != nullptr ? demangle(function) : fmt::format("0x{:x}", pc);
    if (file != nullptr) frames.text += fmt::format(" at {}:{}", file, line);
    // A nonzero result ends the walk.
    return ++frames.count >= maxFrames ? 1 : 0;
}

}  // namespace

std::string currentStackTrace() {
    backtrace_state* state = sharedState();
    if (state == nullptr) return "(no stack trace)";
    Frames frames;
    backtrace_full(state, 1, frameFound, ignoreError, &frames);
    return frames.text;
}

#else

std::string currentStackTrace() {
    void* addresses[maxFrames];
    const int count = backtrace(addresses, maxFrames);
    // One block holds the array and its strings, so a single free suffices. It is null when memory
    // is short, and bare addresses are printed.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses, count), &std::free);
    std::string text;
    for (int i = 1; i < count; ++i) {
        if (i > 1) text += '\n';
        text += fmt::format("{:2}# {}", i - 1, symbols ? symbols.get()[i] : fmt::format("{}", addresses[i]));
    }
    return text;
}

#endif

}  // namespace webhost
