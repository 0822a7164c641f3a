// A large buffer that text and binary writers fill directly and that drains
// to a file (or a string) whenever it is full, so an output of any size
// never sits in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace viewport_uv {

class ByteSink {
public:
    using Drain = std::function<void(std::string_view bytes)>;

    explicit ByteSink(Drain drain, size_t capacity = size_t{4} << 20)
        : drain_(std::move(drain)), capacity_(capacity), buffer_(new char[capacity]), at_(buffer_.get())
    {
    }
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // A place for at least n bytes; write there, then hand the end to advance().
    char* room(size_t n)
    {
        if (static_cast<size_t>(buffer_.get() + capacity_ - at_) < n) spill(n);
        return at_;
    }
    void advance(char* end) { at_ = end; }

    void put(std::string_view bytes)
    {
        if (bytes.size() > capacity_ / 2) {
            flush();
            drain_(bytes);
            drained_ += bytes.size();
            return;
        }
        char* to = room(bytes.size());
        std::memcpy(to, bytes.data(), bytes.size());
        at_ = to + bytes.size();
    }
    void put(char c) { *room(1) = c; ++at_; }

    // Hands everything still buffered to the drain.
    void flush()
    {
        const size_t size = static_cast<size_t>(at_ - buffer_.get());
        if (!size) return;
        at_ = buffer_.get();
        drain_({buffer_.get(), size});
        drained_ += size;
    }
    uint64_t total() const { return drained_ + static_cast<uint64_t>(at_ - buffer_.get()); }

private:
    void spill(size_t n)
    {
        flush();
        if (n > capacity_) {
            capacity_ = n;
            buffer_.reset(new char[capacity_]);
            at_ = buffer_.get();
        }
    }

    Drain drain_;
    size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    char* at_;
    uint64_t drained_ = 0;
};

// Runs a writer into a string, for small outputs and tests.
inline std::string SinkToString(const std::function<void(ByteSink&)>& write)
{
    std::string text;
    ByteSink sink([&](std::string_view bytes) { text.append(bytes); }, size_t{1} << 16);
    write(sink);
    sink.flush();
    return text;
}

}  // namespace viewport_uv
