// Where the running program's file is.
#pragma once

#include <filesystem>

// The full path of the running program's file; empty when the system cannot tell.
std::filesystem::path ExecutablePath();
