// One log line per streak: a failure that repeats (an object asking again and again for the same
// missing thing) is said when it starts, not every time, and said again once it has stopped
// failing and fails anew.
#pragma once

#include <cstddef>
#include <set>

namespace host {

template <typename Key>
class LogStreaks {
  public:
    // At most this many streaks are remembered at once; past it, every failure is said, so that a
    // flood of different keys neither grows without bound nor goes unsaid.
    static constexpr std::size_t kMaxStreaks = 256;

    // True when this failure starts a streak of `key`, that is when it is to be logged.
    bool Fails(const Key& key) {
        if (failing_.contains(key)) {
            return false;
        }
        if (failing_.size() < kMaxStreaks) {
            failing_.insert(key);
        }
        return true;
    }
    // Whether any streak lasts, so that a caller may skip making the key of a success.
    bool Any() const { return !failing_.empty(); }
    // `key` did not fail: its streak, if any, is over.
    void Succeeds(const Key& key) { failing_.erase(key); }
    // Forgets every streak for which `belongs` holds (such as those of an object that is gone).
    template <typename Predicate>
    void ForgetIf(Predicate belongs) {
        std::erase_if(failing_, belongs);
    }

  private:
    std::set<Key> failing_;
};

}  // namespace host
