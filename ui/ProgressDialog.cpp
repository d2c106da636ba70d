/*
 * A small dialog with a title line, a step line and a Cancel button, set window-modal so only its
 * parent window is blocked. SetStep fills in the texts. Every way of dismissing it emits
 * cancelRequested instead of closing, and its owner hides it.
 */
#include "ProgressDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowModality(Qt::WindowModal);
    // Only a title and a close box, with no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    Title = new QLabel(this);
    Step = new QLabel(this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Enter from pressing Cancel.
    CancelButton->setAutoDefault(false);
    layout->addWidget(Title);
    layout->addWidget(Step);
    layout->addWidget(CancelButton, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(220);
    connect(CancelButton, &QPushButton::clicked, this, &ProgressDialog::reject);
}

// A step of 0 or less hides the step line; step 3 of 43 shows "3 of 43".
void ProgressDialog::SetStep(const QString& title, int step, int steps) {
    Title->setText(QStringLiteral("Calculating %1 ...").arg(title));
    Step->setVisible(step > 0);
    Step->setText(QStringLiteral("%1 of %2").arg(step).arg(steps));
}

// Esc, the close box and Cancel all come here: the run is asked to stop, and the window hides
// the dialog when it has.
void ProgressDialog::reject() {
    // QDialog::reject is not called, so the dialog stays up. The disabled button shows that a stop
    // has already been asked for.
    CancelButton->setEnabled(false);
    emit cancelRequested();
}
