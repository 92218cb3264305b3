#pragma once
// The main window: the results table, the project-folder panel, the menus, and the shared
// variables every other window reaches through it.
#include <QAction>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <memory>
#include <optional>

#include "app/module1.h"

namespace kv {
enum class SortOrder;
}

namespace kv::gui {

class Form_edit;
class Form_smrz;
class Form_sim;
class Form_output;
class ResultsGrid;

// The model a command acts on: the row where the grid's selection ends.
struct SelectedModel {
    int row = 0;          // grid row, >= 1
    QString name;         // cell (row, 0)
    QString number;       // cell (row, 7), as written
    QString inputFile;    // "modelinp." + number in pattern "000"
    QString listingFile;  // "modelout." + number in pattern "000"
};

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    // Start-up, once, before the window is first shown. `argumentText` is the program's
    // arguments joined with blanks. Returns false when the program must end: the command line
    // was not "infile,outfile,nyrs" (the usage message was shown and exit status 2 requested).
    bool load(const QString& argumentText);

    // ---- what the other windows use ------------------------------------------------------
    kv::Module1& module1() { return module1_; }
    const kv::Module1& module1() const { return module1_; }
    // The project folder (`mydir`), empty while none is known.
    QString mydirText() const;
    // Makes `mydir` the working directory. False (after a message) when it cannot be.
    bool enterProjectFolder();
    // The program directory without the quotes ProgramDir may carry.
    QString programDirectory() const { return programDirBare_; }
    // Appends a TAB-separated row to the results table.
    void addItem(const QString& tabSeparated);
    // The Save command: writes the project file whole. Shows its own message on failure.
    bool saveProject();
    // The selected model, or nothing when the table holds no model row.
    std::optional<SelectedModel> selectedModel() const;
    // True when a project file is named (its last 12 characters are "varnholt.prj").
    bool projectIsOpen() const;

    // Single instances of the other windows, created on first use.
    Form_edit* formEdit();
    Form_smrz* formSmrz();
    Form_sim* formSim();
    Form_output* formOutput();
    void unloadFormEdit();
    void unloadFormSmrz();
    void unloadFormOutput();
    // Whether the output window currently exists (without creating it).
    bool hasFormOutput() const { return !formOutput_.isNull(); }

    // ---- controls, by their names --------------------------------------------------------
    QLineEdit* mydir;  // hidden field holding the project folder
    ResultsGrid* MSFlexGrid1;

    QMenu* menu_file;
    QAction* menu_new_project;
    QAction* menu_open_caphis;
    QAction* menu_open_mis;
    QAction* menu_save_project;
    QAction* menu_quit;
    QAction* mnu_recent1;
    QMenu* menu_sim;
    QAction* menu_sim_input;
    QMenu* menu_edit1;
    QAction* menu_edit;
    QAction* menu_copyclip;
    QAction* menu_fix_files;
    QMenu* menu_view;
    QAction* menu_view_output;
    QAction* menu_view_full;
    QMenu* menu_sort;
    QAction* menu_sort_by_name;
    QAction* menu_sort_by_loglik;
    QAction* menu_sort_by_aic;
    QAction* menu_sort_by_chisq;
    QAction* menu_sort_by_number;
    QMenu* menu_model;
    QAction* menu_delete_mod;
    QAction* menu_rename_mod;

    // The project-folder panel.
    QGroupBox* Frame1;
    QComboBox* Drive1;
    QTreeView* Dir1;
    QListView* File1;
    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* cmd_create;
    QPushButton* cmd_open_prj;
    QPushButton* cmd_rebuild;
    QPushButton* cmd_cancel;

    // The folder the panel's buttons work on: the entry highlighted in Dir1, else the folder
    // Dir1 shows.
    QString selectedFolder() const;
    // Shows `folder` in Dir1 and highlights it (what a user's click does).
    void selectFolder(const QString& folder);
    QFileSystemModel* dirModel() const { return dirModel_; }
    QFileSystemModel* fileModel() const { return fileModel_; }

public slots:
    // File menu
    void menu_new_project_Click();
    void menu_open_caphis_Click();  // data windows
    void menu_open_mis_Click();     // data windows
    void menu_save_project_Click();
    void menu_quit_Click();
    void mnu_recent1_Click();
    // Simulate, Edit
    void menu_sim_input_Click();  // data windows
    void menu_edit_Click();       // data windows
    void menu_copyclip_Click();
    void menu_fix_files_Click();
    // View
    void menu_view_output_Click();  // ShowModelSummary
    void menu_view_full_Click();
    // Sort
    void menu_sort_by_name_Click();
    void menu_sort_by_loglik_Click();
    void menu_sort_by_aic_Click();
    void menu_sort_by_chisq_Click();
    void menu_sort_by_number_Click();
    // Model
    void menu_delete_mod_Click();
    void menu_rename_mod_Click();
    // Panel
    void Drive1_Change();
    void cmd_create_Click();
    void cmd_open_prj_Click();
    void cmd_rebuild_Click();
    void cmd_cancel_Click();
    // Grid
    void MSFlexGrid1_KeyPress(int code);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildPanel();
    void setUpGrid();
    void showPanel(bool show);
    void enableProjectMenus();
    void openProject(const QString& folder);
    void writeSettings(const QString& folder);
    void showModelSummary();
    void deleteSelectedModel();
    void sortBy(int col, int colSel, kv::SortOrder order);
    void reportSkippedFiles(const QStringList& missing);

    // Defined with the data windows (MainFormData.cpp).
    void presetBatchConversion();  // the command line was accepted
    void seedRandomSource();       // start-up seeds the program's random source
    struct DataParts;
    struct DataPartsDeleter {
        void operator()(DataParts* p) const;
    };
    DataParts& dataParts();
    std::unique_ptr<DataParts, DataPartsDeleter> data_;

    kv::Module1 module1_;
    QString programDirBare_;
    QFileSystemModel* dirModel_;
    QFileSystemModel* fileModel_;
    QPointer<Form_output> formOutput_;
};

}  // namespace kv::gui
