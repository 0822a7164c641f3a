// What a first touch of fresh memory costs on this machine, in 4 KiB pages
// and in 2 MiB pages: each pass maps 256 MiB, writes a byte in every 4 KiB
// of it, and gives it back. On the VMs here a 4 KiB fault costs about 12 µs
// however often the memory is reused, and a 2 MiB page costs little once
// the process has had it before; the tool's large blocks are asked for in
// 2 MiB pages for that reason (tool/common/page_hint.hpp).
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main()
{
    constexpr std::size_t kSize = std::size_t{256} << 20, kHuge = std::size_t{2} << 20;
    for (const bool huge : {false, true})
        for (int pass = 0; pass < 5; ++pass) {
            // Twice a huge page over, so that a 2 MiB-aligned run of the whole size fits.
            void* mapped = ::mmap(nullptr, kSize + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) return EXIT_FAILURE;
            char* block = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1));
            if (huge) ::madvise(block, kSize, MADV_HUGEPAGE);
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < kSize; i += 4096) block[i] = 1;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%s pages, pass %d: %6.1f ms for 256 MiB, %5.2f GB/s\n", huge ? "2 MiB" : "4 KiB", pass,
                        seconds * 1e3, static_cast<double>(kSize) / seconds / 1e9);
            ::munmap(mapped, kSize + kHuge);
        }
    return EXIT_SUCCESS;
}
