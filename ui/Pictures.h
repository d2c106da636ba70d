// The seven pictures of the menu and the toolbar, drawn from the program's own SVG resources:
// 0 an open folder with a green arrow, 1 a window of coloured tiles, 2 a floppy disk, 3 a page
// with green circular arrows, 4 a red book with a green arrow, 5 a blue question mark, 6 a hand
// holding a pen.
#pragma once

#include <QIcon>

inline constexpr int kPictureCount = 7;

// The picture of an index 0..6, at 16 × 16 and twice that for dense screens; a null icon for
// any other index.
QIcon Picture(int index);
