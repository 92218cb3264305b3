// File > Write report...: the report for the paper (report/report.h) into the folder of the page
// the user names, with a PNG beside each SVG figure for a word processor.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStatusBar>
#include <QSvgRenderer>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "platform/Text.h"
#include "project/ProjectFolder.h"
#include "report/report.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

// The figure drawn at twice its size, for a sharp picture in print; empty when it cannot be drawn.
QByteArray pngOfSvg(const std::string& svg) {
    // The size is passed along, so the bytes are taken by length and not up to a first zero byte.
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    if (!renderer.isValid()) return {};
    // The picture is scaled through the image's size, since render() fills the whole painter area:
    // a 300 x 200 figure gives 600 x 400 pixels.
    QImage image(renderer.defaultSize() * 2, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the ground must be filled before drawing.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

void MainWindow::onWriteReportClicked() {
    if (!session_.isProjectOpen()) return;
    const QString folder = projectFolder(session_);
    // The project folder is only where the dialog starts; the report is still built from it when
    // the page goes elsewhere.
    const QString page = dialogs().saveFile(this, folder, QStringLiteral("HTML pages (*.html);;All files (*)"),
                                            QString::fromLatin1(kv::kReportPageName));
    if (page.isEmpty()) return;
    kv::ReportOptions options;
    options.date = kv::todayText();
    auto report = kv::buildReport(toPath(folder), options);
    if (!report) {
        message(this, QStringLiteral("No report was written: %1").arg(fromBytes(report.error().describe())), Icon::Warning);
        return;
    }
    const QFileInfo target(page);
    const QString out = target.absolutePath();
    // A failure here ends the command before any PNG is made.
    if (kv::Status written = kv::writeReport(*report, toPath(out), toBytes(target.fileName())); !written) {
        message(this, QStringLiteral("The report was not written whole: %1").arg(fromBytes(written.error().describe())),
                Icon::Warning);
        return;
    }
    QStringList failed;
    for (const kv::ReportFile& f : report->files) {
        const QString name = fromBytes(f.name);
        if (!name.endsWith(QStringLiteral(".svg"))) continue;
        const QByteArray png = pngOfSvg(f.bytes);
        // The last four characters, ".svg", make way for the new ending: "fit.svg" gives
        // "fit.png".
        QSaveFile file(QDir(out).filePath(name.chopped(4) + QStringLiteral(".png")));
        // The order matters: an empty picture never opens the file, and QSaveFile replaces an
        // existing PNG only at commit(), so a short write leaves the old one in place. One failed
        // figure does not stop the others.
        if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
            failed << name;
    }
    if (!failed.isEmpty())
        message(this, QStringLiteral("The report was written, but no PNG was made of %1.").arg(failed.join(QStringLiteral(", "))),
                Icon::Warning);
    // Shown even after the PNG warning. One is taken off the count for the page itself: 4 entries
    // show as 3.
    statusBar()->showMessage(QStringLiteral("Report written: %1 with %2 files beside it")
                                 .arg(QDir::toNativeSeparators(target.absoluteFilePath()))
                                 .arg(report->files.size() - 1),
                             15000);
}

}  // namespace kv::gui
