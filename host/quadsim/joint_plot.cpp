#include "joint_plot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fixed_decimal.h"
#include "panel_heights.h"
#include "robot/degrees.h"

namespace host::sim {
namespace {

// Whole numbers of pixels, printed as integers; their sums and halves stay whole.
constexpr int kWidth = 960;
constexpr int kPanelHeight = 230;
constexpr int kLeft = 70, kRight = 150, kTop = 34, kBottom = 40;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kPlotHeight = kPanelHeight - kTop - kBottom;
static_assert(kPlotWidth % 2 == 0 && kPlotHeight % 2 == 0);
constexpr std::size_t kLegs = 4;
constexpr const char* kLegNames[kLegs] = {"r4", "r2", "r5", "r3"};
constexpr const char* kJointNames[3] = {"c1", "c1/c2", "c1/c2/c3"};
constexpr const char* kColours[3] = {"#1f77b4", "#d62728", "#2ca02c"};

// A number printed as "%.2f" or "%.0f" would print it, without a heap string or a locale.
struct Formatted {
    char text[32];
    std::size_t size;
};

Formatted Fixed(double value, int decimals) {
    Formatted number{};
    char* const end = FormatFixed(number.text, number.text + sizeof number.text, value, decimals);
    number.size = static_cast<std::size_t>(end - number.text);
    return number;
}

Formatted Number(double value) {
    return Fixed(value, 2);
}
Formatted Whole(double value) {
    return Fixed(value, 0);
}

// The plot's text gathered in one block and handed to the stream a block at a time: it is tens
// of thousands of small pieces, and an ostream insertion costs more than the making of each.
class Blocks {
  public:
    // Twice the file's own blocks: one of these goes on to the file as it is, not copied again.
    static constexpr std::size_t kBlockBytes = 1 << 17;

    explicit Blocks(std::ostream& out)
        : out_(out), block_(new char[kBlockBytes]), at_(block_.get()) {}  // not zeroed
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;

    // At least `room` bytes to write at, from the returned pointer on; Advance says how far.
    char* Room(std::size_t room) {
        if (static_cast<std::size_t>(block_.get() + kBlockBytes - at_) < room) {
            Flush();
        }
        return at_;
    }
    void Advance(char* end) { at_ = end; }
    void Flush() {
        out_.write(block_.get(), at_ - block_.get());
        at_ = block_.get();
    }

    Blocks& operator<<(std::string_view text) {
        if (text.size() > kBlockBytes) {
            Flush();
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return *this;
        }
        Advance(std::copy(text.begin(), text.end(), Room(text.size())));
        return *this;
    }
    Blocks& operator<<(const Formatted& number) {
        return *this << std::string_view(number.text, number.size);
    }
    template <typename T>
    requires std::is_integral_v<T> Blocks& operator<<(T value) {
        constexpr std::size_t kRoom = 24;
        char* const at = Room(kRoom);
        Advance(std::to_chars(at, at + kRoom, value).ptr);
        return *this;
    }

  private:
    std::ostream& out_;
    std::unique_ptr<char[]> block_;
    char* at_;
};

// A round step between time labels (1, 2 or 5 times a power of ten) that gives at most ten.
double TimeStep(double tMax) {
    // Candidates rise, so the first that fits is the smallest. For a tMax of 4200, 200 gives 21
    // steps and is passed over, while 500 gives 8.4 and is taken.
    for (double decade = 1;; decade *= 10) {
        for (const double multiple : {1.0, 2.0, 5.0}) {
            if (tMax / (multiple * decade) <= 10) {
                return multiple * decade;
            }
        }
    }
}

struct Scale {
    double tMax;
    double low;
    double high;
    double step;
    double timeStep;

