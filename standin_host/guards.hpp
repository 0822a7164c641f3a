// Guards around everything the host hands out. Each record sits between
// guard bytes and the host keeps a copy of it: at every call the module
// makes, and after every callback into the module, the record (with the
// context pointers in it) and its guards must be as the host left them.
// The copies have a fixed size, so a check costs the same on every call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace standin::detail {

constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardFill = 0xA5;

template <class T>
struct Guarded {
    unsigned char before[kGuardBytes];
    T rec;
    unsigned char after[kGuardBytes];

    Guarded() : rec{}
    {
        std::memset(before, kGuardFill, kGuardBytes);
        std::memset(after, kGuardFill, kGuardBytes);
    }
};

inline bool GuardIntact(const unsigned char (&guard)[kGuardBytes])
{
    return std::all_of(std::begin(guard), std::end(guard), [](unsigned char b) { return b == kGuardFill; });
}

class Guards {
public:
    // Takes a copy of the region to compare with from now on.
    template <class T>
    void watch(const Guarded<T>& region, const char* what)
    {
        static_assert(sizeof(Guarded<T>) == sizeof(T) + 2 * kGuardBytes, "no padding to compare");
        static_assert(sizeof(Guarded<T>) <= kCopyBytes);
        watch(&region, sizeof region, what);
    }
    void watch(const void* at, size_t size, const char* what)
    {
        auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.at == at; });
        if (slot == slots_.end())
            slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.at; });
        if (slot == slots_.end() || size > kCopyBytes) std::abort();  // the host hands out no more
        slot->at = at;
        slot->size = size;
        slot->what = what;
        std::memcpy(slot->copy.data(), at, size);
    }
    // The first region that differs from its copy, or null.
    const char* broken() const
    {
        for (const Slot& s : slots_)
            if (s.at && std::memcmp(s.at, s.copy.data(), s.size) != 0) return s.what;
        return nullptr;
    }

private:
    // The largest record handed out whole: the viewport service's.
    static constexpr size_t kCopyBytes = 256;
    struct Slot {
        const void* at = nullptr;
        size_t size = 0;
        const char* what = "";
        std::array<unsigned char, kCopyBytes> copy{};
    };
    std::array<Slot, 12> slots_{};
};

}  // namespace standin::detail
