/*
 * Paints the estimates plot and the weights plot with QPainter calls alone, so that one const
 * paintPlot per plot serves the paint event, the PNG image and the SVG text. A caller hands over
 * data through setPlot, and the value axis of the estimates through setValueAxis; these store it
 * and ask for a repaint. The layout is worked out afresh at each paint from the area and the
 * painter's font: the legend's lines, or the bars' names, are measured first and the plot takes
 * what is left. Code that measures outside a paint, for tooltips or legend checks, repeats that
 * layout and has to change with it.
 */
#include "results/SelectionPlots.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace kv::gui {

namespace {

// Round steps for an axis from `lo` to `hi` with about `count` ticks.
double niceStep(double span, int count) {
    // Also catches a NaN span. The result is above 0 for any finite span, which the tick loops
    // need in order to end.
    if (!(span > 0)) return 1;
    // The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that is not below the raw step. A
    // span of 0.54 with 5 ticks gives raw 0.108 and magnitude 0.1, so the step is 0.2 and fewer
    // ticks are drawn than asked for.
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * magnitude) return m * magnitude;
    return 10 * magnitude;
}

// The decimals come from the step and not from the value, so all labels of one axis have the same
// number of them and the rounding error summed up in the value stays out of sight. A step of 20
// needs none, 2.5 needs one, 0.05 needs two; the search stops at six.
QString tickText(double v, double step) {
    int decimals = 0;
    while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
        ++decimals;
    return QString::number(v, 'f', decimals);
}

void drawTitle(QPainter& p, const QRectF& area, const QString& title) {
    QFont f = p.font();
    f.setBold(true);
    // The bold font must not outlive the title: the legend and the bars' names are measured
    // afterwards with the painter's font.
    p.save();
    p.setFont(f);
    p.drawText(QRectF(area.left(), area.top() + 4, area.width(), 22), Qt::AlignHCenter | Qt::AlignVCenter, title);
    p.restore();
}

void drawEmpty(QPainter& p, const QRectF& area, const QString& text) {
    // The pen is left changed; both callers return straight after this.
    p.setPen(QColor(110, 110, 110));
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// Horizontal grid lines and their labels on the left of `plot`, from lo to hi.
void drawValueAxis(QPainter& p, const QRectF& plot, double lo, double hi, const QString& title) {
    // Needs hi above lo, since each tick's place is divided by hi - lo. From 0 to 0.2 the step is
    // 0.05 and the ticks are 0.00, 0.05, 0.10, 0.15 and 0.20. The 1e-9 terms in the loop keep a
    // tick that rounding has pushed just outside either end.
    const double step = niceStep(hi - lo, 5);
    p.save();
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9 * step; v += step) {
        const double y = plot.bottom() - (v - lo) / (hi - lo) * plot.height();
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRectF(plot.left() - 52, y - 9, 46, 18), Qt::AlignRight | Qt::AlignVCenter, tickText(v, step));
    }
    // Turned by -90 degrees, the text reads upwards and its 18-pixel band covers the 18 pixels
    // left of this point. It thus lies between 82 and 64 pixels left of the plot, clear of the
    // tick labels, which start at 52; the caller has to keep that much room.
    p.translate(plot.left() - 64, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -18, plot.height(), 18), Qt::AlignCenter, title);
    p.restore();
    // The axis lines come after the grid, so the dark line covers the light one drawn at the
    // lowest tick.
    p.save();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.restore();
}

}  // namespace

// ---- PlotWidget ---------------------------------------------------------------------------------

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 220);
    // Qt no longer clears the background before a paint, so each paintPlot has to fill its whole
    // area first; a part left out would keep old pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPlot(p, rect());
}

QImage PlotWidget::image() const {
    // With the pixel ratio set to the same factor, the painter goes on working in the widget's own
    // units: a 320 by 220 widget gives 640 by 440 pixels with the layout seen on the screen.
    constexpr int kScale = 2;
    QImage out(size() * kScale, QImage::Format_ARGB32);
    out.setDevicePixelRatio(kScale);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // A painter on an image does not take up the widget's font by itself, and the layout depends
    // on the font.
    p.setFont(font());
    paintPlot(p, QRectF(QPointF(0, 0), QSizeF(size())));
    return out;
}

QByteArray PlotWidget::svg(const QString& title) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size());
    generator.setViewBox(QRect(QPoint(0, 0), size()));
    // The screen's resolution, so that text takes the room it takes on the screen and in the PNG.
    generator.setResolution(logicalDpiX());
    generator.setTitle(title);
    {
        // The inner block ends the painter before the bytes are returned: the generator completes
        // the document only when painting ends.
        QPainter p(&generator);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font());
        paintPlot(p, QRectF(QPointF(0, 0), QSizeF(size())));
    }
    return bytes;
}