    double X(double t) const { return kLeft + kPlotWidth * (t / tMax); }
    // The heights on the panel whose top is `top`: its grid lines' and its points'.
    PanelHeights Heights(double top) const { return {top + kTop, kPlotHeight, low, high}; }
};

Scale ScaleFor(PlayedFrames frames) {
    double tMax = 1;
    int32_t lowest = 0, highest = 0;
    frames.ForEachBlock([&](std::size_t, std::span<const effector::PlayedFrame> some) {
        for (const auto& frame : some) {
            tMax = std::max(tMax, static_cast<double>(frame.timeMs));
            for (const int32_t angle : frame.angles) {
                lowest = std::min(lowest, angle);
                highest = std::max(highest, angle);
            }
        }
    });
    // DegreesOf never decreases (each of its roundings keeps the order), so the extremes in
    // degrees are those of the extremes in micro-radians, with zero, converted once.
    double low = DegreesOf(lowest), high = DegreesOf(highest);
    const double step = high - low > 180 ? 60 : 30;
    // A tenth of a step of margin keeps a joint that ends on a grid line off the panel's edge.
    low = std::floor((low - step / 10) / step) * step;
    high = std::ceil((high + step / 10) / step) * step;
    return {tMax, low, high, step, TimeStep(tMax)};
}

// A frame's x as printed, from kLeft to kLeft + kPlotWidth with two decimals: kept in eight
// bytes, as a long run's 65536 recorded frames take half a megabyte, not two and a half.
struct FrameX {
    char text[7];
    uint8_t size;
};
static_assert(kLeft >= 0 && kLeft + kPlotWidth < 1000, "an x has at most three whole digits");

// Each frame's x coordinate as the plot prints it, the same in all twelve polylines: formatted
// once.
struct FrameXs {
    std::vector<FrameX> xs;

    FrameXs(PlayedFrames frames, const Scale& scale) {
        xs.reserve(frames.size());
        frames.ForEachBlock([&](std::size_t, std::span<const effector::PlayedFrame> some) {
            for (const auto& frame : some) {
                const Formatted x = Number(scale.X(static_cast<double>(frame.timeMs)));
                FrameX& kept = xs.emplace_back();
                std::memcpy(kept.text, x.text, sizeof kept.text);
                kept.size = static_cast<uint8_t>(x.size);
            }
        });
    }
    const FrameX* From(std::size_t i) const { return xs.data() + i; }
};

// The points of `frames` for `joint` at `at`, with their xs and their heights as printed ahead;
// gives their end. A function of its own, its inputs locals: a store through `at` may alias
// anything, and in the caller's loop each value it had captured was read again after every one.
char* PutPoints(char* at, const PanelHeights& heights, const FrameX* xs,
                const PanelHeights::Printed* printed, std::span<const effector::PlayedFrame> frames,
                std::size_t joint) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::memcpy(at, xs[i].text, sizeof xs[i].text);  // of a fixed size: no call
        at += xs[i].size;
        *at++ = ',';
        at = heights.Put(at, printed[i], frames[i].angles[joint]);
        *at++ = ' ';
    }
    return at;
}

// The points' heights worked out ahead of their printing, a block of frames at a time; the
// room a block's points take, were each printed the exact way, fits in one of the text's blocks.
constexpr std::size_t kHeightsAtOnce = 128;
constexpr std::size_t kMostPointRoom = sizeof(FrameX::text) + 2 + PanelHeights::kRoom;
static_assert(kHeightsAtOnce * kMostPointRoom <= Blocks::kBlockBytes);

