#pragma once

// A strict UTF-8 check written apart from the product's: each sequence is decoded to its code
// point, then checked for its shortest form, surrogates and the Unicode range, as a console's
// strict decoder does.

#include <string_view>

namespace tallywick::test {

bool decodes_strictly(std::string_view text);

}  // namespace tallywick::test
