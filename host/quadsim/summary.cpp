/*
 * Turns a RunSummary into plain text, read once from top to bottom and never changed: counts and
 * times, joint rows, body figures if the run has them, the verdict, then objects, crashes and
 * files. The verdict is RunSummary::MotionComplete(), but its reasons are tested again here one by
 * one, so a condition added there needs its own reason here. The viewer page embeds the same text
 * through SummaryJson.
 */
#include "summary.h"

#include <cstdio>

#include "robot/degrees.h"
#include "robot_model/robot_model.h"

namespace host::sim {
namespace {

// Dividing as double keeps the milliseconds: 1234 gives 1.234, where integer division would give
// 1.
double Seconds(uint64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

void WriteBody(std::ostream& out, const BodyFigures& body) {
    std::size_t grounded = 0;
    std::string off;
    for (std::size_t f = 0; f < body.footOnGround.size(); ++f) {
        if (body.footOnGround[f]) {
            ++grounded;
        } else {
            // The first foot off the ground opens the parenthesis and later ones add a comma.
            // WriteBody closes it only in the branch where some foot is off, so the two stay
            // paired.
            off += (off.empty() ? " (off: " : ", ") + std::string(robot_model::kFeet[f]);
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "body: base %.3f m above the ground, tilted %.2f°, ",
                  body.baseHeight, body.tiltDeg);
    out << line;
    if (grounded == body.footOnGround.size()) {
        out << "all four feet on the ground\n";
    } else {
        out << grounded << " of " << body.footOnGround.size() << " feet on the ground" << off
            << ")\n";
    }
}

}  // namespace

void WriteSummary(std::ostream& out, const RunSummary& summary) {
    // One buffer serves every formatted piece, so each must reach `out` before the next snprintf
    // overwrites it.
    char line[160];
    std::snprintf(line, sizeof line,
                  "%u command vectors, %llu frames played in %.3f s of robot time", summary.vectors,
                  static_cast<unsigned long long>(summary.frames), Seconds(summary.motionTimeMs));
    out << line;
    if (summary.recordedFrames != summary.frames) {
        out << " (" << summary.recordedFrames << " recorded)";
    }
    // An interruption wins over the time limit here when both hold; the reasons below still name
    // both.
    const char* end = summary.interrupted        ? "interrupted"
                      : summary.timeLimitReached ? "stopped at the time limit,"
                                                 : "settled";
    std::snprintf(line, sizeof line, "; %s at %.3f s\n", end, Seconds(summary.robotTimeMs));
    out << line;
    const BodyFigures* body = summary.body ? &*summary.body : nullptr;
    out << (body ? "final joint angles and tracking errors, largest and RMS (degrees):\n"
                 : "final joint angles (degrees):\n");
    for (std::size_t j = 0; j < JointBank::kJointCount; ++j) {
        // The temporary string gives %s a terminated text and lives until snprintf returns. The
        // row stays open after the angle, so that the error columns can follow before the newline.
        std::snprintf(line, sizeof line, "  j%-2zu %-28s %9.3f", j,
                      std::string(JointBank::kLocators[j]).c_str(),
                      DegreesOf(summary.finalAngles[j]));
        out << line;
        if (body) {
            std::snprintf(line, sizeof line, " %8.3f %8.3f", body->largestErrorDeg[j],
                          body->rmsErrorDeg[j]);
            out << line;
        }
        out << '\n';
    }
    if (body) {
        WriteBody(out, *body);
    }
    if (summary.MotionComplete()) {
        out << "motion complete\n";
    } else {
        out << "motion did not complete:";
        const char* separator = " ";
        // The first reason follows a space and later ones "; ", as in "motion did not complete:
        // interrupted; 3 of 4 command vectors (see log.txt)".
        const auto reason = [&](const std::string& text) {
            out << separator << text;
            separator = "; ";
        };
        if (summary.interrupted) {
            reason("interrupted");
        }
        if (summary.vectors != summary.expectedVectors) {
            reason(std::to_string(summary.vectors) + " of " +
                   std::to_string(summary.expectedVectors) + " command vectors");
        }
        // An empty list adds no reason; joints 2 and 7 in `servosOff` give "servo not started: j2
        // j7".
        const auto joints = [&](const char* what, const std::vector<std::size_t>& which) {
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
        if (body) {
            for (const OffTarget& off : body->offTarget) {
                std::snprintf(line, sizeof line, "joint j%zu off its target by %.2f°", off.joint,
                              off.degrees);
                reason(line);
            }
            if (!body->divergence.empty()) {
                reason(body->divergence);
            }
        }
        if (summary.timeLimitReached) {
            reason("the time limit of " + std::to_string(summary.timeLimitMs) + " ms was reached");
        }
        out << " (see log.txt)\n";
    }
    // MotionComplete() looks at none of the lists from here on, so "motion complete" can stand
    // above a crash or an unwritten file.
    for (const std::string& name : summary.unregistered) {
        out << "not connected: no object registered \"" << name << "\" (see --connect)\n";
    }
    for (const std::string& crash : summary.crashes) {
        out << "crashed: " << crash << '\n';
    }
    for (const std::string& file : summary.unwritten) {
        out << "not written: " << file << '\n';
    }
    out << "files:";
    for (const std::string& file : summary.files) {
        out << ' ' << file;
    }
    out << '\n';
}

}  // namespace host::sim
