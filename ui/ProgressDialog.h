// The small modal dialog shown while a long run goes on: the running command's title, for Auto
// the step ("k of 43"), and Cancel. Esc and the close box press Cancel; the dialog stays until
// the window hides it at the run's end.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class ProgressDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // The running command's title and, when step > 0, "step of steps" below it.
    void SetStep(const QString& title, int step, int steps);

    QLabel *Title, *Step;
    QPushButton* CancelButton;

  signals:
    void cancelRequested();

  public slots:
    void reject() override;
};
