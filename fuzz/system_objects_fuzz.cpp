// Request decoding of the service manager, the logger, the virtual robot and the object manager.
#include "host_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<fuzz::Target> targets = {
        {"VServiceManager", {4, 5, 6, 7}},
        {"VSystemLogger", {4}},
        {"VVirtualRobot", {4, 5, 6, 7, 8, 9, 10}},
        {"VObjectManager", {4}},
    };
    fuzz::RunScenario({data, size}, targets);
    return 0;
}
