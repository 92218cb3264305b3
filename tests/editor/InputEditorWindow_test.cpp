// The editor window: its menus, the parameter-structure commands at the caret, the two loaders
// (the selected model, any input file) with their failures, and Close.
#include <QMenuBar>
#include <QTextCursor>

#include "DataWindowsFixture.h"

namespace kvtest {
namespace {

using kv::gui::Question;

// An input text with a non-ASCII title, so that characters and bytes differ before the rows.
const QString kInput = QStringLiteral(
    "proc title 'Kälber am Fjord';\r\n"
    "proc model addcell strata=2 nyrs=5 npar=10;\r\n"
    "PIM;\r\n"
    "PSI-CC; 10 3 3 3;\r\n"
    "SRV-C; 5 6 7 8;\r\n"
    "PI; 05 06;\r\n"
    "P1-C;  8   8 8 8 8;\r\n"
    "PROC STOP;");

// The text box holds its lines with LF ends while setText() and text() deal in CRLF, so carets are
// placed by positions in the box's plain text and whole texts are compared through text().
class EditorTest : public DataWindowsTest {
protected:
    // Needs startInProject() first, since the editor comes from form_. While the editor stays open
    // the main window hands out the same one, so a second call replaces the text of the first.
    InputEditorWindow* editorWith(const QString& crlfText) {
        InputEditorWindow* editor = form_->inputEditor();
        editor->setText(crlfText);
        editor->show();
        return editor;
    }

    // Puts the caret `offset` characters after the first `anchor` of the editor's text.
    static void caretAt(InputEditorWindow* editor, const QString& anchor, int offset) {
        // The search runs over LF text, so an anchor cannot contain CRLF, and positions found here
        // are smaller than those in the CRLF string by one for each line before the row.
        const qsizetype at = editor->textBox->toPlainText().indexOf(anchor);
        // ASSERT leaves this helper only, not the calling test: a missing anchor is recorded as a
        // failure and the test goes on with the caret where it was.
        ASSERT_GE(at, 0) << anchor.toStdString();
        // textCursor() returns a copy, so the move has no effect until setTextCursor() hands the
        // copy back.
        QTextCursor c = editor->textBox->textCursor();
        c.setPosition(static_cast<int>(at) + offset);
        editor->textBox->setTextCursor(c);
    }
};

TEST_F(EditorTest, WindowHasItsCaptionAndMenus) {
    startInProject();
    InputEditorWindow* editor = form_->inputEditor();
    EXPECT_EQ(editor->windowTitle(), "Edit window");
    QStringList menus;
    // Joining object name and caption lets one comparison check names, captions and order
    // together. An entry of the menu bar without a menu would give a null menu() here.
    for (QAction* a : editor->menuBar()->actions()) menus << a->menu()->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(menus, QStringList({"menu_edit=Edit", "menu_run=Run", "menu_close=Close"}));
    const std::pair<const char*, const char*> items[] = {{"menu_constant", "Constant"},
                                                         {"menu_time", "Time"},
                                                         {"menu_inc", "Increment"},
                                                         {"menu_renumber", "Renumber parameters"},
                                                         {"menu_run_varnholt", "Varnholt"},
                                                         {"menu_close_edit", "this window"}};
    for (const auto& [name, caption] : items) {
        auto* a = editor->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(), QLatin1String(caption));
    }
}

// Constant repeats the row's first index, Time counts up from it and Increment adds one to each
// index. Besides the new row, every case checks that the other lines are untouched, that the caret
// stays in the row and that the command can be undone.
TEST_F(EditorTest, ParameterCommandsRewriteTheRowAtTheCaret) {
    struct Case {
        const char* anchor;  // the row
        int offset;          // caret position in the row
        const char* command;
        const char* row;     // the row afterwards
    };
    // Offsets count from the first letter of the anchor: in "PSI-CC; 10 3 3 3;" offset 9 falls
    // between the digits of 10. The rewritten row is normalised too: "05 06" comes back as "5 5"
    // without leading zeros, and the runs of blanks in the P1-C row shrink to one.
    const Case cases[] = {
        {"PSI-CC;", 9, "menu_time", "PSI-CC; 10 11 12 13;"},
        {"SRV-C;", 8, "menu_constant", "SRV-C; 5 5 5 5;"},
        {"SRV-C;", 6, "menu_inc", "SRV-C; 6 7 8 9;"},        // caret right after the opening ";"
        {"SRV-C;", 14, "menu_constant", "SRV-C; 5 5 5 5;"},  // caret before the closing ";"
        {"PI;", 5, "menu_constant", "PI; 5 5;"},
        {"P1-C;", 10, "menu_time", "P1-C; 8 9 10 11 12;"},
    };
    startInProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " on " + c.anchor);
        InputEditorWindow* editor = editorWith(kInput);
        caretAt(editor, QString::fromUtf8(c.anchor), c.offset);
        editor->findChild<QAction*>(QLatin1String(c.command))->trigger();

