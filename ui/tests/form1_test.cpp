// The window on the offscreen platform: layout, bindings, shortcuts and the adapter between
// the widgets and the calculator core. The dialogs, the error box and the desktop's "open"
// are replaced, so nothing here waits for a user.
#include "Form1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

class FormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    QStringList errors;
    QList<QFileDialog*> dialogs;
    QString answer;
    QList<QUrl> urls;

    QStringList ResultLines() const { return form->RichEdit3->toPlainText().split('\n'); }
    QString CoreResult() const {
        return QString::fromStdString(form->calc.result.Text())
            .chopped(form->calc.result.LineCount() ? 1 : 0);
    }
    void ShowActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    QAction* ToolAction(const QString& hint) const {
        for (QAction* a : form->ToolBar3->actions())
            if (!a->isSeparator() && a->toolTip() == hint) return a;
        return nullptr;
    }
    void ClickTool(const QString& hint) {
        QAction* a = ToolAction(hint);
        QVERIFY2(a, qPrintable(hint));
        QTest::mouseClick(form->ToolBar3->widgetForAction(a), Qt::LeftButton);
    }

  private slots:
    void init() {
        form = std::make_unique<TForm1>();
        errors.clear();
        dialogs.clear();
        answer.clear();
        urls.clear();
        form->ShowError = [this](const QString& m) { errors << m; };
        form->ChooseFile = [this](QFileDialog& d) {
            dialogs << &d;
            return answer;
        };
        form->OpenUrl = [this](const QUrl& u) { urls << u; };
    }
    void cleanup() { form.reset(); }

    void startUp() {
        ShowActive();
        QCOMPARE(form->windowTitle(), QString("Velmora " VELMORA_VERSION));
        QCOMPARE(form->centralWidget()->size(), QSize(769, 532));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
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
        QCOMPARE(form->calc.reg.PrecisionFactor, 1000.0L);
        QCOMPARE(form->RichEdit3->toPlainText(), QString());
        QVERIFY(form->RichEdit3->isReadOnly());
        QVERIFY(!form->RichEdit1->isReadOnly() && !form->RichEdit2->isReadOnly());
        for (QPlainTextEdit* pane : {form->RichEdit1, form->RichEdit2, form->RichEdit3})
            QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);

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
        auto captions = [](QMenu* m) {
            QStringList out;
            for (QAction* a : m->actions()) out << (a->isSeparator() ? "-" : a->text());
            return out;
        };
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
        auto* b = form->findChild<QToolButton*>(QString("SpeedButton%1").arg(button));
        QVERIFY(b);
        QCOMPARE(b, form->SpeedButton(button));
        QCOMPARE(b->parentWidget(), form->GroupBox3);
        QCOMPARE(b->geometry(), geometry);
        QCOMPARE(b->toolTip(), hint);
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->icon().isNull());
        QVERIFY(!b->accessibleName().isEmpty());
        b->click();
        QVERIFY(errors.isEmpty());
        QCOMPARE(ResultLines().first(), firstLine);
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
    }

    void autoButton() {
        QToolButton* b = form->findChild<QToolButton*>("SpeedButton3");
        QVERIFY(b);
        QCOMPARE(b->geometry(), QRect(152, 440, 65, 57));
        QCOMPARE(b->text(), QString("AuTo"));
        QCOMPARE(b->toolTip(), QString("Auto calculate"));
        form->SpeedButton(5)->click();
        b->click();
        QCOMPARE(ResultLines().first(), QString("A="));
        QVERIFY(ResultLines().contains("Svd(B)="));
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
    }

    // The pane shows the core's lines, whether it appends a tail or sets the whole text.
    void showButtonsFillResultPane() {
        form->RichEdit1->setPlainText("1 2\n3 4");
        form->SpeedButton(1)->click();
        form->SpeedButton(5)->click();
        const QString cell = QString(" %1").arg("", 9);
        const QString expected = "A=\n" + cell + "1" + cell + "2\n" + cell + "3" + cell +
                                 "4\n\nB=\n" + cell + "1" + cell + "0" + cell + "0\n" + cell + "0" +
                                 cell + "1" + cell + "0\n" + cell + "0" + cell + "0" + cell + "1\n";
        QCOMPARE(form->RichEdit3->toPlainText(), expected);
        form->Clear1Click();
        form->SpeedButton(19)->click();
        QCOMPARE(form->RichEdit3->toPlainText(), QString("Dim(A)=\n\n       2*2\n"));
    }

    // The More menu sits between File and Help; its items run like buttons, errors included.
    void moreMenu() {
        QStringList bar;
        for (QAction* a : form->menuBar()->actions()) bar << a->text();
        QCOMPARE(bar, QStringList({"File", "More", "Help"}));
        QStringList items;
        for (QAction* a : form->More1->actions()) items << a->text();
        QStringList titles;
        for (const auto& c : Unit1::MoreCommands()) titles << c.title;
        titles << "" << "Plot"; // a separator, then the pictures' submenu
        QCOMPARE(items, titles);
        auto item = [this](const QString& title) {
            for (QAction* a : form->More1->actions())
                if (a->text() == title) return a;
            return static_cast<QAction*>(nullptr);
        };
        form->RichEdit1->setPlainText("4 2\n2 3");
        item("LLt(A)")->trigger();
        const QString cell = QString(" %1").arg("", 9);
        QCOMPARE(form->RichEdit3->toPlainText(), "LLt(A)=\n" + cell + "2" + cell + "0\n" + cell +
                                                     "1" + QString(" %1").arg("", 5) + "1.414\n");
        QVERIFY(errors.isEmpty());
        form->RichEdit2->setPlainText("1 z");
        item("Rref(B)")->trigger();
        QCOMPARE(errors, QStringList{"'z' is not a valid floating point value"});
        QCOMPARE(ResultLines().last(), QString("Rref(B)"));
    }

    void commandErrorsReachTheReporter() {
        form->RichEdit1->setPlainText("1 2\n3 x");
        form->SpeedButton(1)->click();
        QCOMPARE(errors, QStringList{"'x' is not a valid floating point value"});
        // The title stays without "=" and the pane shows it before the box.
        QCOMPARE(form->RichEdit3->toPlainText(), QString("A"));
    }

    void autoStopsAtAnErrorAndRestoresTheCursor() {
        bool busy = false;
        connect(form->SpeedButton(1), &QToolButton::clicked, this, [&busy] {
            busy = QApplication::overrideCursor() &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        form->Edit1->setText("y");
        form->SpeedButton3->click();
        QVERIFY(busy);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(errors, QStringList{"'y' is not a valid floating point value"});
        QCOMPARE(ResultLines().first(), QString("A="));
        QCOMPARE(ResultLines().last(), QString("A*x"));
        QCOMPARE(form->RichEdit3->toPlainText(), CoreResult());
    }

    void shortcuts() {
        ShowActive();
        form->SpeedButton(5)->click();
        QTest::keyClick(form.get(), Qt::Key_F5);
        QCOMPARE(ResultLines().first(), QString("A="));
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(form->RichEdit3->toPlainText(), QString());
        QCOMPARE(form->calc.result.LineCount(), 0);
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(ManualPath())});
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
        ClickTool("Setting");
        ClickTool("Generate");
        ClickTool("Save as");
        QCOMPARE(dialogs,
                 QList<QFileDialog*>({form->OpenDialog1, form->SaveDialog2, form->SaveDialog1}));

        form->SpeedButton(5)->click();
        ClickTool("Manual");
        QCOMPARE(ResultLines().first(), QString("A="));
        ClickTool("Clear");
        QCOMPARE(form->RichEdit3->toPlainText(), QString());
        ClickTool("Homepage");
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(ManualPath())});
        form->Connectto1->trigger();
        QCOMPARE(urls.last(), QUrl(kHomepage));
    }

    void precisionField() {
        auto& factor = form->calc.reg.PrecisionFactor;
        form->ComboBox1->setCurrentIndex(4);
        QCOMPARE(factor, 100000.0L);
        form->ComboBox1->setCurrentIndex(8);
        QCOMPARE(factor, 0.0L);
        // Every keystroke applies the text as it stands.
        QLineEdit* edit = form->ComboBox1->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, "12");
        QCOMPARE(factor, 1e12L);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(factor, 10.0L);
        QVERIFY(errors.isEmpty());
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(errors, QStringList{"'' is not a valid floating point value"});
        QCOMPARE(factor, 10.0L);
        QTest::keyClicks(edit, "E");
        QCOMPARE(errors.size(), 2);
        QCOMPARE(form->ComboBox1->count(), 9);
    }

    void editCommands() {
        form->RichEdit1->setPlainText("4 5\n6 7");
        form->RichEdit1->selectAll();
        form->Copy1Click();
        form->MenuItem4Click();
        QCOMPARE(form->RichEdit2->toPlainText(), QString());
        form->MenuItem2Click();
        QCOMPARE(form->RichEdit2->toPlainText(), QString("4 5\n6 7"));

        form->SpeedButton(5)->click();
        const QString shown = form->RichEdit3->toPlainText();
        form->RichEdit3->selectAll();
        form->Copy2Click();
        form->RichEdit3->moveCursor(QTextCursor::End);
        form->Paste2Click();
        QCOMPARE(form->RichEdit3->toPlainText(), shown);
        form->Clear4Click();
        QCOMPARE(form->RichEdit3->toPlainText(), QString());

        form->Clear3Click();
        form->SpeedButton(1)->click();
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

        form->RichEdit1->setPlainText("9");
        form->RichEdit2->clear();
        form->Edit1->setText("7");
        form->ComboBox1->setEditText("e");
        form->Open1Click();
        QVERIFY(errors.isEmpty());
        QCOMPARE(form->RichEdit1->toPlainText(), QString(" 1 0 0\n 0 1 0\n 0 0 1"));
        QCOMPARE(form->RichEdit2->toPlainText(), QString(" 2 3"));
        QCOMPARE(form->Edit1->text(), QString("1"));
        QCOMPARE(form->ComboBox1->currentText(), QString("5"));
        QCOMPARE(form->calc.reg.PrecisionFactor, 100000.0L);

        form->SpeedButton(1)->click();
        answer = dir.filePath("result");
        form->Save1Click();
        QFile out(dir.filePath("result.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.readAll().startsWith("A=\r\n"));

        answer = dir.filePath("missing/result.txt");
        form->Save1Click();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("Cannot create file"), qPrintable(errors.first()));
    }

    void manualLiesBesideTheExecutable() {
        QVERIFY2(QFileInfo(ManualPath()).isFile(), qPrintable(ManualPath()));
        form->Manual1->trigger();
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(ManualPath())});
    }
};

QTEST_MAIN(FormTest)
#include "form1_test.moc"
