/*
 * Turns a finished run's record into the text a person reads, on whatever stream the caller gives;
 * the viewer page prints it into a string. RunSummary::MotionComplete picks the verdict, and the
 * reasons after a failed one retest its five conditions separately. A condition added there needs
 * its own reason here, or the line could end without one.
 */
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
        // %s needs a terminated string, which a string_view does not promise, so the locator is
        // copied into a temporary that lives until snprintf returns.
        std::snprintf(line, sizeof line, "  j%-2zu %-28s %9.3f\n", j,
                      std::string(JointBank::kLocators[j]).c_str(),
                      DegreesOf(summary.finalAngles[j]));
        out << line;
    }
    if (summary.MotionComplete()) {
        out << "motion complete\n";
    } else {
        out << "motion did not complete:";
        // A space leads the first reason and "; " each later one, as in "motion did not complete:
        // 40 of 49 command vectors; servo not started: j3 j7".
        const char* separator = " ";
        const auto reason = [&](const std::string& text) {
            out << separator << text;
            separator = "; ";
        };
        if (summary.vectors != summary.expectedVectors) {
            reason(std::to_string(summary.vectors) + " of " +
                   std::to_string(summary.expectedVectors) + " command vectors");
        }
        const auto joints = [&](const char* what, const std::vector<std::size_t>& which) {
            // An empty list means the condition holds, so it adds no reason.
            if (which.empty()) {
                return;
            }
            std::string text = what;
            for (const std::size_t j : which) {
                text += " j" + std::to_string(j);
            }
            reason(text);
        };
        joints("servo not started:", summary.servosOff);
        joints("servo not configured:", summary.unconfigured);
        joints("away from the commanded target:", summary.awayFromTarget);
        if (summary.timeLimitReached) {
            reason("the time limit of " + std::to_string(summary.timeLimitMs) + " ms was reached");
        }
        out << " (see log.txt)\n";
    }
    for (const std::string& crash : summary.crashes) {
        out << "crashed: " << crash << '\n';
    }
    out << "files:";
    for (const std::string& file : summary.files) {
        out << ' ' << file;
    }
    out << '\n';
}

}  // namespace host::sim
