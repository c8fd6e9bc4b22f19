#pragma once

// A fresh, empty folder of the test's own in the system's temp folder.

#include <filesystem>
#include <string_view>

namespace tallywick::test {

// temp/<prefix><unique suffix>, created; an empty path when none could be made.
std::filesystem::path make_temp_directory(std::string_view prefix);

}  // namespace tallywick::test
