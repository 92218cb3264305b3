#include "runs/BootstrapRunner.h"

#include "platform/ProgressBox.h"

namespace kv::gui {

namespace {

constexpr int kPollIntervalMs = 50;

QString elapsedText(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

BootstrapRunner::BootstrapRunner(QWidget* window, kv::EngineProcess process, QString progressText, QString title)
    : QObject(window), window_(window), process_(std::move(process)), text_(std::move(progressText)),
      title_(std::move(title)) {
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &BootstrapRunner::poll);
}

BootstrapRunner::~BootstrapRunner() {
    timer_.stop();
    delete progress_.data();
    // A runner dropped while the Engine works stops it (EngineProcess's own destructor).
}

void BootstrapRunner::start() {
    // Modal to the program: nothing may delete, rename or refit the model meanwhile.
    progress_ = runProgressBox(window_, QStringLiteral("BootstrapProgress"), title_);
    progress_->setRange(0, 0);  // until the Engine's first progress line
    progress_->setLabelText(text_);
    connect(progress_, &QProgressDialog::canceled, this, &BootstrapRunner::cancel);
    clock_.start();
    progress_->show();
    timer_.start();
}

void BootstrapRunner::poll() {
    if (ended_) return;
    if (auto exit = process_.poll()) {
        end(exit);
        return;
    }
    if (!progress_) return;
    // Whole lines only: a line cut between two reads would give a wrong count.
    output_ += process_.takeOutput();
    const std::size_t lastLine = output_.rfind('\n');
    QString done;
    if (lastLine != std::string::npos) {
        if (auto p = kv::lastBootstrapProgress(std::string_view(output_).substr(0, lastLine + 1))) {
            progress_->setRange(0, static_cast<int>(std::min<long long>(p->replicates, 1000000)));
            progress_->setValue(static_cast<int>(std::min<long long>(p->done, 1000000)));
            done = QStringLiteral(", %1 of %2 replicates").arg(p->done).arg(p->replicates);
        }
        output_.erase(0, lastLine + 1);
    }
    if (!done.isEmpty()) lastDone_ = done;
    progress_->setLabelText(text_ + QStringLiteral("\n%1 elapsed%2").arg(elapsedText(clock_.elapsed()), lastDone_));
}

void BootstrapRunner::cancel() {
    if (ended_) return;
    process_.stop();
    end(std::nullopt);
}

void BootstrapRunner::end(const std::optional<kv::EngineExit>& exit) {
    ended_ = true;
    timer_.stop();
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
    emit finished(exit);
}

}  // namespace kv::gui
