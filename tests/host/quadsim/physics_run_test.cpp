// The motion played on the simulated body (--physics), as a person runs it: where the body ends
// up, how the summary judges it, what body.csv holds, and that runs stay repeatable.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "behavior/stance_postures.h"
#include "robot_model/robot_model.h"
#include "simulator_run.h"

namespace {

using simulator_test::RunSimulator;
using simulator_test::SimulatorRun;

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kFrames = stance::kFramesPerMotion;

// The output docs/physics.md shows for the default run: its block after the section's heading.
std::string DocumentedDefaultOutput() {
    std::ifstream doc(std::string(QUADSIM_SOURCE_DIR) + "/docs/physics.md");
    std::string line, block;
    while (std::getline(doc, line) && !line.starts_with("## What the motion does to the body")) {
    }
    while (std::getline(doc, line) && line != "```") {
    }
    while (std::getline(doc, line) && line != "```") {
        block += line + "\n";
    }
    return block;
}

// body.csv's rows as numbers, by column name.
struct BodyTable {
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows;

    explicit BodyTable(const std::string& text) {
        std::istringstream lines(text);
        std::string line, cell;
        std::getline(lines, line);
        std::istringstream header(line);
        while (std::getline(header, cell, ',')) {
            columns.push_back(cell);
        }
        while (std::getline(lines, line)) {
            std::istringstream cells(line);
            auto& row = rows.emplace_back();
            while (std::getline(cells, cell, ',')) {
                row.push_back(std::stod(cell));
            }
        }
    }
    double At(std::size_t row, const std::string& column) const {
        const auto at = std::find(columns.begin(), columns.end(), column);
        return rows.at(row).at(static_cast<std::size_t>(at - columns.begin()));
    }
};

TEST(PhysicsRunTest, DefaultMotionEndsStandingWithEveryJointWithinTolerance) {
    const SimulatorRun run = RunSimulator("physics_default", {"--physics"});
    ASSERT_EQ(run.exitCode, host::sim::kExitOk) << run.out << run.err;
    EXPECT_NE(run.out.find("motion complete"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("all four feet on the ground"), std::string::npos) << run.out;
    const std::string documented = DocumentedDefaultOutput();
    ASSERT_FALSE(documented.empty());
    EXPECT_NE(run.out.find(documented), std::string::npos)
        << "docs/physics.md shows another output for the default run:\n"
        << documented << "the run printed:\n"
        << run.out;
    const BodyTable body(run.bodyText);
    ASSERT_EQ(body.columns.size(), 2U + 7 + 12 * 3 + 4);
    EXPECT_EQ(body.columns[9], "q0");
    EXPECT_EQ(body.columns.back(), "f3");
    ASSERT_EQ(body.rows.size(), kFrames);
    const std::size_t last = kFrames - 1;
    EXPECT_EQ(body.At(last, "frame"), static_cast<double>(last));
    EXPECT_EQ(body.At(last, "time_ms"), static_cast<double>(run.trace[last][1] + 8));
    EXPECT_GT(body.At(last, "base_z"), 0.03);  // above the ground, not lying on its belly
    const double qx = body.At(last, "base_qx"), qy = body.At(last, "base_qy");
    EXPECT_LT(std::acos(1 - 2 * (qx * qx + qy * qy)) * 180 / kPi, 10.0);
    for (std::size_t j = 0; j < 12; ++j) {
        const double commanded = static_cast<double>(run.trace[last][4 + j]);
        const double measured = body.At(last, "q" + std::to_string(j));
        EXPECT_LT(std::abs(commanded - measured) / 1e6 * 180 / kPi, 2.0) << j;
    }
    // The trace keeps what was commanded: the same as the ideal servo's run.
    EXPECT_EQ(run.traceText, RunSimulator("physics_ideal", {}).traceText);
}

TEST(PhysicsRunTest, RunsAreByteIdenticalInProcessAndIsolated) {
    const SimulatorRun first = RunSimulator("physics_first", {"--physics", "--no-viewer"});
    const SimulatorRun again = RunSimulator("physics_again", {"--physics", "--no-viewer"});
    const SimulatorRun isolated =
        RunSimulator("physics_isolated", {"--physics", "--no-viewer", "--isolate"});
    ASSERT_FALSE(first.bodyText.empty());
    for (const SimulatorRun* other : {&again, &isolated}) {
        EXPECT_EQ(other->bodyText, first.bodyText);
        EXPECT_EQ(other->traceText, first.traceText);
        EXPECT_EQ(other->captureText, first.captureText);
        const auto summary = [](const std::string& out) {
            return out.substr(0, out.find("files:"));
        };
        EXPECT_EQ(summary(other->out), summary(first.out));
    }
}

// The object reads its joints when it starts: first the posed body, and at the second start the
// angles the body holds then, which are not quite the last commands.
TEST(PhysicsRunTest, TheObjectReadsTheBody) {
    const SimulatorRun run =
        RunSimulator("physics_readings", {"--physics", "--no-viewer", "--starts", "2",
                                          "--initial-angles", "5,10,20,5,10,20,-5,10,20,-5,10,20"});
    ASSERT_EQ(run.trace.size(), 2 * kFrames);
    EXPECT_EQ(run.Angle(0, 0, 2), static_cast<int64_t>(20 * kPi / 180 * 1e6));
    const BodyTable body(run.bodyText);
    const std::size_t lastOfFirst = kFrames - 1;
    std::size_t differing = 0;
    for (std::size_t j = 0; j < 12; ++j) {
        // The reading goes through the object's degrees and back, within a micro-radian.
        const double held = body.At(lastOfFirst, "q" + std::to_string(j));
        EXPECT_NEAR(static_cast<double>(run.trace[kFrames][4 + j]), held, 1.0) << j;
        differing += run.trace[kFrames][4 + j] != run.trace[lastOfFirst][4 + j];
    }
    EXPECT_GT(differing, 6U);
}

TEST(PhysicsRunTest, JointEndingBeyondTheToleranceFailsTheMotion) {
    const SimulatorRun run =
        RunSimulator("physics_tolerance", {"--physics", "--no-viewer", "--tolerance-deg", "0.01"});
    EXPECT_EQ(run.exitCode, host::sim::kExitIncomplete);
    EXPECT_NE(run.out.find("motion did not complete: joint j"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("off its target by"), std::string::npos) << run.out;
    EXPECT_EQ(BodyTable(run.bodyText).rows.size(), kFrames);
}

TEST(PhysicsRunTest, ModelPrintsTheMujocoModelTheBodyIsMadeOf) {
    const std::vector<std::string_view> words = {"model", "--format", "mjcf"};
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(host::sim::Main(words, {in, out, err}), host::sim::kExitOk) << err.str();
    EXPECT_EQ(out.str(), host::robot_model::Mjcf());
}

}  // namespace
