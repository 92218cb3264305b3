// The main window's part that belongs to the data windows: the editor, the data summary and
// the simulation windows and the menu items that open them.
#include "app/MainForm.h"

namespace kv::gui {

struct MainForm::DataParts {};

void MainForm::DataPartsDeleter::operator()(DataParts* p) const { delete p; }

MainForm::DataParts& MainForm::dataParts() {
    if (!data_) data_.reset(new DataParts);
    return *data_;
}

void MainForm::presetBatchConversion() {}

void MainForm::seedRandomSource() {}

Form_edit* MainForm::formEdit() { return nullptr; }

Form_smrz* MainForm::formSmrz() { return nullptr; }

Form_sim* MainForm::formSim() { return nullptr; }

void MainForm::unloadFormEdit() {}

void MainForm::unloadFormSmrz() {}

void MainForm::menu_open_caphis_Click() {}

void MainForm::menu_open_mis_Click() {}

void MainForm::menu_sim_input_Click() {}

void MainForm::menu_edit_Click() {}

}  // namespace kv::gui
