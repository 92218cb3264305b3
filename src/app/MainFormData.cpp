// The main window's part that belongs to the data windows: the editor, the data summary and
// the simulation windows, the menu items that open them, and the program's random generator.
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <memory>

#include "app/MainForm.h"
#include "common/numbers.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "editor/Form_edit.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "simulation/Form_sim.h"
#include "summary/Form_smrz.h"
#include "summary/capture_history.h"

namespace kv::gui {

namespace {

void message(QWidget* parent, const QString& text, Icon icon = Icon::None) {
    dialogs().message(parent, text, QString(), Buttons::Ok, icon);
}

// A window is discarded after the command that asks for it has returned, since that command may
// be one of the window's own.
template <typename W>
void discard(QPointer<W>& window) {
    if (!window) return;
    W* old = window;
    window = nullptr;
    old->hide();
    old->deleteLater();
}

// The text of a file as the editor shows it: every line followed by CR LF.
kv::Result<QString> readInputText(const QString& path) {
    auto lines = kv::readLines(toPath(path));
    if (!lines) return lines.error();
    return fromBytes(kv::joinLinesCrlf(*lines));
}

}  // namespace

struct MainForm::DataParts {
    // Seeded once at start-up; every simulation goes on with the same sequence.
    std::unique_ptr<kv::UniformSource> random;
    QPointer<Form_edit> edit;
    QPointer<Form_smrz> smrz;
    QPointer<Form_sim> sim;

    ~DataParts() {
        delete edit.data();
        delete smrz.data();
        delete sim.data();
    }
};

void MainForm::DataPartsDeleter::operator()(DataParts* p) const { delete p; }

MainForm::DataParts& MainForm::dataParts() {
    if (!data_) data_.reset(new DataParts);
    return *data_;
}

void MainForm::presetBatchConversion() { formSmrz()->chk_wgts->setChecked(true); }

void MainForm::seedRandomSource() {
    const auto seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    dataParts().random = std::make_unique<kv::Mt19937Source>(seed);
}

// The data windows are windows of their own (no parent): they are found by their own names and
// live until they are unloaded or the main window goes.
Form_edit* MainForm::formEdit() {
    DataParts& d = dataParts();
    if (!d.edit) d.edit = new Form_edit(this);
    return d.edit;
}

Form_smrz* MainForm::formSmrz() {
    DataParts& d = dataParts();
    if (!d.smrz) d.smrz = new Form_smrz(this);
    return d.smrz;
}

Form_sim* MainForm::formSim() {
    DataParts& d = dataParts();
    if (!d.random) seedRandomSource();
    if (!d.sim) d.sim = new Form_sim(this, d.random.get());
    return d.sim;
}

void MainForm::unloadFormEdit() { discard(dataParts().edit); }

void MainForm::unloadFormSmrz() { discard(dataParts().smrz); }

void MainForm::menu_open_caphis_Click() {
    kv::Module1& m = module1_;
    if (!enterProjectFolder()) return;
    const std::string previousFile = m.DataFile;
    const double previousYears = m.YearCount;
    if (m.BatchMode == 0) {
        const QString chosen = dialogs().openFile(this, QDir::currentPath(), QString(), QString());
        // A cancelled dialog leaves the name it was given.
        m.DataFile = chosen.isEmpty() ? std::string("*.*") : toBytes(chosen);
    }
    m.YearCount = 0;
    if (m.DataFile == "*.*") return;

    const QString dataFile = fromBytes(m.DataFile);
    auto preview = kv::previewCaptureFile(toPath(dataFile));
    if (!preview) {
        // The data file in use stays the one that was read last.
        m.DataFile = previousFile;
        m.YearCount = previousYears;
        message(this, QStringLiteral("Can't read the data file: %1").arg(fromBytes(preview.error().describe())),
                Icon::Warning);
        return;
    }
    m.YearCount = preview->yearCount;
    formSmrz()->showPreview(*preview, dataFile);
}

void MainForm::menu_open_mis_Click() {
    kv::Module1& m = module1_;
    if (!enterProjectFolder()) return;
    const std::string previousFile = m.DataFile;
    if (m.BatchMode == 0) {
        const QString chosen = dialogs().openFile(this, QDir::currentPath(),
                                                  QStringLiteral("Varnholt input (*.mis);;All files (*)"), QString());
        m.DataFile = chosen.isEmpty() ? std::string("*.mis") : toBytes(chosen);
    }
    if (m.DataFile == "*.mis") return;

    const QString path = fromBytes(m.DataFile);
    auto text = readInputText(path);
    if (!text) {
        m.DataFile = previousFile;
        message(this, QStringLiteral("Can't read the input file: %1").arg(fromBytes(text.error().describe())),
                Icon::Warning);
        return;
    }
    Form_edit* editor = formEdit();
    editor->setText(*text);
    editor->setWindowTitle(path);
    m.SimulatedData = 0;
    editor->show();
    editor->raise();
}

void MainForm::menu_sim_input_Click() {
    Form_sim* sim = formSim();
    sim->show();
    sim->raise();
}

void MainForm::menu_edit_Click() {
    kv::Module1& m = module1_;
    const auto selected = selectedModel();
    if (!selected) {
        message(this, QStringLiteral("There is no model in the table to load into the editor."));
        return;
    }
    if (!enterProjectFolder()) return;
    auto text = readInputText(selected->inputFile);
    if (!text) {
        message(this, QStringLiteral("Can't load model \"%1\": %2")
                          .arg(selected->name, fromBytes(text.error().describe())),
                Icon::Warning);
        return;
    }
    m.ModelInputFile = toBytes(selected->inputFile);
    // The data summary window's text area serves as the loader's buffer and keeps the text.
    formSmrz()->setPreviewText(*text);
    Form_edit* editor = formEdit();
    editor->setText(*text);
    editor->show();
    editor->raise();
    editor->setWindowTitle(QStringLiteral("Edit '") + selected->inputFile + QLatin1Char('\''));
}

}  // namespace kv::gui
