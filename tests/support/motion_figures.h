// What the stance motion comes to, worked out from the posture table, the step arithmetic and
// the effector's timing: counts, times and every frame's angles. Tests, the bench notes, the help
// and the docs state these figures through here, never as numbers of their own, so that a change
// of the table changes them all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "behavior/angle_encoding.h"
#include "behavior/stance_postures.h"
#include "effector/effector_service.h"

namespace test_support::motion {

using Angles = std::array<int32_t, stance::kJointCount>;
using Degrees = std::array<double, stance::kJointCount>;
using host::effector::EffectorService;

inline constexpr std::size_t kVectors = stance::kVectorsPerMotion;
inline constexpr std::size_t kFramesPerVector = stance::kFramesPerStep;
inline constexpr std::size_t kFrames = stance::kFramesPerMotion;
inline constexpr std::size_t kJoints = stance::kJointCount;
inline constexpr uint64_t kDefaultFramePeriodMs = EffectorService::kDefaultFramePeriodMs;

// The first vector of move `move` (a row of the posture table); vector 0 holds the current posture.
constexpr std::size_t FirstVectorOfMove(std::size_t move) {
    return 1 + move * stance::kStepsPerMove;
}

// The virtual time of the tick that plays frame `frame` (from 0) of a run.
constexpr uint64_t FrameTimeMs(std::size_t frame, uint64_t periodMs = kDefaultFramePeriodMs) {
    return (frame + 1) * periodMs;
}
constexpr uint64_t LastFrameTimeMs(uint64_t periodMs = kDefaultFramePeriodMs) {
    return FrameTimeMs(kFrames - 1, periodMs);
}

// Where a completed motion's robot time ends: the effector's ready report once the last vector
// starts to play goes unanswered, and is repeated until its retries give up.
constexpr uint64_t MotionEndMs(uint64_t periodMs = kDefaultFramePeriodMs) {
    const uint64_t lastReport = FrameTimeMs(kFrames - kFramesPerVector, periodMs);
    return lastReport +
           EffectorService::kMaxRetries * EffectorService::kRetryPeriodFrames * periodMs;
}

// Seconds with three decimals, as the summary prints them.
inline std::string Seconds(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

// An angle in degrees with three decimals, as the summary prints it.
inline std::string DegreesText(int32_t microRadians) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", stance::DegreesOfReading(microRadians));
    return text;
}

// A posture in micro-radians, as a frame carries it.
inline Angles Encoded(const Degrees& degrees) {
    Angles angles{};
    for (std::size_t j = 0; j < kJoints; ++j) {
        angles[j] = stance::EncodeFrameAngle(degrees[j]);
    }
    return angles;
}

// Every frame of one motion, in play order, from joints that read `readings` (micro-radians)
// when it starts.
inline std::vector<Angles> MotionFrames(const Angles& readings = {}) {
    std::vector<Angles> frames;
    frames.reserve(kFrames);
    const auto step = [&](const Degrees& start, const Degrees& end) {
        for (std::size_t i = 0; i < kFramesPerVector; ++i) {
            Angles frame{};
            for (std::size_t j = 0; j < kJoints; ++j) {
                frame[j] = stance::EncodeFrameAngle(
                    stance::FrameDegrees(start[j], end[j], static_cast<double>(i)));
            }
            frames.push_back(frame);
        }
    };
    Degrees origin{};
    for (std::size_t j = 0; j < kJoints; ++j) {
        origin[j] = stance::DegreesOfReading(readings[j]);
    }
    step(origin, origin);
    for (const stance::PostureMoveRow& row : stance::kPostureMoves) {
        Degrees current = origin;
        Degrees increment{};
        for (std::size_t j = 0; j < kJoints; ++j) {
            increment[j] = ((*row.target)[j] - origin[j]) / stance::kStepDivisor;
        }
        for (int32_t s = 0; s < stance::kStepsPerMove; ++s) {
            Degrees end{};
            for (std::size_t j = 0; j < kJoints; ++j) {
                end[j] = current[j] + increment[j];
            }
            step(current, end);
            current = end;
        }
        origin = *row.target;
    }
    return frames;
}

// Where one motion from `readings` leaves the joints: its last frame.
inline Angles FinalAngles(const Angles& readings = {}) {
    return MotionFrames(readings).back();
}

// trace.csv of a run of `starts` whole motions, each from where the one before it ended, and
// started as soon as the one before ends.
inline std::string TraceText(const Angles& readings = {}, uint32_t starts = 1,
                             uint64_t periodMs = kDefaultFramePeriodMs) {
    std::string text = "frame,time_ms,vector,sub";
    for (std::size_t j = 0; j < kJoints; ++j) {
        text += ",j" + std::to_string(j);
    }
    text += '\n';
    Angles from = readings;
    std::size_t frame = 0;
    for (uint32_t start = 0; start < starts; ++start) {
        const std::vector<Angles> frames = MotionFrames(from);
        for (const Angles& angles : frames) {
            const uint64_t timeMs =
                start * MotionEndMs(periodMs) + FrameTimeMs(frame - start * kFrames, periodMs);
            text += std::to_string(frame) + ',' + std::to_string(timeMs) + ',' +
                    std::to_string(frame / kFramesPerVector) + ',' +
                    std::to_string(frame % kFramesPerVector);
            for (const int32_t angle : angles) {
                text += ',' + std::to_string(angle);
            }
            text += '\n';
            ++frame;
        }
        from = frames.back();
    }
    return text;
}

}  // namespace test_support::motion
