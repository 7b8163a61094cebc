// Reading and writing whole messages on a socket, for the small test
// programs that speak a protocol over one (sway's IPC, RFB): a short read or
// write is carried on; an error or the end of the stream gives false.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline bool readAll(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = read(fd, bytes + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline bool writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    return writeAll(fd, bytes.data(), bytes.size());
}
