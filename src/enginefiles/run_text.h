#pragma once
// The Run command's rewrites of the editor text and the Engine command text it shows.
// Texts are the core's form: lines separated by CR LF.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kv {

// The name marker that ends every input file the Run command writes.
std::string nameMarker(std::string_view name);  // "PROC STOP /* MODELNAME='" + name + "' */;"

// The NAME= and PROC STOP below are those the Engine reads (findInputPlaces): not inside a
// comment or the title, words in any case.
//
// Puts the name after the NAME= of the PROC ESTIMATE statement: the old name, up to the last
// ";" on its line (where the Engine ends it, so blanks inside it go too), else up to the first
// character of code 32 or less or the end of the text, gives way to the new one.
// Nothing when the text holds no such NAME=.
std::optional<std::string> putModelName(std::string_view text, std::string_view name);

// Keeps the text up to and including its PROC STOP and puts
// " /* MODELNAME='" + name + "' */;" + CR LF after it; everything that followed PROC STOP is
// dropped. Nothing when the text holds no "PROC STOP".
std::optional<std::string> putNameMarker(std::string_view text, std::string_view name);

// Whether the text can be run: Error (with a message for the user) when it holds no NAME= in its
// PROC ESTIMATE statement, no PROC STOP, or its NAME= comes after PROC STOP (the name would be
// dropped with the rest). Ask this before a model number is consumed.
Status checkRunText(std::string_view text);

// Both rewrites in order (the new editor text), or the Error of checkRunText.
Result<std::string> prepareRunText(std::string_view text, std::string_view name);

// The bytes of the input file for a prepared text: the text followed by one CR LF (so the file
// ends with the name marker line, CR LF, and one empty line).
std::string runInputFileText(std::string_view preparedText);

// The default name offered for model n: "model" + NNN.
std::string defaultModelName(long long n);

// The answer that skips the run: "model000".
inline constexpr std::string_view kSkipRunAnswer = "model000";

// The confirmation text before a run: the program that will be started (directly, no command
// interpreter), the folder it runs in and the line it reads on its standard input:
// "Varnholt fits the model in FOLDER:\n\n  PROGRAM\n\nreading \"i=INPUT l=LISTING\" on its standard
// input."
std::string runConfirmationText(std::string_view program, std::string_view folder, std::string_view inputFile,
                                std::string_view listingFile);

// The directory as it goes into the Engine's command text: enclosed in double quotes when it
// contains a blank, otherwise unchanged.
std::string quoteProgramDir(std::string_view dir);

// The title of the confirmation box: "Current directory=" + the current directory.
std::string confirmationTitle(std::string_view currentDirectory);

}  // namespace kv
