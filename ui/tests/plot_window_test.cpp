// Plot windows on the offscreen platform: opened from the More menu and from the result
// pane's context menu, several at a time, not modal and resizable; "Save as SVG..." writes the
// picture through the file hook, "Copy" puts it on the clipboard as an image; a result without
// a picture goes to the error box; they close with the main window.
#include "Form1.h"
#include "PlotWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

class PlotWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    QStringList errors;
    QString answer;

    QList<PlotWindow*> Plots() const { return form->findChildren<PlotWindow*>(); }
    void Run(const QString& a, int button) {
        form->RichEdit1->setPlainText(a);
        form->SpeedButton(button)->click();
        while (form->Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

  private slots:
    void init() {
        form = std::make_unique<TForm1>();
        errors.clear();
        form->ShowError = [this](const QString& m) { errors << m; };
        form->ConfirmQuit = [] { return true; }; // typed operands are not asked about
        form->ChooseFile = [this](QFileDialog&) { return answer; };
        form->show();
    }
    void cleanup() { form.reset(); }

    void opensSeveralAndClosesWithTheMainWindow() {
        Run("0 1\n-1 0", 33); // Eig(A)
        form->PlotResult1->trigger();
        QCOMPARE(Plots().size(), 1);
        QPointer<PlotWindow> eig = Plots().first();
        QVERIFY(eig->isVisible());
        QVERIFY(eig->isWindow());
        QVERIFY(!eig->isModal());
        QVERIFY(eig->windowTitle().startsWith("Eig(A)"));
        QVERIFY(eig->Svg().contains("eigenvalues in the complex plane"));
        QVERIFY(eig->View->renderer()->isValid());
        const QSize size = eig->size();
        eig->resize(size + QSize(120, 80));
        QCOMPARE(eig->size(), size + QSize(120, 80));

        // The context menu draws the block under the cursor: line 0 is Eig(A)'s title.
        Run("1 2\n3 4", 41); // Svd(A)
        emit form->RichEdit3->customContextMenuRequested(QPoint(4, 4));
        form->PopupMenu3->close();
        QCOMPARE(form->plotLine, 0);
        QVERIFY(form->PlotBlock1->isEnabled());
        form->PlotBlock1->trigger();
        form->PlotA1->trigger();
        QCOMPARE(Plots().size(), 3);
        QVERIFY(Plots()[1]->Svg().contains("Eig(A)"));
        QVERIFY(Plots()[2]->Svg().contains("A: heat map"));
        QVERIFY(errors.isEmpty());

        // The main window's close takes every picture with it.
        QList<QPointer<PlotWindow>> all;
        for (PlotWindow* w : Plots()) all << w;
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& w : all) QVERIFY(w.isNull());
    }

    void savesAndCopies() {
        Run("1 -2\n3 0", 1); // A
        form->PlotResult1->trigger();
        PlotWindow* w = Plots().value(0);
        QVERIFY(w);
        QTemporaryDir dir;
        answer = dir.filePath("a.svg");
        w->SaveButton->click();
        QFile saved(answer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), w->Svg());
        // A directory cannot be written over: the error box says so.
        answer = dir.path();
        w->SaveButton->click();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith("Cannot create file"));

        w->CopyButton->click();
        const QImage image = QApplication::clipboard()->image();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), w->View->renderer()->defaultSize());
    }

    void refusesWhatHasNoPicture() {
        Run("1 2\n3 4", 32); // Det(A)
        form->PlotResult1->trigger();
        QVERIFY(Plots().isEmpty());
        QCOMPARE(errors, QStringList{"Det(A) is a single number: it has no picture"});
        form->plotLine = 100;
        form->PlotBlock1->trigger();
        QCOMPARE(errors.size(), 2);
        QVERIFY(Plots().isEmpty());
    }
};

QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
