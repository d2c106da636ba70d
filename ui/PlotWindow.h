// A picture of a result in a window of its own: resizable, not modal, several at a time. It
// shows the SVG the core drew and offers it as a file ("Save as SVG...") or as an image on
// the clipboard ("Copy"). It closes with the window that opened it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QFileDialog;
class QPushButton;
class QSvgWidget;

class PlotWindow : public QWidget {
    Q_OBJECT

  public:
    // owner: the main window; the plot window closes when it does.
    PlotWindow(const QString& title, const QByteArray& svg, QWidget* owner);

    // What the window asks of the desktop, as the main window does: tests replace them.
    std::function<QString(QFileDialog& dialog)> ChooseFile;
    std::function<void(const QString& message)> ShowError;

    const QByteArray& Svg() const { return svg_; }
    // The picture as an image at its own size, on white.
    QImage Image() const;

    QSvgWidget* View;
    QPushButton *SaveButton, *CopyButton;

  public slots:
    void SaveClick();
    void CopyClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QByteArray svg_;
};
