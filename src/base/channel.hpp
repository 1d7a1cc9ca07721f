#pragma once
// A rendezvous channel: every send waits until a receiver has taken its value.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

enum class ReceiveStatus { Received, NotReady, Closed };

template <class T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Blocks until a receiver takes the value; false when the channel is or gets closed first.
    bool send(T value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !offer_ || closed_; });
        if (closed_) return false;
        offer_ = std::move(value);
        const std::uint64_t ticket = ++offered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return taken_ >= ticket || closed_; });
        if (taken_ >= ticket) return true;
        offer_.reset();  // closed before anyone took it: withdraw the offer
        changed_.notify_all();
        return false;
    }

    // Blocks until a sender offers a value; empty once the channel is closed.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return offer_.has_value() || closed_; });
        if (closed_) return std::nullopt;
        return takeLocked();
    }

    // Like receive, but gives up at `deadline`: NotReady then.
    template <class Clock, class Duration>
    ReceiveStatus receiveUntil(T& out, std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return offer_.has_value() || closed_; })) {
            return ReceiveStatus::NotReady;
        }
        if (closed_) return ReceiveStatus::Closed;
        out = takeLocked();
        return ReceiveStatus::Received;
    }

    // Takes a waiting sender's value without blocking.
    ReceiveStatus tryReceive(T& out) {
        std::lock_guard lock(mutex_);
        if (closed_) return ReceiveStatus::Closed;
        if (!offer_) return ReceiveStatus::NotReady;
        out = takeLocked();
        return ReceiveStatus::Received;
    }

    // Wakes every waiting sender and receiver; later sends fail and receives come back empty.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    T takeLocked() {
        T value = std::move(*offer_);
        offer_.reset();
        ++taken_;
        changed_.notify_all();
        return value;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> offer_;
    std::uint64_t offered_ = 0;
    std::uint64_t taken_ = 0;
    bool closed_ = false;
};

}  // namespace base
