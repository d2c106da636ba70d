/*
 * Main window of the matrix calculator: a fixed-size form with two operand panes, a coefficient
 * field, a precision box, a grid of command buttons and a read-only result pane, with their menus.
 * Before each command, save or plot, the widget texts are copied into the calculator's workspace;
 * after an open, they are copied back. Commands run on a worker thread. Each start locks the
 * inputs, shows a progress dialog once a delay has passed, and ends in RunFinished, which redraws
 * only the new result lines and scrolls to them. Message boxes, file choice, URL opening, the quit
 * question and showing the progress dialog go through replaceable function members, and every
 * caller checks that one is set before using it.
 */
#include "Form1.h"
#include "PlotWindow.h"

#include "Pictures.h"
#include "ProgressDialog.h"
#include "Unit1/ProjectFile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <new>
#include <utility>

const char* const kHomepage = "https://velmora.example.org/";

// Beside the executable in the build tree; under share/velmora once installed.
QString ManualPath() {
    // The file beside the executable is preferred. Otherwise the share path is returned even if it
    // does not exist, with cleanPath folding the "..".
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString beside = dir.filePath(QStringLiteral("matrix.html"));
    if (QFileInfo::exists(beside)) return beside;
    return QDir::cleanPath(dir.filePath(QStringLiteral("../share/velmora/matrix.html")));
}

namespace {

const QColor kSkyBlue(166, 202, 240);
const QString kAppTitle = QStringLiteral("Velmora");

// A column of the window: a light-blue gradient running from left to right.
class GradientPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The gradient line runs along x only, so the colour changes from left to right and stays
        // the same down a column.
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(232, 243, 255));
        g.setColorAt(1, QColor(176, 212, 246));
        p.fillRect(rect(), g);
    }
};

QFont ArialPx(int pixels) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    return f;
}

// The result pane's font: fixed pitch, so that the blank-padded columns of a matrix line up.
QFont MonospacePx(int pixels) {
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixels);
    return f;
}

// A command button's face: its formula typeset as rich text.
QIcon FacePicture(const QString& html, const QFont& font, QSize size, qreal dpr) {
    // The text is typeset with no margin so that its measured size is the ink's box, which the
    // later centring relies on.
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(QStringLiteral("<span style=\"color:#10306a\">%1</span>").arg(html));
    // The pixmap is drawn at size times the device pixel ratio so the face stays sharp on dense
    // screens, and it is filled transparent so the button shows through.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s = doc.size();
    // The document is centred by half the spare space. For a 61x21 face and a 41-pixel-wide
    // formula, it moves right by 10.
    p.translate((size.width() - s.width()) / 2, (size.height() - s.height()) / 2);
    doc.drawContents(&p);
    return QIcon(pm);
}

QString PaneText(const Unit1::TextPane& pane) {
    std::string text;
    // Lines are joined with '\n' and no trailing newline, so an empty pane gives an empty string
    // and N lines give N-1 breaks.
    for (size_t i = 0; i < pane.Lines().size(); ++i) {
        if (i) text += '\n';
        text += pane.Lines()[i];
    }
    return QString::fromStdString(text);
}

std::string LocalPath(const QString& name) {
    // The name is encoded in the file system's 8-bit form so the core's std::string path opens the
    // same file.
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString WithSuffix(const QString& name, const QString& suffix) {
    // A suffix is added only when the name has none: "data" becomes "data.mtx", and "data.bak" is
    // kept as it is.
    return QFileInfo(name).suffix().isEmpty() ? name + QLatin1Char('.') + suffix : name;
}

QPlainTextEdit* MakePane(QWidget* parent, const QRect& geometry, bool readOnly) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setGeometry(geometry);
    pane->setFont(ArialPx(13));
    // No wrapping and both scroll bars always on, so a long matrix row stays on one line.
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setReadOnly(readOnly);
    // Only the read-only result pane switches to a fixed-pitch font, replacing the one set above.
    if (readOnly) pane->setFont(MonospacePx(13));
    // The menu request is only signalled here; BuildColumns connects each pane to its own popup.
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    return pane;
}

