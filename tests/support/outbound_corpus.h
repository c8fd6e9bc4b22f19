#pragma once

// The golden corpus of outbound messages: every message the server writes, of every kind and
// detail, built from records drawn from fixed seeds (names with control bytes, quotes,
// backslashes, 0x7F, invalid UTF-8 and U+2028; numbers -0, denormals, huge, NaN, infinities and
// the integer limits). The texts were written once into kOutboundCorpusPath by
// outbound_corpus_writer; the test writes them again and compares byte for byte, so any change
// in what goes on the wire shows.

#include <string>
#include <vector>

namespace tallywick::test {

// Relative to the source tree; one message per line (the writer escapes every byte below 0x20,
// so no message holds a line feed).
inline constexpr const char* kOutboundCorpusPath = "tests/data/outbound_messages.jsonl";

// The corpus messages, in the file's order.
std::vector<std::string> outbound_corpus_messages();

}  // namespace tallywick::test
