#include "Unit1/ProjectFile.h"

#include "Unit1/Errors.h"

namespace Unit1 {
void SaveProject(Calculator&, const std::string&) { throw CalcError("not available"); }
void OpenProject(Calculator&, const std::string&) { throw CalcError("not available"); }
void SaveResult(const Calculator&, const std::string&) { throw CalcError("not available"); }
void PutExtended(long double, unsigned char*) {}
long double GetExtended(const unsigned char*) { return 0; }
void ShowMatrixInPane(const Rozurad2::RCOMat&, TextPane&, char) {}
} // namespace Unit1
