/*
 * Turns a joint trajectory into one set of joint angles per frame, in two passes that share no
 * state. The check walks names, points, times and angles in order, builds the plan as it goes and
 * gives it up at the first fault, which it returns as text. The sampler then steps through the
 * plan frame by frame and checks nothing itself. It relies on what the check ensures: at least one
 * point, strictly rising times from 0 up, and one angle per named joint in each point.
 */
#include "trajectory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "robot_model/robot_model.h"

namespace host::bridge {
namespace {

namespace model = host::robot_model;

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;

// The index found here is stored in the plan and later subscripts a FrameAngles, so the order of
// kJoints must agree with the joint bank's.
std::optional<std::size_t> JointIndex(std::string_view name) {
    for (std::size_t j = 0; j < model::kJoints.size(); ++j) {
        if (model::kJoints[j].name == name) {
            return j;
        }
    }
    return std::nullopt;
}

// %g keeps six significant digits, so a value barely past a limit can print the same as the limit:
// 1.0000001 prints as 1.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

std::variant<TrajectoryPlan, std::string> CheckTrajectory(const JointTrajectory& trajectory) {
    TrajectoryPlan plan;
    if (trajectory.jointNames.empty()) {
        return std::string("no joint names");
    }
    // Holds table indices; a failed insert means the joint was already named, which would give it
    // two angles in every point.
    std::set<std::size_t> seen;
    for (const std::string& name : trajectory.jointNames) {
        const std::optional<std::size_t> joint = JointIndex(name);
        if (!joint) {
            return "unknown joint '" + name + "'";
        }
        if (!seen.insert(*joint).second) {
            return "joint '" + name + "' named twice";
        }
        plan.joints.push_back(*joint);
    }
    if (trajectory.points.empty()) {
        return std::string("no points");
    }
    if (trajectory.points.size() > kMaxTrajectoryPoints) {
        return std::to_string(trajectory.points.size()) + " points, more than " +
               std::to_string(kMaxTrajectoryPoints);
    }
    // Starts below 0 so that a first point at time 0 still counts as later than the one before it.
    int64_t previous = -1;
    for (std::size_t p = 0; p < trajectory.points.size(); ++p) {
        const TrajectoryPoint& point = trajectory.points[p];
        const std::string where = "point " + std::to_string(p);
        if (point.positions.size() != plan.joints.size()) {
            return where + " has " + std::to_string(point.positions.size()) + " positions for " +
                   std::to_string(plan.joints.size()) + " joints";
        }
        // The seconds are bounded before they are multiplied, so the sum below cannot overflow. 60
        // s and 1 ns passes here and is caught by the comparison in nanoseconds.
        if (point.sec < 0 || point.nanosec >= kNsPerSecond ||
            point.sec > kMaxTrajectoryNs / kNsPerSecond) {
            return where + ": time_from_start " + std::to_string(point.sec) + " s " +
                   std::to_string(point.nanosec) + " ns is not from 0 to " +
                   std::to_string(kMaxTrajectoryNs / kNsPerSecond) + " s";
        }
        const int64_t ns = point.sec * kNsPerSecond + point.nanosec;
        if (ns > kMaxTrajectoryNs) {
            return where + ": time_from_start past " +
                   std::to_string(kMaxTrajectoryNs / kNsPerSecond) + " s";
        }
        if (ns <= previous) {
            return where + " is out of time order (" + std::to_string(ns) + " ns after " +
                   std::to_string(previous) + " ns)";
        }
        previous = ns;
        TrajectoryPlan::Point& planned = plan.points.emplace_back();
        planned.ns = ns;
        for (std::size_t i = 0; i < plan.joints.size(); ++i) {
            const model::ModelJoint& joint = model::kJoints[plan.joints[i]];
            const double value = point.positions[i];
            // Must come before the limits: NaN compares false with both of them and would pass.
            if (!std::isfinite(value)) {
                return where + ": " + std::string(joint.name) + " is not a finite number";
            }
            if (value < joint.lower || value > joint.upper) {
                return where + ": " + std::string(joint.name) + " at " + Number(value) +
                       " rad lies outside its limits " + Number(joint.lower) + " to " +
                       Number(joint.upper);
            }
            planned.microRadians.push_back(static_cast<int32_t>(std::lround(value * 1e6)));
        }
    }
    return plan;
}

std::vector<FrameAngles> TrajectoryFrames(const TrajectoryPlan& plan, const FrameAngles& start,
                                          uint64_t framePeriodMs, std::size_t framesPerVector) {
    // A period of 0 counts as 1 ms, which keeps the division below defined.
    const int64_t period = static_cast<int64_t>(std::max<uint64_t>(framePeriodMs, 1)) * kNsPerMs;
    const int64_t end = plan.points.back().ns;
    // Frames up to the first whose time reaches the last point, at least one.
    const auto reaching =
        static_cast<std::size_t>(std::max<int64_t>((end + period - 1) / period, 1));
    // Rounds up to whole vectors, so framesPerVector must not be 0. With a period of 8 ms, an end
    // at 100 ms and 16 frames per vector, 13 frames reach the end and 16 are made.
    const std::size_t count = (reaching + framesPerVector - 1) / framesPerVector * framesPerVector;
    std::vector<FrameAngles> frames(count, start);
    std::size_t next = 0;  // the first point whose time is not before the frame's
    for (std::size_t f = 0; f < count; ++f) {
        const int64_t t = static_cast<int64_t>(f + 1) * period;
        // Frame times only grow, so next never moves back. Points closer together than a period
        // can be passed over without a frame of their own.
        while (next < plan.points.size() && plan.points[next].ns < t) {
            ++next;
        }
        for (std::size_t i = 0; i < plan.joints.size(); ++i) {
            const std::size_t joint = plan.joints[i];
            if (next == plan.points.size()) {
                frames[f][joint] = plan.points.back().microRadians[i];
                continue;
            }
            const TrajectoryPlan::Point& to = plan.points[next];
            const int64_t fromNs = next == 0 ? 0 : plan.points[next - 1].ns;
            const double from = next == 0 ? start[joint] : plan.points[next - 1].microRadians[i];
            // t lies in (fromNs, to.ns]; a first point at time 0 is reached at once.
            const double share = to.ns == fromNs ? 1.0
                                                 : static_cast<double>(t - fromNs) /
                                                       static_cast<double>(to.ns - fromNs);
            // Worked in double, so the difference of two angles cannot overflow int32_t. From 0 to
            // 1000 over 20 ms, the frame at 8 ms has share 0.4 and gets 400.
            frames[f][joint] = static_cast<int32_t>(
                std::lround(from + (static_cast<double>(to.microRadians[i]) - from) * share));
        }
    }
    return frames;
}

}  // namespace host::bridge
