#pragma once
// The Engine refitting one model with a parametric-bootstrap goodness-of-fit test
// ("b=REPS s=SEED" after its input and listing), watched from a timer so the program keeps
// drawing, behind a progress box with Cancel that measures the replicates done from the
// Engine's progress lines (the process must be started with its output kept). Cancel stops the Engine before it replaces the
// listing, so the model's listing and results file stay as they were.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <optional>
#include <string>

#include "runs/engine_process.h"

namespace kv::gui {

class BootstrapRunner : public QObject {
    Q_OBJECT
public:
    // `title` is the progress box's; the refit of a model with standard errors runs here too.
    BootstrapRunner(QWidget* window, kv::EngineProcess process, QString progressText,
                    QString title = QStringLiteral("Bootstrap goodness of fit"));
    ~BootstrapRunner() override;

    void start();
    void cancel();
    QProgressDialog* progress() const { return progress_; }

signals:
    // The Engine ended by itself (`exit`), or was stopped by Cancel (nothing).
    void finished(const std::optional<kv::EngineExit>& exit);

private:
    void poll();
    void end(const std::optional<kv::EngineExit>& exit);

    QPointer<QWidget> window_;
    kv::EngineProcess process_;
    QString text_;
    QString title_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> progress_;
    std::string output_;  // the Engine's output not yet taken as whole lines
    QString lastDone_;    // ", 40 of 1000 replicates" once the Engine said so
    bool ended_ = false;
};

}  // namespace kv::gui
