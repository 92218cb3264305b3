/*
 * Draws two kinds of SVG figure as plain strings: estimates with interval whiskers along a
 * whole-number x axis, and horizontal bars with their values. Each function opens a document,
 * appends elements in painting order, so that later ones lie on top, and closes the svg tag
 * itself. Layout runs from the top down: the legend's line count sets where the plot area starts,
 * the data set the axis ranges, and two small mappings turn values into coordinates. Coordinates
 * go through one rounding helper and words through one escaping function, which keeps the output
 * repeatable and well formed.
 */
#include "report/report_svg.h"

#include <algorithm>
#include <cmath>

#include "results/number_format.h"

namespace kv {

namespace {

// Coordinates with one decimal: enough for a figure, and the same bytes for the same values.
std::string at(double v) { return formatFixed(std::round(v * 10) / 10, 1); }

// Rounds span / count up to 1, 2, 2.5, 5 or 10 times a power of ten, so the axis gets at most
// about `count` steps. For a span of 54 and count 5, raw is 10.8, the magnitude 10 and the step
// 20. A zero, negative or NaN span gives 1, since the logarithm needs a positive number.
double niceStep(double span, int count) {
    if (!(span > 0)) return 1;
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * magnitude) return m * magnitude;
    // Reached if rounding in log10 leaves raw a hair above ten magnitudes.
    return 10 * magnitude;
}

// The fewest decimals, up to 6, that write the step exactly: 0.25 is tried as 0.25, 2.5 and 25,
// which gives 2. The tolerance absorbs binary rounding in the product.
int stepDecimals(double step) {
    int decimals = 0;
    while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
        ++decimals;
    return decimals;
}

// Only `body` is escaped. `anchor` and `extra` go in as they are, so `extra` must be ready-made
// attributes with a leading space.
std::string text(double x, double y, const std::string& anchor, const std::string& body,
                 const std::string& extra = std::string()) {
    return "<text x=\"" + at(x) + "\" y=\"" + at(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           xmlText(body) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1) {
    return "<line x1=\"" + at(x1) + "\" y1=\"" + at(y1) + "\" x2=\"" + at(x2) + "\" y2=\"" + at(y2) +
           "\" stroke=\"" + stroke + "\" stroke-width=\"" + at(width) + "\"/>\n";
}

// A marker: circles for the first series, squares for the second, and so on; open ones white.
std::string marker(double x, double y, std::size_t series, const std::string& color, bool open) {
    const std::string fill = open ? "#ffffff" : color;
    if (series % 2 == 0)
        return "<circle cx=\"" + at(x) + "\" cy=\"" + at(y) + "\" r=\"4\" fill=\"" + fill + "\" stroke=\"" + color +
               "\" stroke-width=\"1.6\"/>\n";
    // Eight units a side, centred on the point, so a square is as wide as the circle of radius 4.
    return "<rect x=\"" + at(x - 4) + "\" y=\"" + at(y - 4) + "\" width=\"8\" height=\"8\" fill=\"" + fill +
           "\" stroke=\"" + color + "\" stroke-width=\"1.6\"/>\n";
}

// Words in lines of at most `room` characters, so a long note is never cut.
std::vector<std::string> wrapWords(const std::string& s, std::size_t room) {
    // Lengths count bytes, so accented text wraps a little early. A word longer than `room` gets a
    // line of its own, uncut, and an empty string gives no lines.
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(' ', start);
        if (end == std::string::npos) end = s.size();
        const std::string word = s.substr(start, end - start);
        if (!current.empty() && current.size() + 1 + word.size() > room) {
            lines.push_back(current);
            current = word;
        } else {
            current = current.empty() ? word : current + " " + word;
        }
        start = end + 1;
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// The viewBox repeats the width and height, so one user unit is one unit of the stated size. The
// caller must append the closing svg tag.
std::string svgOpen(int width, int height, const std::string& title) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n<title>" + xmlText(title) +
           "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

}  // namespace

// One pass over the bytes, so an ampersand it writes is not escaped again, but calling it twice on
// a text would do so. UTF-8 sequences pass unchanged, because their bytes never equal these ASCII
// characters. Single quotes stay, so attributes must be put in double quotes.
std::string xmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string estimatesSvg(const SvgEstimatesPlot& plot, int width, int height) {
    // The legend: a line per series, then the note in lines that fit the width.
    const std::size_t room = static_cast<std::size_t>(std::max(20, (width - 40) / 7));
    const std::vector<std::string> noteLines = plot.note.empty() ? std::vector<std::string>{} : wrapWords(plot.note, room);
    const double legendTop = 40;
    // With two series and one note line the legend ends at 88, so at the default height the plot
    // area runs from 98 to 316.
    const double legendBottom = legendTop + 16 * static_cast<double>(plot.series.size() + noteLines.size());
    const double left = 70, right = width - 16.0, top = legendBottom + 10, bottom = height - 44.0;
    std::string out = svgOpen(width, height, plot.title);
    out += text(width / 2.0, 22, "middle", plot.title, " font-weight=\"bold\" font-size=\"14\"");
    double ly = legendTop;
    for (std::size_t i = 0; i < plot.series.size(); ++i) {
        out += marker(left + 5, ly - 4, i, plot.series[i].color, false);
        out += text(left + 16, ly, "start", plot.series[i].label);
        ly += 16;
    }
    for (const std::string& l : noteLines) {
        out += text(left, ly, "start", l, " fill=\"#444444\"");
        ly += 16;
    }

    // The start values are inverted, so a plot without points keeps xMin above xMax. A point
    // without an estimate still widens the x range, which leaves its year visible as a gap.
    double xMin = 1e300, xMax = -1e300, highest = 0;
    for (const auto& s : plot.series)
        for (const auto& p : s.points) {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
            highest = std::max({highest, p.estimate.value_or(0), p.ucl.value_or(0)});
        }
    // Also stops when a long legend leaves under 40 units of height for the plot.
    if (xMin > xMax || bottom - top < 40) {
        out += text(width / 2.0, height / 2.0, "middle", "No estimates to show.");
        return out + "</svg>\n";
    }
    double yMax = 1;
    if (plot.probability) {
        // The limits fall, so the last one that fits wins: a highest value of 0.4 needs 0.432 and
        // ends at 0.5. At 0.95 none fits the 8% headroom and the axis stays at 1.
        for (double t : {1.0, 0.5, 0.2, 0.1})
            if (highest * 1.08 <= t) yMax = t;
    } else if (highest > 0 && std::isfinite(highest)) {
        const double step = niceStep(highest * 1.08, 5);
        // The small subtraction keeps a ratio that rounding put just above a whole number from
        // adding a whole step. A highest value of 50 gives 54, a step of 20 and a top of 60.
        yMax = std::ceil(highest * 1.08 / step - 1e-9) * step;
    }
    // SVG's y grows downward, hence the subtraction from `bottom`. Values outside the axis are
    // held at its edge, so an interval cannot run out of the plot area.
    auto yAt = [&](double v) { return bottom - std::min(std::max(v, 0.0), yMax) / yMax * (bottom - top); };
    const double slots = xMax - xMin + 1;
    const double slot = (right - left) / slots;
    // Each x value owns a slot and sits at its middle. The added 1 in `slots` keeps a single year
    // from dividing by zero.
    auto xAt = [&](double x) { return left + (x - xMin + 0.5) * slot; };

    // Grid and value axis.
    const double step = niceStep(yMax, 5);
    const int decimals = stepDecimals(step);
    // Repeated addition drifts, so the tolerance makes sure the top grid line is still drawn.
    for (double v = 0; v <= yMax + 1e-9 * step; v += step) {
        out += line(left, yAt(v), right, yAt(v), "#e1e1e1");
        out += text(left - 6, yAt(v) + 4, "end", formatFixed(v, decimals));
    }
    out += line(left, bottom, right, bottom, "#5a5a5a");
    out += line(left, bottom, left, top, "#5a5a5a");
    out += "<text transform=\"translate(16 " + at((top + bottom) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           xmlText(plot.yTitle) + "</text>\n";
    // Gives each label at least 28 units. Forty years at the default width have slots of 13.85, so
    // every third year is labelled, counted from the first.
    const long every = std::max(1L, static_cast<long>(std::ceil(28.0 / slot)));
    for (double x = xMin; x <= xMax + 1e-9; x += 1)
        if (static_cast<long>(x - xMin) % every == 0)
            out += text(xAt(x), bottom + 16, "middle", std::to_string(static_cast<long long>(x)));
    out += text((left + right) / 2, bottom + 34, "middle", plot.xTitle);

    const double n = static_cast<double>(plot.series.size());
    const double band = std::min(slot * 0.7, 60.0);
    const double cap = std::min(band / std::max(n, 1.0) * 0.35, 6.0);
    for (std::size_t i = 0; i < plot.series.size(); ++i) {
        const SvgSeries& s = plot.series[i];
        // Spreads the series evenly about the slot's middle so their intervals don't overlap: with
        // two series and a band of 38.8 the offsets are -9.7 and +9.7.
        const double offset = n > 1 ? (static_cast<double>(i) - (n - 1) / 2) * band / n : 0;
        for (const auto& p : s.points) {
            if (!p.estimate) continue;
            const double x = xAt(p.x) + offset;
            // Needs both limits; an open point gets its marker alone. The marker comes after the
            // whisker so that it covers the line.
            if (p.lcl && p.ucl && !p.open) {
                out += line(x, yAt(*p.lcl), x, yAt(*p.ucl), s.color, 1.6);
                out += line(x - cap, yAt(*p.lcl), x + cap, yAt(*p.lcl), s.color, 1.6);
                out += line(x - cap, yAt(*p.ucl), x + cap, yAt(*p.ucl), s.color, 1.6);
            }
            out += marker(x, yAt(*p.estimate), i, s.color, p.open);
        }
    }
    return out + "</svg>\n";
}

std::string weightsSvg(const std::string& title, const std::vector<SvgBar>& bars, int width) {
    const double rowHeight = 20;
    // Counts at least one row, so an empty list still gives a figure with its title and axis.
    const int height = static_cast<int>(70 + rowHeight * static_cast<double>(std::max<std::size_t>(bars.size(), 1)));
    std::size_t longest = 0;
    for (const auto& b : bars) longest = std::max(longest, b.label.size());
    // Names take at most two fifths of the width; a longer one is cut in the middle, so two
    // names that differ at either end stay apart.
    const std::size_t nameChars = std::min<std::size_t>(longest, static_cast<std::size_t>(width * 2 / 5 / 7));
    const double left = 16 + 7.0 * static_cast<double>(nameChars), right = width - 60.0;
    std::string out = svgOpen(width, height, title);
    out += text(width / 2.0, 22, "middle", title, " font-weight=\"bold\" font-size=\"14\"");
    double hi = 0;
    for (const auto& b : bars) hi = std::max(hi, b.value);
    // Avoids dividing by zero when there are no bars or all values are zero.
    if (!(hi > 0)) hi = 1;
    double y = 44;
    for (const auto& b : bars) {
        std::string label = b.label;
        if (label.size() > nameChars && nameChars > 3) {
            const std::size_t keep = nameChars - 3;
            // Cut at character boundaries: never inside a UTF-8 sequence.
            auto continuation = [&](std::size_t i) { return i < label.size() && (static_cast<unsigned char>(label[i]) & 0xC0) == 0x80; };
            // For 36 bytes `keep` is 33: 17 from the start, 16 from the end and three dots. The
            // loops below move the head back and the tail forward, so the label can only get
            // shorter.
            std::size_t head = (keep + 1) / 2, tail = label.size() - keep / 2;
            while (head > 0 && continuation(head)) --head;
            while (continuation(tail)) ++tail;
            label = label.substr(0, head) + "..." + label.substr(tail);
        }
        out += text(left - 6, y + 14, "end", label);
        // Lengths are relative to the largest value, whose bar fills the space. The 60 units kept
        // at the right hold its number.
        const double w = b.value / hi * (right - left);
        out += "<rect x=\"" + at(left) + "\" y=\"" + at(y + 3) + "\" width=\"" + at(w) + "\" height=\"" +
               at(rowHeight - 6) + "\" fill=\"#3465a4\"/>\n";
        out += text(left + w + 4, y + 14, "start", formatFixed(b.value, 3));
        y += rowHeight;
    }
    // Drawn last because `y` has by then moved past the final row, which gives the axis its
    // length.
    out += line(left, 40, left, y + 4, "#5a5a5a");
    return out + "</svg>\n";
}

}  // namespace kv
