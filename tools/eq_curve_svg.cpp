/*
 * Builds the picture as one string, back to front, since SVG paints later elements over earlier
 * ones: background, grid, labels, the aggregate curve, the band curves, the legend. A translated
 * group lets the curve coordinates go in unchanged, and Axes places the grid in that same space
 * from the block's first and last x and its 0 dB line. The small helpers return finished elements
 * or attribute text, so the order in which they are appended is the drawing order.
 */
#include "eq_curve_svg.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tallywick {
namespace {

// Placement of the block's drawing area inside the picture.
constexpr int kLeft = 48;
// Room around the drawing area: the title goes above it, the decibel labels to its left, the
// frequency labels and "Hz" below.
constexpr int kTop = 32;
constexpr int kRight = 16;
constexpr int kAxisHeight = 36;
constexpr int kLegendRow = 18;

// The server's drawing area keeps a 4-pixel margin: +18 dB at y 4, -18 dB at height - 4.
constexpr double kPlotMargin = 4.0;
constexpr double kRangeDb = 18.0;
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;

constexpr const char* kAggregateColour = "#1b1f24";
constexpr std::array<const char*, kEqBandSlots> kBandColours{"#d1495b", "#edae49", "#00798c",
                                                             "#30638e", "#8e5572", "#66a182"};

// Works byte by byte. The unsigned comparison lets the bytes of multi-byte UTF-8 characters
// through where char is signed. Tabs and line breaks become '?' too.
std::string escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control bytes are not allowed in XML 1.0 text.
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    }
  }
  return out;
}

// Numbers with at most two decimals, without the locale's say.
std::string number(double value) {
  const long long hundredths = std::llround(value * 100.0);
  std::string text = std::to_string(hundredths / 100);
  const long long fraction = std::llabs(hundredths % 100);
  // Integer division drops the sign of values between -1 and 0: -0.5 is -50 hundredths, whose
  // whole part is 0, so the minus is put back.
  if (hundredths < 0 && hundredths > -100) text = "-" + text;
  if (fraction != 0) {
    text += '.';
    // The tens digit is written even when it is 0, so 12.05 keeps its zero, while 12.5 ends after
    // one decimal.
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

std::string points(const std::vector<std::uint16_t>& x, const std::vector<std::uint16_t>& y) {
  std::string text;
  // Stops at the shorter list, so every pair written is complete.
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (i != 0) text += ' ';
    text += std::to_string(x[i]) + ',' + std::to_string(y[i]);
  }
  return text;
}

std::string line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" " + std::string(attributes) + "/>\n";
}

std::string text_at(double x, double y, std::string_view anchor, std::string_view content) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" +
         std::string(anchor) + "\">" + escape(content) + "</text>\n";
}

struct Axes {
  double left = 0;
  double right = 0;
  double zero_y = 0;

  // Equal frequency ratios take equal widths. From left 4 to right 604, 200 Hz is one of three
  // decades along and lands at 204.
  double x_of(double hz) const {
    return left + (right - left) * std::log(hz / kLowestHz) / std::log(kHighestHz / kLowestHz);
  }
  // Pixel y grows downwards, so positive decibels are subtracted. With zero_y 104, +18 dB is at 4
  // and -18 dB at 204; the scale above the 0 dB line is used below it as well.
  double y_of(double db) const { return zero_y - db * (zero_y - kPlotMargin) / kRangeDb; }
};

std::string frequency_label(int hz) {
  // Whole thousands only: the division drops any remainder, which the labels used here do not
  // have.
  return hz >= 1000 ? std::to_string(hz / 1000) + "k" : std::to_string(hz);
}

std::string grid(const Axes& axes) {
  std::string out = "<g class=\"grid\" stroke=\"#d5d9de\" stroke-width=\"1\">\n";
  // Starts at 10 to reach the lines from 20 to 90 Hz; 10 Hz itself and everything above 20 kHz are
  // skipped. The first line of each decade is drawn darker.
  for (int decade = 10; decade <= 10000; decade *= 10) {
    for (int step = 1; step <= 9; ++step) {
      const int hz = decade * step;
      if (hz < kLowestHz || hz > kHighestHz) continue;
      out += line(axes.x_of(hz), axes.y_of(kRangeDb), axes.x_of(hz), axes.y_of(-kRangeDb),
                  step == 1 ? "stroke=\"#b8bec6\"" : "");
    }
  }
  for (int db = -18; db <= 18; db += 6) {
    out += line(axes.left, axes.y_of(db), axes.right, axes.y_of(db),
                db == 0 ? "stroke=\"#7d8590\" stroke-width=\"1.5\"" : "");
  }
  out += "</g>\n";
  return out;
}

