#pragma once

// Where the extension lives: the data path is the folder that holds the module file itself.

#include <filesystem>

namespace tallywick {

// The folder of the shared object (or program) that contains `address`, as the dynamic loader
// reports it; the current working directory when the loader cannot tell.
std::filesystem::path directory_of_object_containing(const void* address);

}  // namespace tallywick
