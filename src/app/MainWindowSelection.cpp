// The main window's model-selection tab: the results table stays the first tab and the one
// shown at start; the selection view is the second. The view follows the results table: a
// project opened or rebuilt, a model run, deleted or renamed all change the table's rows, and
// the view takes them (and their results files) when it is shown, so a user who never opens
// the tab never waits for it.
#include <QStatusBar>
#include <QScrollArea>
#include <QTimer>

#include "app/MainWindow.h"
#include "project/ProjectFolder.h"
#include "results/ResultsGrid.h"
#include "results/SelectionView.h"

namespace kv::gui {

QWidget* MainWindow::buildResultsTabs(QWidget* parent) {
    resultsTabs = new QTabWidget(parent);
    resultsTabs->setObjectName(QStringLiteral("resultsTabs"));
    resultsTabs->setDocumentMode(true);
    resultsTabs->addTab(resultsGrid, QStringLiteral("Results"));
    // The view scrolls inside its tab, so its controls never make the main window wider than a
    // small screen.
    selectionTab = new QScrollArea(resultsTabs);
    selectionTab->setObjectName(QStringLiteral("selectionTab"));
    selectionTab->setWidgetResizable(true);
    selectionTab->setFrameShape(QFrame::NoFrame);
    selectionView = new SelectionView(selectionTab);
    selectionTab->setWidget(selectionView);
    resultsTabs->addTab(selectionTab, QStringLiteral("Model selection"));
    resultsTabs->setCurrentIndex(0);

    QAbstractItemModel* rows = resultsGrid->tableModel();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, this, &MainWindow::scheduleSelectionRefresh);
    connect(rows, &QAbstractItemModel::dataChanged, this, &MainWindow::scheduleSelectionRefresh);
    connect(rows, &QAbstractItemModel::modelReset, this, &MainWindow::scheduleSelectionRefresh);
    connect(selectionView, &SelectionView::refitWithStandardErrorsRequested, this, &MainWindow::refitWithStandardErrors);
    connect(selectionView, &SelectionView::statusMessage, this,
            [this](const QString& text) { statusBar()->showMessage(text, 8000); });
    connect(resultsTabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (resultsTabs->widget(index) == selectionTab) refreshSelectionView();
    });
    return resultsTabs;
}

// Several changes in a row (a rebuild, a model set) give one refresh, after them.
void MainWindow::scheduleSelectionRefresh() {
    if (selectionRefreshPending_ || resultsTabs->currentWidget() != selectionTab) return;
    selectionRefreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        selectionRefreshPending_ = false;
        if (resultsTabs->currentWidget() == selectionTab) refreshSelectionView();
    });
}

void MainWindow::refreshSelectionView() {
    selectionView->setProject(session_.hasProjectFolder() ? projectFolder(session_) : QString(), resultsGrid->modelRows());
}

}  // namespace kv::gui
