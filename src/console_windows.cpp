// The console on Windows: the command line is read in UTF-16, the console's output code page is UTF-8 while the
// program runs, and a console window that the program owns alone waits for Enter after a failure.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "base/windows.hpp"
#include "console.hpp"

namespace marrowlume {
namespace {

UINT previousOutputCodePage = 0;

void restoreOutputCodePage() {
    std::fflush(stdout);
    ::SetConsoleOutputCP(previousOutputCodePage);
}

bool isConsole(DWORD standardHandle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != 0;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(base::windows::fromUtf16(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void prepareConsole() {
    // Output to a file or a pipe is UTF-8 bytes already.
    if (!isConsole(STD_OUTPUT_HANDLE)) return;
    // The C runtime hands the bytes to the console unchanged and in whole lines, as every writer flushes after its
    // line: a character split between two writes would show as two wrong ones.
    _setmode(_fileno(stdout), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    const UINT current = ::GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
    // The console may be a terminal's that outlives the program: it gets its code page back.
    previousOutputCodePage = current;
    std::atexit(restoreOutputCodePage);
}

void holdConsoleAfterFailure(std::FILE* out) {
    // Started from a terminal, the console lists the terminal's process too; redirected, no one reads it.
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) != 1 || !isConsole(STD_INPUT_HANDLE) || !isConsole(STD_OUTPUT_HANDLE)) {
        return;
    }
    std::fputs("Press Enter to close this window.\n", out);
    std::fflush(out);
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    wchar_t buffer[64];
    for (;;) {
        DWORD read = 0;
        if (!::ReadConsoleW(input, buffer, 64, &read, nullptr) || read == 0) return;
        for (DWORD i = 0; i < read; ++i) {
            if (buffer[i] == L'\r' || buffer[i] == L'\n') return;
        }
    }
}

}  // namespace marrowlume
