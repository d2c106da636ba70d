// The window on the offscreen platform: layout, bindings, shortcuts, the worker thread and
// the adapter between the widgets and the calculator core. The dialogs, the error box and the
// desktop's "open" are replaced, so nothing here waits for a user; a run on the worker is
// waited for by running the event loop until it has ended.
#include "Form1.h"
#include "Pictures.h"
#include "ProgressDialog.h"

#include "Rozurad2/Cancel.h"
#include "Unit1/Errors.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <new>

// Each test gets a new window from init, with its error box, file dialogs, URL opening and quit
// question routed into the members below. cleanup destroys the window again.
class FormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    // Messages the error box would have shown, in order.
    QStringList errors;
    // Each file dialog the window asked to run, in order. ChooseFile answers every one with
    // `answer`, and an empty answer acts as a cancelled dialog.
    QList<QFileDialog*> dialogs;
    QString answer;
    // URLs the window asked the desktop to open.
    QList<QUrl> urls;
    // How often the quit question was asked, and the answer it gives.
    int quitQuestions = 0;
    bool quitAnswer = true;

    // Runs the event loop until the running command or Auto has ended.
    void Idle() {
        while (form->Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Clicks, then waits until the run it started has been delivered, so the pane can be read at
    // once.
    void Click(QToolButton* b) {
        b->click();
        Idle();
    }
    // An n x n matrix of small integers, no two rows alike.
    static QString SquareText(int n) {
        QString text;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                text += QString::number((i * 7 + j * 13 + i * j) % 19 - 9) + (j + 1 < n ? " " : "");
            text += '\n';
        }
        return text;
    }
    // The panes and fields, to show that a run leaves them as they were.
    QStringList Inputs() const {
        return {form->RichEdit1->toPlainText(), form->RichEdit2->toPlainText(), form->Edit1->text(),
                form->ComboBox1->currentText()};
    }

    // One item per line of the pane. A trailing newline gives an empty last item.
    QStringList ResultLines() const { return form->RichEdit3->toPlainText().split('\n'); }
    QString CoreResult() const {
        // The core's text ends in a newline whenever it has lines and the pane's does not, so one
        // character is chopped before the two are compared.
        return QString::fromStdString(form->calc.result.Text())
            .chopped(form->calc.result.LineCount() ? 1 : 0);
    }
    void ShowActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        // Shortcuts, focus and key clicks need an active window, even on the offscreen platform.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // The toolbar action whose hint equals the text. Separators are skipped.
    QAction* ToolAction(const QString& hint) const {
        for (QAction* a : form->ToolBar3->actions())
            if (!a->isSeparator() && a->toolTip() == hint) return a;
        return nullptr;
    }
    void ClickTool(const QString& hint) {
        QAction* a = ToolAction(hint);
        QVERIFY2(a, qPrintable(hint));
        // Clicks the action's own button on the toolbar, so the binding under test is the
        // toolbar's, not the menu's.
        QTest::mouseClick(form->ToolBar3->widgetForAction(a), Qt::LeftButton);
    }

  private slots:
    // Start-up defaults for every test: an identity in each pane, x = 1, precision 3, and no
    // recorded dialogs, URLs or quit questions.
    void init() {
        form = std::make_unique<TForm1>();
        errors.clear();
        dialogs.clear();
        answer.clear();
        urls.clear();
        form->ShowError = [this](const QString& m) { errors << m; };
        // Records the dialog and returns the prepared answer instead of showing it.
        form->ChooseFile = [this](QFileDialog& d) {
            dialogs << &d;
            return answer;
        };
        form->OpenUrl = [this](const QUrl& u) { urls << u; };
        quitQuestions = 0;
        quitAnswer = true;
        // Quitting is allowed and counted unless a test sets quitAnswer to false.
        form->ConfirmQuit = [this] {
            ++quitQuestions;
            return quitAnswer;
        };
    }
    void cleanup() { form.reset(); }

    void startUp() {
        ShowActive();
        QCOMPARE(form->windowTitle(), QString("Velmora " VELMORA_VERSION));
        // The fixed central size that the group boxes below are laid out in.
        QCOMPARE(form->centralWidget()->size(), QSize(769, 532));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        // The window is fixed in size: a larger resize leaves it as it was.
        const QSize size = form->size();
        form->resize(size + QSize(200, 100));
        QCOMPARE(form->size(), size);

        const QString identity("1 0 0\n0 1 0\n0 0 1");
        QCOMPARE(form->RichEdit1->toPlainText(), identity);
        QCOMPARE(form->RichEdit2->toPlainText(), identity);
        QCOMPARE(form->Edit1->text(), QString("1"));
        QCOMPARE(form->ComboBox1->currentText(), QString("3"));
        QVERIFY(form->ComboBox1->isEditable());
        QStringList items;
        for (int i = 0; i < form->ComboBox1->count(); ++i) items << form->ComboBox1->itemText(i);
        QCOMPARE(items, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "e"}));
        // Precision 3 gives a factor of 10 to the third.
        QCOMPARE(form->calc.reg.PrecisionFactor, 1000.0L);
        QCOMPARE(form->RichEdit3->toPlainText(), QString());
        QVERIFY(form->RichEdit3->isReadOnly());
        QVERIFY(!form->RichEdit1->isReadOnly() && !form->RichEdit2->isReadOnly());
        // None of the three panes wraps long lines.
        for (QPlainTextEdit* pane : {form->RichEdit1, form->RichEdit2, form->RichEdit3})
            QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);

        // Each box's title and geometry in its parent's coordinates. The widths 209, 223 and 337
        // match the three panels checked below.
        const struct {
            QGroupBox* box;
            const char* title;
            QRect geometry;
        } groups[] = {
            {form->GroupBox1, "Matrix(A)", {0, 0, 209, 217}},
            {form->GroupBox2, "Matrix(B)", {0, 217, 209, 224}},
            {form->GroupBox5, "Coefficient(x)", {0, 442, 105, 65}},
            {form->GroupBox6, "Precision", {104, 442, 105, 65}},
            {form->GroupBox3, "Calculate", {0, 0, 223, 507}},
            {form->GroupBox4, "Result", {0, 0, 337, 507}},
        };
        for (const auto& g : groups) {
            QCOMPARE(g.box->title(), QString(g.title));
            QCOMPARE(g.box->geometry(), g.geometry);
        }
        QCOMPARE(form->RichEdit1->geometry(), QRect(8, 24, 193, 185));
        QCOMPARE(form->RichEdit2->geometry(), QRect(8, 32, 193, 177));
        QCOMPARE(form->RichEdit3->geometry(), QRect(8, 24, 321, 473));
        QCOMPARE(form->Panel1->geometry().width(), 209);
        QCOMPARE(form->Panel3->geometry().width(), 223);
        QCOMPARE(form->Panel2->geometry().width(), 337);

        // Caption, shortcut and icon of each File and Help item. Homepage alone has no shortcut.
        const struct {
            QAction* action;
            const char* caption;
            QKeySequence key;
        } menu[] = {
            {form->Open1, "Open project", QKeySequence("Ctrl+F")},
            {form->Save3, "Save project", QKeySequence("F2")},
            {form->Save1, "Save result", QKeySequence("F3")},
            {form->Clear1, "Clear", QKeySequence("F8")},
            {form->Auto1, "Auto", QKeySequence("F5")},
            {form->Exit2, "Exit", QKeySequence("Esc")},
            {form->Manual1, "Manual", QKeySequence("F1")},
            {form->Connectto1, "Homepage", QKeySequence()},
        };
        for (const auto& m : menu) {
            QCOMPARE(m.action->text(), QString(m.caption));
            QCOMPARE(m.action->shortcut(), m.key);
            QVERIFY(!m.action->icon().isNull());
        }
        // Separators come out as "-", so their places in the menu are checked too.
        auto captions = [](QMenu* m) {
            QStringList out;
            for (QAction* a : m->actions()) out << (a->isSeparator() ? "-" : a->text());
            return out;
        };
        // Pane B's menu repeats pane A's captions, and the result pane's menu adds Copy result as,
        // Save and Plot.
        QCOMPARE(captions(form->File1), QStringList({"Open project", "Save project", "-",
                                                     "Save result", "Clear", "Auto", "-", "Exit"}));
        // "Paste matrix" and "Copy result as" (exchange_test.cpp) sit beside the pane's own.
        QCOMPARE(captions(form->PopupMenu1),
                 QStringList({"Copy", "Paste", "Paste matrix", "-", "Clear"}));
        QCOMPARE(captions(form->PopupMenu2),
                 QStringList({"Copy", "Paste", "Paste matrix", "-", "Clear"}));
        QCOMPARE(captions(form->PopupMenu3), QStringList({"Copy", "Copy result as", "Paste", "-",
                                                          "Save", "-", "Clear", "-", "Plot"}));
    }

    // One row per command button. Every button is 65x25, in columns at x 8, 80 and 152 and rows 32
    // apart from y 24. Hints are compared exactly, double and trailing spaces included. Edit1
    // starts at "1", so the two power commands write A^(1) and B^(1).
    void buttons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("firstLine");
        const struct {
            int button, x, y;
            const char *hint, *firstLine;
        } rows[] = {
            {1, 8, 24, "Matrix  A", "A="},
            {5, 80, 24, "Matrix  B", "B="},
            {4, 152, 24, "Matrix A Plus Matrix B", "A+B="},
            {2, 8, 56, "Matrix Transpose", "A'="},
            {7, 80, 56, "Matrix Transpose", "B'="},
            {9, 152, 56, "Matrix A minus Matrix B", "A-B="},
            {6, 8, 88, "Matrix inverse", "inv(A)="},
            {8, 80, 88, "Matrix inverse", "inv(B)="},
            {18, 152, 88, "Matrix multiply", "A*B="},
            {10, 8, 120, "Largest  component  of  Matrix A", "Max(A)="},
            {12, 80, 120, "Largest  component  of  Matrix B", "Max(B)="},
            {39, 152, 120, "Array multiply ;", "A.*B="},
            {11, 8, 152, "Smallest component of Matrix A", "Min(A)="},
            {13, 80, 152, "Smallest component of Matrix B", "Min(B)="},
            {38, 152, 152, "matrix A divide matrix B;      A*inv(B)  ", "A/B="},
            {14, 8, 184, "Norm of Matrix A", "Norm(A)="},
            {15, 80, 184, "Norm of Matrix B", "Norm(B)="},
            {40, 152, 184, "Array divide", "A./B"},
            {19, 8, 216, "Dimension of Matrix A", "Dim(A)="},
            {20, 80, 216, "Dimension of Matrix B", "Dim(B)="},
            {21, 152, 216, "Element-wise logical AND", "A&B="},
            {24, 8, 248, "Sum of diagonal elements", "Trace(A)="},
            {25, 80, 248, "Sum of diagonal elements", "Trace(B)="},
            {22, 152, 248, "Element-wise logical OR", "A|B="},
            {32, 8, 280, "Determinant of Matrix A", "Det(A)="},
            {37, 80, 280, "Determinant of Matrix B", "Det(B)="},
            {23, 152, 280, "Logical EXCLUSIVE OR;  XOR ", "A#B="},
            {34, 8, 312, "Rank of Matrix A ", "Rank(A)="},
            {35, 80, 312, "Rank of Matrix B", "Rank(B)="},
            {16, 152, 312, "Matrix  A  multiply   x", "A*x="},
            {33, 8, 344, "Eigenvalues of Matrix A", "Eig(A)="},
            {43, 80, 344, "Eigenvalues of Matrix B", "Eig(B)="},
            {17, 152, 344, "Matrix  B  multiply   x", "B*x="},
            {26, 8, 376, "Orthogonal-triangular decomposition;  A=QR", "QR(A)="},
            {28, 80, 376, "Orthogonal-triangular decomposition; B=QR", "QR(B)="},
            {27, 152, 376, "Matrix power", "A^(1)="},
            {29, 8, 408, "LU factorization; A=LU", "LU(A)="},
            {30, 80, 408, "LU factorization; B=LU", "LU(B)="},
            {44, 152, 408, "Matrix power", "B^(1)="},
            {31, 8, 440, "Cholesky factorization;  A=LDL'", "Chol(A)="},
            {36, 80, 440, "Cholesky factorization;    B=LDL'", "Chol(B)="},
            {41, 8, 472, "Singular value decomposition; A=USV", "Svd(A)="},
            {42, 80, 472, "Singular value decomposition; B=USV", "Svd(B)="},
        };
        for (const auto& r : rows)
            QTest::addRow("SpeedButton%d", r.button)
                << r.button << QRect(r.x, r.y, 65, 25) << QString(r.hint) << QString(r.firstLine);
    }

    // Each command button: in place, with its hint and face, and bound to its own command.
    void buttons() {
        QFETCH(int, button);
        QFETCH(QRect, geometry);
        QFETCH(QString, hint);
        QFETCH(QString, firstLine);
        // Looked up by object name and through SpeedButton(n); the two must give the same button.
        auto* b = form->findChild<QToolButton*>(QString("SpeedButton%1").arg(button));
        QVERIFY(b);
        QCOMPARE(b, form->SpeedButton(button));
        QCOMPARE(b->parentWidget(), form->GroupBox3);
        QCOMPARE(b->geometry(), geometry);
        QCOMPARE(b->toolTip(), hint);
        // The face is a picture with no text, so the accessible name must not be empty.
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->icon().isNull());
        QVERIFY(!b->accessibleName().isEmpty());
        Click(b);
        QVERIFY(errors.isEmpty());
        QCOMPARE(ResultLines().first(), firstLine);
        // Beyond its first line, the pane holds exactly the text the core wrote.
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
    }

    void autoButton() {
        QToolButton* b = form->findChild<QToolButton*>("SpeedButton3");
        QVERIFY(b);
        // Auto spans two rows at the foot of the third column, 57 high.
        QCOMPARE(b->geometry(), QRect(152, 440, 65, 57));
        QCOMPARE(b->text(), QString("AuTo"));
        QCOMPARE(b->toolTip(), QString("Auto calculate"));
        // B shown first proves that Auto starts the pane afresh: its first line is A=, not B=.
        Click(form->SpeedButton(5));
        Click(b);
        QCOMPARE(ResultLines().first(), QString("A="));
        QVERIFY(ResultLines().contains("Svd(B)="));
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
    }

    // The pane shows the core's lines, whether it appends a tail or sets the whole text.
    void showButtonsFillResultPane() {
        form->RichEdit1->setPlainText("1 2\n3 4");
        Click(form->SpeedButton(1));
        Click(form->SpeedButton(5));
        // A space and nine more: the ten characters in front of each one-digit number.
        const QString cell = QString(" %1").arg("", 9);
        const QString expected = "A=\n" + cell + "1" + cell + "2\n" + cell + "3" + cell +
                                 "4\n\nB=\n" + cell + "1" + cell + "0" + cell + "0\n" + cell + "0" +
                                 cell + "1" + cell + "0\n" + cell + "0" + cell + "0" + cell + "1\n";
        QCOMPARE(form->RichEdit3->toPlainText(), expected);
        // After Clear the pane is empty, so Dim(A)'s block is its whole text: 2*2 for the 2x2 A.
        form->Clear1Click();
        Click(form->SpeedButton(19));
        QCOMPARE(form->RichEdit3->toPlainText(), QString("Dim(A)=\n\n       2*2\n"));
    }

    // A pane's context menu opens where it was asked for: the pane reports the point in its
    // viewport's coordinates, inside the frame.
    void contextMenuOpensAtThePointer() {
        const QPoint at(20, 15);
        // The point is in viewport coordinates, so the menu's place is the viewport's mapping of
        // it, not the pane's.
        emit form->RichEdit1->customContextMenuRequested(at);
        QVERIFY(form->PopupMenu1->isVisible());
        QCOMPARE(form->PopupMenu1->pos(), form->RichEdit1->viewport()->mapToGlobal(at));
        form->PopupMenu1->hide();
    }

    // The More menu sits between File and Help; its items run like buttons, errors included.
    void moreMenu() {
        QStringList bar;
        for (QAction* a : form->menuBar()->actions()) bar << a->text();
        QCOMPARE(bar, QStringList({"File", "More", "Help"}));
        QStringList items;
        for (QAction* a : form->More1->actions()) items << a->text();
        QStringList titles;
        // The core's More commands in order, then the fixed tail. Separators have empty text.
        for (const auto& c : Unit1::MoreCommands()) titles << c.title;
        titles << ""
               << "Check results" // a separator, the checks' switch,
               << ""
               << "Plot"; // a separator, then the pictures' submenu
        QCOMPARE(items, titles);
        auto item = [this](const QString& title) {
            for (QAction* a : form->More1->actions())
                if (a->text() == title) return a;
            return static_cast<QAction*>(nullptr);
        };
        // A = [4 2; 2 3] gives L = [2 0; 1 1.414], since sqrt(3 - 1*1) shows as 1.414. The
        // five-character 1.414 has a six-character gap in front where single digits had ten, so
        // every column keeps a width of eleven.
        form->RichEdit1->setPlainText("4 2\n2 3");
        item("LLt(A)")->trigger();
        Idle();
        const QString cell = QString(" %1").arg("", 9);
        QCOMPARE(form->RichEdit3->toPlainText(), "LLt(A)=\n" + cell + "2" + cell + "0\n" + cell +
                                                     "1" + QString(" %1").arg("", 5) + "1.414\n");
        QVERIFY(errors.isEmpty());
        form->RichEdit2->setPlainText("1 z");
        item("Rref(B)")->trigger();
        Idle();
        // The bad token is named in the error box, and the title stays as the pane's last line
        // without "=".
        QCOMPARE(errors, QStringList{"'z' is not a valid floating point value"});
        QCOMPARE(ResultLines().last(), QString("Rref(B)"));
    }

    // More > Check results: off at start-up; on, inv(A) ends with its check line; off again,
    // the next block has none. (It is locked while a run goes on: longCommandCanBeCancelled.)
    void checkResultsItem() {
        QAction* item = form->CheckResults1;
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        QVERIFY(!form->calc.checkResults);
        form->RichEdit1->setPlainText("4 7\n2 6");
        // One trigger flips both the menu's check and the core's flag.
        item->trigger();
        QVERIFY(form->calc.checkResults);
        Click(form->SpeedButton(6));
        // inv(A) of [4 7; 2 6] gains exactly one check line while checks are on.
        QVERIFY(ResultLines().filter("   check: ").size() == 1);
        item->trigger();
        QVERIFY(!form->calc.checkResults);
        // Cleared, so the next block is the pane's first and only its lines are searched.
        form->Clear1->trigger();
        Click(form->SpeedButton(6));
        QCOMPARE(ResultLines().first(), QString("inv(A)="));
        QVERIFY(ResultLines().filter("check:").isEmpty());
    }

    void commandErrorsReachTheReporter() {
        // The 'x' in the second row stops the parse, and the error names that token.
        form->RichEdit1->setPlainText("1 2\n3 x");
        Click(form->SpeedButton(1));
        QCOMPARE(errors, QStringList{"'x' is not a valid floating point value"});
        // The title stays without "=" and the pane shows it before the box.
        QCOMPARE(form->RichEdit3->toPlainText(), QString("A"));
    }

    void autoStopsAtAnErrorAndRestoresTheCursor() {
        // The bad x first matters at A*x, where Auto stops with the error box.
        form->Edit1->setText("y");
        form->SpeedButton3->click();
        // The wait cursor is already set when the click returns, while the run is still on the
        // worker.
        QVERIFY(QApplication::overrideCursor() &&
                QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        Idle();
        // It is removed once the run has ended, even though it ended in an error.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(errors, QStringList{"'y' is not a valid floating point value"});
        QCOMPARE(ResultLines().first(), QString("A="));
        QCOMPARE(ResultLines().last(), QString("A*x"));
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
    }

    void shortcuts() {
        ShowActive();
        Click(form->SpeedButton(5));
        // F5 runs Auto over the B block shown before.
        QTest::keyClick(form.get(), Qt::Key_F5);
        Idle();
        QCOMPARE(ResultLines().first(), QString("A="));
        // F8 empties both the pane and the core's result.
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(form->RichEdit3->toPlainText(), QString());
        QCOMPARE(form->calc.result.LineCount(), 0);
        // F1 opens the manual through the replaced OpenUrl.
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(ManualPath())});
        // Esc with nothing running and nothing typed closes the window.
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    // The toolbar's hints do not always name what the buttons do.
    void toolbarBindings() {
        QStringList hints;
        for (QAction* a : form->ToolBar3->actions())
            hints << (a->isSeparator() ? "-" : a->toolTip());
        QCOMPARE(hints, QStringList({"Setting", "Generate", "-", "Save as", "Clear", "Manual", "-",
                                     "Homepage"}));
        // Setting opens the project's open dialog, Generate the project's save dialog and Save as
        // the result's save dialog. Each gets an empty answer, so nothing is read or written.
        ClickTool("Setting");
        ClickTool("Generate");
        ClickTool("Save as");
        QCOMPARE(dialogs,
                 QList<QFileDialog*>({form->OpenDialog1, form->SaveDialog2, form->SaveDialog1}));

        Click(form->SpeedButton(5));
        // The button hinted Manual runs Auto, so the pane starts with A= although B was shown
        // before.
        ClickTool("Manual");
        Idle();
        QCOMPARE(ResultLines().first(), QString("A="));
        ClickTool("Clear");
        QCOMPARE(form->RichEdit3->toPlainText(), QString());
        // The button hinted Homepage opens the manual, while the Homepage menu item opens
        // kHomepage.
        ClickTool("Homepage");
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(ManualPath())});
        form->Connectto1->trigger();
        QCOMPARE(urls.last(), QUrl(kHomepage));
    }

    void precisionField() {
        // A reference, so each check sees the factor as the field last set it.
        auto& factor = form->calc.reg.PrecisionFactor;
        // Index 4 is "5": a factor of 10 to the fifth.
        form->ComboBox1->setCurrentIndex(4);
        QCOMPARE(factor, 100000.0L);
        // Index 8 is "e", which gives 0.
        form->ComboBox1->setCurrentIndex(8);
        QCOMPARE(factor, 0.0L);
        // Every keystroke applies the text as it stands.
        QLineEdit* edit = form->ComboBox1->lineEdit();
        edit->selectAll();
        // The selection is replaced; after "1" and then "12" the factor is 10 to the twelfth.
        QTest::keyClicks(edit, "12");
        QCOMPARE(factor, 1e12L);
        // Backspace leaves "1": a factor of 10.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(factor, 10.0L);
        QVERIFY(errors.isEmpty());
        // The empty text brings the error box, and the factor keeps its last good value.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(errors, QStringList{"'' is not a valid floating point value"});
        QCOMPARE(factor, 10.0L);
        // "E" alone is refused too, and typing never adds an item to the list.
        QTest::keyClicks(edit, "E");
        QCOMPARE(errors.size(), 2);
        QCOMPARE(form->ComboBox1->count(), 9);
    }

    void editCommands() {
        form->RichEdit1->setPlainText("4 5\n6 7");
        form->RichEdit1->selectAll();
        // Copy1Click copies pane A's selection, MenuItem4Click empties pane B, and MenuItem2Click
        // pastes into it.
        form->Copy1Click();
        form->MenuItem4Click();
        QCOMPARE(form->RichEdit2->toPlainText(), QString());
        form->MenuItem2Click();
        QCOMPARE(form->RichEdit2->toPlainText(), QString("4 5\n6 7"));

        Click(form->SpeedButton(5));
        const QString shown = form->RichEdit3->toPlainText();
        form->RichEdit3->selectAll();
        form->Copy2Click();
        form->RichEdit3->moveCursor(QTextCursor::End);
        // Pasting into the read-only result pane leaves its text unchanged.
        form->Paste2Click();
        QCOMPARE(form->RichEdit3->toPlainText(), shown);
        form->Clear4Click();
        QCOMPARE(form->RichEdit3->toPlainText(), QString());

        // Clear3 empties pane A, so A's block is its title alone: "A=" and an empty line.
        form->Clear3Click();
        Click(form->SpeedButton(1));
        QCOMPARE(form->RichEdit3->toPlainText(), QString("A=\n"));
    }

    void projectAndResultFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(form->OpenDialog1->nameFilters(), QStringList{"Matrix Project File (*.mtx)"});
        QCOMPARE(form->SaveDialog2->nameFilters(), QStringList{"Matrix Project File (*.mtx)"});
        QCOMPARE(form->SaveDialog1->nameFilters(),
                 QStringList({"Text File(*.txt)", "Rtf File(*.rtf)", "All File(*.*)"}));
        QCOMPARE(form->SaveDialog1->defaultSuffix(), QString("txt"));

        // A cancelled dialog changes nothing.
        form->Save3Click();
        form->Open1Click();
        QCOMPARE(form->RichEdit1->toPlainText(), QString("1 0 0\n0 1 0\n0 0 1"));

        // Saved under a name typed without extension, with the texts as they stand.
        form->ComboBox1->setEditText("5");
        form->RichEdit2->setPlainText("2 3");
        answer = dir.filePath("work");
        form->Save3Click();
        QVERIFY(errors.isEmpty());
        QCOMPARE(QFileInfo(dir.filePath("work.mtx")).size(), 14 + 98 + 8 + 20);

        // Everything is changed after saving, so the open below must restore every field.
        form->RichEdit1->setPlainText("9");
        form->RichEdit2->clear();
        form->Edit1->setText("7");
        form->ComboBox1->setEditText("e");
        form->Open1Click();
        QVERIFY(errors.isEmpty());
        // Each reopened row begins with a space.
        QCOMPARE(form->RichEdit1->toPlainText(), QString(" 1 0 0\n 0 1 0\n 0 0 1"));
        QCOMPARE(form->RichEdit2->toPlainText(), QString(" 2 3"));
        QCOMPARE(form->Edit1->text(), QString("1"));
        QCOMPARE(form->ComboBox1->currentText(), QString("5"));
        // Opening also applies the precision: "5" gives 10 to the fifth.
        QCOMPARE(form->calc.reg.PrecisionFactor, 100000.0L);

        Click(form->SpeedButton(1));
        answer = dir.filePath("result");
        form->Save1Click();
        QFile out(dir.filePath("result.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Result files use CR LF line ends.
        QVERIFY(out.readAll().startsWith("A=\r\n"));

        // A folder that does not exist makes the save fail with the error box.
        answer = dir.filePath("missing/result.txt");
        form->Save1Click();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("Cannot create file"), qPrintable(errors.first()));
    }

    // ---- Work on the worker thread -----------------------------------------------------------

    void longCommandCanBeCancelled_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Esc in the progress dialog") << "dialog";
        QTest::newRow("Esc in the window") << "window";
        QTest::newRow("close box") << "close";
    }

    // A long SVD: the window keeps processing events, everything that could change the inputs
    // or start work is locked, and Cancel ends it with " Cancelled!", no error box and the
    // inputs as they were.
    void longCommandCanBeCancelled() {
        QFETCH(QString, how);
        ShowActive();
        form->RichEdit1->setPlainText(SquareText(400));
        // B shown first gives a known pane text to compare the cancelled run's tail against.
        Click(form->SpeedButton(5));
        const QString before = form->RichEdit3->toPlainText();
        const QStringList inputs = Inputs();
        // The window's own Esc and close box act before the dialog shows.
        const bool early = how == "window" || how == "close";
        // For the window's own Esc and close box, the dialog is held off for an hour, so they act
        // while it is hidden. Otherwise it shows at once.
        form->progressDelay = early ? 3600000 : 0;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // A 1 ms timer: three ticks counted during the SVD show that the event loop keeps running.
        ticker.start(1);

        // Button 41 is Svd(A) on the 400x400 A.
        form->SpeedButton(41)->click();
        QVERIFY(form->Running());
        QVERIFY(!form->SpeedButton(41)->isEnabled() && !form->SpeedButton3->isEnabled());
        QVERIFY(!form->Edit1->isEnabled() && !form->ComboBox1->isEnabled());
        QVERIFY(form->RichEdit1->isReadOnly() && form->RichEdit2->isReadOnly());
        // Everything that reads or changes the inputs is disabled; Exit alone stays enabled, so
        // the window can still be closed.
        for (QAction* a : {form->Open1, form->Save3, form->Save1, form->Clear1, form->Auto1,
                           form->CheckResults1})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        QVERIFY(form->Exit2->isEnabled());
        // Waits for three ticks and, unless early, for the dialog to show.
        while (form->Running() && (ticks < 3 || (!early && !form->Progress1->isVisible())))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY2(form->Running(), "the command ended before it could be cancelled");
        if (how == "button") {
            QCOMPARE(form->Progress1->Title->text(), QString("Calculating Svd(A) ..."));
            // A single command shows no step line; only Auto has one.
            QVERIFY(form->Progress1->Step->isHidden());
            QTest::mouseClick(form->Progress1->CancelButton, Qt::LeftButton);
        } else if (how == "dialog") {
            QTest::keyClick(form->Progress1, Qt::Key_Escape);
        } else if (how == "window") {
            QVERIFY(!form->Progress1->isVisible());
            QTest::keyClick(form.get(), Qt::Key_Escape);
        } else {
            // close() is refused while a run goes on, and the run ends cancelled instead.
            QVERIFY(!form->close());
        }
        Idle();
        QVERIFY(form->isVisible());
        QVERIFY(!form->Progress1->isVisible());
        QVERIFY(errors.isEmpty());
        // The tail adds the title without "=" and the " Cancelled!" line, with no error box.
        QCOMPARE(form->RichEdit3->toPlainText(), before + "\nSvd(A)\n Cancelled!\n");
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
        QCOMPARE(Inputs(), inputs);
        QVERIFY(form->SpeedButton(41)->isEnabled() && form->Edit1->isEnabled());
        QVERIFY(!form->RichEdit1->isReadOnly() && form->Open1->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Auto shows its step and stops at the command it was running when cancelled; nothing
    // after it runs.
    void autoCanBeCancelled() {
        // Two 250x250 matrices make each of Auto's steps long enough to watch.
        form->RichEdit1->setPlainText(SquareText(250));
        form->RichEdit2->setPlainText(SquareText(250));
        form->progressDelay = 0;
        form->SpeedButton3->click();
        int seen = 0;
        // Waits until the dialog shows step 3 or later of 43.
        while (form->Running() && seen < 3) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const QString step = form->Progress1->Step->text();
            // The step reads "k of 43", and its first word is k.
            if (form->Progress1->isVisible() && step.endsWith(" of 43"))
                seen = step.split(' ')[0].toInt();
        }
        QVERIFY2(form->Running(), "Auto ended before it could be cancelled");
        QTest::mouseClick(form->Progress1->CancelButton, Qt::LeftButton);
        Idle();
        QVERIFY(errors.isEmpty());
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
        const QStringList lines = ResultLines();
        QCOMPARE(lines.count(" Cancelled!"), 1);
        // The pane ends with " Cancelled!" and the empty item after its final newline.
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({" Cancelled!", ""}));
        // The title of the cancelled block, just above the Cancelled line.
        const QString title = lines[lines.size() - 3];
        const auto& commands = Unit1::Commands();
        int cancelled = -1;
        // Its place in Commands(), counted from 1 like the dialog's step.
        for (size_t i = 0; i < commands.size(); ++i)
            if (title == commands[i].title) cancelled = static_cast<int>(i) + 1;
        // The cancelled command cannot come before a step already seen.
        QVERIFY2(cancelled >= seen, qPrintable(title));
        QCOMPARE(lines.first(), QString("A="));
    }

    // The pane after a normal run holds exactly the core's text for the same inputs, as
    // velmora-cli prints it.
    void resultsEqualTheCoresText() {
        // Negatives, fractions and exponents in a 4x4 A, and a 3x4 B.
        const char* const a = "4 -2.5 1e-3 7\n0.5 3 -1 2\n1 1 1 1\n-3 2e5 0 0.25";
        const char* const b = "1 2 3 4\n5 6 7 8.5\n-1 0 2 1";
        form->RichEdit1->setPlainText(a);
        form->RichEdit2->setPlainText(b);
        form->Edit1->setText("3");
        form->ComboBox1->setEditText("e");
        // Auto and then A^x, with x = 3 and precision "e", fill the pane.
        Click(form->SpeedButton3);
        Click(form->SpeedButton(27));
        // A separate core given the same inputs and the same calls must print the same text for
        // the comparison to hold.
        Unit1::Calculator core;
        core.ws.A.SetText(a);
        core.ws.B.SetText(b);
        core.ws.X = "3";
        core.ws.Precision = "e";
        core.ComboBox1Change();
        core.SpeedButton49Click();
        core.Run(*Unit1::FindCommand("A^x"));
        QVERIFY(errors.isEmpty());
        // The pane lacks the core's final newline, hence the added '\n'.
        QCOMPARE(form->RichEdit3->toPlainText() + '\n', QString::fromStdString(core.result.Text()));
    }

    void attemptTurnsFailuresIntoTheErrorBoxText() {
        using Unit1::Outcome;
        // bad_alloc becomes the fixed text, a CalcError its own message, and Cancelled an outcome
        // with no error. A returned outcome passes through unchanged.
        const RunEnd oom = Attempt([]() -> Outcome { throw std::bad_alloc(); });
        QCOMPARE(oom.error, QString("Out of memory"));
        const RunEnd calc =
            Attempt([]() -> Outcome { throw Unit1::CalcError("Floating point overflow"); });
        QCOMPARE(calc.error, QString("Floating point overflow"));
        const RunEnd cancelled = Attempt([]() -> Outcome { throw Rozurad2::Cancelled(); });
        QVERIFY(cancelled.error.isEmpty());
        QVERIFY(cancelled.outcome == Outcome::Cancelled);
        const RunEnd refused = Attempt([] { return Outcome::Refused; });
        QVERIFY(refused.error.isEmpty() && refused.outcome == Outcome::Refused);
    }

    // Out of memory anywhere in an action: the error box, the pane as the core left it and
    // the inputs untouched.
    void outOfMemoryShowsTheErrorBox() {
        const QStringList inputs = Inputs();
        int steps = 0;
        // Replaces the core's step for each command: the third one throws bad_alloc, after A= and
        // B= have already printed.
        form->calc.click = [this, &steps](const Unit1::CommandInfo& command) {
            if (++steps == 3) throw std::bad_alloc();
            return form->calc.Run(command);
        };
        Click(form->SpeedButton3);
        QCOMPARE(errors, QStringList{"Out of memory"});
        QCOMPARE(ResultLines().first(), QString("A="));
        QVERIFY(ResultLines().contains("B="));
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
        QCOMPARE(Inputs(), inputs);
        // Auto is enabled again after the error.
        QVERIFY(form->SpeedButton3->isEnabled());
    }

    // ---- Faults found in use ------------------------------------------------------------------

    // Esc with the precision list open closes the list, not the program.
    void escClosesAnOpenPrecisionListOnly() {
        ShowActive();
        form->ComboBox1->setFocus();
        // F4 opens the combo box's list.
        QTest::keyClick(form->ComboBox1, Qt::Key_F4);
        QAbstractItemView* list = form->ComboBox1->view();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_Escape);
        // QTRY polls, since the list hides through the event loop.
        QTRY_VERIFY(!list->isVisible());
        QVERIFY(form->isVisible());
        QCOMPARE(form->ComboBox1->currentText(), QString("3"));
        // With the list closed, Esc closes the window again.
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    // The list's current item is the field's text: Down from "3" gives "4", and Enter in the
    // open list keeps what was typed.
    void precisionListFollowsTheField() {
        ShowActive();
        QComboBox* box = form->ComboBox1;
        // Index 2 is "3" at start-up.
        QCOMPARE(box->currentIndex(), 2);
        box->setFocus();
        // Down moves to "4" and applies a factor of 10 to the fourth.
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), QString("4"));
        QCOMPARE(form->calc.reg.PrecisionFactor, 10000.0L);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "7");
        // Typing "7" moves the current index to the "7" item, index 6.
        QCOMPARE(box->currentIndex(), 6);
        QTest::keyClick(box, Qt::Key_F4);
        QTRY_VERIFY(box->view()->isVisible());
        // The opened list's current row follows the field, so Return keeps "7".
        QCOMPARE(box->view()->currentIndex().row(), 6);
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_VERIFY(!box->view()->isVisible());
        QCOMPARE(box->currentText(), QString("7"));
        QCOMPARE(form->calc.reg.PrecisionFactor, 1e7L);
        // A project's precision too.
        form->calc.ws.Precision = "5";
        QTemporaryDir dir;
        answer = dir.filePath("p.mtx");
        form->Save3Click();
        box->setEditText("2");
        form->Open1Click();
        QCOMPARE(box->currentText(), QString("7"));
        QCOMPARE(box->currentIndex(), 6);
    }

    // Each file dialog opens with an empty name and leaves no completion list behind.
    void fileDialogsOpenEmptyAndLeaveNothingBehind() {
        QTemporaryDir dir;
        // Two names that share the prefix "al", so typing "al" gives a completion list.
        for (const char* name : {"alpha.mtx", "alps.mtx"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList namesAtOpen;
        QList<QWidget*> popups;
        // Records the name each dialog opens with, then types "al" and opens the completer's popup
        // before answering as cancelled.
        form->ChooseFile = [&](QFileDialog& d) {
            auto* name = d.findChild<QLineEdit*>("fileNameEdit");
            if (!name) return QString();
            namesAtOpen << name->text();
            d.setDirectory(dir.path());
            name->setText("al");
            QCompleter* completer = name->completer();
            if (completer && completer->popup()) {
                completer->complete();
                completer->popup()->show();
                popups << completer->popup();
            }
            return QString();
        };
        for (QFileDialog* d : {form->OpenDialog1, form->SaveDialog2, form->SaveDialog1}) {
            // A native dialog has no such line edit to inspect, so the test is skipped.
            if (!d->findChild<QLineEdit*>("fileNameEdit")) QSKIP("the platform's own file dialog");
        }
        form->Open1Click();
        // Opened twice: the second time must not show the name typed the first time.
        form->Open1Click();
        form->Save3Click();
        form->Save1Click();
        QCOMPARE(namesAtOpen, QStringList({"", "", "", ""}));
        QCOMPARE(popups.size(), 4);
        // Every popup is gone once its dialog has closed.
        for (QWidget* p : popups) QVERIFY(!p->isVisible());
    }

    // After a command or Auto, the pane shows the title line of the block that ended.
    void resultScrollsToTheLastTitle() {
        form->show();
        QString tall;
        // Eighty rows make the pane taller than its viewport, so it has to scroll.
        for (int i = 0; i < 80; ++i) tall += QString("%1 1\n").arg(i);
        form->RichEdit1->setPlainText(tall);
        Click(form->SpeedButton(1));
        // The line count after the first block is the line where the second block's title falls.
        const int title = form->calc.result.LineCount();
        Click(form->SpeedButton(1));
        auto topLine = [this] {
            // The line at the viewport's top-left corner.
            return form->RichEdit3->cursorForPosition(QPoint(2, 2)).blockNumber();
        };
        QCOMPARE(ResultLines()[title], QString("A="));
        // The second A= is scrolled to the top.
        QCOMPARE(topLine(), title);

        // Auto stopped by the error box at A*x, far down the pane.
        form->Edit1->setText("y");
        Click(form->SpeedButton3);
        QCOMPARE(errors.size(), 1);
        const int last = ResultLines().size() - 1;
        QCOMPARE(ResultLines()[last], QString("A*x"));
        QTextCursor at(form->RichEdit3->document()->findBlockByNumber(last));
        // The last line, where Auto stopped, is inside the viewport, and the pane has scrolled
        // away from the top.
        QVERIFY(form->RichEdit3->viewport()->rect().contains(form->RichEdit3->cursorRect(at)));
        QVERIFY(topLine() > 0);
    }

    void resultPaneIsFixedPitch() {
        const QFont font = form->RichEdit3->font();
        QCOMPARE(font.pixelSize(), 13);
        QVERIFY(QFontInfo(font).fixedPitch());
        const QFontMetrics m(font);
        // Digits, spaces, minus signs and E line up in columns only if all advance equally.
        QCOMPARE(m.horizontalAdvance('1'), m.horizontalAdvance(' '));
        QCOMPARE(m.horizontalAdvance('-'), m.horizontalAdvance('E'));
    }

    // Seven pictures of their own, each where the menu and the toolbar show it.
    void pictures() {
        QList<QImage> images;
        for (int i = 0; i < kPictureCount; ++i) {
            const QImage image = Picture(i).pixmap(16, 16).toImage();
            QCOMPARE(image.size(), QSize(16, 16));
            int inked = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
            // At least 40 of the 256 pixels are inked, so no picture is blank.
            QVERIFY2(inked >= 40, qPrintable(QString::number(i)));
            // No two pictures are alike.
            QVERIFY(!images.contains(image));
            images << image;
        }
        // Index kPictureCount is past the end and gives a null icon.
        QVERIFY(Picture(kPictureCount).isNull());
        const struct {
            QAction* action;
            int picture;
        } uses[] = {
            {form->Open1, 0},       {form->Save3, 1},        {form->Save1, 2},
            {form->Clear1, 3},      {form->Auto1, 4},        {form->Exit2, 5},
            {form->Manual1, 5},     {form->Connectto1, 6},   {form->ToolButton3, 0},
            {form->ToolButton4, 1}, {form->ToolButton5, 2},  {form->ToolButton6, 3},
            {form->ToolButton9, 4}, {form->ToolButton10, 5},
        };
        // Exit and Manual share picture 5, and each toolbar button shows the same picture as its
        // menu item.
        for (const auto& u : uses)
            QVERIFY2(u.action->icon().pixmap(16, 16).toImage() == images[u.picture],
                     qPrintable(u.action->text()));
    }

    void quitAsksOnlyAboutUnsavedInputs_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing typed") << "" << false;
        QTest::newRow("A typed") << "A" << true;
        QTest::newRow("B typed") << "B" << true;
        QTest::newRow("x typed") << "x" << true;
        QTest::newRow("precision chosen") << "precision" << true;
        // Typing followed by a save, an open, or typing back the start-up identity all count as
        // nothing unsaved.
        QTest::newRow("typed, then saved") << "A save" << false;
        QTest::newRow("typed, then opened") << "A open" << false;
        QTest::newRow("typed back as it was") << "A back" << false;
    }

    void quitAsksOnlyAboutUnsavedInputs() {
        QFETCH(QString, change);
        QFETCH(bool, asks);
        QTemporaryDir dir;
        answer = dir.filePath("saved.mtx");
        // For the open case, a project of the start-up inputs is saved first, so opening it undoes
        // the typing.
        if (change.contains("open")) form->Save3Click();
        if (change.startsWith("A")) form->RichEdit1->setPlainText("5 6\n7 8");
        if (change == "B") form->RichEdit2->appendPlainText("1");
        if (change == "x") form->Edit1->setText("2");
        if (change == "precision") form->ComboBox1->setCurrentIndex(8);
        if (change.contains("save")) form->Save3Click();
        if (change.contains("open")) form->Open1Click();
        if (change.contains("back")) form->RichEdit1->setPlainText("1 0 0\n0 1 0\n0 0 1");
        QVERIFY(errors.isEmpty());

        form->show();
        // The question answers no: with unsaved inputs the window stays; without any, it closes
        // unasked.
        quitAnswer = false;
        form->Exit2Click();
        QCOMPARE(quitQuestions, asks ? 1 : 0);
        QCOMPARE(form->isVisible(), asks);
        if (!asks) return;
        quitAnswer = true;
        // With unsaved inputs, close() asks again and this time quits.
        QVERIFY(form->close());
        QCOMPARE(quitQuestions, 2);
    }

    void manualLiesBesideTheExecutable() {
        // The manual's path must name an existing file where the tests run.
        QVERIFY2(QFileInfo(ManualPath()).isFile(), qPrintable(ManualPath()));
        form->Manual1->trigger();
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(ManualPath())});
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot, with init before and cleanup
// after each, and each _data slot feeding the rows of its test.
QTEST_MAIN(FormTest)
#include "form1_test.moc"
