// Writes the golden corpus of outbound messages (support/outbound_corpus.h), one per line. Run it
// only when a change to what goes on the wire is intended, and review the difference:
//   outbound_corpus_writer [file]   (default: the corpus file in the source tree)

#include <cstdio>
#include <fstream>
#include <string>

#include "support/outbound_corpus.h"

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1]
               : std::string(TALLYWICK_SOURCE_DIR) + "/" + tallywick::test::kOutboundCorpusPath;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& message : tallywick::test::outbound_corpus_messages()) {
    out << message << '\n';
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("wrote %s\n", path.c_str());
  return 0;
}
