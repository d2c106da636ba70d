// The main window: operand panes, coefficient and precision fields, the command buttons,
// the result pane, menu, toolbar and context menus. The calculator core does the work; the
// window copies its texts into the core before a command and shows the core's result pane.
#pragma once

#include "Unit1/Calculator.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <map>

class QAction;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;
class QWidget;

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

    Unit1::Calculator calc;

    // What the window asks of the desktop. Tests replace them so that nothing blocks.
    // ShowError gets the message without its full stop; ChooseFile gets the configured
    // dialog and answers the chosen name, or an empty text when cancelled.
    std::function<void(const QString& message)> ShowError;
    std::function<QString(QFileDialog& dialog)> ChooseFile;
    std::function<void(const QUrl& url)> OpenUrl;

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

    // The More menu between File and Help: one item per command of Unit1::MoreCommands(),
    // each run like a command button.
    QMenu* More1 = nullptr;

    // The command button of a button number (1..44 without 3), or nullptr.
    QToolButton* SpeedButton(int button) const;

    // Shows the core's result pane in RichEdit3.
    void ShowResult();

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

  private:
    void BuildMenus();
    void BuildToolBar(QWidget* client);
    void BuildColumns(QWidget* client);
    void BuildButtons();
    void BuildMoreMenu();
    void CommandClick(const Unit1::CommandInfo& command);
    void ReadWorkspace();
    void WriteWorkspace();
    void Report(const std::exception& error);
    QString AskFile(QFileDialog* dialog);

    std::map<int, QToolButton*> buttons_;
    // During Auto a command's error stops the batch instead of showing the box.
    bool autoRunning_ = false;
    std::exception_ptr pending_;
    Unit1::Outcome lastOutcome_ = Unit1::Outcome::Printed;
    // What RichEdit3 shows of calc.result: its line count and its last line.
    int shownLines_ = 0;
    std::string shownLast_;
};
