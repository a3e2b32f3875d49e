#include "summary.h"

#include <cstdio>

#include "degrees.h"

namespace host::sim {

void WriteSummary(std::ostream& out, const RunSummary& summary) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%u command vectors, %llu frames played in %.3f s of robot time", summary.vectors,
                  static_cast<unsigned long long>(summary.frames),
                  static_cast<double>(summary.robotTimeMs) / 1000.0);
    out << line << (summary.timeLimitReached ? " (stopped at the time limit)" : "") << '\n';
    out << "final joint angles (degrees):\n";
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        std::snprintf(line, sizeof line, "  j%-2zu %-28s %9.3f\n", j,
                      std::string(JointBank::kLocators[j]).c_str(),
                      DegreesOf(summary.finalAngles[j]));
        out << line;
    }
    out << "files:";
    for (const std::string& file : summary.files) {
        out << ' ' << file;
    }
    out << '\n';
}

}  // namespace host::sim