        const QString anchor = QString::fromUtf8(c.anchor);
        QStringList expected = kInput.split(QStringLiteral("\r\n"));
        // The semicolon belongs to the anchor, so "PI;" picks the PI row and not "PIM;". Lines
        // that do not match stay as they are in kInput, which makes the comparison cover the whole
        // text.
        for (QString& line : expected)
            if (line.startsWith(anchor)) line = QString::fromUtf8(c.row);
        EXPECT_EQ(editor->text(), expected.join(QStringLiteral("\r\n")));
        // The caret stays in the row, and Undo takes the command back.
        const int caret = editor->textBox->textCursor().position();
        const QString text = editor->textBox->toPlainText();
        // Searching backwards from caret - 1 finds the line break before the caret's row, which
        // must be the one in front of the anchor. This works only for rows after the first line,
        // as all rows in the table are.
        EXPECT_EQ(text.lastIndexOf(QLatin1Char('\n'), caret - 1), text.indexOf(QLatin1Char('\n') + anchor));
        // One undo has to restore the full text, so a command must reach the text box as a single
        // undo step.
        editor->textBox->undo();
        EXPECT_EQ(editor->text(), kInput);
    }
}

// The text has no semicolon, so there is no statement for a command to work on. The three commands
// must then do nothing, and do it without a message.
TEST_F(EditorTest, ParameterCommandsLeaveTextWithoutAStatementAlone) {
    startInProject();
    const QString text = QStringLiteral("PIM\r\nSRV-C 5 6 7\r\n");
    InputEditorWindow* editor = editorWith(text);
    // Caret 0 is the start of the text; caret 8 lies inside "SRV-C" on the second line, since
    // "PIM" and its LF take up the first four positions.
    for (int caret : {0, 8}) {
        caretAt(editor, QStringLiteral("PIM"), caret);
        for (QAction* a : {editor->constantAction, editor->timeAction, editor->incrementAction}) a->trigger();
        EXPECT_EQ(editor->text(), text);
    }
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(EditorTest, LoadsTheSelectedModelsInputFile) {
    MainWindow& f = startInProject(QStringLiteral("project"), threeModels());
    writeBytes(inProject(QStringLiteral("modelinp.003")), "first\r\nsecond\r\nthird");
    writeBytes(inProject(QStringLiteral("modelinp.001")), "model one\r\n");
    // Text placed by setText() does not count as an edit of the user's, so loading a model over it
    // asks nothing; the last check of this test relies on that.
    editorWith(QStringLiteral("unsaved changes"));

    // Grid rows count from 1 here: row 3 is the model of modelinp.003 and row 1 that of
    // modelinp.001.
    f.resultsGrid->setRow(3);
    f.editInputAction->trigger();
    auto* editor = shownWindow<InputEditorWindow>("Form_edit");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit 'modelinp.003'");
    // The file has no line end after "third"; the editor's text gains one.
    EXPECT_EQ(editor->text(), "first\r\nsecond\r\nthird\r\n");
    EXPECT_EQ(f.session().modelInputFile, "modelinp.003");
    // Loading also fills the preview of the data summary window, though that window itself must
    // stay hidden.
    EXPECT_EQ(f.dataSummary()->previewText(), editor->text());
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);

    f.resultsGrid->setRow(1);
    f.editInputAction->trigger();
    // A second load goes into the window that is already open and does not create another.
    EXPECT_EQ(shownWindow<InputEditorWindow>("Form_edit"), editor);
    EXPECT_EQ(editor->text(), "model one\r\n");
    EXPECT_EQ(editor->windowTitle(), "Edit 'modelinp.001'");
    EXPECT_TRUE(dialogs_->questions().empty());
}