QGroupBox* MakeGroup(QWidget* parent, const QString& title, const QRect& geometry) {
    auto* box = new QGroupBox(title, parent);
    box->setGeometry(geometry);
    box->setFont(ArialPx(13));
    QPalette pal = box->palette();
    // Group titles are black, while the client area's palette makes other text dark green.
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    box->setPalette(pal);
    return box;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velmora " VELMORA_VERSION));
    // The flags leave out the maximize button, in keeping with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    move(281, 116);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, kSkyBlue);
    setPalette(pal);
    setAutoFillBackground(true);

    // The box text gets a closing full stop added to the core's message.
    ShowError = [this](const QString& message) {
        QMessageBox::critical(this, kAppTitle, message + QLatin1Char('.'));
    };
    // An empty string means the dialog was cancelled or nothing was chosen; every caller returns
    // early on it.
    ChooseFile = [](QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    ConfirmQuit = [this] {
        // No is the default button, so Enter keeps the window open.
        return QMessageBox::question(
                   this, kAppTitle,
                   QStringLiteral("Quit Velmora? The matrices you typed are not saved."),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    // show() does not block, so the worker and the timer go on while the dialog is up.
    ShowProgress = [](QDialog& progress) { progress.show(); };

    // The client area's own font and text colour; the menu bar keeps the desktop's.
    auto* client = new QWidget(this);
    // 769 is the three columns' widths (209+223+337), and 532 is the 25-pixel toolbar plus the
    // 507-pixel columns.
    client->setFixedSize(769, 532);
    client->setFont(ArialPx(8));
    pal.setColor(QPalette::WindowText, Qt::darkGreen);
    pal.setColor(QPalette::ButtonText, Qt::darkGreen);
    client->setPalette(pal);
    setCentralWidget(client);

    // The order matters. BuildMoreMenu inserts before Help1 from BuildMenus, BuildButtons fills
    // GroupBox3 from BuildColumns, and BuildPlotMenus adds to More1 and PopupMenu3, built earlier.
    BuildMenus();
    BuildMoreMenu();
    BuildToolBar(client);
    BuildColumns(client);
    BuildButtons();
    BuildPlotMenus();
    BuildExchangeMenus();

    // A resize request is refused: the window keeps the size of its menu and client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto makeDialog = [this](QFileDialog::AcceptMode mode, const QStringList& filters,
                             const QString& suffix) {
        // The dialogs belong to the window and are reused on every call. The open dialog accepts
        // only an existing file.
        auto* d = new QFileDialog(this);
        d->setAcceptMode(mode);
        d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
        d->setNameFilters(filters);
        d->setDefaultSuffix(suffix);
        return d;
    };
    const QStringList projectFilter{QStringLiteral("Matrix Project File (*.mtx)")};
    OpenDialog1 = makeDialog(QFileDialog::AcceptOpen, projectFilter, QStringLiteral("mtx"));
    SaveDialog2 = makeDialog(QFileDialog::AcceptSave, projectFilter, QStringLiteral("mtx"));
    SaveDialog1 = makeDialog(QFileDialog::AcceptSave,
                             {QStringLiteral("Text File(*.txt)"), QStringLiteral("Rtf File(*.rtf)"),
                              QStringLiteral("All File(*.*)")},
                             QStringLiteral("txt"));

    // Auto runs on the worker thread: each step notes where it is for the progress dialog
    // and for the scroll to the last block when the batch has ended. The window sets the busy
    // cursor itself, on its own thread.
    calc.click = [this](const Unit1::CommandInfo& command) {
        // autoStep_ is atomic because the window's timer reads it while the worker writes it.
        // autoTitleLine_ is the line count before the step, which is where that step's title line
        // will be.
        autoStep_.fetch_add(1);
        autoTitleLine_ = calc.result.LineCount();
        return calc.Run(command);
    };

    // The numbers behind the result pane, for copying results in other formats.
    calc.recordBlocks = true;
    Progress1 = new ProgressDialog(this);
    // Cancel in the dialog only asks the worker to stop; the run still ends through RunFinished.
    connect(Progress1, &ProgressDialog::cancelRequested, this, &TForm1::CancelRun);
    progressTimer_ = new QTimer(this);
    connect(progressTimer_, &QTimer::timeout, this, &TForm1::UpdateProgress);
    // The worker's end arrives as a signal, so RunFinished runs on the window's thread.
    connect(&worker_, &Worker::finished, this, &TForm1::RunFinished);

    // Copy actions and Exit are not in the list. Copying stays possible during a run, and Esc can
    // still cancel.
    for (QAction* a :
         {Open1, Save3, Save1, Clear1, Auto1, ToolButton3, ToolButton4, ToolButton5, ToolButton6,
          ToolButton9, Paste1, Clear3, MenuItem2, MenuItem4, Paste2, Save2, Clear4})
        LockWhileRunning(a);
    // Locking GroupBox3 greys the whole command button grid at once.
    for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(ComboBox1),
                       static_cast<QWidget*>(GroupBox3)})
        LockWhileRunning(w);

    // FormCreate writes the precision text before these connections exist, so start-up does not
    // trigger ComboBox1Change.
    FormCreate();
    connect(ComboBox1, &QComboBox::currentTextChanged, this, &TForm1::ComboBox1Change);
    connect(ComboBox1, &QComboBox::editTextChanged, this, &TForm1::SyncPrecisionItem);
}