// ---- EstimatesPlot ------------------------------------------------------------------------------

EstimatesPlot::EstimatesPlot(QWidget* parent) : PlotWidget(parent) { setObjectName(QStringLiteral("estimatesPlot")); }

// The value axis is not touched here. It stays as setValueAxis last left it, so a caller that
// switches between probabilities and other quantities sets it for each plot.
void EstimatesPlot::setPlot(const QString& title, const QString& xTitle, std::vector<PlotSeries> series,
                            const QString& note) {
    title_ = title;
    xTitle_ = xTitle;
    series_ = std::move(series);
    note_ = note;
    update();
}

// True without series as well as with series that hold no points. Past this check paintPlot counts
// on at least one point, for its x range and for dividing by the number of series.
bool EstimatesPlot::empty() const {
    return std::all_of(series_.begin(), series_.end(), [](const PlotSeries& s) { return s.points.empty(); });
}

void EstimatesPlot::setValueAxis(const QString& title, bool probability) {
    valueTitle_ = title;
    probability_ = probability;
    update();
}

// Lower limits are not looked at, only estimates and upper limits. As a probability, a highest
// value of 0.18 needs 0.1944 and gets an axis to 0.2, while 0.19 needs 0.2052 and gets 0.5. On the
// other axis 2.6 needs 2.808, the step is 1 and the top is 3.
double EstimatesPlot::axisTop() const {
    double highest = 0;
    for (const auto& s : series_)
        for (const auto& pt : s.points) highest = std::max({highest, pt.estimate, pt.ucl.value_or(0)});
    if (!probability_) {
        // Nothing above 0, or an infinite value, still gives a usable axis, as the drawing divides
        // by its top.
        if (!(highest > 0) || !std::isfinite(highest)) return 1;
        const double step = niceStep(highest * 1.08, 5);
        return std::ceil(highest * 1.08 / step - 1e-9) * step;
    }
    for (double top : {0.1, 0.2, 0.5})
        if (highest * 1.08 <= top) return top;
    return 1;
}

namespace {

// A point's marker: filled for an estimate, open for a fixed value, open and crossed for one at
// a boundary. Series alternate circles and squares.
void drawMarker(QPainter& p, const QPointF& at, bool square, const QColor& color, bool open, bool crossed) {
    p.save();
    p.setPen(QPen(color, 1.6));
    p.setBrush(open ? QBrush(Qt::white) : QBrush(color));
    if (square) p.drawRect(QRectF(at.x() - 4, at.y() - 4, 8, 8));
    else p.drawEllipse(at, 4, 4);
    // The cross has the marker's own colour, so it shows only on an open marker; paintPlot opens
    // each one it crosses.
    if (crossed) {
        p.drawLine(at + QPointF(-4, -4), at + QPointF(4, 4));
        p.drawLine(at + QPointF(-4, 4), at + QPointF(4, -4));
    }
    p.restore();
}

}  // namespace