// modelinp.002 is never written, so row 2 names a model whose input is not on disk. A failed load
// must neither show the editor nor record the file name in the session.
TEST_F(EditorTest, LoadingAMissingModelFileOrFromAnEmptyTableSaysSo) {
    MainWindow& f = startInProject(QStringLiteral("project"), threeModels());
    f.resultsGrid->setRow(2);
    f.editInputAction->trigger();
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"Can't load model \"phi(.)\": modelinp.002: cannot open the file: No such file or directory"}));
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    EXPECT_EQ(f.session().modelInputFile, "");

    startInProject(QStringLiteral("empty"));
    // Drops the message of the first half, so that the comparison below sees only what the empty
    // table causes.
    dialogs_->clearRecord();
    form_->editInputAction->trigger();
    EXPECT_EQ(dialogs_->messages(), QStringList({"There is no model in the table to load into the editor."}));
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
}

TEST_F(EditorTest, OpensAnyInputFileThroughTheFileDialog) {
    MainWindow& f = startInProject();
    const QString file = QDir(folder(QStringLiteral("inputs"))).filePath(QStringLiteral("my model.mis"));
    writeBytes(file, "proc title 'x';\nPROC STOP;");  // LF line ends are read too
    // Set beforehand so that the check for false below proves that opening a file clears the flag.
    f.session().simulatedData = true;
    dialogs_->answerOpenFile(file);
    f.openInputFileAction->trigger();

    auto* editor = shownWindow<InputEditorWindow>("Form_edit");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), file);
    EXPECT_EQ(editor->text(), "proc title 'x';\r\nPROC STOP;\r\n");
    EXPECT_EQ(f.session().dataFile, file.toStdString());
    EXPECT_FALSE(f.session().simulatedData);
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    const Question& q = dialogs_->questions()[0];
    // The dialog starts in the project folder even though the file chosen lies elsewhere.
    EXPECT_EQ(q.directory, project_);
    // The project's own model inputs (modelinp.NNN) are offered too.
    EXPECT_EQ(q.filter, "Varnholt input (*.mis *.inp modelinp.*);;All files (*)");
}

// Cancel and a failed read must both leave the session as it was: dataFile keeps "*.mis" and
// simulatedData stays true. Only the failed read says something.
TEST_F(EditorTest, CancelledOrUnreadableInputFileShowsNoEditor) {
    MainWindow& f = startInProject();
    f.session().simulatedData = true;
    // An empty file name stands for Cancel in the file dialog.
    dialogs_->answerOpenFile(QString());
    f.openInputFileAction->trigger();
    EXPECT_EQ(f.session().dataFile, "*.mis");
    EXPECT_TRUE(f.session().simulatedData);
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    EXPECT_TRUE(dialogs_->messages().isEmpty());

    const QString missing = path(QStringLiteral("nothing.mis"));
    dialogs_->answerOpenFile(missing);
    f.openInputFileAction->trigger();
    EXPECT_EQ(dialogs_->messages(),
              QStringList({QStringLiteral("Can't read the input file: %1: cannot open the file: No such file or directory")
                               .arg(missing)}));
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    EXPECT_TRUE(f.session().simulatedData);
    EXPECT_EQ(f.session().dataFile, "*.mis") << "the data file is what it was before";
}

