// The window's side of results and matrices in other tools' formats: the menus and the
// clipboard. The conversions themselves are the core's (Unit1/Export, Unit1/Import).
#include "Form1.h"

#include "Unit1/Errors.h"
#include "Unit1/Import.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>
#include <string>

namespace {

// Menu caption of an export format; any format without its own case falls to "Text".
QString FormatCaption(Unit1::ExportFormat f) {
    switch (f) {
    case Unit1::ExportFormat::Latex:
        return QStringLiteral("LaTeX");
    case Unit1::ExportFormat::Csv:
        return QStringLiteral("CSV");
    case Unit1::ExportFormat::Tsv:
        return QStringLiteral("TSV (spreadsheet)");
    case Unit1::ExportFormat::Octave:
        return QStringLiteral("Octave/MATLAB");
    case Unit1::ExportFormat::Numpy:
        return QStringLiteral("NumPy");
    case Unit1::ExportFormat::Markdown:
        return QStringLiteral("Markdown");
    case Unit1::ExportFormat::Json:
        return QStringLiteral("JSON");
    default:
        return QStringLiteral("Text");
    }
}

} // namespace

void TForm1::BuildExchangeMenus() {
    // The default hooks use the system clipboard's plain text; assigning them here overwrites any
    // hook set before the menus are built.
    ReadClipboard = [] { return QGuiApplication::clipboard()->text(); };
    WriteClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // Notes arrive without their full stop, which is added here; the box is titled with the window
    // title.
    ShowNote = [this](const QString& note) {
        QMessageBox::information(this, windowTitle(), note + QLatin1Char('.'));
    };

    // "Copy result as": display digits, or full digits with Shift held or from the submenu.
    CopyResultAs = new QMenu(QStringLiteral("Copy result as"), this);
    CopyResultFull = new QMenu(QStringLiteral("Full digits"), this);
    for (Unit1::ExportFormat f : Unit1::ExportFormats()) {
        CopyResultAs->addAction(FormatCaption(f), this, [this, f] {
            // Shift is read when the item is chosen, not when the menu opened, so holding it while
            // clicking gives full digits.
            const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
            // menuLine_ is -1 until the result pane's context menu has been asked for once, in
            // which case CopyResult takes the last block.
            CopyResult(f, shift, menuLine_);
        });
        CopyResultFull->addAction(FormatCaption(f), this,
                                  [this, f] { CopyResult(f, true, menuLine_); });
    }
    CopyResultAs->addSeparator();
    CopyResultAs->addMenu(CopyResultFull);
    // Placed in the result pane's context menu just before Paste2.
    PopupMenu3->insertMenu(Paste2, CopyResultAs);
    // Keeps the block number under the click, so a copy from this menu takes the block the user
    // pointed at rather than the caret's.
    connect(RichEdit3, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        menuLine_ = RichEdit3->cursorForPosition(pos).blockNumber();
    });

    // Makes one "Paste matrix" action and places it right after `after`, or at the end when
    // `after` is last. If `after` is not in the menu, indexOf gives -1 and the action goes first.
    // WidgetShortcut with addAction on the pane makes Ctrl+Shift+V act only in the focused pane,
    // so the two actions sharing it do not clash.
    auto paste = [this](QPlainTextEdit* pane, QMenu* menu, QAction* after) {
        auto* a = new QAction(QStringLiteral("Paste matrix"), this);
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, [this, pane] { PasteMatrix(pane); });
        const QList<QAction*> items = menu->actions();
        const qsizetype at = items.indexOf(after) + 1;
        menu->insertAction(at < items.size() ? items[at] : nullptr, a);
        pane->addAction(a);
        return a;
    };
    PasteMatrix1 = paste(RichEdit1, PopupMenu1, Paste1);
    PasteMatrix2 = paste(RichEdit2, PopupMenu2, MenuItem2);
    // The worker owns the panes and the blocks while a command runs.
    for (QAction* a : {CopyResultAs->menuAction(), PasteMatrix1, PasteMatrix2}) LockWhileRunning(a);
}

void TForm1::CopyResult(Unit1::ExportFormat format, bool fullDigits, int line) {
    if (Running()) return;
    // A line outside every block gives no block from BlockAtLine and falls back to the last one;
    // with no blocks at all the refusal below is shown.
    const Unit1::ResultBlock* block = line >= 0 ? calc.BlockAtLine(line) : nullptr;
    if (!block && !calc.blocks.empty()) block = &calc.blocks.back();
    Unit1::ExportOptions o;
    o.format = format;
    o.fullDigits = fullDigits;
    o.precisionFactor = calc.reg.PrecisionFactor;
    o.decimalSeparator = calc.decimalSeparator;
    QString refusal;
    // Only a printed block whose numbers are still held can be exported.
    if (!block || block->state != Unit1::ResultBlock::State::Printed)
        refusal = QStringLiteral("The result holds no numbers to copy");
    else if (block->dropped)
        refusal = QStringLiteral("The numbers of this result were let go to save memory; run its "
                                 "command again to copy them");
    if (!refusal.isEmpty()) {
        if (ShowError) ShowError(refusal);
        return;
    }
    // Full digits of a large result take seconds: the text is made on the worker, with the
    // progress dialog and Cancel of a command, and reaches the clipboard when it is done.
    auto text = std::make_shared<std::string>();
    afterRun_ = [this, text] {
        if (WriteClipboard) WriteClipboard(QString::fromStdString(*text));
    };
    // The output start is the pane's current line count, so the pane's lines stay as they are.
    StartRun(QStringLiteral("Copy result as"), calc.result.LineCount(), [block, o, text] {
        *text = Unit1::ExportBlock(*block, o);
        // Printed counts as a run without error, which is what lets afterRun_ put the text on the
        // clipboard.
        return Unit1::Outcome::Printed;
    });
}

// Reads the clipboard, converts it with the core's importer and the current decimal separator, and
// replaces the whole pane. Any exception from the importer goes to the error box and leaves the
// pane untouched.
void TForm1::PasteMatrix(QPlainTextEdit* pane) {
    if (Running()) return;
    // Without a ReadClipboard hook an empty text is handed to the importer, which decides what
    // that means.
    const QString text = ReadClipboard ? ReadClipboard() : QString();
    Unit1::ImportResult r;
    try {
        r = Unit1::ImportMatrix(text.toStdString(), calc.decimalSeparator);
    } catch (const std::exception& e) {
        if (ShowError) ShowError(QString::fromStdString(e.what()));
        return;
    }
    // One edit that the pane's undo takes back.
    QTextCursor cursor(pane->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(r.paneText));
    // The note is shown only after the pane holds the new text.
    if (!r.note.empty() && ShowNote) ShowNote(QString::fromStdString(r.note));
}
