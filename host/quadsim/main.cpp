#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "simulator.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
#ifdef QUADSIM_DDS_PROGRAM
    // This program links no DDS library, so that every run that does not publish starts without
    // loading it; a run that does is handed, unchanged, to the program beside it that links it.
    if (std::find(arguments.begin(), arguments.end(), "--dds") != arguments.end()) {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path publisher = self.parent_path() / QUADSIM_DDS_PROGRAM;
        execv(publisher.c_str(), argv);
        std::cerr << "quadsim: --dds needs " << publisher.string() << ": " << std::strerror(errno)
                  << "\n";
        return 2;
    }
#endif
    return host::sim::Main(arguments, {std::cin, std::cout, std::cerr});
}
