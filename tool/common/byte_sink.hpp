// A large buffer that text and binary writers fill directly and that drains
// to a file (or a string) whenever it is full, so an output of any size
// never sits in memory whole.
#pragma once

#include "common/page_hint.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace viewport_uv {

class ByteSink {
public:
    using Drain = std::function<void(std::string_view bytes)>;
    // The buffer's start and every drain but the last are multiples of this,
    // as writes that bypass the page cache need.
    static constexpr size_t kBlock = 4096;

    explicit ByteSink(Drain drain, size_t capacity = size_t{4} << 20) : drain_(std::move(drain)) { allocate(capacity); }
    // `behind`: each full buffer drains on a thread of its own while the
    // writer fills a second one, so that a writer waiting on a disk keeps
    // working. The drain is still called once at a time, in order; what it
    // throws comes out of the writer's next room(), put() or flush().
    ByteSink(Drain drain, size_t capacity, bool behind) : ByteSink(std::move(drain), capacity) { behindWanted_ = behind; }
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // A place for at least n bytes; write there, then hand the end to advance().
    char* room(size_t n)
    {
        if (static_cast<size_t>(end_ - at_) < n) spill(n);
        return at_;
    }
    void advance(char* end) { at_ = end; }

    void put(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const size_t n = std::min(bytes.size(), capacity_ / 2);
            char* to = room(n);
            std::memcpy(to, bytes.data(), n);
            at_ = to + n;
            bytes.remove_prefix(n);
        }
    }
    void put(char c) { *room(1) = c; ++at_; }

    // Hands everything still buffered to the drain; the last drain may end
    // off a block.
    void flush()
    {
        settle();
        const size_t size = static_cast<size_t>(at_ - buffer_.get());
        if (!size) return;
        at_ = buffer_.get();
        drain_({buffer_.get(), size});
        drained_ += size;
    }
    uint64_t total() const { return drained_ + static_cast<uint64_t>(at_ - buffer_.get()); }

private:
    // Windows' C runtime has no posix_memalign; its aligned blocks have
    // their own free.
    static char* AlignedAlloc(size_t alignment, size_t size)
    {
#ifdef _WIN32
        return static_cast<char*>(::_aligned_malloc(size, alignment));
#else
        // Not aligned_alloc, which wants the size a multiple of the alignment.
        void* block = nullptr;
        return ::posix_memalign(&block, alignment, size) == 0 ? static_cast<char*>(block) : nullptr;
#endif
    }
    struct Free {
        void operator()(char* p) const
        {
#ifdef _WIN32
            ::_aligned_free(p);
#else
            std::free(p);
#endif
        }
    };

    static std::unique_ptr<char[], Free> Block(size_t capacity)
    {
        const bool huge = WantsHugePages(capacity);
        const size_t asked = huge ? HugePageRoom(capacity) : capacity;
        std::unique_ptr<char[], Free> block(AlignedAlloc(huge ? kHugePage : kBlock, asked));
        if (!block) throw std::bad_alloc();
        if (huge) AdviseHugePages(block.get(), asked);
        return block;
    }

    void allocate(size_t capacity)
    {
        capacity_ = (capacity + kBlock - 1) / kBlock * kBlock;
        buffer_ = Block(capacity_);
        at_ = buffer_.get();
        end_ = buffer_.get() + capacity_;
    }

    // Waits for the drain behind, if any; what it threw is thrown here.
    void settle()
    {
        if (behind_.valid()) behind_.get();
    }

    // Drains the whole blocks and keeps the rest at the front; grows the
    // buffer when even then n bytes don't fit.
    void spill(size_t n)
    {
        const size_t used = static_cast<size_t>(at_ - buffer_.get());
        const size_t whole = used / kBlock * kBlock;
        if (whole && behindWanted_) {
            settle();
            // The rest, less than a block, starts the other buffer, which
            // fills while this one drains.
            if (!spare_ || spareCapacity_ < capacity_) {
                spare_ = Block(capacity_);
                spareCapacity_ = capacity_;
            }
            std::memcpy(spare_.get(), buffer_.get() + whole, used - whole);
            std::swap(buffer_, spare_);
            std::swap(capacity_, spareCapacity_);
            capacity_ = std::min(capacity_, spareCapacity_);
            at_ = buffer_.get() + (used - whole);
            end_ = buffer_.get() + capacity_;
            drained_ += whole;
            behind_ = std::async(std::launch::async, [this, bytes = std::string_view(spare_.get(), whole)] { drain_(bytes); });
        } else if (whole) {
            drain_({buffer_.get(), whole});
            drained_ += whole;
            std::memmove(buffer_.get(), buffer_.get() + whole, used - whole);
            at_ = buffer_.get() + (used - whole);
        }
        const size_t kept = static_cast<size_t>(at_ - buffer_.get());
        if (capacity_ - kept < n) {
            std::unique_ptr<char[], Free> old = std::move(buffer_);
            allocate(kept + n);
            std::memcpy(buffer_.get(), old.get(), kept);
            at_ = buffer_.get() + kept;
        }
    }

    Drain drain_;
    size_t capacity_ = 0;
    std::unique_ptr<char[], Free> buffer_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    uint64_t drained_ = 0;
    bool behindWanted_ = false;
    std::unique_ptr<char[], Free> spare_;  // draining behind, then filled next
    size_t spareCapacity_ = 0;
    // Last, so that it is gone (its drain done) before the buffers are.
    std::future<void> behind_;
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