// A run still going is cancelled and waited for before the calculator goes; its end is not
// shown.
TForm1::~TForm1() {
    // This pairs with the override cursor set in SetRunning(true), which RunFinished would
    // otherwise have restored.
    if (Running()) QApplication::restoreOverrideCursor();
    worker_.Stop();
}

void TForm1::BuildMenus() {
    auto item = [&](QMenu* menu, const QString& caption, const QKeySequence& key, int image,
                    void (TForm1::*handler)()) {
        QAction* a = menu->addAction(Picture(image), caption);
        // An empty key sequence leaves the action with no shortcut (Homepage).
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    Open1 = item(File1, QStringLiteral("Open project"), QKeySequence(Qt::CTRL | Qt::Key_F), 0,
                 &TForm1::Open1Click);
    Save3 = item(File1, QStringLiteral("Save project"), QKeySequence(Qt::Key_F2), 1,
                 &TForm1::Save3Click);
    File1->addSeparator();
    Save1 = item(File1, QStringLiteral("Save result"), QKeySequence(Qt::Key_F3), 2,
                 &TForm1::Save1Click);
    Clear1 =
        item(File1, QStringLiteral("Clear"), QKeySequence(Qt::Key_F8), 3, &TForm1::Clear1Click);
    // The Auto menu item and the AuTo button share one handler.
    Auto1 = item(File1, QStringLiteral("Auto"), QKeySequence(Qt::Key_F5), 4,
                 &TForm1::SpeedButton49Click);
    File1->addSeparator();
    Exit2 =
        item(File1, QStringLiteral("Exit"), QKeySequence(Qt::Key_Escape), 5, &TForm1::Exit2Click);
    Help1 = menuBar()->addMenu(QStringLiteral("Help"));
    Manual1 =
        item(Help1, QStringLiteral("Manual"), QKeySequence(Qt::Key_F1), 5, &TForm1::Manual1Click);
    Connectto1 =
        item(Help1, QStringLiteral("Homepage"), QKeySequence(), 6, &TForm1::Connectto1Click);
}

void TForm1::BuildMoreMenu() {
    More1 = new QMenu(QStringLiteral("More"), this);
    More1->setToolTipsVisible(true);
    // Inserted before Help so the bar reads File, More, Help.
    menuBar()->insertMenu(Help1->menuAction(), More1);
    for (const Unit1::CommandInfo& command : Unit1::MoreCommands()) {
        QAction* a = More1->addAction(QString::fromLatin1(command.title));
        a->setToolTip(QString::fromLatin1(command.hint));
        // The command is captured by reference, so the entry of MoreCommands() must keep its
        // address for as long as the action lives.
        connect(a, &QAction::triggered, this, [this, &command] { RunCommand(command); });
        LockWhileRunning(a);
    }

    More1->addSeparator();
    CheckResults1 = More1->addAction(QStringLiteral("Check results"));
    CheckResults1->setCheckable(true);
    // The check mark starts from the calculator's flag, and toggling writes straight into it. It
    // is locked during a run because the worker reads it.
    CheckResults1->setChecked(calc.checkResults);
    CheckResults1->setToolTip(
        QStringLiteral("End each numeric result with its residual and correct digits"));
    connect(CheckResults1, &QAction::toggled, this, [this](bool on) { calc.checkResults = on; });
    LockWhileRunning(CheckResults1);
}

void TForm1::BuildToolBar(QWidget* client) {
    // The toolbar is a child of the client area at a fixed geometry, not a main-window toolbar, so
    // it cannot be moved or docked.
    ToolBar3 = new QToolBar(client);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setGeometry(0, 0, 769, 25);
    ToolBar3->setMovable(false);
    ToolBar3->setIconSize(QSize(16, 16));
    ToolBar3->setStyleSheet(
        QStringLiteral("QToolBar { border: none; background: transparent; spacing: 0; }"));
    auto button = [&](int image, const QString& hint, void (TForm1::*handler)()) {
        QAction* a = ToolBar3->addAction(Picture(image), hint);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, handler);
        // Each toolbar button is fixed at 25x25 to fill the 25-pixel-high strip.
        if (QWidget* w = ToolBar3->widgetForAction(a)) w->setFixedSize(25, 25);
        return a;
    };
    // The hints are as the users know them; they do not always name the action.
    ToolButton3 = button(0, QStringLiteral("Setting"), &TForm1::Open1Click);
    ToolButton4 = button(1, QStringLiteral("Generate"), &TForm1::Save3Click);
    ToolBar3->addSeparator();
    ToolButton5 = button(2, QStringLiteral("Save as"), &TForm1::Save1Click);
    ToolButton6 = button(3, QStringLiteral("Clear"), &TForm1::Clear1Click);
    ToolButton9 = button(4, QStringLiteral("Manual"), &TForm1::SpeedButton49Click);
    ToolBar3->addSeparator();
    ToolButton10 = button(5, QStringLiteral("Homepage"), &TForm1::Manual1Click);
}

