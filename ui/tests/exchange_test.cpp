// Copying results in other formats and pasting matrices from other tools, on the offscreen
// platform. The clipboard, the error box and the note box are replaced, so nothing waits.
#include "Form1.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <memory>

// Each test gets a new window from init, with the clipboard, the error box and the note box routed
// into the members below. cleanup destroys the window.
class ExchangeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    // What the window would have shown in its error box and its note box, in order. Tests compare
    // whole lists, so one extra message fails them.
    QStringList errors, notes;
    QString clipboard;

    // Blocks on the event loop until the worker's end has been delivered and the window no longer
    // counts as running.
    void Idle() {
        while (form->Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // A title that FindCommand does not know fails the test here, but QVERIFY returns only from
    // this helper, not from its caller.
    void Run(const char* title) {
        const Unit1::CommandInfo* c = Unit1::FindCommand(title);
        QVERIFY(c);
        form->SpeedButton(c->button)->click();
        while (form->Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The first action whose text matches exactly, or null when none does.
    static QAction* Item(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

  private slots:
    // Every test starts from start-up defaults, with pane A and pane B each holding the 3x3
    // identity.
    void init() {
        form = std::make_unique<TForm1>();
        // Pins the separator the core writes numbers with, which every expected clipboard text
        // below uses.
        form->calc.decimalSeparator = '.';
        errors.clear();
        notes.clear();
        clipboard.clear();
        form->ShowError = [this](const QString& m) { errors << m; };
        form->ConfirmQuit = [] { return true; }; // typed operands are not asked about
        form->ShowNote = [this](const QString& m) { notes << m; };
        form->ReadClipboard = [this] { return clipboard; };
        form->WriteClipboard = [this](const QString& t) { clipboard = t; };
    }
    void cleanup() { form.reset(); }

    void copyResultAsSitsInTheResultPanesMenu() {
        const QList<QAction*> items = form->PopupMenu3->actions();
        // Copy result as must sit directly after Copy in the result pane's menu.
        QCOMPARE(items.indexOf(form->CopyResultAs->menuAction()), items.indexOf(form->Copy2) + 1);
        QStringList formats;
        for (QAction* a : form->CopyResultFull->actions()) formats << a->text();
        QCOMPARE(formats, QStringList({"LaTeX", "CSV", "TSV (spreadsheet)", "Octave/MATLAB",
                                       "NumPy", "Markdown", "JSON"}));
        // The full-digit formats hang as a submenu inside Copy result as.
        QVERIFY(form->CopyResultAs->actions().contains(form->CopyResultFull->menuAction()));
    }

    void copiesTheBlockUnderTheCursorElseTheLast() {
        form->RichEdit1->setPlainText("1 2\n3 4");
        // A is [1 2; 3 4], so the pane holds A's block first and inv(A)'s block, [-2 1; 1.5 -0.5],
        // last.
        Run("A");
        Run("inv(A)");
        // No block asked for: the last one.
        Item(form->CopyResultAs, "Octave/MATLAB")->trigger();
        QVERIFY(form->Running()); // the copy is made on the worker, not the window's thread
        Idle();
        QCOMPARE(clipboard, QString("[-2 1; 1.5 -0.5]\n"));
        // The context menu over the first block's second row copies that block.
        const QTextBlock row = form->RichEdit3->document()->findBlockByNumber(2);
        QTextCursor at(row);
        emit form->RichEdit3->customContextMenuRequested(form->RichEdit3->cursorRect(at).center());
        // Closing the menu without a choice still keeps the block it was opened over for the copy
        // triggered next.
        form->PopupMenu3->close();
        Item(form->CopyResultAs, "CSV")->trigger();
        Idle(); // the copy is made on the worker
        QCOMPARE(clipboard, QString("1,2\n3,4\n"));
        // Full digits from the second submenu.
        form->RichEdit1->setPlainText("3");
        // A is now the 1x1 matrix 3, so inv(A) is one third.
        Run("inv(A)");
        // A point far below every line of text lies in no block, so the copy falls back to the
        // last block.
        emit form->RichEdit3->customContextMenuRequested(QPoint(-1, 100000));
        form->PopupMenu3->close();
        Item(form->CopyResultFull, "NumPy")->trigger();
        Idle(); // the copy is made on the worker
        // Twenty digits after the point, the last one rounded up.
        QCOMPARE(clipboard, QString("np.array([[0.33333333333333333334]])\n"));
        QVERIFY(errors.isEmpty());
    }

    void aRefusedOrMissingResultCopiesNothing() {
        // An empty pane has no block to copy, which gives the first error.
        Item(form->CopyResultAs, "JSON")->trigger();
        Idle(); // the copy is made on the worker
        form->RichEdit1->setPlainText("1 2 3");
        // inv of the 1x3 matrix ends without numbers in its block, which gives the second error.
        Run("inv(A)");
        Item(form->CopyResultAs, "JSON")->trigger();
        Idle(); // the copy is made on the worker
        QCOMPARE(errors, QStringList({"The result holds no numbers to copy",
                                      "The result holds no numbers to copy"}));
        QVERIFY(clipboard.isEmpty());
    }

    void pasteMatrixReplacesThePaneOrLeavesIt() {
        const QList<QAction*> items = form->PopupMenu1->actions();
        // Paste matrix sits directly after Paste in pane A's menu, and pane B's item carries
        // Ctrl+Shift+V.
        QCOMPARE(items.indexOf(form->PasteMatrix1), items.indexOf(form->Paste1) + 1);
        QCOMPARE(form->PasteMatrix2->shortcut(), QKeySequence("Ctrl+Shift+V"));

        // NumPy's nested lists become one text row per inner list.
        clipboard = "np.array([[1, 2.5], [3, 4]])";
        form->PasteMatrix1->trigger();
        QCOMPARE(form->RichEdit1->toPlainText(), QString("1 2.5\n3 4"));
        // One undo brings back the identity, so the paste is a single undoable edit.
        form->RichEdit1->undo();
        QCOMPARE(form->RichEdit1->toPlainText(), QString("1 0 0\n0 1 0\n0 0 1"));

        // The second row is shorter than the first: the error box names the line, and pane B keeps
        // its text.
        clipboard = "1,2\n3";
        form->PasteMatrix2->trigger();
        QCOMPARE(errors, QStringList({"Line 2: this row has 1 element, but the first row has 2"}));
        QCOMPARE(form->RichEdit2->toPlainText(), QString("1 0 0\n0 1 0\n0 0 1"));

        clipboard = "1,5";
        form->PasteMatrix2->trigger();
        // This paste raises exactly one note.
        QCOMPARE(form->RichEdit2->toPlainText(), QString("1 5"));
        QCOMPARE(notes.size(), 1);
    }

    void ctrlShiftVPastesIntoTheFocusedPane() {
        form->show();
        // A key click reaches the focused pane only while the window is active, even on the
        // offscreen platform.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->RichEdit2->setFocus();
        // LaTeX bmatrix text, with '&' between cells.
        clipboard = "\\begin{bmatrix} 5 & 6 \\end{bmatrix}";
        QTest::keyClick(form->RichEdit2, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(form->RichEdit2->toPlainText(), QString("5 6"));
        // Only the focused pane changes; pane A keeps the identity.
        QCOMPARE(form->RichEdit1->toPlainText(), QString("1 0 0\n0 1 0\n0 0 1"));
    }
};

// QTEST_MAIN creates the QApplication the window needs and runs each private slot as a test, with
// init before it and cleanup after it.
QTEST_MAIN(ExchangeTest)
#include "exchange_test.moc"