TEST_F(EditorTest, CloseDiscardsTheWindowAndItsText) {
    MainWindow& f = startInProject();
    InputEditorWindow* editor = editorWith(QStringLiteral("some text"));
    // A caption of its own makes the old window distinguishable: the default caption further down
    // can then only come from a new window.
    editor->setWindowTitle(QStringLiteral("somewhere"));
    QPointer<InputEditorWindow> old(editor);
    editor->closeAction->trigger();
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    // The window may be destroyed later than the close itself, so this keeps the event loop
    // running until the guarded pointer turns null, for at most five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000);
    InputEditorWindow* fresh = f.inputEditor();
    EXPECT_EQ(fresh->windowTitle(), "Edit window");
    EXPECT_TRUE(fresh->text().isEmpty());
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(EditorTest, TitleBarCloseDoesWhatEachWindowsCloseDoes) {
    MainWindow& f = startInProject();
    // The editor is discarded, as by Close > this window.
    InputEditorWindow* editor = editorWith(QStringLiteral("some text"));
    editor->setWindowTitle(QStringLiteral("somewhere"));
    QPointer<InputEditorWindow> old(editor);
    // close() returns true when the window accepts the close event. Nothing was edited since
    // setText(), so no question stands in the way.
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000);
    EXPECT_EQ(f.inputEditor()->windowTitle(), "Edit window");
    EXPECT_TRUE(f.inputEditor()->text().isEmpty());

    // The data summary and simulation windows are hidden and keep what was typed, as by Close.
    DataSummaryWindow* summary = f.dataSummary();
    summary->show();
    summary->yearCountBox->setText(QStringLiteral("7"));
    EXPECT_TRUE(summary->close());
    // The same pointer and the kept "7" show that this window was only hidden, unlike the editor
    // above.
    EXPECT_EQ(f.dataSummary(), summary);
    EXPECT_EQ(summary->yearCountBox->text(), "7");
    SimulationWindow* sim = f.simulation();
    sim->show();
    EXPECT_TRUE(sim->close());
    EXPECT_EQ(shownWindow("Form_sim"), nullptr);
    EXPECT_EQ(f.simulation(), sim);
    EXPECT_TRUE(dialogs_->questions().empty());
}

// A converted model for three years: the PIM rows, an identity design and starting values.
const QString kModel = QStringLiteral(
    "proc model addcell strata=2 nyrs=3 npar=10;\r\n"
    "PROC ESTIMATE NOVAR NAME=m;\r\n"
    "PIM;\r\n"
    "PSI-CC; 0 0;\r\n"
    "SRV-C; 1 1;\r\n"
    "PSI-NC; 2 2;\r\n"
    "P1-C; 3 3 3;\r\n"
    "P2-C; 3 3 3;\r\n"
    "design matrix rows=3 cols=3 identity;\r\n"
    "initial; .9 .5 .4;\r\n"
    "PROC STOP;");