void TForm1::BuildColumns(QWidget* client) {
    Panel1 = new GradientPanel(client);
    // Three columns side by side: x 0–209, 209–432 and 432–769, each 507 high under the toolbar.
    Panel1->setGeometry(0, 25, 209, 507);
    Panel3 = new GradientPanel(client);
    Panel3->setGeometry(209, 25, 223, 507);
    Panel2 = new GradientPanel(client);
    Panel2->setGeometry(432, 25, 337, 507);

    GroupBox1 = MakeGroup(Panel1, QStringLiteral("Matrix(A)"), QRect(0, 0, 209, 217));
    RichEdit1 = MakePane(GroupBox1, QRect(8, 24, 193, 185), false);
    GroupBox2 = MakeGroup(Panel1, QStringLiteral("Matrix(B)"), QRect(0, 217, 209, 224));
    RichEdit2 = MakePane(GroupBox2, QRect(8, 32, 193, 177), false);
    GroupBox5 = MakeGroup(Panel1, QStringLiteral("Coefficient(x)"), QRect(0, 442, 105, 65));
    Edit1 = new QLineEdit(GroupBox5);
    Edit1->setGeometry(8, 24, 81, 24);
    GroupBox6 = MakeGroup(Panel1, QStringLiteral("Precision"), QRect(104, 442, 105, 65));
    ComboBox1 = new QComboBox(GroupBox6);
    ComboBox1->setGeometry(8, 24, 81, 24);
    ComboBox1->setEditable(true);
    // A typed precision is never added to the list. SyncPrecisionItem can only select one of the
    // fixed items.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // No completion: a typed "E" must stay an "E".
    ComboBox1->setCompleter(nullptr);
    ComboBox1->addItems({"1", "2", "3", "4", "5", "6", "7", "8", "e"});
    // The filter on the open list lets Esc close only the list (see eventFilter).
    ComboBox1->view()->installEventFilter(this);

    GroupBox3 = MakeGroup(Panel3, QStringLiteral("Calculate"), QRect(0, 0, 223, 507));
    GroupBox4 = MakeGroup(Panel2, QStringLiteral("Result"), QRect(0, 0, 337, 507));
    RichEdit3 = MakePane(GroupBox4, QRect(8, 24, 321, 473), true);
    // The result pane is rewritten by code, so undo history would only grow, and it would let an
    // undo bring back old results.
    RichEdit3->setUndoRedoEnabled(false);

    const QString names[] = {"RichEdit1", "RichEdit2", "RichEdit3", "Edit1", "ComboBox1"};
    QWidget* widgets[] = {RichEdit1, RichEdit2, RichEdit3, Edit1, ComboBox1};
    // The two arrays pair by index, and the bound 5 must match both.
    for (int i = 0; i < 5; ++i) widgets[i]->setObjectName(names[i]);

    // The menu is created here and stored through the reference, so PopupMenu1..3 exist before
    // their actions are added.
    auto popup = [this](QPlainTextEdit* pane, QMenu*& menu) {
        menu = new QMenu(this);
        // A text pane reports the request in its viewport's coordinates.
        connect(pane, &QWidget::customContextMenuRequested, menu, [pane, menu](const QPoint& pos) {
            menu->popup(pane->viewport()->mapToGlobal(pos));
        });
    };
    popup(RichEdit1, PopupMenu1);
    Copy1 = PopupMenu1->addAction(QStringLiteral("Copy"), this, &TForm1::Copy1Click);
    Paste1 = PopupMenu1->addAction(QStringLiteral("Paste"), this, &TForm1::Paste1Click);
    PopupMenu1->addSeparator();
    Clear3 = PopupMenu1->addAction(QStringLiteral("Clear"), this, &TForm1::Clear3Click);

    popup(RichEdit2, PopupMenu2);
    MenuItem1 = PopupMenu2->addAction(QStringLiteral("Copy"), this, &TForm1::MenuItem1Click);
    MenuItem2 = PopupMenu2->addAction(QStringLiteral("Paste"), this, &TForm1::MenuItem2Click);
    PopupMenu2->addSeparator();
    MenuItem4 = PopupMenu2->addAction(QStringLiteral("Clear"), this, &TForm1::MenuItem4Click);

    popup(RichEdit3, PopupMenu3);
    Copy2 = PopupMenu3->addAction(QStringLiteral("Copy"), this, &TForm1::Copy2Click);
    Paste2 = PopupMenu3->addAction(QStringLiteral("Paste"), this, &TForm1::Paste2Click);
    PopupMenu3->addSeparator();
    // Save in the result menu uses the same handler as File, Save result.
    Save2 = PopupMenu3->addAction(QStringLiteral("Save"), this, &TForm1::Save1Click);
    PopupMenu3->addSeparator();
    Clear4 = PopupMenu3->addAction(QStringLiteral("Clear"), this, &TForm1::Clear4Click);
}

