// Every outbound message, byte for byte, against the golden corpus written when the messages
// were last changed on purpose (support/outbound_corpus.h; outbound_corpus_writer rewrites it).

#include "support/outbound_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tallywick::test {
namespace {

std::vector<std::string> corpus_lines() {
  // The file is opened in binary mode so that no platform translates line endings before the byte
  // comparison.
  std::ifstream in(std::string(TALLYWICK_SOURCE_DIR) + "/" + kOutboundCorpusPath, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  // Only text closed by a line feed becomes a line, so a leftover tail shows as start short of the
  // size. A file that can't be opened gives empty text and passes here with 0 == 0; the caller's
  // minimum of 2000 lines catches it.
  EXPECT_EQ(start, text.size()) << "the corpus file ends without a line feed";
  return lines;
}

TEST(OutboundCorpus, EveryMessageIsWrittenAsTheCorpusHoldsIt) {
  const std::vector<std::string> expected = corpus_lines();
  const std::vector<std::string> written = outbound_corpus_messages();
  ASSERT_GE(expected.size(), 2000u) << "corpus file missing or cut short";
  ASSERT_EQ(written.size(), expected.size());
  int differences = 0;
  // Stops after five differing messages, so one change that touches the whole corpus doesn't flood
  // the log.
  for (std::size_t i = 0; i < written.size() && differences < 5; ++i) {
    if (written[i] == expected[i]) continue;
    ++differences;
    // The four-iterator form stops at the shorter message, so when one is a prefix of the other,
    // the offset is the shorter length and both substr calls stay in range.
    const auto mismatch =
        std::mismatch(written[i].begin(), written[i].end(), expected[i].begin(), expected[i].end());
    const auto at = static_cast<std::size_t>(mismatch.first - written[i].begin());
    ADD_FAILURE() << "message " << i << " differs from byte " << at
                  << ":\n  written:  " << written[i].substr(at > 40 ? at - 40 : 0, 120)
                  << "\n  expected: " << expected[i].substr(at > 40 ? at - 40 : 0, 120);
  }
}

}  // namespace
}  // namespace tallywick::test
