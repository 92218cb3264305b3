#include "runs/BootstrapRunner.h"

namespace kv::gui {

namespace {

constexpr int kPollIntervalMs = 50;

QString elapsedText(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

BootstrapRunner::BootstrapRunner(QWidget* window, kv::EngineProcess process, QString progressText)
    : QObject(window), window_(window), process_(std::move(process)), text_(std::move(progressText)) {
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &BootstrapRunner::poll);
}

BootstrapRunner::~BootstrapRunner() {
    timer_.stop();
    delete progress_.data();
    // A runner dropped while the Engine works stops it (EngineProcess's own destructor).
}

void BootstrapRunner::start() {
    progress_ = new QProgressDialog(window_);
    progress_->setObjectName(QStringLiteral("BootstrapProgress"));
    progress_->setWindowTitle(QStringLiteral("Bootstrap goodness of fit"));
    // Modal to the program: nothing may delete, rename or refit the model meanwhile.
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setRange(0, 0);  // the Engine does not say how far it is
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
    if (progress_) progress_->setLabelText(text_ + QStringLiteral("\n%1 elapsed").arg(elapsedText(clock_.elapsed())));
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
