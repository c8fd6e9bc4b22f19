// The simulated host's plug-ins as the extension meets them through the FX functions: the EQ's
// display curves and band numbering, the compressor's gain reduction, the host's own Bypass and
// Wet parameters, TrackFX_AddByName's instantiate codes, and REAPER 7's FX containers with their
// addresses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/reaper_api.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_catalogue.h"
#include "sim/fx_container.h"
#include "sim/project_file.h"
#include "sim/reaeq_plugin.h"
#include "sim/simulated_host.h"

namespace tallywick::sim {
namespace {

// Gives a test its own simulated host and a function table resolved through
// `SimulatedHost::get_func`, so calls take the same route the extension uses. A test usually puts
// a plug-in on a track with `track_with`, acts through `api`, and compares display text. Where the
// API has no way in, it takes the `Track` behind the handle and changes its fields directly. The
// text helpers turn a refused call into "<false>", so refusals can be compared like any other
// answer.
class PluginTest : public testing::Test {
 protected:
  PluginTest() {
    api.resolve(&SimulatedHost::get_func);
    host.clock().set(10.0);
  }

  // Adds a plug-in to a new track and returns the track.
  MediaTrack* track_with(std::unique_ptr<FxPlugin> plugin) {
    // The FX lands at index 0 of a fresh track, so tests can address it as FX 0. The slot starts
    // enabled, not offline and fully wet.
    Track& track = host.project().add_track();
    track.fx.push_back(FxSlot{std::move(plugin), true, false, 1.0});
    return track.handle();
  }

  // "<false>" stands for a refused call and can't be confused with a call that succeeded and wrote
  // an empty text. The other text helpers here follow the same rule.
  std::string formatted(MediaTrack* track, int fx, int param) {
    char text[64] = "";
    return api.TrackFX_GetFormattedParamValue(track, fx, param, text, sizeof text) ? text
                                                                                   : "<false>";
  }
  // Asks for the text a value would have without setting the parameter, which lets a test sweep a
  // whole range on one plug-in.
  std::string formatted_at(MediaTrack* track, int fx, int param, double normalized) {
    char text[64] = "";
    return api.TrackFX_FormatParamValueNormalized(track, fx, param, normalized, text, sizeof text)
               ? text
               : "<false>";
  }
  // Reads a named setting such as "fx_name" or "BANDTYPE1". These keys are a separate namespace
  // from the numbered parameters.
  std::string config(MediaTrack* track, int fx, const char* key) {
    char text[64] = "";
    return api.TrackFX_GetNamedConfigParm(track, fx, key, text, sizeof text) ? text : "<false>";
  }
  std::string param_name(MediaTrack* track, int fx, int param) {
    char text[64] = "";
    return api.TrackFX_GetParamName(track, fx, param, text, sizeof text) ? text : "<false>";
  }