std::string axis_labels(const Axes& axes) {
  std::string out = "<g class=\"labels\" font-family=\"sans-serif\" font-size=\"12\" "
                    "fill=\"#3a4047\">\n";
  for (const int hz : {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}) {
    out += text_at(axes.x_of(hz), axes.y_of(-kRangeDb) + 20, "middle", frequency_label(hz));
  }
  out += text_at(axes.right, axes.y_of(-kRangeDb) + 34, "end", "Hz");
  for (int db = -18; db <= 18; db += 6) {
    // The negative x puts the text in the left margin, outside the drawing area, and the 4 pixels
    // down roughly centre it on its grid line.
    out += text_at(-6, axes.y_of(db) + 4, "end", db > 0 ? "+" + std::to_string(db)
                                                       : std::to_string(db));
  }
  out += text_at(-6, axes.y_of(kRangeDb) - 12, "end", "dB");
  out += "</g>\n";
  return out;
}

}  // namespace

std::string render_eq_curve_svg(const EqCurveBlock& block, std::string_view title,
                                const std::array<std::string, kEqBandSlots>& band_labels) {
  Axes axes;
  // The first and last x are taken as 20 Hz and 20 kHz, which lines the grid up with the curves.
  // The decoder does not return a block without points, but one built by hand may have none and
  // then gets the plot margins.
  axes.left = block.x.empty() ? kPlotMargin : block.x.front();
  axes.right = block.x.empty() ? block.width - kPlotMargin : block.x.back();
  axes.zero_y = block.zero_db_y;

  // One row more than there are bands, for the sum. With a block height of 200 and 2 bands the
  // picture is 32 + 200 + 36 + 54 + 8 = 330 high.
  const int legend_rows = static_cast<int>(block.bands.size()) + 1;
  const int width = kLeft + block.width + kRight;
  const int height = kTop + block.height + kAxisHeight + legend_rows * kLegendRow + 8;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-family=\"sans-serif\" "
         "font-size=\"14\" font-weight=\"bold\" fill=\"#1b1f24\">" + escape(title) + "</text>\n";
  svg += "<g transform=\"translate(" + std::to_string(kLeft) + "," + std::to_string(kTop) +
         ")\">\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(block.width) + "\" height=\"" +
         std::to_string(block.height) + "\" fill=\"#f6f7f9\" stroke=\"#b8bec6\"/>\n";
  svg += grid(axes);
  svg += axis_labels(axes);

  // The sum underneath, so that each band stays visible where it alone shapes the curve.
  svg += "<polyline class=\"aggregate\" fill=\"none\" stroke=\"" + std::string(kAggregateColour) +
         "\" stroke-width=\"4\" stroke-opacity=\"0.75\" stroke-linejoin=\"round\" points=\"" +
         points(block.x, block.y) + "\"/>\n";
  for (const EqBandCurve& band : block.bands) {
    // The remainder keeps the colour index in range for any slot: slot 7 shares the colour of slot
    // 1.
    svg += "<polyline class=\"band\" data-slot=\"" + std::to_string(band.slot) +
           "\" fill=\"none\" stroke=\"" + kBandColours[band.slot % kEqBandSlots] +
           "\" stroke-width=\"1.5\" points=\"" + points(block.x, band.y) + "\"/>\n";
  }

  // Legend under the frequency labels: the sum first, then each band in block order.
  std::string legend = "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"12\" "
                       "fill=\"#3a4047\">\n";
  double y = block.height + kAxisHeight + kLegendRow - 4;
  // Each call adds one row and moves y down for the next, so the order of the calls is the order
  // of the rows.
  const auto entry = [&](const std::string& colour, double stroke, const std::string& label) {
    legend += line(0, y - 4, 24, y - 4,
                   "stroke=\"" + colour + "\" stroke-width=\"" + number(stroke) + "\"");
    legend += text_at(32, y, "start", label);
    y += kLegendRow;
  };
  entry(kAggregateColour, 4, "EQ curve (all bands)");
  for (const EqBandCurve& band : block.bands) {
    // A slot beyond the label array gets an empty label and thus its number, as in "band 7". The
    // reference keeps the temporary string alive until the end of the loop body.
    const std::string& label = band.slot < kEqBandSlots ? band_labels[band.slot] : std::string();
    entry(kBandColours[band.slot % kEqBandSlots], 1.5,
          label.empty() ? "band " + std::to_string(band.slot) : label);
  }
  legend += "</g>\n";
  svg += legend;
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace tallywick
