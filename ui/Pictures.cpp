/*
 * Builds menu and toolbar icons from SVG resources in the fixed order of kFiles, so a picture's
 * index is its position in that list. Each icon is rendered at 16 and 32 pixels onto a transparent
 * background, and an unknown index or an unreadable resource yields a null icon.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon Picture(int index) {
    static const char* const kFiles[kPictureCount] = {
        ":/icons/open-folder.svg",  ":/icons/tiles.svg", ":/icons/floppy.svg",
        ":/icons/page-refresh.svg", ":/icons/book.svg",  ":/icons/question.svg",
        ":/icons/hand-pen.svg",
    };
    if (index < 0 || index >= kPictureCount) return QIcon();
    QSvgRenderer svg(QString::fromLatin1(kFiles[index]));
    if (!svg.isValid()) return QIcon();
    QIcon icon;
    // Both sizes go into one QIcon, which picks the pixmap that best fits where the icon is drawn.
    for (int side : {16, 32}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
