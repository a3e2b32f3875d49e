// The file system manager's requests. A canary file next to the sandbox, outside it, must be
// there unchanged after every input, and nothing else may appear beside the sandbox.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "host_scenario.h"

namespace {

constexpr const char* kCanaryText = "outside the sandbox";

void WriteCanary(const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent);
    std::ofstream(parent / "canary") << kCanaryText;
}

void CheckCanary(const char* sandboxParent) {
    const std::filesystem::path parent(sandboxParent);
    std::ifstream file(parent / "canary");
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (text != kCanaryText) {
        std::cerr << "fs_manager_fuzz: the canary outside the sandbox changed\n";
        std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        const std::string name = entry.path().filename().string();
        if (name != "canary" && name != "sandbox") {
            std::cerr << "fs_manager_fuzz: " << name << " appeared outside the sandbox\n";
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<fuzz::Target> targets = {{"FileSystemManager", {1, 2, 3, 4, 5, 6}}};
    static const bool canary = [] {
        WriteCanary(fuzz::ScratchDirectory());
        return true;
    }();
    (void)canary;
    fuzz::RunScenario({data, size}, targets, {CheckCanary});
    return 0;
}
