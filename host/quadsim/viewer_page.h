// viewer.html: the bundled viewer page with one run's data embedded, so that the file alone opens
// offline in a browser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode/capture_decoder.h"
#include "effector/effector_service.h"
#include "physics/body.h"
#include "record_spool.h"
#include "robot/joint_bank.h"
#include "summary.h"

namespace host::sim {

using JointAngles = std::array<int32_t, JointBank::kJointCount>;  // micro-radians

// What the page holds before the capture: the frames and the log.
struct ViewerRun {
    PlayedFrames frames;                  // as commanded, the trace's rows
    Records<JointAngles> played;          // where each joint stood after each frame;
                                          // past its end, as commanded
    std::istream& log;                    // log.txt
    Records<physics::BodyRow> body = {};  // --physics: the body after each frame
};

// The page written out as it is made: the template's head, the data's parts in turn, the
// template's tail. The data is JSON text: frames, joint lookups, log lines, messages, robot
// model, objects, summary; a capture line that is not a JSON object is kept as a message holding
// only its text. Only the object lines are held until the end (a run has a few).
//
// A browser's time to open the page grows with its data (48 MiB take chromium about 1.4 s), so
// the run's items (frames, log lines, messages) take at most `dataCap` bytes of JSON text: each
// kind keeps its first items up to its share, cut at a whole item, and the data then says what
// was kept under "truncated". The frames, which every view is drawn from, may take three
// quarters (all 65536 frames a run records, with a simulated body's place, take about 29 MB),
// the log a tenth, the messages what is left.
class ViewerPage {
  public:
    using Sink = std::function<void(std::string_view)>;

    static constexpr std::size_t kDataCap = std::size_t{48} << 20;

    // Null when `page` does not hold exactly one data marker. `page` must outlive the writer.
    static std::unique_ptr<ViewerPage> Open(std::string_view page, Sink sink,
                                            std::size_t dataCap = kDataCap);

    // In this order, each once: the frames and log; every capture line; the summary and the
    // files beside the page that hold the whole run.
    void PutRun(const ViewerRun& run);
    void Add(const decode::DecodedLine& line);
    void Finish(const RunSummary& summary, std::span<const std::string> wholeRunFiles);

  private:
    // The items of one kind that went in, and where they were cut.
    struct Kept {
        uint64_t kept = 0, of = 0;
        std::optional<uint64_t> untilMs;  // the last kept item's time, when it has one
        bool cut = false;
    };

    ViewerPage(std::string_view head, std::string_view tail, Sink sink, std::size_t dataCap)
        : head_(head), tail_(tail), sink_(std::move(sink)), cap_(dataCap) {}

    void PutFrames(const ViewerRun& run);
    void PutLog(std::istream& log);
    // Keeps the item appended to `text_` since `start` when the items so far, this one with
    // them, take at most `limit` bytes; else takes it back out and cuts `kept`, whose later
    // items are only counted. Counts it either way.
    bool KeepItem(Kept& kept, std::size_t start, std::size_t limit);
    void PutTruncated(std::span<const std::string> wholeRunFiles);
    // Writes out what `text_` holds once it is worth a write, or at the end.
    void Flush(bool all);

    std::string_view head_, tail_;
    Sink sink_;
    std::size_t cap_;
    std::size_t used_ = 0;  // bytes of the items kept
    std::string text_;      // data not yet written out
    std::string objects_;
    Kept frames_, log_, messages_;
};

// The bundled page, built into the program.
std::string_view ViewerTemplate();

}  // namespace host::sim
