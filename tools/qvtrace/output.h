// The reports of qvtrace report, for people (plain text, a self-contained
// HTML page) and for scripts (JSON, docs/report.md). Numbers are written
// alike on every system: the figures never depend on the C library's way
// with exponents.
#pragma once

#include "tools/qvtrace/figures.h"
#include "tools/qvtrace/report.h"

#include <string>
#include <vector>

namespace qvtrace {

std::string TextReport(const std::vector<Report>& reports);
std::string JsonReport(const std::vector<Report>& reports);
std::string HtmlReport(const std::vector<Report>& reports);

} // namespace qvtrace
