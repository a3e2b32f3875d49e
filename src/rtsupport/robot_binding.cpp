// The runtime library's system-call hooks on the robot, each handed to the rtsupport function of
// the same name. Compiled for the target only: on a host these names belong to the host's own C
// library (getpagesize, mmap and munmap are its exported functions), which must stay in charge.
#include <cstddef>

#include "rtsupport/heap.h"
#include "rtsupport/system_calls.h"

extern "C" {

int _open(const char* path, int flags, int mode) {
    return rtsupport::open(path, flags, mode);
}
int _close(int fd) {
    return rtsupport::close(fd);
}
int _read(int fd, void* buffer, int n) {
    return rtsupport::read(fd, buffer, n);
}
int _write(int fd, const void* buffer, int n) {
    return rtsupport::write(fd, buffer, n);
}
int _lseek(int fd, int offset, int whence) {
    return rtsupport::lseek(fd, offset, whence);
}
int _isatty(int fd) {
    return rtsupport::isatty(fd);
}
int _fstat(int fd, struct stat* st) {
    return rtsupport::fstat(fd, st);
}
int _stat(const char* path, struct stat* st) {
    return rtsupport::stat(path, st);
}
void* _sbrk(std::ptrdiff_t n) {
    return rtsupport::sbrk(n);
}
int getpagesize() {
    return rtsupport::getpagesize();
}
void* mmap(void* address, std::size_t length, int protection, int flags, int descriptor,
           long offset) {
    return rtsupport::mmap(address, length, protection, flags, descriptor, offset);
}
int munmap(void* address, std::size_t length) {
    return rtsupport::munmap(address, length);
}

}  // extern "C"
