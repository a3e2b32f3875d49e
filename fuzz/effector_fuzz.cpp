// The effector service: connect requests (from the service manager and from others), notify
// batches, and command vectors in the shared regions those batches name.
#include "host_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<fuzz::Target> targets = {{"VVirtualRobot", {20, 21}}};
    fuzz::RunScenario({data, size}, targets);
    return 0;
}
