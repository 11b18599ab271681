// Where the example shipped with an installed reduvav lies, and the help's
// paragraph that shows how to run it.
#pragma once

#include <string>

namespace REDUVAV {

// The example's directory beside the running program's installation (the
// documentation directory under the same prefix), or empty when the program
// does not run from an installation that holds one, as in a build tree.
std::string installedExampleDirectory();

// The help's closing paragraph: how to run the installed example at
// `installed`, or the source tree's when that is empty.
std::string exampleHelp(const std::string& installed);

}  // namespace REDUVAV
