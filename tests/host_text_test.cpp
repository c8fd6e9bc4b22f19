// Texts from the host on their way to the wire: cut only between characters, ill-formed bytes
// mended, and every snapshot frame well-formed UTF-8 whatever the host's names hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fx/formatted_number.h"
#include "json/json_value.h"
#include "mixer/track_poller.h"
#include "model/utf8_text.h"
#include "protocol/mixer_snapshot_message.h"
#include "sim/dynamics_plugins.h"
#include "sim/simulated_host.h"
#include "support/strict_utf8.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using test::decodes_strictly;

const std::string kFffd(kReplacementCharacter);

struct MendCase {
  const char* what;
  std::string text;
  std::string expected;
};

class MendTest : public ::testing::TestWithParam<MendCase> {};

TEST_P(MendTest, IllFormedSequencesBecomeReplacementCharacters) {
  const MendCase& c = GetParam();
  std::string out = "storage kept from before";
  assign_valid_utf8(out, c.text);
  EXPECT_EQ(out, c.expected);
  EXPECT_TRUE(decodes_strictly(out));
  EXPECT_EQ(is_valid_utf8(c.text), c.text == c.expected);
}

// One U+FFFD for each maximal part of a sequence that cannot be completed.
INSTANTIATE_TEST_SUITE_P(
    Texts, MendTest,
    ::testing::Values(MendCase{"empty", "", ""}, MendCase{"ascii", "Kick In", "Kick In"},
                      MendCase{"two_three_four_byte", "\xC3\x84\xE2\x82\xAC\xF0\x9D\x84\x9E",
                               "\xC3\x84\xE2\x82\xAC\xF0\x9D\x84\x9E"},
                      MendCase{"lone_continuation", "a\x80z", "a" + kFffd + "z"},
                      MendCase{"continuations_in_a_row", "\xBF\xBF", kFffd + kFffd},
                      MendCase{"lead_at_the_end", "Bass \xC3", "Bass " + kFffd},
                      MendCase{"three_byte_cut_short", "x\xE2\x82y", "x" + kFffd + "y"},
                      MendCase{"four_byte_cut_at_end", "\xF0\x9F\x98", kFffd},
                      MendCase{"overlong_slash", "\xC0\xAF", kFffd + kFffd},
                      MendCase{"overlong_three_byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
                      MendCase{"surrogate_high", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                      MendCase{"surrogate_low_pair", "\xED\xB0\x80\xED\xBF\xBF",
                               kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
                      MendCase{"past_u10ffff", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                      MendCase{"never_a_lead", "\xF5\xFE\xFF", kFffd + kFffd + kFffd},
                      MendCase{"latin1_name",
                               "Gr\xFC\xDF"
                               "e",
                               "Gr" + kFffd + kFffd + "e"},
                      MendCase{"highest_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
    [](const ::testing::TestParamInfo<MendCase>& info) { return std::string(info.param.what); });

// The host's buffer: a text that fills it was cut there, so a character it ends inside is
// dropped; anything else ill-formed is mended.
TEST(HostTextTest, ACharacterCutByTheBufferIsDroppedAndTheRestMended) {
  struct Case {
    std::string bytes;  // what the buffer holds, terminator included where the host wrote one
    std::size_t capacity;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("abcdef\xC3\0", 8), 8, "abcdef"},
      {std::string("abcde\xE2\x82\0", 8), 8, "abcde"},
      {std::string("abcd\xF0\x9F\x98\0", 8), 8, "abcd"},
      {std::string("abcd\xE2\x82\xAC\0", 8), 8, "abcd\xE2\x82\xAC"},
      {std::string("abc\xC3\0\0\0\0", 8), 8, "abc" + kFffd},
      {std::string("a\xFF"
                   "bcde\xC3\0",
                   8),
       8, "a" + kFffd + "bcde"},
      // No terminator at all: never read past the buffer.
      {std::string("ab\xC3\x84", 4), 4, "ab\xC3\x84"},
      {std::string("abc\xC3", 4), 4, "abc"},
      {std::string("\0", 1), 1, ""},
  };
  for (const Case& c : cases) {
    const std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(host_text(buffer.data(), c.capacity), c.expected) << "capacity " << c.capacity;
  }
}

// Names of 2-, 3- and 4-byte characters after 0 to 3 ASCII bytes, so that the host's 64-byte
// buffer (and the FX list's) ends at every position inside a character, read through the poller
// from the simulated host and written as the console receives them.
class HostTextFrameTest : public ::testing::Test {
 protected:
  HostTextFrameTest() {
    ReaperApi api;
    api.resolve(&sim::SimulatedHost::get_func);
    poller.set_api(api);
    poller.set_fx_polling_enabled(true);
  }

  // The snapshot the console gets at `detail` after one cycle, parsed; the frame must be UTF-8.
  JsonValue frame(SnapshotDetailMode detail) {
    now += 1s;
    poller.poll_main_thread(now);
    std::uint64_t revision = 0;
    const MixerSnapshot snapshot = poller.current_snapshot(revision);
    const std::string text = make_mixer_snapshot(snapshot, "mixer_snapshot", detail, 1);
    EXPECT_TRUE(decodes_strictly(text));
    std::optional<JsonValue> parsed = JsonValue::parse(text);
    EXPECT_TRUE(parsed);
    return parsed ? std::move(*parsed) : JsonValue();
  }

  static const JsonValue& channel(const JsonValue& message, std::size_t position) {
    return message.member("payload")
        .member("sections")
        .items()
        .at(0)
        .member("channels")
        .items()
        .at(position);
  }

  sim::SimulatedHost host;
  TrackPoller poller;
  TrackPoller::TimePoint now{std::chrono::hours(1)};
};

// The longest run of whole characters of `text` that fits in `bytes`.
std::string whole_characters(const std::string& text, std::size_t bytes, std::size_t step,
                             std::size_t prefix) {
  if (text.size() <= bytes) return text;
  if (bytes <= prefix) return text.substr(0, bytes);
  return text.substr(0, prefix + (bytes - prefix) / step * step);
}

TEST_F(HostTextFrameTest, NamesAtTheBufferLimitEndOnACharacterInEveryFrame) {
  const std::string characters[] = {"\xC3\x84", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  for (const std::string& character : characters) {
    for (std::size_t prefix = 0; prefix < 4; ++prefix) {
      SCOPED_TRACE("character of " + std::to_string(character.size()) + " bytes after " +
                   std::to_string(prefix) + " ASCII bytes");
      std::string name(prefix, 'x');
      for (int i = 0; i < 40; ++i) name += character;

      while (host.project().remove_track(0)) {
      }
      sim::Track& track = host.project().add_track(name);
      sim::Track& bus = host.project().add_track(name);
      track.selected = 1.0;
      track.sends.push_back(sim::Send{&bus});
      track.fx.emplace_back().plugin = std::make_unique<sim::ReaComp>();
      track.fx.back().renamed_name = name;

      // Track and send names go through 64-byte buffers, the FX list's through its own.
      const std::string expected = whole_characters(name, 63, character.size(), prefix);
      const JsonValue mixer = frame(SnapshotDetailMode::mixer);
      EXPECT_EQ(channel(mixer, 0).member("name").as_string(), expected);
      EXPECT_EQ(channel(mixer, 0).member("sends").items().at(0).member("name").as_string(),
                expected);
      const JsonValue fx = frame(SnapshotDetailMode::fx);
      const std::string fx_name =
          channel(fx, 0).member("fx_chain").items().at(0).member("name").as_string();
      EXPECT_EQ(fx_name, whole_characters(name, fx_name.size(), character.size(), prefix));
      EXPECT_GE(fx_name.size() + character.size(), static_cast<std::size_t>(kFxTextBufferSize) - 1);
    }
  }
}

TEST_F(HostTextFrameTest, IllFormedHostNamesAreMendedInEveryFrame) {
  sim::Track& track = host.project().add_track(
      "Gr\xFC\xDF"
      "e \xED\xA0\x80 \xC0\xAF");
  track.selected = 1.0;
  track.fx.emplace_back().plugin = std::make_unique<sim::ReaComp>();
  track.fx.back().renamed_name = "Comp \x80";
  const std::string mended =
      "Gr" + kFffd + kFffd + "e " + kFffd + kFffd + kFffd + " " + kFffd + kFffd;
  EXPECT_EQ(channel(frame(SnapshotDetailMode::mixer), 0).member("name").as_string(), mended);
  const JsonValue fx = frame(SnapshotDetailMode::fx);
  EXPECT_EQ(channel(fx, 0).member("fx_chain").items().at(0).member("name").as_string(),
            "Comp " + kFffd);

  // A rename announced to the surfaces is read alone, between cycles: mended there too.
  poller.set_host_changes_followed(true);
  track.name = "Bass \xC3 \xE2\x82";
  HostChange change;
  change.kind = HostChangeKind::track_title;
  change.track = track.handle();
  now += 1s;
  poller.note_host_change(change, now);
  std::uint64_t revision = 0;
  const MixerSnapshot snapshot = poller.current_snapshot(revision);
  EXPECT_EQ(snapshot.sections.at(0).channels.at(0).name, "Bass " + kFffd + " " + kFffd);
}

}  // namespace
}  // namespace tallywick
