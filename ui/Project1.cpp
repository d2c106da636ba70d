// Velmora's entry point: the application object, the main window and the event loop.
//
// Two flags serve the documentation only: --demo clicks Show A, inv(A) and Det(A) after
// start-up, and --screenshot FILE saves a picture of the window and quits.
#include "Form1.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QToolButton>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));

    TForm1 Form1;
    Form1.show();

    const QStringList args = QApplication::arguments();
    if (args.contains(QStringLiteral("--demo")))
        for (int button : {1, 6, 32}) Form1.SpeedButton(button)->click();
    const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
    if (shot > 0 && shot + 1 < args.size()) {
        const QString file = args[shot + 1];
        // Keep the pointer off the buttons so that none shows its hover frame.
        QCursor::setPos(0, 0);
        QTimer::singleShot(300, &Form1, [&Form1, file] {
            const bool saved = Form1.grab().save(file);
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
