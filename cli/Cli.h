// velmora-cli as a function: the program's main is a thin shell around it.
//
//   velmora-cli [options] COMMAND...
//
// Options take effect in a fixed order whatever their order on the line: --open, then
// --a/--b/--x/--precision, then the commands, then --save and --save-result.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

// Runs velmora-cli with args (the arguments after the program's name) and returns its exit
// status: 0 when every command printed its result, 3 when every command ran but at least one
// appended an error line instead, 1 when an error (out of memory included) stopped the
// commands or a save, 2 for a usage error. decimalSeparator is the locale's; in is what "-"
// reads, out gets the result pane, err the messages.
int RunCli(const std::vector<std::string>& args, char decimalSeparator, std::istream& in,
           std::ostream& out, std::ostream& err);

} // namespace velmora