namespace {

// One entry of the estimates plot's legend: a marker (series `series`, or a grey open one) and its text.
struct LegendItem {
    int series = -1;  // -1: a grey marker for "fixed" or "at a boundary"; -2: text alone
    bool crossed = false;
    QString text;
};

// The legend's items laid out in lines no wider than `width`; an item wider than a line (a long
// note) is broken at its blanks, so nothing is cut whatever the width and font.
std::vector<std::vector<LegendItem>> legendLines(const std::vector<LegendItem>& items, const QFontMetricsF& metrics,
                                                 double width) {
    // There is always a last line to add to, so even an empty list of items gives one line.
    std::vector<std::vector<LegendItem>> lines(1);
    double used = 0;
    auto place = [&](LegendItem item, double w) {
        // The first item of a line is placed however wide it is; otherwise a wide one would leave
        // an empty line before it.
        if (used > 0 && used + w > width) {
            lines.emplace_back();
            used = 0;
        }
        lines.back().push_back(std::move(item));
        // The marker's 14 pixels and the gap of 18 are the steps by which paintPlot moves on when
        // it draws the legend. Change them together, or the lines stop fitting as measured here.
        used += w + 18;
    };
    // Remembers that the marks have begun, so the line break before them comes once and later
    // marks and the note may share a line.
    bool marks = false;
    for (const LegendItem& item : items) {
        // What the marks mean and how the intervals were made start a line below the series.
        if (item.series < 0 && !marks && used > 0) {
            lines.emplace_back();
            used = 0;
        }
        marks = marks || item.series < 0;
        const double marker = item.series == -2 ? 0 : 14;
        const double w = marker + metrics.horizontalAdvance(item.text);
        // Only text alone is broken up; an item with a marker stays in one piece with it.
        if (w <= width || item.series != -2) {
            place(item, w);
            continue;
        }
        // Text alone and too long for a line: word by word, each piece filling what is left of a line.
        QString piece;
        for (const QString& word : item.text.split(QLatin1Char(' '))) {
            const QString longer = piece.isEmpty() ? word : piece + QLatin1Char(' ') + word;
            // The first piece may use what is left of a line begun by other items. A word is taken
            // even if it is wider than that, and place then moves the piece to a new line.
            const double room = used > 0 ? width - used : width;
            if (!piece.isEmpty() && metrics.horizontalAdvance(longer) > room) {
                place({-2, false, piece}, metrics.horizontalAdvance(piece));
                // The rest goes on a line of its own.
                lines.emplace_back();
                used = 0;
                piece = word;
            } else {
                piece = longer;
            }
        }
        if (!piece.isEmpty()) place({-2, false, piece}, metrics.horizontalAdvance(piece));
    }
    return lines;
}

// The series have to come first: legendLines starts a new line at the first item that is not a
// series. The index also picks the colour and the shape of the marker.
std::vector<LegendItem> legendItems(const std::vector<PlotSeries>& series, bool anyFixed, bool anyBoundary,
                                    const QString& note) {
    std::vector<LegendItem> items;
    for (std::size_t i = 0; i < series.size(); ++i) items.push_back({static_cast<int>(i), false, series[i].label});
    if (anyFixed) items.push_back({-1, false, QStringLiteral("fixed")});
    if (anyBoundary) items.push_back({-1, true, QStringLiteral("at a boundary (no interval)")});
    if (!note.isEmpty()) items.push_back({-2, false, note});
    return items;
}

// The legend spans the plot's width and the value axis's room beside it.
constexpr double kLegendLeft = 16;
// The lower bound keeps a very narrow area from giving a width of zero or less.
double legendWidth(double areaWidth) { return std::max(areaWidth - kLegendLeft - 18, 80.0); }

}  // namespace

// Repeats what paintPlot does for its legend, with the widget's font measured on `device`, so the
// legend can be checked without painting. The cast is there because QFontMetricsF takes a pointer
// to a non-const device.
QStringList EstimatesPlot::legendLineTexts(const QPaintDevice* device) const {
    bool anyFixed = false, anyBoundary = false;
    for (const auto& s : series_)
        for (const auto& pt : s.points) {
            anyFixed = anyFixed || pt.fixed;
            anyBoundary = anyBoundary || pt.atBoundary;
        }
    QStringList out;
    for (const auto& line : legendLines(legendItems(series_, anyFixed, anyBoundary, note_),
                                        QFontMetricsF(font(), const_cast<QPaintDevice*>(device)), legendWidth(width()))) {
        QStringList texts;
        for (const LegendItem& item : line) texts << item.text;
        out << texts.join(QLatin1Char('|'));
    }
    return out;
}

double EstimatesPlot::legendLineWidth(const QPaintDevice* device, const QString& line) const {
    const QFontMetricsF metrics(font(), const_cast<QPaintDevice*>(device));
    double w = 0;
    for (const QString& text : line.split(QLatin1Char('|'))) w += 14 + metrics.horizontalAdvance(text) + 18;
    return w - 18;
}

// legendLineWidth counts a marker of 14 pixels for each item, also for text alone, which has none;
// a line holds at most one such piece. The 14 added here make up for it.
bool EstimatesPlot::legendFits(const QPaintDevice* device) const {
    for (const QString& line : legendLineTexts(device))
        if (legendLineWidth(device, line) > legendWidth(width()) + 14) return false;
    return true;
}

