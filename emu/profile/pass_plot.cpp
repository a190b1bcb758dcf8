/*
 * Draws the plot in one pass over a string, back to front: grid and axes, then event marks, then
 * the passes on top. The vertical scale is settled first, from the passes that are not outliers,
 * and every later position goes through the two mapping functions, which also clip. Passes are
 * counted from 1 in the picture and from 0 in the vectors, so index i is drawn as pass i + 1.
 */
#include "pass_plot.hpp"

#include <algorithm>
#include <cmath>

#include "svg_text.hpp"

namespace emu {

namespace {

// A round step (1, 2 or 5 times a power of ten) giving about `count` ticks up to top.
double niceStep(double top, int count) {
    if (top <= 0) return 1;
    const double raw = top / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    // Reached only if rounding in the logarithm leaves the power slightly too small for raw.
    return 10 * power;
}

}  // namespace

std::string passPlotSvg(const std::vector<std::uint64_t>& cycles, const std::vector<std::string>& events,
                        const std::string& title) {
    const double width = 960, height = 440;
    const double left = 90, right = width - 90, top = 60, bottom = height - 60;
    const std::size_t n = cycles.size();

    // The scale: the passes, less outliers above 3 times the median.
    std::vector<std::uint64_t> sorted = cycles;
    std::sort(sorted.begin(), sorted.end());
    // For an even number of passes this is the upper of the two middle values. Cycles of 900, 100,
    // 110 and 120 give a median of 120 and a limit of 360, so 900 does not count and highest is
    // 120.
    const double median = n == 0 ? 0.0 : static_cast<double>(sorted[n / 2]);
    double highest = 0;
    for (const std::uint64_t c : cycles)
        if (static_cast<double>(c) <= 3 * median) highest = std::max(highest, static_cast<double>(c));
    const double step = niceStep(highest * 1.1, 5);
    // Some 10% of headroom, rounded up to a whole step: a highest of 120 gives 132, a step of 50
    // and a yMax of 150. The lower bound of one step keeps yMax above zero when every pass is 0 or
    // there is none, as yOf divides by it.
    const double yMax = std::max(step, std::ceil(highest * 1.1 / step) * step);
    // A single pass goes in the middle, where the general formula would divide by n - 1 = 0.
    const auto xOf = [&](std::size_t pass) {  // pass from 1
        return n <= 1 ? (left + right) / 2 : left + (right - left) * static_cast<double>(pass - 1) / static_cast<double>(n - 1);
    };
    // SVG's y grows downwards, so larger values are subtracted from the bottom: half of yMax lands
    // at 220, midway between 380 and 60. Values above yMax stay on the top edge.
    const auto yOf = [&](double c) { return bottom - (bottom - top) * std::min(c, yMax) / yMax; };

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"960\" height=\"440\" viewBox=\"0 0 960 "
           "440\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out += "<text x=\"480\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">" + xmlEscaped(title) + "</text>\n";

    // Axes and grid: cycles on the left, ms at 48 MHz on the right.
    std::string grid;
    // The half step of slack makes sure the line at yMax is drawn even if the repeated addition
    // rounds slightly above it.
    for (double c = 0; c <= yMax + step / 2; c += step) {
        const double y = yOf(c);
        grid += "<line x1=\"" + svgNumber(left, 1) + "\" y1=\"" + svgNumber(y, 2) + "\" x2=\"" + svgNumber(right, 1) +
                "\" y2=\"" + svgNumber(y, 2) + "\" stroke=\"#e4e4e4\"/>\n";
        grid += "<text x=\"" + svgNumber(left - 6, 1) + "\" y=\"" + svgNumber(y + 4, 2) + "\" text-anchor=\"end\">" +
                grouped(static_cast<std::uint64_t>(c)) + "</text>\n";
        // The same height in device time: 480,000 cycles at 48 MHz read as 10.00 ms.
        grid += "<text x=\"" + svgNumber(right + 6, 1) + "\" y=\"" + svgNumber(y + 4, 2) + "\">" +
                svgNumber(c / deviceHz * 1000.0, 2) + "</text>\n";
    }
    out += grid;
    // Above 10 passes the raw step is over 1, so niceStep gives at least 2 and the cast to an
    // integer cannot yield a zero divisor. Thirty passes give a step of 5, with labels at 1, 5, 10
    // and so on to 30.
    const std::size_t xStep = n <= 10 ? 1 : static_cast<std::size_t>(niceStep(static_cast<double>(n), 10));
    for (std::size_t p = 1; p <= n; ++p) {
        if (p != 1 && p % xStep != 0) continue;
        out += "<text x=\"" + svgNumber(xOf(p), 2) + "\" y=\"" + svgNumber(bottom + 16, 1) +
               "\" text-anchor=\"middle\">" + std::to_string(p) + "</text>\n";
    }
    out += "<path d=\"M" + svgNumber(left, 1) + " " + svgNumber(top, 1) + " V" + svgNumber(bottom, 1) + " H" +
           svgNumber(right, 1) + " V" + svgNumber(top, 1) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    out += "<text x=\"480\" y=\"" + svgNumber(bottom + 36, 1) + "\" text-anchor=\"middle\">pass</text>\n";
    out += "<text transform=\"translate(20 " + svgNumber((top + bottom) / 2, 1) +
           ") rotate(-90)\" text-anchor=\"middle\">cycles</text>\n";
    out += "<text transform=\"translate(" + svgNumber(width - 20, 1) + " " + svgNumber((top + bottom) / 2, 1) +
           ") rotate(90)\" text-anchor=\"middle\">ms at 48 MHz</text>\n";

    // Events: a dashed line at the pass, its text above the plot.
    std::size_t row = 0;
    // events may be shorter than cycles; passes beyond its end just have no mark.
    for (std::size_t i = 0; i < n && i < events.size(); ++i) {
        if (events[i].empty()) continue;
        const double x = xOf(i + 1);
        out += "<g class=\"event\"><title>pass " + std::to_string(i + 1) + ": " + xmlEscaped(events[i]) + "</title>";
        out += "<line x1=\"" + svgNumber(x, 2) + "\" y1=\"" + svgNumber(top - 4, 1) + "\" x2=\"" + svgNumber(x, 2) +
               "\" y2=\"" + svgNumber(bottom, 1) + "\" stroke=\"#c03030\" stroke-dasharray=\"4 3\"/>";
        // Texts alternate between two heights, 13 px apart, so that events in neighbouring passes
        // overlap less. row counts the events drawn, not the passes, which keeps the alternation
        // going across passes without one.
        out += "<text x=\"" + svgNumber(x + 3, 2) + "\" y=\"" + svgNumber(top - 6 - 13.0 * static_cast<double>(row % 2), 1) +
               "\" fill=\"#c03030\">" + std::to_string(i + 1) + ": " + xmlEscaped(events[i]) + "</text></g>\n";
        ++row;
    }

    // The passes.
    std::string points;
    for (std::size_t i = 0; i < n; ++i)
        points += (i == 0 ? "" : " ") + svgNumber(xOf(i + 1), 2) + "," + svgNumber(yOf(static_cast<double>(cycles[i])), 2);
    out += "<polyline class=\"passes\" points=\"" + points + "\" fill=\"none\" stroke=\"#2060b0\" stroke-width=\"1.5\"/>\n";
    for (std::size_t i = 0; i < n; ++i) {
        const double c = static_cast<double>(cycles[i]);
        out += "<circle cx=\"" + svgNumber(xOf(i + 1), 2) + "\" cy=\"" + svgNumber(yOf(c), 2) +
               "\" r=\"2\" fill=\"#2060b0\"><title>pass " + std::to_string(i + 1) + ": " + grouped(cycles[i]) +
               " cycles, " + svgNumber(c / deviceHz * 1000.0, 3) + " ms</title></circle>\n";
        // The test is against yMax, not the outlier limit. With a median of 100 and a highest of
        // 290 the scale reaches 400, so a pass of 350 was left out of the scaling but is still
        // drawn at its true height.
        if (c > yMax)
            out += "<text x=\"" + svgNumber(xOf(i + 1) + 4, 2) + "\" y=\"" + svgNumber(top + 12, 1) +
                   "\" fill=\"#2060b0\">pass " + std::to_string(i + 1) + ": " + grouped(cycles[i]) + " (" +
                   svgNumber(c / deviceHz * 1000.0, 1) + " ms), off the scale</text>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace emu
