// Velmora's entry point: the application object, the main window and the event loop.
//
// Two flags serve the README's screenshot only: --demo clicks Show A, inv(A) and Det(A) after
// start-up, and --screenshot FILE saves a picture of the window and quits. --manual-path
// prints where the Help menu looks for the manual, without opening a window.
#include "Form1.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QCursor>
#include <QList>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--manual-path") {
            QCoreApplication core(argc, argv);
            std::printf("%s\n", qPrintable(ManualPath()));
            return 0;
        }
        if (QByteArray(argv[i]) == "--version") {
            std::printf("Velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));

    TForm1 Form1;
    Form1.show();

    const QStringList args = QApplication::arguments();
    // The commands run one after another: each starts when the one before has ended.
    QList<int> demo;
    if (args.contains(QStringLiteral("--demo"))) demo = {1, 6, 32};
    const auto next = [&Form1, &demo] {
        if (!demo.isEmpty()) Form1.SpeedButton(demo.takeFirst())->click();
    };
    QObject::connect(&Form1, &TForm1::runEnded, &Form1, next);
    next();
    const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
    std::function<void()> save;
    if (shot > 0 && shot + 1 < args.size()) {
        const QString file = args[shot + 1];
        // Keep the pointer off the buttons so that none shows its hover frame.
        QCursor::setPos(0, 0);
        save = [&Form1, &demo, &save, file] {
            if (Form1.Running() || !demo.isEmpty()) {
                QTimer::singleShot(100, &Form1, save);
                return;
            }
            const bool saved = Form1.grab().save(file);
            QApplication::exit(saved ? 0 : 1);
        };
        QTimer::singleShot(300, &Form1, save);
    }
    return QApplication::exec();
}
