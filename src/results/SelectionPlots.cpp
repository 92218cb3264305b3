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

void EstimatesPlot::setPlot(const QString& title, const QString& xTitle, std::vector<PlotSeries> series) {
    title_ = title;
    xTitle_ = xTitle;
    series_ = std::move(series);
    update();
}

bool EstimatesPlot::empty() const {
    return std::all_of(series_.begin(), series_.end(), [](const PlotSeries& s) { return s.points.empty(); });
}

void EstimatesPlot::paintPlot(QPainter& p, const QRectF& area) const {
    p.fillRect(area, Qt::white);
    drawTitle(p, area, title_);
    if (empty()) {
        drawEmpty(p, area, QStringLiteral("No estimates to show: choose a model with results and a parameter."));
        return;
    }
    double xMin = 1e300, xMax = -1e300, highest = 0;
    for (const auto& s : series_)
        for (const auto& pt : s.points) {
            xMin = std::min(xMin, pt.x);
            xMax = std::max(xMax, pt.x);
            highest = std::max({highest, pt.estimate, pt.ucl.value_or(0)});
        }
    // The value axis starts at 0 and ends at a round value a little above the highest interval,
    // never above 1 for probabilities.
    double yMax = highest > 0 ? highest * 1.15 : 1;
    if (highest <= 1) yMax = std::min(yMax, 1.0);
    const double yStep = niceStep(yMax, 5);
    yMax = std::ceil(yMax / yStep - 1e-9) * yStep;
    const QRectF plot(area.left() + 84, area.top() + 56, area.width() - 102, area.height() - 104);
    if (plot.width() < 40 || plot.height() < 40) return;
    drawValueAxis(p, plot, 0, yMax, QStringLiteral("Estimate (95% interval)"));

    // One slot per x value; the series stand side by side within it.
    const double slotCount = xMax - xMin + 1;
    const double slot = plot.width() / slotCount;
    auto xAt = [&](double x) { return plot.left() + (x - xMin + 0.5) * slot; };
    auto yAt = [&](double v) { return plot.bottom() - v / yMax * plot.height(); };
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
        p.setBrush(s.color);
        for (const auto& pt : s.points) {
            const double x = xAt(pt.x) + offset;
            if (pt.lcl && pt.ucl) {
                const double y1 = yAt(*pt.lcl), y2 = yAt(*pt.ucl);
                p.drawLine(QPointF(x, y1), QPointF(x, y2));
                p.drawLine(QPointF(x - cap, y1), QPointF(x + cap, y1));
                p.drawLine(QPointF(x - cap, y2), QPointF(x + cap, y2));
            }
            const double y = yAt(pt.estimate);
            if (i % 2 == 0) p.drawEllipse(QPointF(x, y), 4, 4);
            else p.drawRect(QRectF(x - 4, y - 4, 8, 8));
        }
        p.restore();
    }

    // The legend, above the plot.
    p.save();
    double lx = plot.left();
    const double ly = area.top() + 34;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const PlotSeries& s = series_[i];
        p.setPen(QPen(s.color, 1.6));
        p.setBrush(s.color);
        if (i % 2 == 0) p.drawEllipse(QPointF(lx + 5, ly), 4, 4);
        else p.drawRect(QRectF(lx + 1, ly - 4, 8, 8));
        p.setPen(QColor(40, 40, 40));
        const QString text = s.label;
        const double w = p.fontMetrics().horizontalAdvance(text);
        p.drawText(QRectF(lx + 14, ly - 9, w + 4, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
        lx += 14 + w + 24;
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

QRectF barsArea(const QRectF& area) {
    return QRectF(area.left() + 84, area.top() + 40, area.width() - 102, area.height() - 88);
}

}  // namespace

void WeightsPlot::paintPlot(QPainter& p, const QRectF& area) const {
    p.fillRect(area, Qt::white);
    drawTitle(p, area, title_);
    if (bars_.empty()) {
        drawEmpty(p, area, QStringLiteral("No ranked models."));
        return;
    }
    const QRectF plot = barsArea(area);
    if (plot.width() < 40 || plot.height() < 40) return;
    double hi = 0;
    for (const auto& b : bars_) hi = std::max(hi, b.value);
    if (!(hi > 0)) hi = 1;
    hi *= 1.08;
    const double step = niceStep(hi, 5);
    hi = std::ceil(hi / step - 1e-9) * step;
    drawValueAxis(p, plot, 0, hi, yTitle_);
    // A few bars carry their values; many would crowd them.
    const bool values = bars_.size() <= 12;
    const double slot = plot.width() / static_cast<double>(bars_.size());
    const int every = std::max(1, static_cast<int>(std::ceil(30.0 / slot)));
    p.save();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const double x = plot.left() + slot * static_cast<double>(i);
        const double h = bars_[i].value / hi * plot.height();
        const double width = std::min(slot * 0.7, 56.0);
        p.fillRect(QRectF(x + (slot - width) / 2, plot.bottom() - h, width, h), QColor(52, 101, 164));
        if (values) {
            p.setPen(QColor(40, 40, 40));
            p.drawText(QRectF(x, plot.bottom() - h - 18, slot, 16), Qt::AlignHCenter | Qt::AlignBottom,
                       QString::number(bars_[i].value, 'f', 3));
        }
        if (static_cast<int>(i) % every == 0) {
            p.setPen(QColor(60, 60, 60));
            p.drawText(QRectF(x + slot / 2 - 30, plot.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop,
                       bars_[i].label);
        }
    }
    p.drawText(QRectF(plot.left(), plot.bottom() + 24, plot.width(), 18), Qt::AlignCenter,
               QStringLiteral("Model (#), best first"));
    p.restore();
}

int WeightsPlot::barAt(const QPointF& pos) const {
    const QRectF plot = barsArea(QRectF(rect()));
    if (bars_.empty() || !plot.contains(pos)) return -1;
    const int i = static_cast<int>((pos.x() - plot.left()) / (plot.width() / static_cast<double>(bars_.size())));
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
