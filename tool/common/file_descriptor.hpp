// Files opened by path as C runtime descriptors, the same on Linux and on
// Windows: always binary (Windows would otherwise turn \n into \r\n), never
// inherited by programs the tool starts, and sizes beyond 2 GiB.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace viewport_uv::fd {

// -1 with errno set on failure, as open() gives it.
inline int Open(const std::filesystem::path& file, int flags, int mode = 0)
{
#ifdef _WIN32
    return ::_wopen(file.c_str(), flags | O_BINARY | O_NOINHERIT, mode);
#else
    return ::open(file.c_str(), flags | O_CLOEXEC, mode);
#endif
}

inline int OpenForReading(const std::filesystem::path& file) { return Open(file, O_RDONLY); }

// Made or emptied; readable and writable by everyone the umask lets.
//
// On Linux past the page cache where the file system allows it (`direct`
// says whether it did): the bytes go from the writer's buffer to the disk,
// and the kernel makes no page of its own for each 4 KiB written. Such a
// descriptor takes only whole aligned blocks; StopDirect turns that off for
// the rest. Windows writes through its cache as usual.
inline int OpenForWriting(const std::filesystem::path& file, bool& direct)
{
    direct = false;
#ifdef _WIN32
    return Open(file, O_WRONLY | O_CREAT | O_TRUNC, _S_IREAD | _S_IWRITE);
#else
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC;
    int descriptor = Open(file, kFlags | O_DIRECT, 0666);
    direct = descriptor >= 0;
    if (descriptor < 0 && errno == EINVAL) descriptor = Open(file, kFlags, 0666);
    return descriptor;
#endif
}

inline void StopDirect(int descriptor)
{
#ifndef _WIN32
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_DIRECT);
#else
    (void)descriptor;
#endif
}

// False with errno set on failure.
inline bool Size(int descriptor, uint64_t& size)
{
#ifdef _WIN32
    struct _stat64 info {};
    if (::_fstat64(descriptor, &info) != 0) return false;
#else
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return false;
#endif
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// At most `count` bytes per call; the count of bytes moved, or -1 with errno
// set. Windows' calls take at most an unsigned int of bytes.
inline std::ptrdiff_t Read(int descriptor, void* into, size_t count)
{
    count = std::min<size_t>(count, size_t{1} << 30);
#ifdef _WIN32
    return ::_read(descriptor, into, static_cast<unsigned>(count));
#else
    return ::read(descriptor, into, count);
#endif
}

// False with errno set on failure.
inline bool Seek(int descriptor, uint64_t offset)
{
#ifdef _WIN32
    return ::_lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) >= 0;
#else
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

inline std::ptrdiff_t Write(int descriptor, const void* from, size_t count)
{
    count = std::min<size_t>(count, size_t{1} << 30);
#ifdef _WIN32
    return ::_write(descriptor, from, static_cast<unsigned>(count));
#else
    return ::write(descriptor, from, count);
#endif
}

inline int Close(int descriptor)
{
#ifdef _WIN32
    return ::_close(descriptor);
#else
    return ::close(descriptor);
#endif
}

}  // namespace viewport_uv::fd
