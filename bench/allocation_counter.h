// Heap allocations counted by a replaced malloc family in the benchmark binary, split by the side
// of the gate seam that made them: the loaded object's code, or the host's.
#pragma once

#include <cstdint>

namespace bench {

enum class Side : int { Host = 0, Object = 1 };

struct AllocationCounts {
    uint64_t host = 0;
    uint64_t object = 0;
};

AllocationCounts Allocations();

// The side that runs until the scope ends; the previous side comes back after it.
class SideScope {
  public:
    explicit SideScope(Side side);
    ~SideScope();
    SideScope(const SideScope&) = delete;
    SideScope& operator=(const SideScope&) = delete;

  private:
    Side previous_;
};

}  // namespace bench
