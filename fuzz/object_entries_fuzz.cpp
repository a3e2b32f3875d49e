// The loaded object's entries through the kernel, from peers and the service manager: control
// messages of both levels, notify batches and old-level notify messages, ready reports, lifecycle
// events (which only the kernel may send) and the bytes of a shared region a peer controls.
#include "host_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<fuzz::Target> targets = {{"StanceDrill", {0, 1, 2, 3, 4, 5, 6, 7}}};
    fuzz::RunScenario({data, size}, targets);
    return 0;
}
