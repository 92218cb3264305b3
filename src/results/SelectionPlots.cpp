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
    if (!(span > 0)) return 1;
    const double raw = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * magnitude) return m * magnitude;
    return 10 * magnitude;
}

QString tickText(double v, double step) {
    int decimals = 0;
    while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
        ++decimals;
    return QString::number(v, 'f', decimals);
}

void drawTitle(QPainter& p, const QRectF& area, const QString& title) {
    QFont f = p.font();
    f.setBold(true);
    p.save();
    p.setFont(f);
    p.drawText(QRectF(area.left(), area.top() + 4, area.width(), 22), Qt::AlignHCenter | Qt::AlignVCenter, title);
    p.restore();
}

void drawEmpty(QPainter& p, const QRectF& area, const QString& text) {
    p.setPen(QColor(110, 110, 110));
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// Horizontal grid lines and their labels on the left of `plot`, from lo to hi.
void drawValueAxis(QPainter& p, const QRectF& plot, double lo, double hi, const QString& title) {
    const double step = niceStep(hi - lo, 5);
    p.save();
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9 * step; v += step) {
        const double y = plot.bottom() - (v - lo) / (hi - lo) * plot.height();
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRectF(plot.left() - 52, y - 9, 46, 18), Qt::AlignRight | Qt::AlignVCenter, tickText(v, step));
    }
    p.translate(plot.left() - 64, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -18, plot.height(), 18), Qt::AlignCenter, title);
    p.restore();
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
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPlot(p, rect());
}

QImage PlotWidget::image() const {
    constexpr int kScale = 2;
    QImage out(size() * kScale, QImage::Format_ARGB32);
    out.setDevicePixelRatio(kScale);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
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
    generator.setTitle(title);
    {
        QPainter p(&generator);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font());
        paintPlot(p, QRectF(QPointF(0, 0), QSizeF(size())));
    }
    return bytes;
}

// ---- EstimatesPlot ------------------------------------------------------------------------------

EstimatesPlot::EstimatesPlot(QWidget* parent) : PlotWidget(parent) { setObjectName(QStringLiteral("estimatesPlot")); }

void EstimatesPlot::setPlot(const QString& title, const QString& xTitle, std::vector<PlotSeries> series,
                            const QString& note) {
    title_ = title;
    xTitle_ = xTitle;
    series_ = std::move(series);
    note_ = note;
    update();
}

bool EstimatesPlot::empty() const {
    return std::all_of(series_.begin(), series_.end(), [](const PlotSeries& s) { return s.points.empty(); });
}

void EstimatesPlot::setValueAxis(const QString& title, bool probability) {
    valueTitle_ = title;
    probability_ = probability;
    update();
}

double EstimatesPlot::axisTop() const {
    double highest = 0;
    for (const auto& s : series_)
        for (const auto& pt : s.points) highest = std::max({highest, pt.estimate, pt.ucl.value_or(0)});
    if (!probability_) {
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
    if (crossed) {
        p.drawLine(at + QPointF(-4, -4), at + QPointF(4, 4));
        p.drawLine(at + QPointF(-4, 4), at + QPointF(4, -4));
    }
    p.restore();
}

}  // namespace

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
    const double yMax = axisTop();
    const QRectF plot(area.left() + 84, area.top() + 74, area.width() - 102, area.height() - 122);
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
    const int every = std::max(1, static_cast<int>(std::ceil(28.0 / slot)));
    for (double x = xMin; x <= xMax + 1e-9; x += 1) {
        if (static_cast<long long>(x - xMin) % every != 0) continue;
        p.drawText(QRectF(xAt(x) - 30, plot.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(static_cast<long long>(x)));
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + 24, plot.width(), 18), Qt::AlignCenter, xTitle_);
    p.restore();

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
            drawMarker(p, QPointF(x, yAt(pt.estimate)), i % 2 == 1, s.color, pt.fixed || pt.atBoundary, pt.atBoundary);
        }
        p.restore();
    }

    // The legend, above the plot: the series, what the open marks mean, how the intervals were made.
    p.save();
    double lx = plot.left();
    const double ly = area.top() + 34;
    auto legendText = [&](const QString& text, double x, double y) {
        p.setPen(QColor(40, 40, 40));
        const double w = p.fontMetrics().horizontalAdvance(text);
        p.drawText(QRectF(x, y - 9, w + 4, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
        return w;
    };
    for (std::size_t i = 0; i < series_.size(); ++i) {
        drawMarker(p, QPointF(lx + 5, ly), i % 2 == 1, series_[i].color, false, false);
        lx += 14 + legendText(series_[i].label, lx + 14, ly) + 24;
    }
    double mx = plot.left();
    const double my = ly + 18;
    if (anyFixed) {
        drawMarker(p, QPointF(mx + 5, my), false, QColor(90, 90, 90), true, false);
        mx += 14 + legendText(QStringLiteral("fixed"), mx + 14, my) + 18;
    }
    if (anyBoundary) {
        drawMarker(p, QPointF(mx + 5, my), false, QColor(90, 90, 90), true, true);
        mx += 14 + legendText(QStringLiteral("at a boundary (no interval)"), mx + 14, my) + 18;
    }
    if (!note_.isEmpty()) {
        const double room = plot.right() - mx;
        legendText(p.fontMetrics().elidedText(note_, Qt::ElideRight, static_cast<int>(std::max(room, 40.0))), mx, my);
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
    if (!(hi > 0)) hi = 1;
    hi *= 1.08;
    const double step = niceStep(hi, 5);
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
                       p.fontMetrics().elidedText(bars_[i].label, Qt::ElideRight, static_cast<int>(names - 6)));
    }
    p.restore();
}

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
            QToolTip::showText(help->globalPos(), QStringLiteral("%1  %2").arg(b.tooltip, QString::number(b.value, 'f', 4)), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return PlotWidget::event(e);
}

}  // namespace kv::gui