TEST_F(EditorTest, CommandThatMakesRowsShareParametersWarns) {
    startInProject();
    InputEditorWindow* editor = editorWith(kModel);
    // Time on SRV-C gives it index 2, PSI-NC's.
    caretAt(editor, QStringLiteral("SRV-C; 1"), 8);
    // Time turns "1 1" into "1 2", and 2 is already the index of PSI-NC, so two rows that were
    // separate now share a parameter.
    editor->timeAction->trigger();
    EXPECT_NE(editor->text().indexOf(QStringLiteral("SRV-C; 1 2;")), -1);
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    const Question& q = dialogs_->questions()[0];
    EXPECT_EQ(q.title, "Rows share parameters");
    EXPECT_NE(q.text.indexOf(QStringLiteral("SRV-C and PSI-NC: index 2")), -1) << q.text.toStdString();
    // Both rows hold index 3 from the start. The warning names only sharing that the command
    // itself brought about.
    EXPECT_EQ(q.text.indexOf(QStringLiteral("P1-C and P2-C")), -1) << "they shared before";

    // Constant takes it back: no new sharing, no warning.
    dialogs_->clearRecord();
    editor->constantAction->trigger();
    EXPECT_EQ(editor->text(), kModel);
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(EditorTest, RenumberGivesEveryRowItsOwnIndicesAndUndoTakesItBack) {
    startInProject();
    InputEditorWindow* editor = editorWith(kModel);
    caretAt(editor, QStringLiteral("SRV-C"), 2);
    editor->renumberAction->trigger();
    QString expected = kModel;
    // P1-C keeps index 3 and P2-C, which shared it, moves to 4. The design grows from 3 to 4 rows
    // and columns, and the new index starts from the value of the one it was split from, .4. Index
    // 0 of PSI-CC stays and has no starting value.
    expected.replace(QStringLiteral("P2-C; 3 3 3;"), QStringLiteral("P2-C; 4 4 4;"))
        .replace(QStringLiteral("rows=3 cols=3"), QStringLiteral("rows=4 cols=4"))
        .replace(QStringLiteral("initial; .9 .5 .4;"), QStringLiteral("initial; .9 .5 .4 .4;"));
    EXPECT_EQ(editor->text(), expected);
    EXPECT_TRUE(dialogs_->questions().empty());
    // Renumbering changes three separate lines, yet one undo must take all of them back.
    editor->textBox->undo();
    EXPECT_EQ(editor->text(), kModel);

    // A design of its own is refused with a message, the text unchanged.
    QString general = kModel;
    // Three rows on two columns are no identity design, so a new index would have no evident row
    // of its own here.
    general.replace(QStringLiteral("design matrix rows=3 cols=3 identity;"),
                    QStringLiteral("design matrix rows=3 cols=2;\r\n1 0;\r\n0 1;\r\n1 1;"));
    editor->setText(general);
    editor->renumberAction->trigger();
    EXPECT_EQ(editor->text(), general);
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_NE(dialogs_->messages()[0].indexOf(QStringLiteral("identity design matrix only")), -1);
}

TEST_F(EditorTest, ClosingWithUnsavedEditsAsksFirst) {
    startInProject();
    InputEditorWindow* editor = editorWith(kModel);
    // Offset 7 puts the caret just behind the first 3 of the P1-C row.
    caretAt(editor, QStringLiteral("P1-C; 3"), 7);
    editor->incrementAction->trigger();  // P1-C 4 4 4: an edit
    ASSERT_TRUE(editor->hasUnsavedEdits());

    // No keeps the window and the text, by the menu and by the title bar.
    dialogs_->answer(Answer::No).answer(Answer::No);
    editor->closeAction->trigger();
    // close() returns false when the window refuses the close event, which is how the answer No
    // reaches the caller.
    EXPECT_FALSE(editor->close());
    EXPECT_EQ(shownWindow<InputEditorWindow>("Form_edit"), editor);
    EXPECT_NE(editor->text().indexOf(QStringLiteral("P1-C; 4 4 4;")), -1);
    const Question& asked = dialogs_->questions().back();
    EXPECT_EQ(asked.buttons, kv::gui::Buttons::YesNo);
    EXPECT_EQ(asked.defaultButton, Answer::No) << "Enter keeps the edits";

    // Yes lets them go.
    QPointer<InputEditorWindow> old(editor);
    dialogs_->answer(Answer::Yes);
    editor->closeAction->trigger();
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000);
}

TEST_F(EditorTest, NoBreakSpacesAndLatin1StayInTheText) {
    startInProject();
    // The literal is split after \xA0 because a hex escape takes in every hex digit that follows,
    // and the "d" of "du" is one.
    const QString text = QString::fromUtf8("proc title '\xC3\x89tude\xC2\xA0" "du fjord';\r\nPROC STOP;\r\n");
    InputEditorWindow* editor = editorWith(text);
    // Qt's toPlainText() turns a no-break space into a plain blank, so text() has to preserve the
    // character in another way.
    EXPECT_EQ(editor->text(), text) << "a no-break space is not a blank";
    editor->setText(QString::fromLatin1("x\xA0y\r\n"), kv::gui::Encoding::Latin1);
    EXPECT_EQ(editor->encoding(), kv::gui::Encoding::Latin1);
    // In Latin-1 the no-break space is the single byte A0; written as UTF-8 it would be C2 A0 and
    // the comparison would fail.
    EXPECT_EQ(kv::gui::toBytes(editor->text(), editor->encoding()), "x\xA0y\r\n");
}

}  // namespace
}  // namespace kvtest