void EstimatesPlot::paintPlot(QPainter& p, const QRectF& area) const {
    p.fillRect(area, Qt::white);
    drawTitle(p, area, title_);
    if (empty()) {
        drawEmpty(p, area, QStringLiteral("No estimates to show: choose a model with results and a parameter."));
        return;
    }
    double xMin = 1e300, xMax = -1e300;
    bool anyFixed = false, anyBoundary = false;
    for (const auto& s : series_)
        for (const auto& pt : s.points) {
            xMin = std::min(xMin, pt.x);
            xMax = std::max(xMax, pt.x);
            anyFixed = anyFixed || pt.fixed;
            anyBoundary = anyBoundary || pt.atBoundary;
        }
    // The legend's lines come first: the plot starts below them.
    const auto legend = legendLines(legendItems(series_, anyFixed, anyBoundary, note_),
                                    QFontMetricsF(p.font(), p.device()), legendWidth(area.width()));
    // The 34 and the 18 a line are those used where the legend is drawn below. Two lines end at
    // 70, and the plot starts at 74.
    const double legendBottom = area.top() + 34 + 18 * static_cast<double>(legend.size());
    const double yMax = axisTop();
    const QRectF plot(area.left() + 84, legendBottom + 4, area.width() - 102, area.bottom() - 48 - legendBottom - 4);
    // A small area leaves only the background and the title, and no division by a size near zero
    // or below follows.
    if (plot.width() < 40 || plot.height() < 40) return;
    drawValueAxis(p, plot, 0, yMax, valueTitle_);

    // One slot per x value; the series stand side by side within it.
    const double slotCount = xMax - xMin + 1;
    const double slot = plot.width() / slotCount;
    auto xAt = [&](double x) { return plot.left() + (x - xMin + 0.5) * slot; };
    // An interval above the axis is cut at its top.
    auto yAt = [&](double v) { return plot.bottom() - std::min(v, yMax) / yMax * plot.height(); };
    p.save();
    p.setPen(QColor(60, 60, 60));
    // Labels stand at least 28 pixels apart: slots of 10 pixels label every third x.
    const int every = std::max(1, static_cast<int>(std::ceil(28.0 / slot)));
    for (double x = xMin; x <= xMax + 1e-9; x += 1) {
        if (static_cast<long long>(x - xMin) % every != 0) continue;
        p.drawText(QRectF(xAt(x) - 30, plot.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(static_cast<long long>(x)));
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + 24, plot.width(), 18), Qt::AlignCenter, xTitle_);
    p.restore();

    // With two series and slots of 50 pixels the group is 35 wide, the series stand 8.75 left and
    // right of the middle, and the caps reach 6 to either side.
    const double n = static_cast<double>(series_.size());
    const double width = std::min(slot * 0.7, 60.0);
    const double cap = std::min(width / n * 0.35, 6.0);
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const PlotSeries& s = series_[i];
        const double offset = n > 1 ? (static_cast<double>(i) - (n - 1) / 2) * width / n : 0;
        p.save();
        p.setPen(QPen(s.color, 1.6));
        for (const auto& pt : s.points) {
            const double x = xAt(pt.x) + offset;
            if (pt.lcl && pt.ucl && !pt.fixed) {
                const double y1 = yAt(*pt.lcl), y2 = yAt(*pt.ucl);
                p.drawLine(QPointF(x, y1), QPointF(x, y2));
                p.drawLine(QPointF(x - cap, y1), QPointF(x + cap, y1));
                p.drawLine(QPointF(x - cap, y2), QPointF(x + cap, y2));
            }
            // Drawn after the interval, so the white inside of an open marker hides the line
            // behind it.
            drawMarker(p, QPointF(x, yAt(pt.estimate)), i % 2 == 1, s.color, pt.fixed || pt.atBoundary, pt.atBoundary);
        }
        p.restore();
    }

    // The legend, above the plot: the series, what the open marks mean, how the intervals were made.
    p.save();
    const double lineHeight = 18;
    double ly = area.top() + 34;
    for (const auto& line : legend) {
        double lx = area.left() + kLegendLeft;
        for (const LegendItem& item : line) {
            if (item.series >= 0) {
                const auto i = static_cast<std::size_t>(item.series);
                drawMarker(p, QPointF(lx + 5, ly), i % 2 == 1, series_[i].color, false, false);
                lx += 14;
            } else if (item.series == -1) {
                drawMarker(p, QPointF(lx + 5, ly), false, QColor(90, 90, 90), true, item.crossed);
                lx += 14;
            }
            p.setPen(QColor(40, 40, 40));
            const double w = p.fontMetrics().horizontalAdvance(item.text);
            p.drawText(QRectF(lx, ly - lineHeight / 2, w + 4, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, item.text);
            lx += w + 18;
        }
        ly += lineHeight;
    }
    p.restore();
}

// ---- WeightsPlot --------------------------------------------------------------------------------

WeightsPlot::WeightsPlot(QWidget* parent) : PlotWidget(parent) { setObjectName(QStringLiteral("weightsPlot")); }

