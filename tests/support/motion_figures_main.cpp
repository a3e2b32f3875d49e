// Prints the default run's figures as JSON, for checks outside C++ (the viewer's browser test)
// that must not state them on their own.
#include <cstdio>
#include <string>

#include "motion_figures.h"

int main() {
    namespace motion = test_support::motion;
    const motion::Angles final = motion::FinalAngles();
    std::string finalDegrees;
    for (std::size_t j = 0; j < final.size(); ++j) {
        finalDegrees += (j == 0 ? "\"" : ", \"") + motion::DegreesText(final[j]) + "\"";
    }
    std::printf(
        "{\"vectors\": %zu, \"frames\": %zu, \"lastFrameTimeMs\": %llu, \"endMs\": %llu, "
        "\"finalDegrees\": [%s]}\n",
        motion::kVectors, motion::kFrames,
        static_cast<unsigned long long>(motion::LastFrameTimeMs()),
        static_cast<unsigned long long>(motion::MotionEndMs()), finalDegrees.c_str());
}