void WritePanel(Blocks& out, PlayedFrames frames, const Scale& scale, const FrameXs& xs,
                std::size_t leg) {
    const double top = static_cast<double>(leg) * kPanelHeight;
    const PanelHeights heights = scale.Heights(top);
    out << "<g>\n<text x=\"" << kLeft << "\" y=\"" << Number(top + 22)
        << "\" font-size=\"15\" font-weight=\"bold\">Leg " << leg + 1 << " (" << kLegNames[leg]
        << "): joints " << 3 * leg << " to " << 3 * leg + 2 << "</text>\n";
    out << "<rect x=\"" << kLeft << "\" y=\"" << Number(top + kTop) << "\" width=\"" << kPlotWidth
        << "\" height=\"" << kPlotHeight << "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (double d = scale.low; d <= scale.high + 1e-9; d += scale.step) {
        const Formatted y = Number(heights.Of(d));
        out << "<line x1=\"" << kLeft << "\" x2=\"" << kLeft + kPlotWidth << "\" y1=\"" << y
            << "\" y2=\"" << y << "\" stroke=\"#ddd\"/>\n<text x=\"" << kLeft - 8 << "\" y=\"" << y
            << "\" font-size=\"11\" text-anchor=\"end\" dominant-baseline=\"middle\">" << Whole(d)
            << "</text>\n";
    }
    for (double t = 0; t <= scale.tMax; t += scale.timeStep) {
        out << "<text x=\"" << Number(scale.X(t)) << "\" y=\""
            << Number(top + kTop + kPlotHeight + 16)
            << "\" font-size=\"11\" text-anchor=\"middle\">" << Whole(t) << "</text>\n";
    }
    out << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << Number(top + kPanelHeight - 6)
        << "\" font-size=\"12\" text-anchor=\"middle\">robot time (ms)</text>\n";
    out << "<text x=\"18\" y=\"" << Number(top + kTop + kPlotHeight / 2)
        << "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 18 "
        << Number(top + kTop + kPlotHeight / 2) << ")\">degrees</text>\n";
    std::array<PanelHeights::Printed, kHeightsAtOnce> printed;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t joint = 3 * leg + k;
        out << "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" << kColours[k]
            << "\" points=\"";
        frames.ForEachBlock([&](std::size_t first, std::span<const effector::PlayedFrame> some) {
            for (std::size_t from = 0; from < some.size(); from += printed.size()) {
                const std::size_t to = std::min(some.size(), from + printed.size());
                // The heights first, in a loop of their own, and the room they take: where each
                // point goes then depends only on the lengths before it, not on its arithmetic.
                std::size_t room = 0;
                for (std::size_t i = from; i < to; ++i) {
                    const PanelHeights::Printed height = heights.Print(some[i].angles[joint]);
                    printed[i - from] = height;
                    room += sizeof(FrameX::text) + 2 +
                            (height != 0 ? sizeof height : PanelHeights::kRoom);
                }
                out.Advance(PutPoints(out.Room(room), heights, xs.From(first + from),
                                      printed.data(), some.subspan(from, to - from), joint));
            }
        });
        out << "\"/>\n";
        const double legendY = top + kTop + 16 + 18 * static_cast<double>(k);
        out << "<line x1=\"" << kLeft + kPlotWidth + 14 << "\" x2=\"" << kLeft + kPlotWidth + 38
            << "\" y1=\"" << Number(legendY) << "\" y2=\"" << Number(legendY) << "\" stroke=\""
            << kColours[k] << "\" stroke-width=\"3\"/>\n<text x=\"" << kLeft + kPlotWidth + 44
            << "\" y=\"" << Number(legendY) << "\" font-size=\"12\" dominant-baseline=\"middle\">j"
            << joint << " " << kJointNames[k] << "</text>\n";
    }
    if (frames.empty()) {
        out << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\""
            << Number(top + kTop + kPlotHeight / 2)
            << "\" font-size=\"14\" text-anchor=\"middle\">no frames played</text>\n";
    }
    out << "</g>\n";
}

}  // namespace

void WriteJointPlot(std::ostream& stream, PlayedFrames frames) {
    const Scale scale = ScaleFor(frames);
    Blocks out(stream);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << kPanelHeight * kLegs << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const FrameXs xs(frames, scale);
    for (std::size_t leg = 0; leg < kLegs; ++leg) {
        WritePanel(out, frames, scale, xs, leg);
    }
    out << "</svg>\n";
    out.Flush();
}

}  // namespace host::sim
