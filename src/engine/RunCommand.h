#pragma once
// The Run command of the editor window: numbers and names the model in the editor, writes its
// input file, runs the Engine, reads the listing into a new row of the results table, saves the
// project and closes the editor.
namespace kv::gui {

class MainForm;
class Form_edit;

void runModel(MainForm& main, Form_edit& editor);

}  // namespace kv::gui
