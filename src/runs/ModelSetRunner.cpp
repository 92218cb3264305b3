#include "runs/ModelSetRunner.h"

#include "platform/Dialogs.h"
#include "platform/ProgressBox.h"
#include "platform/Text.h"

namespace kv::gui {

namespace {

// Often enough that a model of 15 ms does not wait long for its successor, seldom enough to
// cost nothing.
constexpr int kStepIntervalMs = 10;

}  // namespace

ModelSetRunner::ModelSetRunner(QWidget* window, std::unique_ptr<kv::ModelSetRun> run)
    : QObject(window), window_(window), run_(std::move(run)) {
    timer_.setInterval(kStepIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &ModelSetRunner::tick);
}

ModelSetRunner::~ModelSetRunner() {
    timer_.stop();
    delete progress_.data();
}

void ModelSetRunner::start() {
    // Modal to the program: the table fills while the set runs, but no command can change the
    // project, its numbers or its folder meanwhile.
    progress_ = runProgressBox(window_, QStringLiteral("ModelSetProgress"), QStringLiteral("Fitting the model set"));
    progress_->setRange(0, static_cast<int>(run_->total()));
    connect(progress_, &QProgressDialog::canceled, this, &ModelSetRunner::cancel);
    clock_.start();
    showProgress();
    progress_->show();
    timer_.start();
    tick();
}

void ModelSetRunner::tick() {
    // A message box opened while a model is taken (a failed save), or the progress box taking
    // events, runs the event loop and so this timer again: the step in hand finishes first.
    if (inTick_ || ended_) return;
    inTick_ = true;
    for (const kv::ModelSetEvent& e : run_->step()) {
        if (e.kind == kv::ModelSetEvent::Kind::Fitted) {
            emit modelFitted(e.row, e.run.number);
        } else if (e.kind == kv::ModelSetEvent::Kind::Failed) {
            failures_ << fromBytes(e.run.name) + QStringLiteral(": ") + fromBytes(e.message);
        }
        if (stopped_) break;
    }
    const auto over = [this] { return stopped_ || cancelled_ || run_->finished() || run_->fatal(); };
    // A modal progress box takes pending events when its value is set: a Cancel among them
    // is seen below.
    if (!over()) showProgress();
    inTick_ = false;
    if (over()) end();
}

void ModelSetRunner::showProgress() {
    if (!progress_) return;
    const double elapsed = static_cast<double>(clock_.elapsed()) / 1000.0;
    progress_->setLabelText(
        fromBytes(kv::modelSetProgressText(run_->done(), run_->total(), run_->failed(), elapsed)));
    progress_->setValue(static_cast<int>(run_->done()));
}

void ModelSetRunner::cancel() {
    if (ended_) return;
    cancelled_ = true;
    run_->cancel();
    if (!inTick_) end();
}

void ModelSetRunner::stop() {
    if (ended_) return;
    stopped_ = true;
    run_->cancel();
    if (!inTick_) end();
}

void ModelSetRunner::end() {
    if (ended_) return;
    ended_ = true;
    timer_.stop();
    if (!run_->finished()) run_->cancel();
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
    if (!stopped_) {
        const bool bad = run_->fatal() || !failures_.isEmpty();
        dialogs().message(window_, summary(), QStringLiteral("Model set"), Buttons::Ok,
                          bad ? Icon::Warning : Icon::Information);
    }
    emit finished();
}

QString ModelSetRunner::summary() const {
    const kv::ModelSetRun& r = *run_;
    QString text;
    if (r.fatal()) {
        text = QStringLiteral("The model set stopped: %1\n%2 of %3 models were fitted and added to the table.")
                   .arg(fromBytes(r.fatal()->describe()))
                   .arg(r.fitted())
                   .arg(r.total());
    } else if (cancelled_) {
        text = QStringLiteral("Cancelled: %1 of %2 models were fitted and added to the table; the others were not "
                              "run. Fitting the same set again fits only those.")
                   .arg(r.fitted())
                   .arg(r.total());
    } else {
        text = QStringLiteral("%1 of %2 models were fitted and added to the table.").arg(r.fitted()).arg(r.total());
    }
    if (r.foundListed() > 0)
        text += QStringLiteral("\n%1 of them were taken from listings already in the project folder.").arg(r.foundListed());
    if (!failures_.isEmpty())
        text += QStringLiteral("\n\nThese models failed:\n") + failures_.join(QLatin1Char('\n'));
    return text;
}

}  // namespace kv::gui
