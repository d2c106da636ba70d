/*
 * Shows an SVG drawing in its own top-level window and keeps the original bytes. "Save" writes
 * those bytes unchanged, while "Copy" renders them afresh at their default size. The view repaints
 * from a pixmap cache rebuilt only when its size in device pixels changes. The window watches its
 * owner's events and closes when the owner closes, and WA_DeleteOnClose then frees it.
 */
#include "PlotWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace {

// Draws the picture once per size: a heat map of 40 000 cells takes a good part of a second
// to render, too slow for every expose and every step of a resize.
class CachedSvgWidget : public QSvgWidget {
  public:
    using QSvgWidget::QSvgWidget;

  protected:
    // The cache is kept in device pixels: a 400 × 300 widget at ratio 2 needs an 800 × 600 pixmap,
    // rebuilt after a resize or a move to a screen with another ratio. Setting the ratio on the
    // pixmap makes drawPixmap at (0, 0) cover the widget in logical units.
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = size() * dpr;
        if (cache_.size() != pixels) {
            cache_ = QPixmap(pixels);
            // White under the drawing, so transparent parts do not show stale pixels.
            cache_.fill(Qt::white);
            QPainter p(&cache_);
            renderer()->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
            cache_.setDevicePixelRatio(dpr);
        }
        QPainter(this).drawPixmap(0, 0, cache_);
    }

  private:
    QPixmap cache_;
};

} // namespace

PlotWindow::PlotWindow(const QString& title, const QByteArray& svg, QWidget* owner)
    : QWidget(owner, Qt::Window), svg_(svg) {
    setObjectName(QStringLiteral("PlotWindow"));
    // With this, a close, whether by the user or by the owner's close, also deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);

    View = new CachedSvgWidget(this);
    View->load(svg_);
    View->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
    View->setMinimumSize(200, 150);
    // A white view background, matching the white that Image and the cache paint under the
    // picture.
    QPalette pal = View->palette();
    pal.setColor(QPalette::Window, Qt::white);
    View->setPalette(pal);
    View->setAutoFillBackground(true);

    SaveButton = new QPushButton(QStringLiteral("Save as SVG\u2026"), this);
    CopyButton = new QPushButton(QStringLiteral("Copy"), this);
    connect(SaveButton, &QPushButton::clicked, this, &PlotWindow::SaveClick);
    connect(CopyButton, &QPushButton::clicked, this, &PlotWindow::CopyClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SaveButton);
    buttons->addWidget(CopyButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(View, 1);
    layout->addLayout(buttons);
    // Opens at the drawing's natural size plus room for the margins and the button row.
    resize(View->renderer()->defaultSize() + QSize(24, 64));

    // The default runs the dialog modally and answers an empty name on cancel or when nothing is
    // selected.
    ChooseFile = [](QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    if (owner) owner->installEventFilter(this);
}

bool PlotWindow::eventFilter(QObject* watched, QEvent* event) {
    // The main window closing takes its pictures with it.
    if (event->type() == QEvent::Close && watched == parent()) close();
    return QWidget::eventFilter(watched, event);
}

QImage PlotWindow::Image() const {
    QSvgRenderer renderer(svg_);
    // Renders at the SVG's default size, so the copied image does not depend on how the window is
    // sized.
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    renderer.render(&p);
    return image;
}

void PlotWindow::SaveClick() {
    QFileDialog dialog(this, QStringLiteral("Save as SVG"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("SVG picture (*.svg)")});
    dialog.setDefaultSuffix(QStringLiteral("svg"));
    // Without a ChooseFile hook nothing is saved.
    const QString name = ChooseFile ? ChooseFile(dialog) : QString();
    if (name.isEmpty()) return;
    QFile file(name);
    // A failed open, a short write or a failed flush all give one error naming the absolute path
    // and Qt's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(svg_) != svg_.size() ||
        !file.flush()) {
        if (ShowError)
            ShowError(QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(QFileInfo(name).absoluteFilePath(), file.errorString()));
    }
}

void PlotWindow::CopyClick() {
    QApplication::clipboard()->setImage(Image());
}
