// The report page's style sheet and script, written into every page: the
// page needs no other file than its chart files, and no network.
#pragma once

namespace REPORT {

extern const char* const PAGE_STYLE;
// Sorting and filtering of the table, charts loaded as they come into view,
// hover values and zoom on the time axis.
extern const char* const PAGE_SCRIPT;

}  // namespace REPORT
