// Checks of a file-list name before it becomes a path, and its form as a
// field of the statistics table.
#pragma once

#include <string>
#include <string_view>

namespace names {

// True when a part of the name between slashes is "..": such a name could
// reach outside the input folder, and its result file outside the output one.
bool hasParentPart(std::string_view name);

// Appends the name as one CSV field: as it is, or, when it holds a comma, a
// double quote or a line break, in double quotes with inner quotes doubled.
void appendCsvField(std::string& row, std::string_view name);

}  // namespace names
