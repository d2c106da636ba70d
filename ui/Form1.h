// The main window: operand panes, coefficient and precision fields, the command buttons,
// the result pane, menu, toolbar and context menus. The calculator core does the work, on the
// window's worker thread; the window copies its texts into the core before a command and shows
// the core's result pane when the command has ended.
#pragma once

#include "Unit1/Calculator.h"
#include "Unit1/Export.h"
#include "Unit1/Plot.h"
#include "Worker.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <vector>

class ProgressDialog;
class QAction;
class QComboBox;
class QDialog;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QTimer;
class QToolButton;
class QWidget;
class PlotWindow;

// The maker's homepage, opened from the Help menu.
extern const char* const kHomepage;

// Where the manual lies: beside the executable in the build tree, under share/velmora when
// installed.
QString ManualPath();

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Owned by the worker thread while a run goes on (Running()), by the window otherwise.
    Unit1::Calculator calc;

    // What the window asks of the desktop. Tests replace them so that nothing blocks.
    // ShowError gets the message without its full stop; ChooseFile gets the configured
    // dialog and answers the chosen name, or an empty text when cancelled.
    std::function<void(const QString& message)> ShowError;
    std::function<QString(QFileDialog& dialog)> ChooseFile;
    std::function<void(const QUrl& url)> OpenUrl;
    // Asked before closing when the inputs have changed since start-up, the last project open
    // or save: true to quit.
    std::function<bool()> ConfirmQuit;
    // Shows the progress dialog of a long run without waiting for it.
    std::function<void(QDialog& progress)> ShowProgress;
    // How long a run goes on before the progress dialog shows, in milliseconds.
    int progressDelay = 500;

    QWidget *Panel1, *Panel2, *Panel3;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5, *GroupBox6;
    QPlainTextEdit *RichEdit1, *RichEdit2, *RichEdit3;
    QLineEdit* Edit1;
    QComboBox* ComboBox1;
    QToolButton* SpeedButton3;

    QMenu *File1, *Help1;
    QAction *Open1, *Save3, *Save1, *Clear1, *Auto1, *Exit2, *Manual1, *Connectto1;

    QToolBar* ToolBar3;
    QAction *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton6, *ToolButton9, *ToolButton10;

    QMenu *PopupMenu1, *PopupMenu2, *PopupMenu3;
    QAction *Copy1, *Paste1, *Clear3;
    QAction *MenuItem1, *MenuItem2, *MenuItem4;
    QAction *Copy2, *Paste2, *Save2, *Clear4;

    QFileDialog *OpenDialog1, *SaveDialog1, *SaveDialog2;
    ProgressDialog* Progress1;

    // The More menu between File and Help: one item per command of Unit1::MoreCommands(),
    // each run like a command button.
    QMenu* More1 = nullptr;
    // More > Check results: each numeric result ends with its accuracy check. Off at start-up.
    QAction* CheckResults1 = nullptr;

    // The command button of a button number (1..44 without 3), or nullptr.
    QToolButton* SpeedButton(int button) const;

    // Runs a command of a command table (a row that outlives the run) on the worker thread
    // with the panes' texts; nothing while another run goes on. The result pane shows its
    // block, and the error box its error, when it has ended.
    void RunCommand(const Unit1::CommandInfo& command);
    // True while a command or Auto runs.
    bool Running() const { return worker_.Running(); }
    // Asks the running command or Auto to stop; nothing when idle.
    void CancelRun();
    // A control that could change the inputs or start work: disabled while a run goes on.
    void LockWhileRunning(QAction* action);
    void LockWhileRunning(QWidget* widget);

    // Shows the core's result pane in RichEdit3: lines before `from` are shown already and
    // stay; the rest is set anew.
    void ShowResult(int from);
    // Scrolls the result pane so that `line` is the top visible line, or as near as the end
    // of the pane allows.
    void ScrollResultTo(int line);
    // True when A, B, x or the precision differ from start-up, the last open or the last save.
    bool InputsChanged() const;

  signals:
    // A run has ended and the result pane shows it; the error box, if any, has been shown.
    void runEnded(Unit1::Outcome outcome);

  public:
    // Results and matrices in other tools' formats (Form1Exchange.cpp): the result pane's
    // "Copy result as" submenu, "Paste matrix" in the A and B panes. The clipboard's plain
    // text goes through ReadClipboard and WriteClipboard, and a paste that could be read two
    // ways tells how it was read through ShowNote; tests replace them.
    std::function<QString()> ReadClipboard;
    std::function<void(const QString& text)> WriteClipboard;
    std::function<void(const QString& note)> ShowNote;
    QMenu *CopyResultAs, *CopyResultFull;
    QAction *PasteMatrix1, *PasteMatrix2;
    // Copies the block whose lines hold result pane line `line`, else the last block.
    void CopyResult(Unit1::ExportFormat format, bool fullDigits, int line = -1);
    // The clipboard's matrix into pane, which stays as it was when the text is refused.
    void PasteMatrix(QPlainTextEdit* pane);

  public slots:
    void FormCreate();
    void ComboBox1Change();
    void SpeedButton49Click();
    void Open1Click();
    void Save3Click();
    void Save1Click();
    void Clear1Click();
    void Clear4Click();
    void Copy1Click();
    void Paste1Click();
    void Clear3Click();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem4Click();
    void Copy2Click();
    void Paste2Click();
    void Exit2Click();
    void Manual1Click();
    void Connectto1Click();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildExchangeMenus();
    int menuLine_ = -1; // the result pane line under the last context menu request

    void BuildMenus();
    void BuildToolBar(QWidget* client);
    void BuildColumns(QWidget* client);
    void BuildButtons();
    void BuildMoreMenu();
    void ReadWorkspace();
    void WriteWorkspace();
    void Report(const std::exception& error);
    QString AskFile(QFileDialog* dialog);
    void SyncPrecisionItem();
    // The texts of A, B, x and precision as they stand.
    std::array<QString, 4> Inputs() const;
    void MarkInputsSaved();

    // A run on the worker: the job, the pane line where its output starts, and the title
    // that the progress dialog shows.
    void StartRun(const QString& title, int from, std::function<Unit1::Outcome()> job);
    void RunFinished(const RunEnd& end);
    void SetRunning(bool running);
    void UpdateProgress();

    std::map<int, QToolButton*> buttons_;
    Worker worker_;
    std::vector<QAction*> lockedActions_;
    std::vector<QWidget*> lockedWidgets_;
    QTimer* progressTimer_;
    QString runTitle_;
    int runFrom_ = 0;
    // What the window does with a run that leaves the result pane alone (a copy in another
    // format) once it has ended without error; empty for commands.
    std::function<void()> afterRun_;
    // Written by the worker thread during Auto: the step (1..43) and where its block starts.
    std::atomic<int> autoStep_{0};
    std::atomic<int> autoTitleLine_{0};
    std::array<QString, 4> savedInputs_;

    // ---- Pictures of results ----
  public:
    // More > Plot: the last result, A or B; the result pane's "Plot": the block under the
    // cursor where the menu was asked for.
    QMenu* Plot1 = nullptr; // in More1
    QAction *PlotResult1 = nullptr, *PlotA1 = nullptr, *PlotB1 = nullptr, *PlotBlock1 = nullptr;
    // Opens a plot window with the picture make() describes; nullptr when there is none (the
    // error box says why).
    PlotWindow* OpenPlot(const std::function<Unit1::Plot()>& make);
    // The result pane line whose block the context menu's "Plot" draws.
    int plotLine = -1;

  public slots:
    void PlotResult1Click();
    void PlotA1Click();
    void PlotB1Click();
    void PlotBlock1Click();

  private:
    void BuildPlotMenus();
};