void TForm1::BuildButtons() {
    // The grid runs row by row, three buttons a row, in the order of the command table; the
    // AuTo button takes the third place of row 13 and reaches down into row 14.
    const int kAutoSlot = 41;
    const QSize faceSize(61, 21);
    const qreal dpr = devicePixelRatioF();
    const auto& commands = Unit1::Commands();
    for (size_t i = 0; i < commands.size(); ++i) {
        const Unit1::CommandInfo& info = commands[i];
        // Commands from index 41 on move up one slot to leave room for AuTo. Command 41 lands in
        // slot 42, which is row 14, column 0.
        const int slot =
            static_cast<int>(i) < kAutoSlot ? static_cast<int>(i) : static_cast<int>(i) + 1;
        auto* b = new QToolButton(GroupBox3);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(info.button));
        // Column = slot % 3 and row = slot / 3. Slot 7 gives x = 8+72 = 80 and y = 24+64 = 88.
        b->setGeometry(8 + 72 * (slot % 3), 24 + 32 * (slot / 3), 65, 25);
        b->setAutoRaise(true);
        b->setToolTip(QString::fromLatin1(info.hint));
        b->setAccessibleName(QString::fromLatin1(info.title));
        b->setIconSize(faceSize);
        // The face is drawn once, at the group's font and at the pixel ratio the window has when
        // it is built.
        b->setIcon(FacePicture(QString::fromLatin1(info.face), GroupBox3->font(), faceSize, dpr));
        connect(b, &QToolButton::clicked, this, [this, &info] { RunCommand(info); });
        // buttons_ is keyed by the table's button number, which also names the widget
        // "SpeedButton<n>".
        buttons_[info.button] = b;
    }
    SpeedButton3 = new QToolButton(GroupBox3);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    // Slot 41 is column 2 of row 13 (x 152, y 440). A height of 57 is one row step (32) plus a
    // button (25), so AuTo reaches into row 14.
    SpeedButton3->setGeometry(8 + 72 * (kAutoSlot % 3), 24 + 32 * (kAutoSlot / 3), 65, 57);
    SpeedButton3->setAutoRaise(true);
    SpeedButton3->setText(QStringLiteral("AuTo"));
    SpeedButton3->setToolTip(QStringLiteral("Auto calculate"));
    SpeedButton3->setAccessibleName(QStringLiteral("Auto"));
    // Greyed like the pictures of the other buttons while a run goes on.
    QPalette greyed = SpeedButton3->palette();
    greyed.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::gray);
    SpeedButton3->setPalette(greyed);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton49Click);
}

QToolButton* TForm1::SpeedButton(int button) const {
    // Number 3 is the AuTo button, which is kept outside buttons_. An unknown number gives null.
    if (button == 3) return SpeedButton3;
    const auto it = buttons_.find(button);
    return it == buttons_.end() ? nullptr : it->second;
}

void TForm1::FormCreate() {
    const QString point = QLocale::system().decimalPoint();
    // The calculator keeps the separator as one char, so an empty or non-ASCII locale separator
    // falls back to '.'.
    const QChar sep = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    calc.decimalSeparator = sep.unicode() < 128 ? static_cast<char>(sep.unicode()) : '.';
    calc.FormCreate();
    // After the core sets its start-up workspace, the widgets are filled from it, the result pane
    // is drawn whole, and these inputs count as saved, so quitting at once asks nothing.
    WriteWorkspace();
    ShowResult(0);
    MarkInputsSaved();
}

// The widgets' texts into the core's Workspace, as a command or a save reads them.
void TForm1::ReadWorkspace() {
    calc.ws.A.SetText(RichEdit1->toPlainText().toStdString());
    calc.ws.B.SetText(RichEdit2->toPlainText().toStdString());
    calc.ws.X = Edit1->text().toStdString();
    calc.ws.Precision = ComboBox1->currentText().toStdString();
}

// The Workspace back into the widgets; a field whose text is unchanged keeps its caret.
void TForm1::WriteWorkspace() {
    const QString a = PaneText(calc.ws.A), b = PaneText(calc.ws.B);
    if (RichEdit1->toPlainText() != a) RichEdit1->setPlainText(a);
    if (RichEdit2->toPlainText() != b) RichEdit2->setPlainText(b);
    const QString x = QString::fromStdString(calc.ws.X);
    if (Edit1->text() != x) Edit1->setText(x);
    const QString precision = QString::fromStdString(calc.ws.Precision);
    // When the text already matches, the field is left alone so its caret and selection stay put.
    if (ComboBox1->currentText() != precision) {
        // The core has applied this precision already.
        const QSignalBlocker block(ComboBox1);
        ComboBox1->setEditText(precision);
    }
    // Called by hand because the blocker also silenced editTextChanged, which would normally sync
    // the list.
    SyncPrecisionItem();
}

