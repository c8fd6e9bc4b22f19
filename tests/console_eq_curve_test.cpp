// The console's reading of the EQ curve block and its SVG picture, against blocks that the
// server's own EQ math and encoder produce.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "eq_curve_block.h"
#include "eq_curve_svg.h"
#include "protocol/reaeq_curve_codec.h"
#include "fx/reaeq_math.h"
#include "json/json_value.h"
#include "model/mixer_state.h"
#include "protocol/mixer_snapshot_message.h"
#include "snapshot_view.h"

namespace tallywick {
namespace {

// Builds one four-band EQ state with the server's math, then follows it through three paths:
// encoded and decoded directly, carried inside a JSON snapshot as base64, and drawn as SVG.
// Expected values come from the same state the encoder received, so most checks compare both ends
// of a trip, and a few pin absolute pixels. The fixture is rebuilt by each caller and no state is
// shared, so the tests can run in any order. Damaged blocks are made by changing a valid one.
constexpr double kSampleRate = 48000.0;

// Every band built here is marked enabled, so a caller that wants a band switched off has to leave
// it out of the list it passes to the math.
reaeq::ResponseBand response_band(std::int32_t host_type, double hz, double gain_db, double q) {
  reaeq::ResponseBand band;
  band.band_type = host_type;
  band.enabled = true;
  band.frequency_hz = hz;
  band.gain_db = gain_db;
  band.q = q;
  return band;
}

// Pixel curve of `bands` through the server's math.
void compute_curve(const std::vector<reaeq::ResponseBand>& bands, ResponseCurve& x,
                   ResponseCurve& y) {
  // The ASSERT macros return from the enclosing function, which is why this one returns void and
  // hands its results back by reference. A failure ends only this helper: the caller carries on
  // with curves that were not filled.
  std::vector<double> points;
  ASSERT_TRUE(reaeq::aggregate_response_points(bands, kSampleRate, 20.0, 20000.0, points));
  ASSERT_TRUE(reaeq::response_pixel_coordinates(points, x, y));
}

// A ReaEQ as the poller reports it: a low shelf, a +6 dB peak at 1 kHz, a switched-off band
// (no curve of its own) and a high shelf.
FxState make_eq() {
  const std::vector<reaeq::ResponseBand> bands{
      response_band(1, 100.0, 4.0, 0.7), response_band(2, 1000.0, 6.0, 1.0),
      response_band(2, 3000.0, -9.0, 2.0), response_band(4, 8000.0, -6.0, 0.7)};
  FxState fx;
  fx.index = 2;
  fx.name = "ReaEQ (Cockos)";
  fx.is_reaeq = true;
  std::vector<reaeq::ResponseBand> enabled;
  // The vector position is the slot number, so the switched-off band must still be pushed to keep
  // slot 3 at index 3.
  for (std::size_t slot = 0; slot < bands.size(); ++slot) {
    ReaEqBandState band;
    band.index = static_cast<std::int32_t>(slot);
    band.band_type = bands[slot].band_type;
    band.band_index = 0;
    band.enabled = slot != 2;
    band.enabled_known = true;
    // This numbering differs from band_type: the high shelf is 4 there and 3 here, and the
    // snapshot test expects type 3 to be named "high-shelf".
    band.type = slot == 0 ? 2 : slot == 3 ? 3 : 4;
    band.frequency_hz = bands[slot].frequency_hz;
    band.gain_db = bands[slot].gain_db;
    band.q = bands[slot].q;
    if (band.enabled) {
      // The block holds a single x list for all its curves, so the x values of a lone band are
      // dropped.
      ResponseCurve unused_x{};
      compute_curve({bands[slot]}, unused_x, band.curve_y);
      band.curve_valid = true;
      enabled.push_back(bands[slot]);
    }
    fx.reaeq_bands.push_back(band);
  }
  // The sum takes only the bands collected above; passing all four would let the -9 dB band at 3
  // kHz pull the aggregate down.
  compute_curve(enabled, fx.response_x, fx.response_y);
  fx.reaeq_response_valid = true;
  return fx;
}

std::string block_bytes(const FxState& fx) {
  const std::vector<std::uint8_t> bytes = encode_reaeq_curve_block(fx);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint16_t> as_vector(const ResponseCurve& curve) {
  return std::vector<std::uint16_t>(curve.begin(), curve.end());
}

TEST(EqCurveBlockTest, DecodesTheServersBlockPointForPoint) {
  const FxState fx = make_eq();
  const auto block = decode_eq_curve_block(block_bytes(fx));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->width, 784);
  EXPECT_EQ(block->height, 264);
  EXPECT_EQ(block->zero_db_y, 132);
  EXPECT_EQ(block->x, as_vector(fx.response_x));
  EXPECT_EQ(block->y, as_vector(fx.response_y));
  ASSERT_EQ(block->bands.size(), 3u);  // the switched-off band has no curve
  // Block bands are packed, so position and slot part ways after a gap: position 2 holds slot 3.
  // The y values must therefore be looked up by slot, not by i.
  const std::vector<std::uint8_t> slots{0, 1, 3};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(block->bands[i].slot, slots[i]);
    EXPECT_EQ(block->bands[i].y, as_vector(fx.reaeq_bands[slots[i]].curve_y));
  }
  // What the points mean: the grid spans x 4..780; the +6 dB peak reaches y 89 and its band
  // lies on the 0 dB line (y 132) far from 1 kHz.
  EXPECT_EQ(block->x.front(), 4);
  EXPECT_EQ(block->x.back(), 780);
  const std::vector<std::uint16_t>& peak = block->bands[1].y;
  // Pixel y grows downwards, so the highest gain is the smallest y. With 128 pixels for 18 dB, +6
  // dB rises 42.67 pixels above 132, giving 89.33, stored as 89.
  EXPECT_EQ(*std::min_element(peak.begin(), peak.end()), 89);
  EXPECT_EQ(peak.front(), 132);
}

TEST(EqCurveBlockTest, ReadsTheCurveOutOfASnapshot) {
  MixerSnapshot snapshot;
  snapshot.sections.resize(1);
  ChannelSlot slot;
  slot.assigned = true;
  slot.selected = true;
  slot.track_index = 4;
  slot.fx_chain.push_back(make_eq());
  snapshot.sections[0].channels.push_back(slot);
  const auto message =
      JsonValue::parse(make_mixer_snapshot(snapshot, "mixer_snapshot", SnapshotDetailMode::fx, 7));
  ASSERT_TRUE(message);
  const auto view = read_snapshot_view(*message);
  ASSERT_TRUE(view);
  const StripView* strip = view->strip_for_track(4);
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->fx_chain.size(), 1u);
  const FxView& eq = strip->fx_chain[0];
  EXPECT_TRUE(eq.is_reaeq);
  EXPECT_TRUE(eq.response_valid);
  EXPECT_EQ(eq.response_format, kEqCurveFormat);
  ASSERT_EQ(eq.bands.size(), 4u);
  EXPECT_EQ(eq.bands[1].band_type, 2);
  EXPECT_DOUBLE_EQ(eq.bands[1].frequency_hz, 1000.0);
  EXPECT_DOUBLE_EQ(eq.bands[1].gain_db, 6.0);
  EXPECT_FALSE(eq.bands[2].enabled);
  EXPECT_EQ(eq_band_type_name(eq.bands[3].type), "high-shelf");

