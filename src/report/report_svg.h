#pragma once
// The report's figures as SVG text, written without a window library so that the command line
// and the desktop draw them alike, byte for byte: estimates with 95% intervals by year (the best
// model beside the model average) and the models' weights as bars. Numbers are written with "."
// and fixed decimals, so the same values give the same bytes.
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct SvgPoint {
    double x = 0;  // year, or entry where the row does not run by year
    std::optional<double> estimate, lcl, ucl;
    bool open = false;  // fixed or at a boundary: drawn open
};

struct SvgSeries {
    std::string label;
    std::string color;  // "#1f77b4"
    std::vector<SvgPoint> points;
};

struct SvgEstimatesPlot {
    std::string title;
    std::string xTitle;  // "Year", "Entry"
    std::string yTitle;  // "Estimate (95% interval)"
    bool probability = true;  // the axis from 0 to at most 1; else from 0 to a round top
    std::vector<SvgSeries> series;
    std::string note;  // under the legend: how the intervals were made
};

// The estimates plot as a whole SVG document (no XML declaration, so it may stand inline in
// HTML), `width` by `height` user units; every text is escaped.
std::string estimatesSvg(const SvgEstimatesPlot& plot, int width = 640, int height = 360);

struct SvgBar {
    std::string label;  // "#2 PI(t)"
    double value = 0;
};

// Horizontal bars with their values, largest scale 1 for weights.
std::string weightsSvg(const std::string& title, const std::vector<SvgBar>& bars, int width = 640);

// Text made safe inside XML and HTML: & < > " escaped.
std::string xmlText(const std::string& text);

}  // namespace kv
