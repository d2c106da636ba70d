// velmora-cli: runs the calculator's commands without a display and prints the result pane.
#include "Cli.h"

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

namespace {

char LocaleDecimalSeparator() {
    const struct lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1])
        return lc->decimal_point[0];
    return '.';
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    return velmora::RunCli(args, LocaleDecimalSeparator(), std::cin, std::cout, std::cerr);
}