  const auto from_base64 = decode_eq_curve_base64(eq.response_base64);
  // Building the fixture a second time gives the same curves because its inputs are constants, so
  // any difference comes from the snapshot trip.
  const auto direct = decode_eq_curve_block(block_bytes(make_eq()));
  ASSERT_TRUE(from_base64 && direct);
  EXPECT_EQ(from_base64->y, direct->y);
  EXPECT_EQ(from_base64->bands.size(), direct->bands.size());
}

TEST(EqCurveBlockTest, RefusesWhatIsNotExactlyOneBlock) {
  const std::string good = block_bytes(make_eq());
  // The unmodified block must decode first; otherwise the refusals below would prove nothing about
  // the single change each row makes.
  ASSERT_TRUE(decode_eq_curve_block(good));
  struct Row {
    const char* what;
    std::string bytes;
  };
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string version_two = good;
  version_two[4] = 2;
  std::string more_bands = good;
  // The fixture yields three bands, so a count of 4 promises one more than the bytes hold.
  more_bands[14] = 4;
  std::string no_points = good;
  // The count of 256 spans two bytes, so both are cleared to reach zero.
  no_points[6] = 0;
  no_points[7] = 0;
  const std::vector<Row> rows{
      {"empty", ""},
      {"header only", good.substr(0, 16)},
      {"magic", bad_magic},
      {"version", version_two},
      {"band count above the bands present", more_bands},
      {"zero points", no_points},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte over", good + '\0'},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(decode_eq_curve_block(row.bytes)) << row.what;
  }
  EXPECT_FALSE(decode_eq_curve_base64("not base64!"));
}

// A small XML well-formedness check: tags nest and close, attribute values are quoted, and
// text holds no raw '<' or stray '&'.
::testing::AssertionResult well_formed(const std::string& xml) {
  std::vector<std::string> open;
  std::size_t roots = 0;
  std::size_t at = 0;
  while (at < xml.size()) {
    if (xml[at] != '<') {
      if (xml[at] == '&') {
        const std::size_t end = xml.find(';', at);
        // Without a semicolon the entity becomes an empty string, which matches none of the five
        // names and so is reported as stray.
        const std::string entity = xml.substr(at, end == std::string::npos ? 0 : end - at + 1);
        if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
            entity != "&apos;") {
          return ::testing::AssertionFailure() << "stray & at " << at;
        }
      }
      ++at;
      continue;
    }
    // The tag ends at the first '>', so a '>' inside an attribute value has to be escaped for this
    // check to pass.
    const std::size_t end = xml.find('>', at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "unclosed tag";
    std::string tag = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.starts_with("?")) continue;
    if (tag.starts_with("/")) {
      // The empty test comes first because back() on an empty vector is undefined.
      if (open.empty() || open.back() != tag.substr(1)) {
        return ::testing::AssertionFailure() << "mismatched </" << tag.substr(1) << ">";
      }
      open.pop_back();
      continue;
    }
    const bool self_closing = tag.ends_with("/");
    // The slash is removed before the name is cut, so a tag without attributes, such as "<g/>",
    // still yields "g".
    if (self_closing) tag.pop_back();
    const std::string name = tag.substr(0, tag.find(' '));
    // Attributes: name="value" pairs; values hold no raw '<' or '"'.
    std::size_t quotes = std::count(tag.begin(), tag.end(), '"');
    if (quotes % 2 != 0 || tag.find('<') != std::string::npos) {
      return ::testing::AssertionFailure() << "bad attributes in <" << name << ">";
    }
    // An element met with nothing open is a root, self-closing or not, so this count must precede
    // the push.
    if (open.empty()) ++roots;
    if (!self_closing) open.push_back(name);
  }
  if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> not closed";
  if (roots != 1) return ::testing::AssertionFailure() << roots << " root elements";
  return ::testing::AssertionSuccess();
}

