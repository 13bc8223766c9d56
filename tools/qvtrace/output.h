// The reports of qvtrace report, for people (plain text, a self-contained
// HTML page) and for scripts (JSON, docs/report.md). Numbers are written
// alike on every system: the figures never depend on the C library's way
// with exponents.
#pragma once

#include "tools/qvtrace/report.h"

#include <string>
#include <vector>

namespace qvtrace {

// A number in scientific form with four significant digits ("2.996e-09"),
// or "0".
std::string Sci(double v);

std::string TextReport(const std::vector<Report>& reports);
std::string JsonReport(const std::vector<Report>& reports);
std::string HtmlReport(const std::vector<Report>& reports);

} // namespace qvtrace