// The drop-down list's current item follows the field's text, so that the wheel, the arrow
// keys and Enter in the open list start from what the field shows. A text that is no item
// leaves the list as it is.
void TForm1::SyncPrecisionItem() {
    // An exact, case-sensitive match, so a typed "E" does not select the "e" item.
    const int item = ComboBox1->findText(ComboBox1->currentText(),
                                         Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (item < 0 || item == ComboBox1->currentIndex()) return;
    QLineEdit* edit = ComboBox1->lineEdit();
    // setCurrentIndex rewrites the edit text and moves the caret to the end. The caret is put
    // back, and the blocker keeps ComboBox1Change from firing again.
    const int caret = edit->cursorPosition();
    const QSignalBlocker block(ComboBox1);
    ComboBox1->setCurrentIndex(item);
    edit->setCursorPosition(caret);
}

std::array<QString, 4> TForm1::Inputs() const {
    return {RichEdit1->toPlainText(), RichEdit2->toPlainText(), Edit1->text(),
            ComboBox1->currentText()};
}

void TForm1::MarkInputsSaved() {
    savedInputs_ = Inputs();
}

bool TForm1::InputsChanged() const {
    // All four texts are compared, so any edit since the last save or open counts, even one that
    // was typed and then undone.
    return Inputs() != savedInputs_;
}

void TForm1::ShowResult(int from) {
    const auto& lines = calc.result.Lines();
    const int n = calc.result.LineCount();
    QTextDocument* doc = RichEdit3->document();
    // A start past the pane's blocks falls back to a full redraw. This happens, for example, after
    // the pane was cleared while the calculator still held lines.
    if (from < 0 || from > n || from > doc->blockCount()) from = 0;
    std::string text;
    for (int i = from; i < n; ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    if (from == 0) {
        RichEdit3->setPlainText(QString::fromStdString(text));
        return;
    }
    QTextCursor cursor(doc->findBlockByNumber(from - 1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(text));
}

void TForm1::ScrollResultTo(int line) {
    const QTextBlock block = RichEdit3->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    RichEdit3->setTextCursor(QTextCursor(block));
    RichEdit3->horizontalScrollBar()->setValue(0);
    // The vertical bar of a plain text pane counts visual lines, so the block's first line number
    // puts it at the top.
    RichEdit3->verticalScrollBar()->setValue(block.firstLineNumber());
}

void TForm1::Report(const std::exception& error) {
    if (ShowError) ShowError(QString::fromStdString(error.what()));
}

// Each dialog opens with an empty name (the previous one would be typed onto) and leaves no
// completion list behind over the window, where it would swallow the next key.
QString TForm1::AskFile(QFileDialog* dialog) {
    // The file name field is found by its object name. A dialog without that child skips both the
    // clearing and the hiding.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name) name->clear();
    const QString chosen = ChooseFile ? ChooseFile(*dialog) : QString();
    if (name && name->completer() && name->completer()->popup()) name->completer()->popup()->hide();
    return chosen;
}

void TForm1::RunCommand(const Unit1::CommandInfo& command) {
    if (Running()) return;
    ReadWorkspace();
    // Starting from the current line count, only the lines this command adds are redrawn at the
    // end.
    StartRun(QString::fromLatin1(command.title), calc.result.LineCount(),
             [this, &command] { return calc.Run(command); });
}

void TForm1::SpeedButton49Click() {
    if (Running()) return;
    ReadWorkspace();
    // Auto starts with an empty pane; its blocks show when it has ended.
    RichEdit3->clear();
    // The core's Auto calls calc.click for each command, which counts the steps read by
    // UpdateProgress.
    StartRun(QStringLiteral("Auto"), 0, [this] { return calc.SpeedButton49Click(); });
}

void TForm1::StartRun(const QString& title, int from, std::function<Unit1::Outcome()> job) {
    runTitle_ = title;
    runFrom_ = from;
    // The counters are reset before the worker starts, so the timer never sees the previous run's
    // step.
    autoStep_ = 0;
    autoTitleLine_ = from;
    // If the worker does not start the job, nothing is locked and no timer runs.
    if (!worker_.Start(std::move(job))) return;
    SetRunning(true);
    progressTimer_->start(progressDelay);
}

void TForm1::CancelRun() {
    worker_.Cancel();
}

// Runs on the window's thread once the worker has let go of the calculator.
void TForm1::RunFinished(const RunEnd& end) {
    progressTimer_->stop();
    Progress1->hide();
    SetRunning(false);
    QString error = end.error;
    // The hook is taken out and cleared before it runs, so it fires once, and a new hook set from
    // inside it survives.
    const std::function<void()> after = std::move(afterRun_);
    afterRun_ = nullptr;
    try {
        if (after) {
            // A hook replaces the redraw and runs only for a printed outcome with no error.
            if (error.isEmpty() && end.outcome == Unit1::Outcome::Printed) after();
        } else {
            ShowResult(runFrom_);
            // After Auto, the pane scrolls to the last step's title line; after a single command,
            // to the start of its output.
            ScrollResultTo(autoStep_ > 0 ? autoTitleLine_.load() : runFrom_);
        }
    } catch (const std::bad_alloc&) {
        // An error from the worker takes precedence over the out-of-memory message.
        if (error.isEmpty()) error = QStringLiteral("Out of memory");
    }
    if (!error.isEmpty() && ShowError) ShowError(error);
    // Emitted on every ending, including errors and cancels.
    emit runEnded(end.outcome);
}

// The first tick after progressDelay shows the dialog; later ones follow Auto's steps.
void TForm1::UpdateProgress() {
    if (!Running()) return;
    // The step is read once, so the title and the count shown agree. Step k names command k-1 of
    // the table.
    const int step = autoStep_;
    // Only Auto counts steps: its click hook runs the table's commands in order.
    Progress1->SetStep(step > 0 ? QString::fromLatin1(Unit1::Commands()[step - 1].title)
                                : runTitle_,
                       step, static_cast<int>(Unit1::Commands().size()));
    if (!Progress1->isVisible()) {
        Progress1->CancelButton->setEnabled(true);
        // Still busy, but the pointer has to aim at Cancel.
        QApplication::changeOverrideCursor(Qt::BusyCursor);
        if (ShowProgress) ShowProgress(*Progress1);
        // After the first showing, ticks come every 100 ms.
        progressTimer_->setInterval(100);
    }
}

void TForm1::LockWhileRunning(QAction* action) {
    lockedActions_.push_back(action);
}

void TForm1::LockWhileRunning(QWidget* widget) {
    lockedWidgets_.push_back(widget);
}

// The operand panes stay readable (scrolling, selection, copy) but take no edits.
void TForm1::SetRunning(bool running) {
    for (QAction* a : lockedActions_) a->setEnabled(!running);
    for (QWidget* w : lockedWidgets_) w->setEnabled(!running);
    // Read-only rather than disabled keeps scrolling and copying in the operand panes.
    RichEdit1->setReadOnly(running);
    RichEdit2->setReadOnly(running);
    // Each set is matched by one restore: here at the end of a run, or in the destructor.
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm1::ComboBox1Change() {
    calc.ws.Precision = ComboBox1->currentText().toStdString();
    try {
        // The change arrives from a signal, so a core error is shown in a box instead of leaving
        // the handler.
        calc.ComboBox1Change();
    } catch (const std::exception& e) {
        Report(e);
    }
}

void TForm1::Save3Click() {
    if (Running()) return;
    const QString name = AskFile(SaveDialog2);
    if (name.isEmpty()) return;
    try {
        // The widgets are read right before saving. The inputs count as saved only when
        // SaveProject did not throw.
        ReadWorkspace();
        Unit1::SaveProject(calc, LocalPath(WithSuffix(name, QStringLiteral("mtx"))));
    } catch (const std::exception& e) {
        Report(e);
        return;
    }
    MarkInputsSaved();
}

void TForm1::Open1Click() {
    if (Running()) return;
    QString name = AskFile(OpenDialog1);
    if (name.isEmpty()) return;
    // A chosen name that does not exist is retried with ".mtx" added.
    if (!QFileInfo::exists(name)) name = WithSuffix(name, QStringLiteral("mtx"));
    try {
        ReadWorkspace();
        Unit1::OpenProject(calc, LocalPath(name));
    } catch (const std::exception& e) {
        // The widgets are rewritten from the workspace after a failure too, so they match what the
        // calculator now holds.
        WriteWorkspace();
        Report(e);
        return;
    }
    WriteWorkspace();
    MarkInputsSaved();
}

void TForm1::Save1Click() {
    if (Running()) return;
    const QString name = AskFile(SaveDialog1);
    if (name.isEmpty()) return;
    try {
        // Only the result pane is written. Neither the workspace nor the saved-inputs mark is
        // touched.
        Unit1::SaveResult(calc, LocalPath(WithSuffix(name, QStringLiteral("txt"))));
    } catch (const std::exception& e) {
        Report(e);
    }
}

void TForm1::Clear1Click() {
    if (Running()) return;
    calc.ClearResult();
    ShowResult(0);
}

void TForm1::Clear4Click() {
    Clear1Click();
}

void TForm1::Copy1Click() {
    RichEdit1->copy();
}
void TForm1::Paste1Click() {
    RichEdit1->paste();
}
void TForm1::Clear3Click() {
    RichEdit1->clear();
}
void TForm1::MenuItem1Click() {
    RichEdit2->copy();
}
void TForm1::MenuItem2Click() {
    RichEdit2->paste();
}
void TForm1::MenuItem4Click() {
    RichEdit2->clear();
}
void TForm1::Copy2Click() {
    RichEdit3->copy();
}
// The pane is read-only: the request changes nothing.
void TForm1::Paste2Click() {
    RichEdit3->paste();
}

// Esc: stops the running work; closes the program only when nothing runs.
void TForm1::Exit2Click() {
    if (Running()) {
        CancelRun();
        return;
    }
    close();
}

// The close box, Exit and Esc: a run still going is cancelled instead; typed inputs that were
// never saved are asked about first.
// The open precision list claims Esc before the window's Exit shortcut sees it, so that Esc
// closes the list only.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Accepting ShortcutOverride delivers Esc to the list as an ordinary key press instead of
    // firing Exit.
    if (watched == ComboBox1->view() && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Running()) {
        CancelRun();
        event->ignore();
        return;
    }
    // Without a ConfirmQuit hook, changed inputs do not block the close.
    if (InputsChanged() && ConfirmQuit && !ConfirmQuit()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::Manual1Click() {
    // The manual is opened as a local file URL, from the path found by ManualPath.
    if (OpenUrl) OpenUrl(QUrl::fromLocalFile(ManualPath()));
}

void TForm1::Connectto1Click() {
    if (OpenUrl) OpenUrl(QUrl(QString::fromLatin1(kHomepage)));
}

// ---- Pictures of results --------------------------------------------------------------------

void TForm1::BuildPlotMenus() {
    // Set again here because the plots read the numbers kept in the blocks.
    calc.recordBlocks = true; // the pictures draw the blocks' numbers
    More1->addSeparator();
    Plot1 = More1->addMenu(QStringLiteral("Plot"));
    PlotResult1 = Plot1->addAction(QStringLiteral("Last result"), this, &TForm1::PlotResult1Click);
    PlotA1 = Plot1->addAction(QStringLiteral("Matrix A"), this, &TForm1::PlotA1Click);
    PlotB1 = Plot1->addAction(QStringLiteral("Matrix B"), this, &TForm1::PlotB1Click);

    PopupMenu3->addSeparator();
    PlotBlock1 = PopupMenu3->addAction(QStringLiteral("Plot"), this, &TForm1::PlotBlock1Click);
    LockWhileRunning(Plot1->menuAction());
    LockWhileRunning(PlotBlock1);
    // A second handler on the result pane's menu request records the block number under the
    // pointer. Plot is enabled only when no run is going and that line belongs to a recorded
    // block.
    connect(RichEdit3, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        plotLine = RichEdit3->cursorForPosition(pos).blockNumber();
        PlotBlock1->setEnabled(!Running() && calc.BlockAtLine(plotLine) != nullptr);
    });
}

PlotWindow* TForm1::OpenPlot(const std::function<Unit1::Plot()>& make) {
    if (Running()) return nullptr; // the worker owns the blocks until it ends
    try {
        // make may throw. Building the plot and rendering the SVG both sit inside the try, so
        // either failure is reported and no window opens.
        const Unit1::Plot plot = make();
        // Numbers in the picture use the same decimal separator as the result pane.
        const std::string svg = Unit1::PlotSvg(plot, calc.decimalSeparator);
        auto* w = new PlotWindow(QString::fromStdString(plot.title) + QStringLiteral(" - Velmora"),
                                 QByteArray::fromStdString(svg), this);
        // The plot window's file choice goes through AskFile and its errors through this window's
        // ShowError, so replacing the hooks here covers plot windows too.
        w->ChooseFile = [this](QFileDialog& dialog) { return AskFile(&dialog); };
        w->ShowError = [this](const QString& message) {
            if (ShowError) ShowError(message);
        };
        w->show();
        return w;
    } catch (const std::exception& e) {
        Report(e);
        return nullptr;
    }
}

void TForm1::PlotResult1Click() {
    OpenPlot([this] { return Unit1::PlotOfLastBlock(calc); });
}

void TForm1::PlotA1Click() {
    OpenPlot([this] {
        // The panes are read first, so the picture shows what is typed now, not what the last
        // command saw.
        ReadWorkspace();
        return Unit1::PlotOfOperand(calc, 'A');
    });
}

void TForm1::PlotB1Click() {
    OpenPlot([this] {
        ReadWorkspace();
        return Unit1::PlotOfOperand(calc, 'B');
    });
}

void TForm1::PlotBlock1Click() {
    OpenPlot([this] {
        // plotLine is the block number recorded when the result menu opened, not the caret's
        // current line.
        const Unit1::ResultBlock* b = calc.BlockAtLine(plotLine);
        if (!b) throw Unit1::NoPicture("There is no result under the cursor to draw");
        return Unit1::PlotOfBlock(*b);
    });
}
