// Helpers shared by the calculator core's tests.
#pragma once

#include "Unit1/Errors.h"

#include <functional>
#include <string>

namespace testsupport {

// The message of the error that fn ends with, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Unit1::CalcError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace testsupport