  SimulatedHost host;
  ReaperApi api;
};

// The leading number of a display text, as the extension reads it.
double leading_number(const std::string& text) {
  // Silence has to sort below every finite level for the rising-order checks to hold. Text with no
  // leading number, such as "<false>", comes out as 0.
  if (text == "-inf") return -INFINITY;
  return std::strtod(text.c_str(), nullptr);
}

// One point on a display curve: the normalized input and the exact text expected for it.
struct CurveRow {
  const char* name;
  int param;  // of band 1 (0 frequency, 1 gain, 2 bandwidth)
  double normalized;
  const char* text;
};

// Combines the host fixture with row parameters, so each row runs as its own test on a fresh host
// and a fresh EQ.
class EqCurveTest : public PluginTest, public testing::WithParamInterface<CurveRow> {};

TEST_P(EqCurveTest, ShowsTheHostsText) {
  MediaTrack* track = track_with(std::make_unique<ReaEq>());
  EXPECT_EQ(formatted_at(track, 0, GetParam().param, GetParam().normalized), GetParam().text);
}

// Frequency runs logarithmically: halfway between 20 and 24000 Hz is the square root of 20 *
// 24000, which is 692.8 Hz. Gain follows 40 * log10(4 * x), so 0.25 is unity, each doubling adds
// 12.04 dB (0.5 gives +12.04, 1.0 gives +24.08), and 0 has no finite level and reads "-inf". The
// bandwidth row at 7.0 shows that input above 1 is held at the top.
INSTANTIATE_TEST_SUITE_P(
    Rows, EqCurveTest,
    testing::Values(CurveRow{"freq_bottom", 0, 0.0, "20.0 Hz"},
                    CurveRow{"freq_middle", 0, 0.5, "692.8 Hz"},
                    CurveRow{"freq_top", 0, 1.0, "24000.0 Hz"},
                    CurveRow{"gain_silent", 1, 0.0, "-inf"},
                    CurveRow{"gain_unity", 1, 0.25, "0.00 dB"},
                    CurveRow{"gain_half", 1, 0.5, "+12.04 dB"},
                    CurveRow{"gain_top", 1, 1.0, "+24.08 dB"},
                    CurveRow{"gain_cut", 1, 0.125, "-12.04 dB"},
                    CurveRow{"bw_bottom", 2, 0.0, "0.05 oct"},
                    CurveRow{"bw_top", 2, 1.0, "4.00 oct"},
                    CurveRow{"bw_clamped_above", 2, 7.0, "4.00 oct"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the curves in both directions: the text must not fall as the normalized value rises, and
// a value written in display units must come back as the same text.
TEST_F(PluginTest, EqDisplaysRiseWithTheNormalizedValueAndInvertExactly) {
  MediaTrack* track = track_with(std::make_unique<ReaEq>());
  for (int param = 0; param < 3; ++param) {
    double previous = -INFINITY;
    double previous_sample = -INFINITY;
    for (int i = 0; i <= 1024; ++i) {
      const double value = leading_number(formatted_at(track, 0, param, i / 1024.0));
      // Neighbouring steps may round to the same text, so equality is allowed here. The strict
      // check below applies to the coarser points.
      EXPECT_GE(value, previous) << "param " << param << " at " << i;
      previous = value;
      // The extension's mapping cache samples 33 points and bisects between them.
      if (i % 32 == 0) {
        // The gain curve starts at "-inf", which isn't greater than the initial -INFINITY, so the
        // first sample has nothing to be compared with.
        if (i > 0) {
          EXPECT_GT(value, previous_sample) << "param " << param << " at " << i;
        }
        previous_sample = value;
      }
    }
  }
  // Display units in, the same display out: frequency in Hz, gain in dB, bandwidth.
  struct Write {
    int param_type;
    double value;
    const char* text;
  };
  for (const Write& write : {Write{0, 1000.0, "1000.0 Hz"}, Write{1, -3.5, "-3.50 dB"},
                             Write{2, 1.5, "1.50 oct"}, Write{1, 6.0, "+6.00 dB"}}) {
    // The final `false` marks the value as display units. Type 2, index 0 is the first plain band,
    // which sits in slot 1 because slot 0 holds the low shelf, so its three parameters start at 3.
    // Gain, for example, is read back from 3 + 1 = 4.
    ASSERT_TRUE(api.TrackFX_SetEQParam(track, 0, 2, 0, write.param_type, write.value, false));
    EXPECT_EQ(formatted(track, 0, 3 + write.param_type), write.text);
  }
  // With the final `true` the value is already normalized and is stored unchanged. Index 1 of the
  // plain bands is slot 2, whose frequency is parameter 2 * 3 = 6.
  ASSERT_TRUE(api.TrackFX_SetEQParam(track, 0, 2, 1, 0, 0.5, true));
  EXPECT_EQ(api.TrackFX_GetParamNormalized(track, 0, 6), 0.5) << "second band";
  EXPECT_FALSE(api.TrackFX_SetEQParam(track, 0, 2, 2, 0, 0.5, true)) << "only two bands";
  EXPECT_FALSE(api.TrackFX_SetEQParam(track, 0, 3, 0, 0, 0.5, true)) << "no notch";
}

TEST_F(PluginTest, EqNamesParametersByBandAndCountsBandsPerHostType) {
  MediaTrack* track = track_with(std::make_unique<ReaEq>());
  // Four default bands with three parameters each, then Global Gain, then the host's Bypass and
  // Wet: 15 in all, so the host's pair follows the plug-in's own at 13 and 14.
  EXPECT_EQ(api.TrackFX_GetNumParams(track, 0), 4 * 3 + 1 + 2);
  EXPECT_EQ(param_name(track, 0, 0), "Freq-Band 1");
  EXPECT_EQ(param_name(track, 0, 4), "Gain-Band 2");
  EXPECT_EQ(param_name(track, 0, 11), "BW-Band 4");
  EXPECT_EQ(param_name(track, 0, 12), "Global Gain");
  EXPECT_EQ(param_name(track, 0, 13), "Bypass");
  EXPECT_EQ(param_name(track, 0, 14), "Wet");

  // The expected address of a parameter as the EQ functions give it: band type, index among the
  // bands of that type, and kind of parameter. Parameter 8, for example, is in slot 2 (8 / 3) with
  // kind 2 (8 % 3), and slot 2 is the second plain band, so its index is 1. Global Gain belongs to
  // no band and reports type -1 with kind 1, gain.
  struct Expected {
    int param, band_type, band_index, param_type;
  };
  // Default bands: low shelf, band, band, high shelf.
  for (const Expected& row : {Expected{0, 1, 0, 0}, Expected{4, 2, 0, 1}, Expected{8, 2, 1, 2},
                              Expected{9, 4, 0, 0}, Expected{12, -1, 0, 1}}) {
    // The outputs start at -9 because -1 is a real answer for Global Gain. An output left
    // unwritten therefore fails the comparison.
    int type = -9, index = -9, kind = -9;
    double normalized = -1.0;
    ASSERT_TRUE(api.TrackFX_GetEQParam(track, 0, row.param, &type, &index, &kind, &normalized));
    EXPECT_EQ(type, row.band_type) << row.param;
    EXPECT_EQ(index, row.band_index) << row.param;
    EXPECT_EQ(kind, row.param_type) << row.param;
    EXPECT_EQ(normalized, api.TrackFX_GetParamNormalized(track, 0, row.param));
  }
  // The host's parameters are refused even though their numbers are valid for the general
  // parameter functions. The null outputs show that a caller may leave out the ones it doesn't
  // want.
  EXPECT_FALSE(api.TrackFX_GetEQParam(track, 0, 13, nullptr, nullptr, nullptr, nullptr))
      << "the host's Bypass is no EQ parameter";
}

// The EQ's own type codes and the host's band types are two numberings, and mixing them up would
// address the wrong band. Code 0, for example, is host type 1, while code 4 is host type 0. Codes
// 2, 8 and 9 all map to host type 2, so a code can't be recovered from the host type.
TEST_F(PluginTest, BandTypeCodesDifferFromHostBandTypes) {
  // ReaEQ code -> host band type.
  const int expected[11] = {1, 4, 2, 5, 0, 8, 3, 6, 2, 2, 7};
  MediaTrack* track = track_with(std::make_unique<ReaEq>());
  for (int code = 0; code <= 10; ++code) {
    ASSERT_TRUE(api.TrackFX_SetNamedConfigParm(track, 0, "BANDTYPE1", std::to_string(code).c_str()));
    EXPECT_EQ(config(track, 0, "BANDTYPE1"), std::to_string(code));
    int type = -9, index = -9;
    // Parameter 3 is the frequency of slot 1, the slot whose type was just changed. The answer
    // must follow the change at once.
    ASSERT_TRUE(api.TrackFX_GetEQParam(track, 0, 3, &type, &index, nullptr, nullptr));
    EXPECT_EQ(type, expected[code]) << "code " << code;
    // Slot 2 is a band (host type 2): a band in slot 1 comes first among the bands.
    int slot2_index = -9;
    ASSERT_TRUE(api.TrackFX_GetEQParam(track, 0, 6, nullptr, &slot2_index, nullptr, nullptr));
    // An index counts only bands of the same type, in slot order. With code 8 in slot 1, slot 2
    // becomes the second plain band and has index 1. With code 0, slot 1 is a shelf and slot 2
    // goes back to index 0. Changing one band's type can therefore renumber another band.
    EXPECT_EQ(slot2_index, expected[code] == 2 ? 1 : 0) << "code " << code;
  }
  // The whole text must be a number from 0 to 10: out-of-range values, trailing characters, empty
  // text and a leading space are all refused.
  for (const char* refused : {"11", "-1", "3x", "", " 3"}) {
    EXPECT_FALSE(api.TrackFX_SetNamedConfigParm(track, 0, "BANDTYPE1", refused)) << refused;
  }
  EXPECT_EQ(config(track, 0, "BANDTYPE4"), "<false>") << "four bands: slots 0 to 3";
  EXPECT_EQ(config(track, 0, "BANDTYPE"), "<false>");
  EXPECT_EQ(config(track, 0, "fx_name"), "VST: ReaEQ (Cockos)");
}

// One switch is reached by two addressings: type 2 with index 1 in the API, and slot 2 in the
// config key. A write through either must show up in the other.
TEST_F(PluginTest, BandSwitchesAgreeBetweenApiAndConfig) {
  MediaTrack* track = track_with(std::make_unique<ReaEq>());
  EXPECT_TRUE(api.TrackFX_GetEQBandEnabled(track, 0, 2, 1));
  ASSERT_TRUE(api.TrackFX_SetEQBandEnabled(track, 0, 2, 1, false));
  EXPECT_EQ(config(track, 0, "BANDENABLED2"), "0");
  EXPECT_FALSE(api.TrackFX_GetEQBandEnabled(track, 0, 2, 1));
  ASSERT_TRUE(api.TrackFX_SetNamedConfigParm(track, 0, "BANDENABLED2", "1"));
  EXPECT_TRUE(api.TrackFX_GetEQBandEnabled(track, 0, 2, 1));
  // Enabling a band type the EQ doesn't hold fails and creates no band. Reading its switch also
  // gives false, so false alone doesn't prove that a band exists and is off.
  EXPECT_FALSE(api.TrackFX_SetEQBandEnabled(track, 0, 3, 0, true)) << "no notch band";
  EXPECT_FALSE(api.TrackFX_GetEQBandEnabled(track, 0, 3, 0));
  EXPECT_FALSE(api.TrackFX_SetNamedConfigParm(track, 0, "BANDENABLED2", "2"));
}

// Names in this style can't be used to work out a slot number. Parameter 4 is the gain of slot 1,
// yet it reads just "Gain-Band", and the name changes when the band's type does.
TEST_F(PluginTest, ByTypeNamingCarriesNoBandDigit) {
  MediaTrack* track = track_with(std::make_unique<ReaEq>(
      std::vector<ReaEq::Band>{{4, true, 80.0, 0.0, 1.0}, {8, true, 1000.0, 3.0, 1.0}},
      ReaEq::Naming::by_type));
  EXPECT_EQ(param_name(track, 0, 0), "Freq-High Pass");
  EXPECT_EQ(param_name(track, 0, 4), "Gain-Band");
  ASSERT_TRUE(api.TrackFX_SetNamedConfigParm(track, 0, "BANDTYPE1", "6"));
  EXPECT_EQ(param_name(track, 0, 5), "BW-Notch") << "names follow the type";
}

// The constructor brings its input into range: 20 bands are cut to the maximum, an empty list
// still yields one band, and an unrecognised type code becomes 8.
TEST_F(PluginTest, EqBandCountIsLimited) {
  EXPECT_EQ(ReaEq(std::vector<ReaEq::Band>(20)).band_count(), ReaEq::kMaxBands);
  EXPECT_EQ(ReaEq(std::vector<ReaEq::Band>{}).band_count(), 1);
  EXPECT_EQ(ReaEq({ReaEq::Band{42}}).band(0)->type_code, 8) << "an unknown code becomes a band";
}

// Checks the settings' display text first, then the reduction readout in each state that should
// stop the compressor from working.
TEST_F(PluginTest, CompressorReportsItsReductionAsText) {
  MediaTrack* handle = track_with(std::make_unique<ReaComp>(-18.0, 4.0, 0.0));
  Track& track = *Track::from_handle(handle);
  EXPECT_EQ(config(handle, 0, "fx_name"), "VST: ReaComp (Cockos)");
  EXPECT_EQ(formatted(handle, 0, ReaComp::kThreshold), "-18.0");
  EXPECT_EQ(formatted(handle, 0, ReaComp::kRatio), "4.0:1");
  EXPECT_EQ(formatted_at(handle, 0, ReaComp::kRatio, 1.0), "inf:1");
  EXPECT_EQ(formatted_at(handle, 0, ReaComp::kThreshold, 0.0), "-inf");
  EXPECT_EQ(formatted_at(handle, 0, ReaComp::kMakeup, 0.125), "+3.0 dB");

  // Each row sets every field it depends on, because all rows share one track and would otherwise
  // inherit the state of the row before.
  struct Row {
    const char* name;
    double peak;
    bool enabled;
    bool offline;
    double fx_enabled;
    const char* reduction;
  };
  // 0.5 is -6.02 dB, 11.98 dB over -18: three quarters of it at 4:1.
  for (const Row& row : {Row{"over", 0.5, true, false, 1.0, "-8.985"},
                         Row{"under", 0.1, true, false, 1.0, "0.000"},
                         Row{"silent", 0.0, true, false, 1.0, "0.000"},
                         Row{"bypassed", 0.5, false, false, 1.0, "0.000"},
                         Row{"offline", 0.5, true, true, 1.0, "0.000"},
                         Row{"track_fx_off", 0.5, true, false, 0.0, "0.000"}}) {
    // The second channel is at half the level of the first, so the expected figure comes from the
    // louder channel.
    track.peak = {row.peak, row.peak / 2};
    track.fx[0].enabled = row.enabled;
    track.fx[0].offline = row.offline;
    track.fx_enabled = row.fx_enabled;
    EXPECT_EQ(config(handle, 0, "GainReduction_dB"), row.reduction) << row.name;
  }
  // The last row left the track's FX switched off, which would hold the reading at zero.
  track.fx_enabled = 1.0;
  track.fx[0] = FxSlot{std::make_unique<ReaComp>(), true, false, 1.0};
  // The cast relies on the slot having just been filled with a `ReaComp`. The fixed reduction
  // takes the place of the computed one: the peak is still 0.5, yet the reading is exactly -6.000.
  static_cast<ReaComp&>(*track.fx[0].plugin).set_fixed_reduction(6.0);
  EXPECT_EQ(config(handle, 0, "GainReduction_dB"), "-6.000");
  // Threshold is a numbered parameter and not a config key, so this name gets no answer.
  EXPECT_EQ(config(handle, 0, "Threshold"), "<false>");
}

// The same peak, threshold and ratio as in the previous test give the same 8.98 dB, but with the
// opposite sign and two decimals. A reader of this key can't rely on the sign or the precision
// being the same for every compressor.
TEST_F(PluginTest, AnotherMakersCompressorReportsItsReductionToo) {
  MediaTrack* handle = track_with(std::make_unique<GlueCompressor>(-18.0, 4.0, 0.0));
  Track& track = *Track::from_handle(handle);
  track.peak = {0.5, 0.25};
  EXPECT_EQ(config(handle, 0, "fx_name"), "VST3: Glue Compressor (Northbound Audio)");
  EXPECT_EQ(config(handle, 0, "GainReduction_dB"), "8.98") << "positive, two decimals";
  track.fx[0].enabled = false;
  // A bypassed compressor still answers, with zero. The gate below refuses the key altogether, and
  // that difference tells "no reduction now" from "not a compressor".
  EXPECT_EQ(config(handle, 0, "GainReduction_dB"), "0.00");
  // Plug-ins that do not compress do not answer.
  track.fx.push_back(FxSlot{std::make_unique<ReaGate>(), true, false, 1.0});
  EXPECT_EQ(config(handle, 1, "GainReduction_dB"), "<false>");
}

// An infinite ratio removes everything above the threshold. The tone at -6.02 dB loses 5.98 dB and
// leaves at -12 dB, and makeup gain is then added after the reduction, which gives -6 dB.
TEST_F(PluginTest, CompressorLowersTheMeterItFeeds) {
  MediaTrack* handle = track_with(std::make_unique<ReaComp>(-12.0, INFINITY, 0.0));
  Track& track = *Track::from_handle(handle);
  track.signal = MeterSignal{MeterSignal::Kind::tone, 0.5};
  track.record_arm = 1.0;  // monitored input sounds while the transport stands
  // A limiter at -12 dB holds the 0.5 tone at -12 dB.
  EXPECT_NEAR(20.0 * std::log10(api.Track_GetPeakInfo(handle, 0)), -12.0, 1e-9);
  ASSERT_TRUE(api.TrackFX_SetParamNormalized(handle, 0, ReaComp::kMakeup, 0.25));  // +6 dB
  EXPECT_NEAR(20.0 * std::log10(api.Track_GetPeakInfo(handle, 1)), -6.0, 1e-9);
}

// While the gate is closed, the output is the input times the Dry level, and once it is open the
// input passes unchanged.
TEST_F(PluginTest, GateLetsQuietBlocksThroughAtItsDryLevel) {
  MediaTrack* handle = track_with(std::make_unique<ReaGate>(-30.0));
  Track& track = *Track::from_handle(handle);
  track.record_arm = 1.0;
  track.signal = MeterSignal{MeterSignal::Kind::tone, 0.01};  // -40 dB
  EXPECT_EQ(api.Track_GetPeakInfo(handle, 0), 0.0) << "Dry is -inf";
  EXPECT_EQ(formatted(handle, 0, ReaGate::kDry), "-inf");
  ASSERT_TRUE(api.TrackFX_SetParamNormalized(handle, 0, ReaGate::kDry, 0.5));
  EXPECT_EQ(formatted(handle, 0, ReaGate::kDry), "-6.02");
  // Dry at 0.5 is -6.02 dB, a factor of 0.5, so the closed gate lets 0.01 * 0.5 = 0.005 through.
  EXPECT_NEAR(api.Track_GetPeakInfo(handle, 0), 0.005, 1e-12);
  track.signal.level = 0.1;  // -20 dB opens it
  // The open gate gives 0.1 and not 0.15: the Dry share isn't added on top of the passed signal.
  EXPECT_NEAR(api.Track_GetPeakInfo(handle, 0), 0.1, 1e-12);
}

TEST_F(PluginTest, HostAddsBypassAndWetToEveryPlugin) {
  MediaTrack* track = track_with(make_reverse_trim());
  // Two parameters of the plug-in's own plus the host's two, so Bypass and Wet are at indices 2
  // and 3. Their position depends on the plug-in and has to be worked out from the count.
  ASSERT_EQ(api.TrackFX_GetNumParams(track, 0), 4);
  EXPECT_EQ(param_name(track, 0, 2), "Bypass");
  EXPECT_EQ(param_name(track, 0, 3), "Wet");
  EXPECT_EQ(param_name(track, 0, 4), "<false>");
  bool toggle = false;
  ASSERT_TRUE(api.TrackFX_GetParameterStepSizes(track, 0, 2, nullptr, nullptr, nullptr, &toggle));
  EXPECT_TRUE(toggle);
  // Wet is continuous and has no step sizes, so the call itself returns false. `toggle` means
  // something only after a successful call.
  EXPECT_FALSE(api.TrackFX_GetParameterStepSizes(track, 0, 3, nullptr, nullptr, nullptr, &toggle));
  EXPECT_EQ(formatted(track, 0, 2), "Off");
  EXPECT_EQ(formatted(track, 0, 3), "100.0%");

  // Bypass is the inverse of the enabled switch: 1.0 here disables the FX, and enabling it below
  // brings the parameter back to 0.0.
  ASSERT_TRUE(api.TrackFX_SetParamNormalized(track, 0, 2, 1.0));
  EXPECT_FALSE(api.TrackFX_GetEnabled(track, 0)) << "Bypass on bypasses the FX";
  api.TrackFX_SetEnabled(track, 0, true);
  EXPECT_EQ(api.TrackFX_GetParamNormalized(track, 0, 2), 0.0);
  ASSERT_TRUE(api.TrackFX_SetParamNormalized(track, 0, 3, 0.25));
  EXPECT_EQ(formatted(track, 0, 3), "25.0%");
}

// Two awkward cases for code that maps parameters: a display that falls as the normalized value
// rises, from 12 dB down to -48 dB, and a plug-in with 194 parameters including the host's two.
TEST_F(PluginTest, ReverseTrimFallsAndTheMixerHasMoreThan128Parameters) {
  MediaTrack* trim = track_with(make_reverse_trim());
  EXPECT_EQ(formatted_at(trim, 0, 0, 0.0), "12.00 dB");
  EXPECT_EQ(formatted_at(trim, 0, 0, 1.0), "-48.00 dB");
  EXPECT_GT(leading_number(formatted_at(trim, 0, 0, 0.4)),
            leading_number(formatted_at(trim, 0, 0, 0.6)));

  MediaTrack* mixer = track_with(make_channel_mixer());
  EXPECT_EQ(api.TrackFX_GetNumParams(mixer, 0), 192 + 2);
  EXPECT_EQ(param_name(mixer, 0, 191), "Mute 64");
  EXPECT_EQ(formatted(mixer, 0, 0), "0.00 dB");
}

// One call of `TrackFX_AddByName` with the index it must return, or -1, and the chain length
// afterwards.
struct AddRow {
  const char* name;
  const char* fx;
  int instantiate;
  int result;
  int count_after;  // chain starts as [ReaComp, ReaGate]
};

class AddByNameTest : public PluginTest, public testing::WithParamInterface<AddRow> {};

TEST_P(AddByNameTest, FollowsTheInstantiateCode) {
  MediaTrack* track = track_with(std::make_unique<ReaComp>());
  Track::from_handle(track)->fx.push_back(FxSlot{std::make_unique<ReaGate>(), true, false, 1.0});
  const AddRow& row = GetParam();
  const int result = api.TrackFX_AddByName(track, row.fx, false, row.instantiate);
  EXPECT_EQ(result, row.result);
  EXPECT_EQ(api.TrackFX_GetCount(track), row.count_after);
  // A length of 3 means something was added, so the FX at the returned index must be the one asked
  // for. The search is case-sensitive, so a row that adds an FX has to spell its name as the
  // plug-in does.
  if (row.count_after == 3) {
    char name[64] = "";
    ASSERT_TRUE(api.TrackFX_GetFXName(track, result, name, sizeof name));
    EXPECT_NE(std::string(name).find(row.fx), std::string::npos) << name;
  }
}

// Code 0 only looks, 1 adds when nothing matches, -1 adds even when a match exists, and -1000 - n
// inserts before position n. So -1001 goes in at index 1, ahead of the gate, while -1099 asks for
// position 99 and ends up at the end, index 2. Looking for an FX needs just part of the display
// name and ignores case.
INSTANTIATE_TEST_SUITE_P(
    Rows, AddByNameTest,
    testing::Values(AddRow{"query_missing", "ReaEQ", 0, -1, 2},
                    AddRow{"query_found", "ReaGate", 0, 1, 2},
                    AddRow{"query_ignores_case", "reagate", 0, 1, 2},
                    AddRow{"add_if_missing", "ReaEQ (Cockos)", 1, 2, 3},
                    AddRow{"add_if_missing_finds", "ReaComp", 1, 0, 2},
                    AddRow{"always_add", "ReaComp", -1, 2, 3},
                    AddRow{"insert_first", "ReaEQ", -1000, 0, 3},
                    AddRow{"insert_before_gate", "ReaEQ", -1001, 1, 3},
                    AddRow{"insert_past_end", "ReaEQ", -1099, 2, 3},
                    AddRow{"not_installed", "ReaVerb", 1, -1, 2},
                    AddRow{"empty_name", "", -1, -1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// In all three cases the result is -1. The last uses a handle obtained before its track was
// removed, as a caller that keeps handles across project changes would.
TEST_F(PluginTest, AddByNameRefusesTheRecordChainAndStaleTracks) {
  MediaTrack* track = track_with(std::make_unique<ReaComp>());
  EXPECT_EQ(api.TrackFX_AddByName(track, "ReaEQ", true, -1), -1);
  EXPECT_EQ(api.TrackFX_AddByName(nullptr, "ReaEQ", false, -1), -1);
  host.project().remove_track(0);
  EXPECT_EQ(api.TrackFX_AddByName(track, "ReaEQ", false, -1), -1);
}

// Each catalogue name must create a plug-in that reports exactly that name, so a name read from a
// chain can be used to create the FX again.
TEST_F(PluginTest, CatalogueNamesInstantiate) {
  for (std::string_view name : installed_fx_names()) {
    const auto plugin = instantiate_fx(name);
    ASSERT_NE(plugin, nullptr) << name;
    EXPECT_EQ(plugin->name(), name);
  }
}

// [EQ, Bus{ReaComp, Inner{Gate, Glue}}, Trim]: three top-level FX, so an item's address is
// 0x2000000 + (container position + 1) + (item position + 1) * 4, and one level deeper the next
// position counts in units of 4 * (Bus's 2 items + 1) = 12.
class ContainerTest : public PluginTest {
 protected:
  static constexpr int kBase = 0x2000000;
  // The offsets work out as 2 + 4 = 6 for the compressor, 2 + 8 = 10 for Inner, 10 + 12 = 22 for
  // the gate and 10 + 24 = 34 for the glue compressor. They hold only while the chain has three
  // top-level FX and Bus has two items.
  static constexpr int kComp = kBase + 2 + 1 * 4;
  static constexpr int kInner = kBase + 2 + 2 * 4;
  static constexpr int kGate = kBase + 2 + 2 * 4 + 1 * 12;
  static constexpr int kGlue = kBase + 2 + 2 * 4 + 2 * 12;

  ContainerTest() {
    Track& track = host.project().add_track();
    track.fx.push_back(FxSlot{std::make_unique<ReaEq>(), true, false, 1.0});
    auto bus = std::make_unique<FxContainer>("Bus");
    bus->add(std::make_unique<ReaComp>(-18.0, 4.0, 0.0));
    // Inner gets no name and therefore shows as "Container". Each container is filled before it is
    // moved into its parent, because the local pointer is empty after the move.
    auto inner = std::make_unique<FxContainer>();
    inner->add(std::make_unique<ReaGate>());
    inner->add(std::make_unique<GlueCompressor>());
    bus->add(std::move(inner));
    track.fx.push_back(FxSlot{std::move(bus), true, false, 1.0});
    track.fx.push_back(FxSlot{make_reverse_trim(), true, false, 1.0});
    handle = track.handle();
  }
  // Gives direct access to the slots, for changes made without going through the API.
  Track& track() { return *Track::from_handle(handle); }
  std::string name(int fx) {
    char text[64] = "";
    return api.TrackFX_GetFXName(handle, fx, text, sizeof text) ? text : "<false>";
  }

  MediaTrack* handle = nullptr;
};

TEST_F(ContainerTest, AddressesFollowTheHostsArithmetic) {
  EXPECT_EQ(api.TrackFX_GetCount(handle), 3) << "the top level only";
  // "<false>" in `expected` means the key must be refused for that address. A top-level parent is
  // given as its plain index, "1", while a nested parent is given as a full address. "fx_name"
  // gives the kind of FX, "Container", where the name function below gives the container's own
  // name, "Bus".
  struct Row {
    int fx;
    const char* key;
    std::string expected;
  };
  const Row rows[] = {
      {1, "fx_name", "Container"},
      {1, "container_count", "2"},
      {1, "container_item.0", std::to_string(kComp)},
      {1, "container_item.1", std::to_string(kInner)},
      {1, "container_item.2", "<false>"},
      {1, "container_item.", "<false>"},
      {1, "container_item.-1", "<false>"},
      {kInner, "container_count", "2"},
      {kInner, "container_item.0", std::to_string(kGate)},
      {kInner, "container_item.1", std::to_string(kGlue)},
      {kGlue, "parent_container", std::to_string(kInner)},
      {kInner, "parent_container", "1"},
      {kComp, "parent_container", "1"},
      {1, "parent_container", "<false>"},
      {0, "container_count", "<false>"},
      {kComp, "container_count", "<false>"},
      {kGlue, "fx_name", GlueCompressor::kName},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(config(handle, row.fx, row.key), row.expected) << row.fx << " " << row.key;
  }
  struct Named {
    int fx;
    std::string name;
  };
  const Named names[] = {
      {1, "Bus"},
      {kComp, ReaComp::kName},
      {kInner, "Container"},
      {kGate, ReaGate::kName},
      {kGlue, GlueCompressor::kName},
      {2, "JS: Reverse Trim"},
      {kBase + 2, "<false>"},          // a container's own position is no item address
      {kBase + 1 + 1 * 4, "<false>"},  // the EQ holds no items
      {kBase + 2 + 3 * 4, "<false>"},  // Bus has two items
      {kBase + 0 + 1 * 4, "<false>"},  // position 0 names nothing
      {kBase + 2 + 2 * 4 + 3 * 12, "<false>"},
      {3, "<false>"},
  };
  for (const Named& row : names) EXPECT_EQ(name(row.fx), row.name) << row.fx;
  // Every FX function takes the address.
  EXPECT_EQ(formatted(handle, kComp, ReaComp::kRatio), "4.0:1");
  ASSERT_TRUE(api.TrackFX_SetParamNormalized(handle, kGate, ReaGate::kThreshold, 1.0));
  EXPECT_EQ(formatted(handle, kGate, ReaGate::kThreshold), "0.0");
  api.TrackFX_SetEnabled(handle, kGlue, false);
  EXPECT_FALSE(api.TrackFX_GetEnabled(handle, kGlue));
  // Switching off an item leaves its container's switch alone.
  EXPECT_TRUE(api.TrackFX_GetEnabled(handle, kInner));
}

// A REAPER 7 before 7.06 answers no container key under the harder answer, and as 7.06 does
// under the kinder one; the other names stay answered.
TEST_F(ContainerTest, OlderVersionsAnswerTheContainerKeysOnlyUnderTheKinderAnswer) {
  struct Row {
    const char* version;
    UnverifiedFacts facts;
    bool answers;
  };
  const Row rows[] = {{"7.05/linux-x86_64", UnverifiedFacts::harder, false},
                      {"7.00/linux-x86_64", UnverifiedFacts::harder, false},
                      {"7.05/linux-x86_64", UnverifiedFacts::kinder, true},
                      {"7.06/linux-x86_64", UnverifiedFacts::harder, true},
                      {"7.27/linux-x86_64", UnverifiedFacts::harder, true}};
  // Every row sets both the version and the facts, so no row depends on the one before. Only the
  // container keys vary; "fx_name" must keep answering in each row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    host.set_app_version(row.version);
    host.set_unverified(row.facts);
    EXPECT_EQ(config(handle, 1, "container_count"), row.answers ? "2" : "<false>");
    EXPECT_EQ(config(handle, 1, "container_item.0"),
              row.answers ? std::to_string(kComp) : "<false>");
    EXPECT_EQ(config(handle, kComp, "parent_container"), row.answers ? "1" : "<false>");
    EXPECT_EQ(config(handle, 1, "fx_name"), "Container");
  }
}

TEST_F(ContainerTest, TopLevelInsertsAndDeletesShiftEveryAddressInside) {
  // Copied by value before the chain changes, so it can be compared with what the host returns
  // afterwards.
  const Guid comp_guid = *api.TrackFX_GetFXGUID(handle, kComp);
  ASSERT_EQ(api.TrackFX_AddByName(handle, "ReaGate", false, -1000), 0);
  // Four top-level FX now, Bus at position 3: the old addresses name something else or nothing.
  const int comp = kBase + 3 + 1 * 5;
  const int glue = kBase + 3 + 2 * 5 + 2 * 15;
  EXPECT_EQ(name(comp), ReaComp::kName);
  EXPECT_EQ(name(glue), GlueCompressor::kName);
  EXPECT_EQ(config(handle, 2, "container_item.0"), std::to_string(comp));
  EXPECT_NE(name(kComp), ReaComp::kName);
  EXPECT_EQ(std::memcmp(api.TrackFX_GetFXGUID(handle, comp), &comp_guid, sizeof comp_guid), 0)
      << "the identity moves with the FX";
  const Guid* at_old = api.TrackFX_GetFXGUID(handle, kComp);
  EXPECT_TRUE(at_old == nullptr || std::memcmp(at_old, &comp_guid, sizeof comp_guid) != 0);

  // Bus and the trim remain, so Bus is at position 1, the first step is 3 and the nested step is 3
  // * 3 = 9.
  track().fx.erase(track().fx.begin(), track().fx.begin() + 2);  // the new gate and the EQ
  EXPECT_EQ(name(kBase + 1 + 1 * 3), ReaComp::kName);
  EXPECT_EQ(config(handle, kBase + 1 + 2 * 3, "container_item.1"),
            std::to_string(kBase + 1 + 2 * 3 + 2 * 9));
  // Without the base, 7 is a plain top-level index, and the chain now has just two FX. The same 7
  // added to the base would be Inner.
  EXPECT_EQ(api.TrackFX_GetFXGUID(handle, 7), nullptr);
}

TEST_F(ContainerTest, ItemsRunInsideTheirContainerOnly) {
  track().peak = {0.5, 0.5};
  EXPECT_EQ(config(handle, kComp, "GainReduction_dB"), "-8.985");
  // The compressor passes on about -15 dB (-6.02 - 8.98), and the glue compressor works on what is
  // left after the gate. The exact figure depends on default settings, so only a non-zero reading
  // is required.
  EXPECT_NE(config(handle, kGlue, "GainReduction_dB"), "0.00") << "fed by the chain before it";
  track().fx[1].enabled = false;  // Bus bypassed: nothing inside it runs
  EXPECT_EQ(config(handle, kComp, "GainReduction_dB"), "0.000");
  EXPECT_EQ(config(handle, kGlue, "GainReduction_dB"), "0.00");
  // Bypassing the container stops its items from processing but doesn't change their own switches.
  // Whether an item is running therefore depends on its containers as well as on itself.
  EXPECT_TRUE(api.TrackFX_GetEnabled(handle, kComp)) << "each FX keeps its own switch";
}

// Uses a second host built from the loaded project, with a function table of its own, so the
// fixture's `host` and `api` play no part here.
TEST_F(PluginTest, ProjectFilesHoldContainers) {
  ProjectLoadResult loaded = load_project_file(TALLYWICK_SOURCE_DIR "/sim/projects/demo.json");
  ASSERT_NE(loaded.project, nullptr) << loaded.error;
  SimulatedHost demo(std::move(loaded.project));
  ReaperApi demo_api;
  demo_api.resolve(&SimulatedHost::get_func);
  Track* overheads = nullptr;
  // The track is found by name, so the test doesn't depend on where it stands in the project. If
  // the name is absent, the pointer stays null and the test stops before using it.
  for (int i = 0; i < demo.project().track_count(); ++i) {
    if (demo.project().track(i)->name == "Overheads") overheads = demo.project().track(i);
  }
  ASSERT_NE(overheads, nullptr);
  char text[64] = "";
  ASSERT_TRUE(demo_api.TrackFX_GetFXName(overheads->handle(), 0, text, sizeof text));
  EXPECT_STREQ(text, "Bus");
  ASSERT_TRUE(demo_api.TrackFX_GetNamedConfigParm(overheads->handle(), 0, "container_count", text,
                                                  sizeof text));
  EXPECT_STREQ(text, "2");
  // One top-level FX: the Bus's items are 0x2000000 + 1 + item * 2.
  ASSERT_TRUE(
      demo_api.TrackFX_GetFXName(overheads->handle(), 0x2000000 + 1 + 1 * 2, text, sizeof text));
  EXPECT_STREQ(text, GlueCompressor::kName);
  ASSERT_TRUE(
      demo_api.TrackFX_GetFXName(overheads->handle(), 0x2000000 + 1 + 2 * 2, text, sizeof text));
  EXPECT_STREQ(text, ReaEq::kName);
}

// The project stores 44100 but its "use" flag is 0, so the stored rate isn't in force and the
// device's 48000 is the one that counts. The final `false` makes these calls read without changing
// anything. The device reports its rate as text, not as a number.
TEST_F(PluginTest, SampleRatesOfProjectAndDevice) {
  EXPECT_EQ(api.GetSetProjectInfo(nullptr, "PROJECT_SRATE", 0.0, false), 44100.0);
  EXPECT_EQ(api.GetSetProjectInfo(nullptr, "PROJECT_SRATE_USE", 0.0, false), 0.0);
  char rate[16] = "";
  ASSERT_TRUE(api.GetAudioDeviceInfo("SRATE", rate, sizeof rate));
  EXPECT_STREQ(rate, "48000");
}

}  // namespace
}  // namespace tallywick::sim
