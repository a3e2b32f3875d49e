#include "stepwise_open.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace host::fs {
namespace {

// The directories walked so far, the sandbox's root first (not ours to close). ".." goes back one
// step here instead of asking the file system, so it can never climb above the root.
class DirectoryTrail {
  public:
    explicit DirectoryTrail(int rootFd) : root_(rootFd) {}
    ~DirectoryTrail() {
        for (const int fd : owned_) {
            ::close(fd);
        }
    }
    DirectoryTrail(const DirectoryTrail&) = delete;
    DirectoryTrail& operator=(const DirectoryTrail&) = delete;

    int Current() const { return owned_.empty() ? root_ : owned_.back(); }
    bool AtRoot() const { return owned_.empty(); }
    void Enter(int fd) { owned_.push_back(fd); }
    void Leave() {
        ::close(owned_.back());
        owned_.pop_back();
    }

  private:
    int root_;
    std::vector<int> owned_;
};

// The components of `text` put in front of `pending`. A trailing "/" becomes a final "." so that
// what precedes it must be a directory.
void Prepend(std::string_view text, std::deque<std::string>& pending) {
    std::deque<std::string> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) {
            components.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (!text.empty() && text.back() == '/') {
        components.emplace_back(".");
    }
    pending.insert(pending.begin(), components.begin(), components.end());
}

int Fail(int error) {
    errno = error;
    return -1;
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

int OpenStepwise(int rootFd, const char* path, int flags, mode_t mode) {
    DirectoryTrail trail(rootFd);
    std::deque<std::string> pending;
    Prepend(path, pending);
    if (pending.empty()) {
        pending.emplace_back(".");
    }
    // O_EXCL with O_CREAT never follows a final link: the link itself exists.
    const bool followLast =
        (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    int linksFollowed = 0;
    char target[PATH_MAX];
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        if (name == "." || name == "..") {
            if (name == "..") {
                if (trail.AtRoot()) {
                    return Fail(EXDEV);
                }
                trail.Leave();
            }
            if (last) {
                return OpenAt(trail.Current(), ".", flags, mode);
            }
            continue;
        }
        if (!last || followLast) {
            const ssize_t length =
                ::readlinkat(trail.Current(), name.c_str(), target, sizeof target);
            if (length >= 0) {
                if (++linksFollowed > kMaxLinksFollowed) {
                    return Fail(ELOOP);
                }
                if (length == static_cast<ssize_t>(sizeof target)) {
                    return Fail(ENAMETOOLONG);
                }
                const std::string_view link(target, static_cast<std::size_t>(length));
                if (link.empty()) {
                    return Fail(ENOENT);
                }
                if (link.front() == '/') {
                    return Fail(EXDEV);
                }
                Prepend(link, pending);
                continue;
            }
        }
        if (last) {
            // Swapped for a link since it was looked at: refused, not followed.
            return OpenAt(trail.Current(), name.c_str(), flags | O_NOFOLLOW, mode);
        }
        const int next =
            OpenAt(trail.Current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
        if (next < 0) {
            return -1;
        }
        trail.Enter(next);
    }
    return Fail(ENOENT);  // not reached: the last component returns
}

}  // namespace host::fs
