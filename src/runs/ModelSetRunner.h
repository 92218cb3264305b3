#pragma once
// A model set fitting in the desktop program: a timer drives the core's run (which never waits),
// so the program's windows go on drawing and taking events while the Engines work. A progress
// box with Cancel shows how far the set is; it is modal to the whole program, so nothing can
// change the project or take a model number while the set runs. Each fitted model is reported
// as it comes (modelFitted), the end once (finished) after a message that sums the run up.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "runs/model_set_run.h"

namespace kv::gui {

class ModelSetRunner : public QObject {
    Q_OBJECT
public:
    // Takes the prepared run; start() begins it.
    ModelSetRunner(QWidget* window, std::unique_ptr<kv::ModelSetRun> run);
    ~ModelSetRunner() override;

    void start();
    // What Cancel does: stops the running Engines and ends the run; finished models stay.
    void cancel();
    // Ends the run after an error of the caller's (the project could not be saved); the caller
    // has told the user why.
    void stop();

    kv::ModelSetRun& run() { return *run_; }
    QProgressDialog* progress() const { return progress_; }

signals:
    // A model was fitted: its table row (its number in the last cell).
    void modelFitted(const kv::TableRow& row, long long number);
    // The run is over, and the user was told how it went.
    void finished();

private:
    void tick();
    void showProgress();
    void end();
    QString summary() const;

    QPointer<QWidget> window_;
    std::unique_ptr<kv::ModelSetRun> run_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> progress_;
    QStringList failures_;  // "name: why", one per failed model
    bool inTick_ = false;
    bool cancelled_ = false;
    bool stopped_ = false;
    bool ended_ = false;
};

}  // namespace kv::gui
