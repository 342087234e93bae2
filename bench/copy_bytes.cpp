// The limit a conversion can reach on this machine: a plain copy of the
// bytes it reads and writes. Reads INPUT to its end and writes OUTPUT
// (created anew) of SIZE bytes, both a MiB at a time, the writes keeping
// pace with the reads as a conversion's do. What is written is the last
// block read, over and over.
//
//   copy_bytes INPUT OUTPUT SIZE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t block = size_t{1} << 20;

bool fail(const char* what, const char* name) {
    std::fprintf(stderr, "copy_bytes: %s %s: %s\n", what, name, std::strerror(errno));
    return false;
}

bool writeAll(int fd, const unsigned char* bytes, size_t count, const char* name) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write", name);
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool copy(const char* inputName, const char* outputName, unsigned long long size) {
    int in = ::open(inputName, O_RDONLY);
    if (in < 0) return fail("cannot open", inputName);
    int out = ::open(outputName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return fail("cannot create", outputName);
    off_t inputSize = ::lseek(in, 0, SEEK_END);
    ::lseek(in, 0, SEEK_SET);
    // Page-aligned, as the disk cache's windows are.
    auto* buffer = static_cast<unsigned char*>(::operator new (block, std::align_val_t{4096}));
    std::memset(buffer, 0, block);
    unsigned long long read = 0, written = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer, block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read", inputName);
        read += static_cast<unsigned long long>(n);
        // The output's share of the input read so far; all of it at the end.
        unsigned long long due =
            n == 0 || inputSize <= 0 ? size : size * read / static_cast<unsigned long long>(inputSize);
        while (written + block <= due || (n == 0 && written < size)) {
            size_t count = size - written < block ? static_cast<size_t>(size - written) : block;
            if (!writeAll(out, buffer, count, outputName)) return false;
            written += count;
        }
        if (n == 0) break;
    }
    ::close(in);
    if (::close(out) != 0) return fail("cannot close", outputName);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: copy_bytes INPUT OUTPUT SIZE\n");
        return 2;
    }
    return copy(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
}
