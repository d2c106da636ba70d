// Project files (.mtx) and result export, without their dialogs: the window asks for the
// file name, velmora-cli takes it from its command line.
#pragma once

#include "Unit1/Calculator.h"

#include <string>

namespace Unit1 {

// Saves x, the precision digits and both panes to path. The whole Workspace is parsed
// before anything is written. A regular file is replaced by a new one written beside it
// (mode, owner and group kept), so a failed save never damages it; a file with several hard
// links, or in a folder that takes no new file, is written in place; a device, a FIFO or a
// socket (standard output, say) is written into as it is.
void SaveProject(Calculator& calc, const std::string& path);
// Loads path into the Workspace. A file that does not exist changes nothing and says
// nothing; a malformed file, or anything but a regular file (a folder, a FIFO, a device), is
// refused whole ("File "%s" is not a valid project file").
void OpenProject(Calculator& calc, const std::string& path);
// Writes the result pane as plain text, every line ended by CR LF (saved as SaveProject
// saves).
void SaveResult(const Calculator& calc, const std::string& path);

// The pieces of a project, for tests and the loader.
// Writes/reads one 80-bit extended value in the x87 memory layout, little-endian.
void PutExtended(long double v, unsigned char out[10]);
long double GetExtended(const unsigned char in[10]);
// Replaces a pane's text by a matrix: one line per row, each element after one blank in the
// general rendering.
void ShowMatrixInPane(const Rozurad2::RCOMat& slot, TextPane& pane, char sep);

} // namespace Unit1
