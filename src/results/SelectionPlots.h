#pragma once
// The model-selection plots, drawn with QPainter so that the same drawing goes to the screen,
// to a PNG image and to an SVG file:
//   EstimatesPlot  one PIM row's estimates (or one derived quantity's) with 95% intervals
//                  against year, for up to two series side by side (the selected model and
//                  the model average);
//   WeightsPlot    the Akaike weights (or the differences in the criterion) of the best
//                  ranked models as horizontal bars, best on top, each named beside its bar.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

namespace kv::gui {

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlotWidget(QWidget* parent = nullptr);
    // Draws the plot into `area` of any paint device.
    virtual void paintPlot(QPainter& painter, const QRectF& area) const = 0;
    // The plot at the widget's size as an image (twice the pixels, for print), and as SVG text.
    QImage image() const;
    QByteArray svg(const QString& title) const;
    // True when there is nothing to draw.
    virtual bool empty() const = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct PlotPoint {
    double x = 0;  // year, or entry when the row does not run by year
    double estimate = 0;
    std::optional<double> lcl, ucl;
    bool fixed = false;       // drawn open: a value the model fixes, not an estimate
    bool atBoundary = false;  // drawn open and crossed: at 0 or 1, without an interval
};

struct PlotSeries {
    QString label;
    QColor color;
    std::vector<PlotPoint> points;
};

class EstimatesPlot : public PlotWidget {
    Q_OBJECT
public:
    explicit EstimatesPlot(QWidget* parent = nullptr);
    // `note` stands under the legend (how the intervals were made).
    void setPlot(const QString& title, const QString& xTitle, std::vector<PlotSeries> series,
                 const QString& note = QString());
    const std::vector<PlotSeries>& series() const { return series_; }
    const QString& note() const { return note_; }
    const QString& xTitle() const { return xTitle_; }
    // The legend as painted on `device` at the widget's width: one string a line, its items
    // joined by "|"; and whether every line fits beside the value axis (nothing is cut).
    QStringList legendLineTexts(const QPaintDevice* device) const;
    bool legendFits(const QPaintDevice* device) const;
    // The value axis and its title. For probabilities (the default) it runs from 0 to the
    // smallest of 0.1, 0.2, 0.5 and 1 that holds every estimate and interval with a little
    // room, so a value near 0 keeps readable ticks; for other values (years between calves)
    // from 0 to a round value above the highest.
    void setValueAxis(const QString& title, bool probability);
    bool probabilityAxis() const { return probability_; }
    const QString& valueTitle() const { return valueTitle_; }
    double axisTop() const;
    void paintPlot(QPainter& painter, const QRectF& area) const override;
    bool empty() const override;

private:
    double legendLineWidth(const QPaintDevice* device, const QString& line) const;
    QString title_, xTitle_, note_;
    QString valueTitle_ = QStringLiteral("Estimate (95% interval)");
    bool probability_ = true;
    std::vector<PlotSeries> series_;
};

struct PlotBar {
    QString label;    // beside the bar: "#12 SRV-C(t) PI(.)" (elided to fit)
    QString tooltip;  // the model's whole name
    double value = 0;
};

class WeightsPlot : public PlotWidget {
    Q_OBJECT
public:
    explicit WeightsPlot(QWidget* parent = nullptr);
    void setPlot(const QString& title, const QString& yTitle, std::vector<PlotBar> bars);
    const std::vector<PlotBar>& bars() const { return bars_; }
    const QString& title() const { return title_; }
    void paintPlot(QPainter& painter, const QRectF& area) const override;
    bool empty() const override { return bars_.empty(); }

protected:
    bool event(QEvent* event) override;

private:
    int barAt(const QPointF& pos) const;
    QString title_, yTitle_;
    std::vector<PlotBar> bars_;
};

}  // namespace kv::gui
