#pragma once
// The Run command of the editor window: numbers and names the model in the editor, writes its
// input file, runs the Engine in the project folder and reads the listing. The editor reports
// the model through its modelRun signal (the listing's summary and the new row of the results
// table) and the end of the command through runEnded (the project is saved, the editor closed).
#include <QString>
#include <string>
#include <vector>

namespace kv {
class Session;
}

namespace kv::gui {

class InputEditorWindow;

// A model the Engine fitted.
struct ModelRun {
    QString listingFile;  // its name in the project folder
    QString summary;      // the listing's summary, CR LF line ends
    std::vector<std::string> row;  // its results-table row, its name in the bytes of its files
};

// `suggestedName`: what the name box offers instead of the numbered default (a built model's
// formulas).
void runModel(kv::Session& session, InputEditorWindow& editor, const QString& suggestedName = QString());

}  // namespace kv::gui
