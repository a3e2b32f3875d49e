#include "joint_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_decimal.h"
#include "robot/degrees.h"

namespace host::sim {
namespace {

constexpr double kWidth = 960;
constexpr double kPanelHeight = 230;
constexpr double kLeft = 70, kRight = 150, kTop = 34, kBottom = 40;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kPanelHeight - kTop - kBottom;
constexpr std::size_t kLegs = 4;
constexpr const char* kLegNames[kLegs] = {"r4", "r2", "r5", "r3"};
constexpr const char* kJointNames[3] = {"c1", "c1/c2", "c1/c2/c3"};
constexpr const char* kColours[3] = {"#1f77b4", "#d62728", "#2ca02c"};
// One coordinate of a point and the character after it.
constexpr std::ptrdiff_t kPointRoom = 32;

// A number printed as "%.2f" or "%.0f" would print it, without a heap string or a locale.
struct Formatted {
    char text[32];
    std::size_t size;
    friend std::ostream& operator<<(std::ostream& out, const Formatted& number) {
        return out.write(number.text, static_cast<std::streamsize>(number.size));
    }
};

Formatted Fixed(double value, int decimals) {
    Formatted number;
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

// A round step between time labels (1, 2 or 5 times a power of ten) that gives at most ten.
double TimeStep(double tMax) {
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
    double Y(double degrees, double top) const {
        return top + kTop + kPlotHeight * ((high - degrees) / (high - low));
    }
};

Scale ScaleFor(std::span<const effector::PlayedFrame> frames) {
    double low = 0, high = 0, tMax = 1;
    for (const auto& frame : frames) {
        tMax = std::max(tMax, static_cast<double>(frame.timeMs));
        for (const int32_t angle : frame.angles) {
            low = std::min(low, DegreesOf(angle));
            high = std::max(high, DegreesOf(angle));
        }
    }
    const double step = high - low > 180 ? 60 : 30;
    // A tenth of a step of margin keeps a joint that ends on a grid line off the panel's edge.
    low = std::floor((low - step / 10) / step) * step;
    high = std::ceil((high + step / 10) / step) * step;
    return {tMax, low, high, step, TimeStep(tMax)};
}

// Each frame's x coordinate as the plot prints it, the same in all twelve polylines: formatted
// once.
struct FrameXs {
    std::string text;
    std::vector<std::size_t> ends;  // where each frame's text ends in `text`

    FrameXs(std::span<const effector::PlayedFrame> frames, const Scale& scale) {
        text.resize(frames.size() * static_cast<std::size_t>(kPointRoom));
        ends.reserve(frames.size());
        char* at = text.data();
        for (const auto& frame : frames) {
            at = FormatFixed(at, at + kPointRoom, scale.X(static_cast<double>(frame.timeMs)), 2);
            ends.push_back(static_cast<std::size_t>(at - text.data()));
        }
    }
    std::string_view Of(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
};

void WritePanel(std::ostream& out, std::span<const effector::PlayedFrame> frames,
                const Scale& scale, const FrameXs& xs, std::size_t leg) {
    const double top = static_cast<double>(leg) * kPanelHeight;
    out << "<g>\n<text x=\"" << kLeft << "\" y=\"" << Number(top + 22)
        << "\" font-size=\"15\" font-weight=\"bold\">Leg " << leg + 1 << " (" << kLegNames[leg]
        << "): joints " << 3 * leg << " to " << 3 * leg + 2 << "</text>\n";
    out << "<rect x=\"" << kLeft << "\" y=\"" << Number(top + kTop) << "\" width=\"" << kPlotWidth
        << "\" height=\"" << kPlotHeight << "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (double d = scale.low; d <= scale.high + 1e-9; d += scale.step) {
        const Formatted y = Number(scale.Y(d, top));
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
    std::vector<double> ys;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t joint = 3 * leg + k;
        out << "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" << kColours[k]
            << "\" points=\"";
        // Two numbers a frame: gathered in a block, not streamed one by one.
        char block[8192];
        char* at = block;
        // The y values first, in a loop of their own: their divisions then overlap instead of
        // waiting on the formatting's branches.
        ys.resize(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ys[i] = scale.Y(DegreesOf(frames[i].angles[joint]), top);
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (block + sizeof block - at < 2 * kPointRoom) {
                out.write(block, at - block);
                at = block;
            }
            const std::string_view x = xs.Of(i);
            at = std::copy(x.begin(), x.end(), at);
            *at++ = ',';
            at = FormatFixed(at, at + kPointRoom, ys[i], 2);
            *at++ = ' ';
        }
        out.write(block, at - block);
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

void WriteJointPlot(std::ostream& out, std::span<const effector::PlayedFrame> frames) {
    const Scale scale = ScaleFor(frames);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << kPanelHeight * kLegs << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const FrameXs xs(frames, scale);
    for (std::size_t leg = 0; leg < kLegs; ++leg) {
        WritePanel(out, frames, scale, xs, leg);
    }
    out << "</svg>\n";
}

}  // namespace host::sim
