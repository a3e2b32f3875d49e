/*
 * Hands the command-line words after the program name and the standard streams to the simulator.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "simulator.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return host::sim::Main(arguments, {std::cin, std::cout, std::cerr});
}
