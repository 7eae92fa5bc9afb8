// The installation home: the chosen path with its existing part in canonical form.
#pragma once

#include <string>

#include "base/error.h"

namespace companion::install {

// Checks that `candidate` is absolute without a ".." component, then replaces its
// nearest existing ancestor (links followed) by that ancestor's canonical form and
// appends the components that do not exist yet. Nothing is created.
base::Result<std::string> InstallationHome(const std::string& candidate);

// The home's one default private term: its last component, or "private-user" for
// the root, for a component that is not valid UTF-8 and for one that the
// configuration check would refuse (only white space).
std::string PrivateTerm(const std::string& home);

}  // namespace companion::install
