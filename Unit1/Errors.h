// Errors that abandon a whole action and are shown to the user in the error box (the window)
// or on standard error (velmora-cli). The message carries no full stop: the box adds it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Unit1 {

class CalcError : public std::runtime_error {
  public:
    explicit CalcError(const std::string& message) : std::runtime_error(message) {}
};

// printf-style formatting of an error message.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// An item of the user's text as an error message quotes it: each control character (below
// 32, and 127) shown as '?', so that no escape sequence reaches a terminal and no NUL cuts the
// message short, and an item longer than 64 characters cut to its first 64 followed by "...".
std::string EchoedItem(std::string_view item);

// Clears the floating-point status flags at the start of an action.
void FpClear();
// Raises the error of the first significant floating-point flag that is set: overflow and
// division by zero come before invalid, as they come first in a chain of operations.
void FpCheck();

} // namespace Unit1
