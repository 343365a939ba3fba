#pragma once

#include <cstddef>

namespace vivi {

// Raises the process's soft limit of open files to its hard limit (an unlimited hard limit
// counts as the kernel's ceiling, fs.nr_open) and returns the soft limit then in force.
// Every connection, attachment and log is a file: a soft limit left at a shell's 1024
// would cap the service far below what its hard limit allows.
std::size_t ElevarLimiteFicheros();

// The soft limit of open files in force.
std::size_t LimiteFicheros();

}  // namespace vivi