void WeightsPlot::setPlot(const QString& title, const QString& yTitle, std::vector<PlotBar> bars) {
    title_ = title;
    yTitle_ = yTitle;
    bars_ = std::move(bars);
    update();
}

namespace {

// The bars stand right of their names, which take up to two fifths of the width.
QRectF barsArea(const QRectF& area, double nameWidth) {
    // The left edge depends on the names' width, so paintPlot and barAt must both come through
    // here to agree on the rows.
    const double left = area.left() + 12 + nameWidth;
    return QRectF(left, area.top() + 40, area.right() - 24 - left, area.height() - 84);
}

double nameWidth(const QFontMetrics& metrics, const std::vector<PlotBar>& bars, double areaWidth) {
    double widest = 0;
    for (const auto& b : bars) widest = std::max(widest, static_cast<double>(metrics.horizontalAdvance(b.label)));
    return std::min(widest + 8, areaWidth * 0.4);
}

}  // namespace

void WeightsPlot::paintPlot(QPainter& p, const QRectF& area) const {
    p.fillRect(area, Qt::white);
    drawTitle(p, area, title_);
    if (bars_.empty()) {
        drawEmpty(p, area, QStringLiteral("No ranked models."));
        return;
    }
    const double names = nameWidth(p.fontMetrics(), bars_, area.width());
    const QRectF plot = barsArea(area, names);
    if (plot.width() < 40 || plot.height() < 40) return;
    double hi = 0;
    for (const auto& b : bars_) hi = std::max(hi, b.value);
    // When no value is above 0 the axis still gets a length to divide by.
    if (!(hi > 0)) hi = 1;
    hi *= 1.08;
    const double step = niceStep(hi, 5);
    // Rounded up so that the axis ends on a tick: 0.42 becomes 0.4536, the step is 0.1 and the
    // axis ends at 0.5.
    hi = std::ceil(hi / step - 1e-9) * step;

    // The value axis along the bottom.
    p.save();
    for (double v = 0; v <= hi + 1e-9 * step; v += step) {
        const double x = plot.left() + v / hi * plot.width();
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRectF(x - 30, plot.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop, tickText(v, step));
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + 24, plot.width(), 18), Qt::AlignCenter, yTitle_);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.drawLine(plot.topLeft(), plot.bottomLeft());
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.restore();

    // One row per model, best on top; names as many as the rows leave room for.
    const double slot = plot.height() / static_cast<double>(bars_.size());
    const double textHeight = p.fontMetrics().height();
    const int every = std::max(1, static_cast<int>(std::ceil(textHeight / slot)));
    const bool values = slot >= textHeight && bars_.size() <= 20;
    p.save();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const double y = plot.top() + slot * static_cast<double>(i);
        const double w = bars_[i].value / hi * plot.width();
        const double height = std::min(slot * 0.7, 28.0);
        const QRectF bar(plot.left(), y + (slot - height) / 2, w, height);
        p.fillRect(bar, QColor(52, 101, 164));
        p.setPen(QColor(40, 40, 40));
        if (values)
            p.drawText(QRectF(bar.right() + 4, y, 60, slot), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(bars_[i].value, 'f', 3));
        if (static_cast<int>(i) % every == 0)
            p.drawText(QRectF(area.left() + 6, y + slot / 2 - textHeight / 2, names, textHeight),
                       Qt::AlignRight | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(bars_[i].label, Qt::ElideMiddle, static_cast<int>(names - 6)));
    }
    p.restore();
}

// The whole row counts, the name at the left included, not just the bar. The test for no bars
// comes before the division by their number.
int WeightsPlot::barAt(const QPointF& pos) const {
    const QRectF plot = barsArea(QRectF(rect()), nameWidth(fontMetrics(), bars_, width()));
    if (bars_.empty() || pos.y() < plot.top() || pos.y() >= plot.bottom() || pos.x() > plot.right()) return -1;
    const int i = static_cast<int>((pos.y() - plot.top()) / (plot.height() / static_cast<double>(bars_.size())));
    return i >= 0 && i < static_cast<int>(bars_.size()) ? i : -1;
}

bool WeightsPlot::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = barAt(help->pos());
        if (i >= 0) {
            const PlotBar& b = bars_[static_cast<std::size_t>(i)];
            // Both texts go in by one arg call, so a percent sign in a model's name is not taken
            // for a place to fill.
            QToolTip::showText(help->globalPos(), QStringLiteral("%1  %2").arg(b.tooltip, QString::number(b.value, 'f', 4)), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return PlotWidget::event(e);
}

}  // namespace kv::gui
