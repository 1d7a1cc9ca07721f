/*
 * Sends the head and the file with overlapped TransmitFile calls, one at a time, each awaited
 * before the next begins. headSent and fileSent record what has gone out, and each round works out
 * from them what to send next. One event serves all rounds and is closed on each way out once it
 * exists.
 */
#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <algorithm>

#include "webhost/sendfile.hpp"

namespace webhost {

namespace {

std::error_code systemError(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// Errors with which TransmitFile refuses a socket or a file it can't send from: then the bytes are copied instead.
bool unsupported(DWORD code) {
    return code == WSAEOPNOTSUPP || code == WSAEINVAL || code == ERROR_INVALID_PARAMETER ||
           code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

}  // namespace

FileSend sendHeadAndFile(NativeSocket socket, std::string_view head, std::intptr_t file, std::uint64_t size,
                         const WaitLimit& waitLimit) {
    FileSend result;
    const auto s = static_cast<SOCKET>(socket);
    // A manual-reset event, so it stays signalled until the reset before each send.
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        result.outcome = FileSend::Outcome::Failed;
        result.error = systemError(::GetLastError());
        return result;
    }
    std::uint64_t fileSent = 0;
    // A round sends at most 1 GiB of the file, so 3 GiB take at least three. With an empty head
    // and size 0 nothing is sent and the outcome stays Sent.
    while (result.headSent < head.size() || fileSent < size) {
        OVERLAPPED overlapped{};
        // The read position is passed in two halves: at 5 GiB (0x140000000) the low one is
        // 0x40000000 and the high one 1.
        overlapped.Offset = static_cast<DWORD>(fileSent);
        overlapped.OffsetHigh = static_cast<DWORD>(fileSent >> 32);
        // The low bit keeps the completion off the socket's completion port: it is waited for here.
        overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(event) | 1);
        // A count of 0 would mean the whole file: with no file bytes left, only the head goes.
        const auto chunk = static_cast<DWORD>(std::min<std::uint64_t>(size - fileSent, DWORD{1} << 30));
        const std::string_view headLeft = head.substr(result.headSent);
        // The structure wants a non-const pointer, but the head is only read.
        TRANSMIT_FILE_BUFFERS buffers{const_cast<char*>(headLeft.data()), static_cast<DWORD>(headLeft.size()),
                                      nullptr, 0};
        ::ResetEvent(event);
        if (!::TransmitFile(s, chunk > 0 ? reinterpret_cast<HANDLE>(file) : nullptr, chunk, 0, &overlapped,
                            headLeft.empty() ? nullptr : &buffers, 0)) {
            const DWORD code = static_cast<DWORD>(::WSAGetLastError());
            // Pending means the send has started and the event will tell its end. A call that
            // succeeds at once skips the wait.
            if (code != WSA_IO_PENDING && code != ERROR_IO_PENDING) {
                // Unsupported is only reported while no file byte is counted as sent, because the
                // caller then copies the file itself.
                result.outcome = fileSent == 0 && unsupported(code) ? FileSend::Outcome::Unsupported
                                                                    : FileSend::Outcome::Failed;
                result.error = systemError(code);
                break;
            }
            bool done = false;
            while (!done) {
                // Asked anew each round: a wait that times out under a positive limit just loops,
                // while a limit of zero or less skips the wait and cancels the send.
                const auto limit = waitLimit();
                const DWORD waited =
                    limit.count() <= 0 ? WAIT_TIMEOUT : ::WaitForSingleObject(event, static_cast<DWORD>(limit.count()));
                if (waited == WAIT_OBJECT_0) {
                    done = true;
                } else if (limit.count() <= 0 || waited != WAIT_TIMEOUT) {
                    // The overlapped structure lives here: the send must be over before leaving.
                    ::CancelIoEx(reinterpret_cast<HANDLE>(s), &overlapped);
                    DWORD ignored = 0;
                    DWORD flags = 0;
                    ::WSAGetOverlappedResult(s, &overlapped, &ignored, TRUE, &flags);
                    result.outcome = limit.count() <= 0 ? FileSend::Outcome::GaveUp : FileSend::Outcome::Failed;
                    result.error = systemError(::GetLastError());
                    ::CloseHandle(event);
                    return result;
                }
            }
        }
        DWORD transferred = 0;
        DWORD flags = 0;
        // The send is already over, so this fetches its result without waiting.
        if (!::WSAGetOverlappedResult(s, &overlapped, &transferred, FALSE, &flags)) {
            const DWORD code = static_cast<DWORD>(::WSAGetLastError());
            result.outcome = fileSent == 0 && unsupported(code) ? FileSend::Outcome::Unsupported
                                                                : FileSend::Outcome::Failed;
            result.error = systemError(code);
            break;
        }
        // The head goes out before the file, so the count covers it first: with 200 head bytes
        // left and 1000 transferred, 200 go to headSent and 800 to fileSent.
        const std::uint64_t ofHead = std::min<std::uint64_t>(transferred, headLeft.size());
        result.headSent += ofHead;
        fileSent += transferred - ofHead;
        // Without this exit, a round that moves nothing would repeat forever.
        if (transferred == 0) {
            result.outcome = FileSend::Outcome::Failed;  // nothing moves: the file is shorter than its size said
            result.error = systemError(ERROR_HANDLE_EOF);
            break;
        }
    }
    ::CloseHandle(event);
    return result;
}

}  // namespace webhost