// The value of attribute `name` in the first element that contains `marker`.
std::string attribute_after(const std::string& svg, const std::string& marker,
                            const std::string& name) {
  // Searches back from the marker to the nearest '<', so the marker may sit inside the tag or
  // start at its closing '>'. The marker and the attribute must both exist, as a failed find is
  // not detected here.
  const std::size_t element = svg.rfind('<', svg.find(marker));
  const std::size_t start = svg.find(name + "=\"", element) + name.size() + 2;
  return svg.substr(start, svg.find('"', start) - start);
}

TEST(EqCurveSvgTest, DrawsTheDecodedCurvesOnTheDecibelGrid) {
  const FxState fx = make_eq();
  const auto block = decode_eq_curve_block(block_bytes(fx));
  ASSERT_TRUE(block);
  std::array<std::string, kEqBandSlots> labels;
  // The label carries '<', '>' and '&' so that escaping is exercised; the other slots keep empty
  // labels.
  labels[1] = "band 1 peak <1 kHz> & more";
  const std::string svg = render_eq_curve_svg(*block, "track 3 \"Bass & DI\"", labels);

  EXPECT_TRUE(svg.starts_with("<?xml"));
  EXPECT_TRUE(well_formed(svg));
  EXPECT_NE(svg.find("track 3 &quot;Bass &amp; DI&quot;"), std::string::npos);
  EXPECT_NE(svg.find("band 1 peak &lt;1 kHz&gt; &amp; more"), std::string::npos);

  // One polyline per curve; the aggregate's points are the block's, unchanged.
  std::size_t polylines = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1)) {
    ++polylines;
  }
  // Three enabled bands plus the aggregate.
  EXPECT_EQ(polylines, 4u);
  const std::string aggregate = attribute_after(svg, "class=\"aggregate\"", "points");
  // The trailing space ends the second y value, so 13 cannot pass for 132.
  EXPECT_TRUE(aggregate.starts_with("4," + std::to_string(fx.response_y[0]) + " 7," +
                                    std::to_string(fx.response_y[1]) + " "));
  EXPECT_TRUE(aggregate.ends_with(" 780," + std::to_string(fx.response_y[255])));
  const std::string peak = attribute_after(svg, "data-slot=\"1\"", "points");
  // Gives the first index when several points share the minimum, and that index also selects the
  // matching x.
  const std::size_t at_max = static_cast<std::size_t>(
      std::min_element(fx.reaeq_bands[1].curve_y.begin(), fx.reaeq_bands[1].curve_y.end()) -
      fx.reaeq_bands[1].curve_y.begin());
  // The spaces on both sides force a whole coordinate pair; they work because the peak lies inside
  // the list, not at either end.
  EXPECT_NE(peak.find(" " + std::to_string(fx.response_x[at_max]) + ",89 "), std::string::npos);
  EXPECT_EQ(svg.find("data-slot=\"2\""), std::string::npos);  // switched off: no curve

  // The grid: 0 dB on the block's own 0 dB line, ±18 dB at the drawing area's edges, and the
  // 1 kHz label where the logarithmic axis puts 1 kHz (x 4 + 776 × log(50) / log(1000)).
  EXPECT_NE(svg.find("y1=\"132\" x2=\"780\" y2=\"132\""), std::string::npos);
  EXPECT_NE(svg.find("y1=\"4\" x2=\"780\" y2=\"4\""), std::string::npos);
  EXPECT_NE(svg.find("y1=\"260\" x2=\"780\" y2=\"260\""), std::string::npos);
  const std::size_t label = svg.find(">1k</text>");
  ASSERT_NE(label, std::string::npos);
  const double x = std::strtod(attribute_after(svg, ">1k</text>", "x").c_str(), nullptr);
  // log(50) / log(1000) is about 0.5663, times 776 is 439.47, plus 4 is 443.47. The tolerance
  // leaves room for a coordinate printed with two decimals.
  EXPECT_NEAR(x, 443.47, 0.01);
  for (const char* text : {">20</text>", ">20k</text>", ">+18</text>", ">-18</text>"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tallywick
