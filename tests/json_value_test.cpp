/*
 * Pins down how JsonValue parses, dumps, converts and stores JSON, down to exact bytes. Most
 * parser checks feed a text in, dump the result and compare it with an expected text, so the dump
 * format has to hold for them to mean anything; kinds, signs and strings are also read through the
 * accessors, because a dump can hide them. Large tables drive the parameterized tests, and single
 * tests cover depth, size, container conversion and duplicate keys. The tests share constants and
 * small helpers but no mutable state, so they can run in any order.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tallywick {
namespace {

using Kind = JsonValue::Kind;

// `depth` containers, each opened by `open` and closed by `close`, around the scalar 0.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  // With depth 2 and square brackets this gives [[0]]. The scalar in the middle adds no level, so
  // the nesting equals `depth` exactly, which the limit tests rely on.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// The marker for a failed parse is not valid JSON, and a string value would dump inside quotes, so
// no successful dump can be mistaken for it.
std::string dump_of(std::string_view text) {
  const auto value = JsonValue::parse(text);
  return value ? value->dump() : "<rejected>";
}

// One row gives the input and the text its value dumps as. The two differ wherever parsing
// normalizes, as with [1.0], which becomes [1].
struct TextCase {
  std::string text;
  std::string dump;  // "<rejected>" when the parse must fail
};

// Both tests on this fixture run for every row, so a new row is checked in a fresh document and in
// reused ones.
class ParseText : public testing::TestWithParam<TextCase> {};

TEST_P(ParseText, GivesDumpOrFails) {
  EXPECT_EQ(dump_of(GetParam().text), GetParam().dump) << "text: " << GetParam().text;
}

// Parsed into a document whose storage held another value (of every kind, wider and narrower,
// nested deeper and shallower), the text gives the same result; after a failure the document
// takes the next text as a fresh one would.
TEST_P(ParseText, GivesTheSameIntoAReusedDocument) {
  // The last text is malformed on purpose: it opens an array and an object and then fails, so the
  // row's text meets whatever a failed parse leaves behind.
  for (const std::string_view before :
       {"null", "\"a string longer than the small-string buffer\"", "[1,[2,{\"k\":\"v\"}],\"s\"]",
        "{\"a\":{\"b\":[1,2,3]},\"c\":\"text\",\"d\":4,\"e\":5}", "{\"a\":\"x\"}", "[{\"a\":1]"}) {
    JsonValue document;
    // The result is not checked because one of the texts must fail; only its effect on the next
    // parse matters.
    JsonValue::parse_into(before, document);
    const bool parsed = JsonValue::parse_into(GetParam().text, document);
    EXPECT_EQ(parsed ? document.dump() : "<rejected>", GetParam().dump)
        << "text: " << GetParam().text << " after: " << before;
    // By now the row's text may have been rejected halfway. A fixed text with an array, an empty
    // object and an empty string must still come out whole, with nothing left over from either
    // earlier parse.
    ASSERT_TRUE(JsonValue::parse_into("{\"a\":[\"b\",{}],\"c\":\"\"}", document));
    EXPECT_EQ(document.dump(), "{\"a\":[\"b\",{}],\"c\":\"\"}");
  }
}

// Some rows hinge on small differences. A form feed is not JSON whitespace, so it is rejected
// where a tab is skipped. A repeated key keeps its first position and takes the last value.
// 1.7976931348623159e308 lies just above the largest double and fails, while numbers too small
// become zero. The exponents with dozens of digits fit no integer type, yet must still be told
// apart as underflow or overflow.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParseText,
    testing::Values(
        TextCase{" \n{\"a\":1}\r\n\t ", "{\"a\":1}"}, TextCase{"{\"a\":1}x", "<rejected>"},
        TextCase{"{\"a\":1}{}", "<rejected>"}, TextCase{"", "<rejected>"},
        TextCase{" \n\t\r", "<rejected>"}, TextCase{"\f1", "<rejected>"},
        TextCase{"[1,]", "<rejected>"}, TextCase{"{\"a\":1,}", "<rejected>"},
        TextCase{"[1 2]", "<rejected>"}, TextCase{"{\"a\" 1}", "<rejected>"},
        TextCase{"{a:1}", "<rejected>"}, TextCase{"[ ]", "[]"}, TextCase{"{ }", "{}"},
        TextCase{"[1", "<rejected>"},
        TextCase{"[1 , { \"k\" : [ true , false , null ] } ]", "[1,{\"k\":[true,false,null]}]"},
        TextCase{"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":3,\"a\":2}"},
        TextCase{"/*c*/1", "<rejected>"},
        // Literals, exactly and case-sensitively.
        TextCase{"true", "true"}, TextCase{"false", "false"}, TextCase{"null", "null"},
        TextCase{"True", "<rejected>"}, TextCase{"nul", "<rejected>"},
        TextCase{"nulls", "<rejected>"},
        // Numbers: the strict grammar comes before any conversion.
        TextCase{"[01]", "<rejected>"}, TextCase{"[+1]", "<rejected>"},
        TextCase{"[.5]", "<rejected>"}, TextCase{"[1.]", "<rejected>"},
        TextCase{"[1e]", "<rejected>"}, TextCase{"[1e+]", "<rejected>"},
        TextCase{"[-]", "<rejected>"}, TextCase{"[-0]", "[0]"}, TextCase{"[1.0]", "[1]"},
        TextCase{"[NaN]", "<rejected>"}, TextCase{"[Infinity]", "<rejected>"},
        TextCase{"[1E2]", "[100]"}, TextCase{"[2.5e-7]", "[2.4999999999999999e-07]"},
        TextCase{"9223372036854775807", "9223372036854775807"},
        TextCase{"-9223372036854775808", "-9223372036854775808"},
        // Above the signed range the unsigned 64-bit range still holds integers exactly.
        TextCase{"9223372036854775808", "9223372036854775808"},
        TextCase{"18446744073709551615", "18446744073709551615"},
        TextCase{"[18446744073709551615,-1]", "[18446744073709551615,-1]"},
        TextCase{"18446744073709551616", "<rejected>"},
        TextCase{"99999999999999999999", "<rejected>"},
        TextCase{"-9223372036854775809", "<rejected>"}, TextCase{"1e400", "<rejected>"},
        TextCase{"-1e400", "<rejected>"}, TextCase{"1.7976931348623159e308", "<rejected>"},
        TextCase{"1e-5", "1.0000000000000001e-05"},
        // Below the smallest double: zero of the same sign rather than a failure.
        TextCase{"1e-400", "0"}, TextCase{"-1e-400", "-0"},
        TextCase{"0.0000000000000000000000000000001e-300", "0"},
        TextCase{"4.9406564584124654e-324", "4.9406564584124654e-324"},
        TextCase{"123456789e-99999999999999999999999", "0"},
        TextCase{"0.001e99999999999999999999999", "<rejected>"},
        // Strings.
        TextCase{"\"a\tb\"", "<rejected>"}, TextCase{"\"a\nb\"", "<rejected>"},
        TextCase{"\"abc", "<rejected>"}, TextCase{"\"\\x\"", "<rejected>"},
        TextCase{"\"\\", "<rejected>"}, TextCase{"\"\\u12\"", "<rejected>"},
        TextCase{"\"\\u12G4\"", "<rejected>"}, TextCase{"\"\\uD83Dx\"", "<rejected>"},
        TextCase{"\"\\uD83D\\u0041\"", "<rejected>"}, TextCase{"\"\\uD83D\\n\"", "<rejected>"},
        TextCase{"\"\\/\\b\\f\"", "\"/\\u0008\\u000c\""}));

// Arrays and objects draw on one shared depth count: 32 array-object pairs make 64 levels and
// pass, and one more array around such pairs makes 65 and fails.
TEST(JsonValueParse, NestingStopsAtTheDepthLimit) {
  // The depths below are written as literals, so a changed limit shows up here first.
  EXPECT_EQ(kMaxJsonDepth, 64u);
  EXPECT_TRUE(JsonValue::parse(nested(64, "[", "]")));
  EXPECT_TRUE(JsonValue::parse(nested(64, "{\"k\":", "}")));
  EXPECT_TRUE(JsonValue::parse(nested(32, "[{\"k\":", "}]")));
  EXPECT_FALSE(JsonValue::parse(nested(65, "[", "]")));
  EXPECT_FALSE(JsonValue::parse(nested(65, "{\"k\":", "}")));
  EXPECT_FALSE(JsonValue::parse("[" + nested(32, "{\"k\":[", "]}") + "]"));
  // Deep hostile input fails fast instead of exhausting the stack.
  EXPECT_FALSE(JsonValue::parse(std::string(1'000'000, '[')));
}

// The spelling decides the kind, not the value: a fraction or an exponent makes a number floating.
// 1.0 is therefore floating although it dumps as 1, and -0 is the integer 0, which has no sign to
// keep.
TEST(JsonValueParse, NumbersKeepTheirKind) {
  const auto value = JsonValue::parse("[-0,1.0,1e-5,12,-3.5]");
  ASSERT_TRUE(value);
  const auto& items = value->items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind(), Kind::integer);
  // A default of 9 tells a stored zero from a fallback.
  EXPECT_EQ(items[0].as_int64(9), 0);
  EXPECT_EQ(items[1].kind(), Kind::floating);
  EXPECT_EQ(items[1].as_double(), 1.0);
  EXPECT_EQ(items[2].kind(), Kind::floating);
  EXPECT_EQ(items[2].as_double(), 1e-5);
  EXPECT_EQ(items[3].kind(), Kind::integer);
  EXPECT_EQ(items[4].as_double(), -3.5);
}

// Negative and positive zero compare equal, so the sign can only be seen through signbit. The
// default of 1.0 makes a fallback fail the comparison with zero.
TEST(JsonValueParse, UnderflowKeepsTheSign) {
  const auto negative = JsonValue::parse("-1e-400");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->kind(), Kind::floating);
  EXPECT_EQ(negative->as_double(1.0), 0.0);
  EXPECT_TRUE(std::signbit(negative->as_double(1.0)));
  const auto positive = JsonValue::parse("1e-400");
  ASSERT_TRUE(positive);
  EXPECT_FALSE(std::signbit(positive->as_double(1.0)));
}

// `text` is the JSON source with its quotes and escapes; `bytes` is the decoded content.
struct StringCase {
  std::string text;
  std::string bytes;
};

class ParseString : public testing::TestWithParam<StringCase> {};

// The default differs from every expected value, so an empty string that was really parsed is not
// confused with a missing one.
TEST_P(ParseString, GivesBytes) {
  const auto value = JsonValue::parse(GetParam().text);
  ASSERT_TRUE(value) << GetParam().text;
  EXPECT_EQ(value->kind(), Kind::string);
  EXPECT_EQ(value->as_string("<default>"), GetParam().bytes);
}

// A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
// 0x1F600, stored as four UTF-8 bytes. A lone low surrogate is accepted and stored as three bytes,
// whereas the table above rejects a lone high one. Raw bytes pass through unmended, so a parsed
// string need not be valid UTF-8. The NUL row builds its string by length, since a literal would
// end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ParseString,
    testing::Values(StringCase{"\"\\u00e9\"", "\xC3\xA9"},
                    StringCase{"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
                    StringCase{"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
                    StringCase{"\"\\uDC00\"", "\xED\xB0\x80"},
                    StringCase{"\"\\u0000\"", std::string(1, '\0')},
                    StringCase{"\"\\u0041\\u07FF\\uFFFF\"", "A\xDF\xBF\xEF\xBF\xBF"},
                    StringCase{"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
                    StringCase{"\"raw \xFF\xC3\xA9 bytes\"", "raw \xFF\xC3\xA9 bytes"},
                    StringCase{"\"\"", ""}));

TEST(JsonValueDump, EscapesOnlyWhatItMust) {
  const JsonValue value(std::string("\"\\\t\n\r\x01\xC3\xA9/\x7F\b\f\x1B"));
  EXPECT_EQ(value.dump(), "\"\\\"\\\\\\t\\n\\r\\u0001\xC3\xA9/\x7F\\u0008\\u000c\\u001b\"");
}

// Callers can build a message around a value: dump_to leaves what the string already holds, while
// dump starts from an empty one.
TEST(JsonValueDump, DumpToAppendsAfterExistingText) {
  auto array = JsonValue::make_array();
  array.push_back("a");
  array.push_back(JsonValue::make_object());
  std::string out = "prefix:";
  array.dump_to(out);
  EXPECT_EQ(out, "prefix:[\"a\",{}]");
  EXPECT_EQ(array.dump(), "[\"a\",{}]");
}

TEST(JsonValueDump, LongEscapedStringsGrowTheOutput) {
  // Each control byte grows sixfold, far past any room reserved for the raw text.
  std::string text;
  // Gives 10,000 pairs of a control byte and an x. A pair dumps as seven characters, so 20,000 raw
  // bytes become 70,000, plus the two quotes.
  for (int i = 0; i < 20'000; ++i) text += (i % 2 == 0) ? '\x01' : 'x';
  auto array = JsonValue::make_array();
  array.push_back(text);
  // The second copy is written after the first has already outgrown its raw size, so a wrong
  // position or capacity after growth would damage it.
  array.push_back(text);
  const std::string dumped = array.dump();
  std::string expected_string = "\"";
  for (int i = 0; i < 10'000; ++i) expected_string += "\\u0001x";
  expected_string += "\"";
  EXPECT_EQ(dumped, "[" + expected_string + "," + expected_string + "]");
  const auto again = JsonValue::parse(dumped);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->items()[1].as_string(), text);
}

struct FloatCase {
  double value;
  std::string text;
};

class DumpFloating : public testing::TestWithParam<FloatCase> {};

// Seventeen significant digits are enough for any finite double to parse back to the same value.
// The price is that 0.1 shows its rounding as 0.10000000000000001.
TEST_P(DumpFloating, WritesSeventeenSignificantDigits) {
  EXPECT_EQ(JsonValue(GetParam().value).dump(), GetParam().text);
}

// Trailing zeros and a bare point are dropped, so 100.0 dumps as 100 and would come back as an
// integer. Infinities and NaN have no JSON spelling and become null.
INSTANTIATE_TEST_SUITE_P(
    Values, DumpFloating,
    testing::Values(FloatCase{0.5, "0.5"}, FloatCase{0.75, "0.75"},
                    FloatCase{0.1, "0.10000000000000001"}, FloatCase{1.0, "1"},
                    FloatCase{100.0, "100"}, FloatCase{1e21, "1e+21"},
                    FloatCase{2.5e-7, "2.4999999999999999e-07"}, FloatCase{-0.0, "-0"},
                    FloatCase{-1234.5, "-1234.5"},
                    FloatCase{std::numeric_limits<double>::infinity(), "null"},
                    FloatCase{-std::numeric_limits<double>::infinity(), "null"},
                    FloatCase{std::numeric_limits<double>::quiet_NaN(), "null"}));

// The members stay in place with null as their value, so a reader still finds the keys and the
// document parses again.
TEST(JsonValueDump, NonFiniteInsideADocumentStaysValidJson) {
  auto object = JsonValue::make_object();
  object.set("gain", std::numeric_limits<double>::infinity());
  object.set("q", std::nan(""));
  EXPECT_EQ(object.dump(), "{\"gain\":null,\"q\":null}");
  EXPECT_TRUE(JsonValue::parse(object.dump()));
}

TEST(JsonValueConstruct, IntegerTypesGiveTheIntegerKind) {
  auto array = JsonValue::make_array();
  array.push_back(std::uint8_t{255});
  array.push_back(std::uint16_t{9327});
  array.push_back(std::int32_t{-5});
  array.push_back(std::uint32_t{4'000'000'000u});
  array.push_back(std::numeric_limits<std::int64_t>::min());
  array.push_back(std::uint64_t{42});
  // Above the signed range the value stays unsigned rather than wrapping to a negative number.
  array.push_back(std::numeric_limits<std::uint64_t>::max());
  array.push_back(true);
  array.push_back(nullptr);
  array.push_back("text");
  // 2.5 is exact in binary, so widening the float to double adds no stray digits to the dump.
  array.push_back(2.5f);
  EXPECT_EQ(array.dump(),
            "[255,9327,-5,4000000000,-9223372036854775808,42,18446744073709551615,true,null,"
            "\"text\",2.5]");
  // The first seven entries are the integers; the bool that follows must not count as one.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(array.items()[i].kind(), Kind::integer);
}

// The columns after `value` hold what each accessor must return, which is the default from the
// test wherever the stored kind does not fit.
struct AccessCase {
  std::string name;
  JsonValue value;
  bool as_bool;
  std::int64_t as_int64;
  std::uint64_t as_uint64;
  double as_double;
  std::string as_string;
};

// Every accessor is asked with the defaults true, 7, 7, 7.5 and "dflt".
class Accessors : public testing::TestWithParam<AccessCase> {};

// Numbers are not converted to bool: the row for 0 expects the default true, not false.
TEST_P(Accessors, ReturnValueOrDefault) {
  const auto& row = GetParam();
  EXPECT_EQ(row.value.as_bool(true), row.as_bool);
  EXPECT_EQ(row.value.as_int64(7), row.as_int64);
  EXPECT_EQ(row.value.as_uint64(7), row.as_uint64);
  // NaN never equals itself, so an ordinary comparison would fail even for a correct result.
  if (std::isnan(row.as_double)) {
    EXPECT_TRUE(std::isnan(row.value.as_double(7.5)));
  } else {
    EXPECT_EQ(row.value.as_double(7.5), row.as_double);
  }
  EXPECT_EQ(row.value.as_string("dflt"), row.as_string);
}

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kUint64Max = std::numeric_limits<std::uint64_t>::max();

// Conversion to an integer cuts toward zero, so -3.9 reads as -3. Negative values have no unsigned
// reading and give the default 7 instead of clamping to 0; this holds even for -0.5, whose signed
// reading is 0. Strings are not parsed, so "12" gives the numeric defaults. The largest unsigned
// value reads as 2^64 in floating form, the nearest double.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Accessors,
    testing::Values(
        AccessCase{"null", JsonValue(), true, 7, 7, 7.5, "dflt"},
        AccessCase{"false", JsonValue(false), false, 7, 7, 7.5, "dflt"},
        AccessCase{"int0", JsonValue(0), true, 0, 0, 0.0, "dflt"},
        AccessCase{"intMinus1", JsonValue(-1), true, -1, 7, -1.0, "dflt"},
        AccessCase{"float3_9", JsonValue(3.9), true, 3, 3, 3.9, "dflt"},
        AccessCase{"floatMinus3_9", JsonValue(-3.9), true, -3, 7, -3.9, "dflt"},
        AccessCase{"floatMinus0_5", JsonValue(-0.5), true, 0, 7, -0.5, "dflt"},
        AccessCase{"string", JsonValue("12"), true, 7, 7, 7.5, "12"},
        AccessCase{"array", JsonValue::make_array(), true, 7, 7, 7.5, "dflt"},
        AccessCase{"object", JsonValue::make_object(), true, 7, 7, 7.5, "dflt"},
        // Floating values outside the 64-bit range saturate instead of invoking undefined
        // behaviour; NaN cannot come from the parser and gives the default.
        AccessCase{"float1e300", JsonValue(1e300), true, kInt64Max, kUint64Max, 1e300, "dflt"},
        AccessCase{"floatMinus1e300", JsonValue(-1e300), true, kInt64Min, 7, -1e300, "dflt"},
        AccessCase{"float2pow63", JsonValue(9223372036854775808.0), true, kInt64Max,
                   9223372036854775808u, 9223372036854775808.0, "dflt"},
        AccessCase{"floatMinus2pow63", JsonValue(-9223372036854775808.0), true, kInt64Min, 7,
                   -9223372036854775808.0, "dflt"},
        AccessCase{"float2pow64", JsonValue(18446744073709551616.0), true, kInt64Max, kUint64Max,
                   18446744073709551616.0, "dflt"},
        AccessCase{"floatInf", JsonValue(std::numeric_limits<double>::infinity()), true, kInt64Max,
                   kUint64Max, std::numeric_limits<double>::infinity(), "dflt"},
        AccessCase{"floatNaN", JsonValue(std::nan("")), true, 7, 7, std::nan(""), "dflt"},
        // Unsigned integers above the signed range: exact as unsigned, saturated as signed.
        AccessCase{"uint2pow63", JsonValue(std::uint64_t{9223372036854775808u}), true, kInt64Max,
                   9223372036854775808u, 9223372036854775808.0, "dflt"},
        AccessCase{"uintMax", JsonValue(kUint64Max), true, kInt64Max, kUint64Max,
                   18446744073709551615.0, "dflt"}),
    [](const auto& info) { return info.param.name; });

// A detour through double would round 18446744073709551615 up to 2^64, so equality here shows that
// the integer was stored exactly. Read as signed, it saturates.
TEST(JsonValueAccess, ParsedLargeUnsignedIntegerIsExactAndOfTheIntegerKind) {
  const auto value = JsonValue::parse("[9223372036854775808,18446744073709551615]");
  ASSERT_TRUE(value);
  const auto& items = value->items();
  EXPECT_EQ(items[0].kind(), Kind::integer);
  EXPECT_EQ(items[0].as_uint64(0), 9223372036854775808u);
  EXPECT_EQ(items[1].as_uint64(0), kUint64Max);
  EXPECT_EQ(items[1].as_int64(0), kInt64Max);
  EXPECT_TRUE(items[1].is_number());
}

// The exponent makes -1e19 a floating number, so it parses and then saturates on reading. An
// integer spelling below the signed range, such as -9223372036854775809, is rejected by the parser
// instead.
TEST(JsonValueAccess, ParsedHugeNumberSaturates) {
  const auto value = JsonValue::parse("{\"value\":1e300,\"low\":-1e19}");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("value")->as_int64(0), kInt64Max);
  EXPECT_EQ(value->find("value")->as_uint64(0), kUint64Max);
  EXPECT_EQ(value->find("low")->as_int64(0), kInt64Min);
}

// Writing with the wrong container call replaces the value rather than failing, and the old
// content is lost: the array's 1 and the object's "k" are gone afterwards.
TEST(JsonValueContainers, SetAndPushBackConvertTheTarget) {
  auto array = JsonValue::make_array();
  array.push_back(1);
  array.set("k", "v");
  EXPECT_TRUE(array.is_object());
  EXPECT_EQ(array.dump(), "{\"k\":\"v\"}");

  auto object = JsonValue::make_object();
  object.set("k", 1);
  object.push_back(2);
  EXPECT_TRUE(object.is_array());
  EXPECT_EQ(object.dump(), "[2]");

  JsonValue scalar(5);
  scalar.set("x", nullptr);
  EXPECT_EQ(scalar.dump(), "{\"x\":null}");
}

// Asking the wrong kind is harmless: find gives a null pointer and items an empty list. An array
// is not searched by index, so "0" finds nothing.
TEST(JsonValueContainers, FindAndItemsOnTheWrongKind) {
  auto array = JsonValue::make_array();
  array.push_back(1);
  EXPECT_EQ(array.find("0"), nullptr);
  EXPECT_EQ(JsonValue(3).find("k"), nullptr);
  auto object = JsonValue::make_object();
  object.set("k", 1);
  EXPECT_TRUE(object.items().empty());
  EXPECT_TRUE(JsonValue("s").items().empty());
  // Equal addresses show that values without items return one shared empty list, not a list inside
  // themselves. The reference therefore does not depend on the temporary.
  EXPECT_EQ(&object.items(), &JsonValue().items());
}

TEST(JsonValueContainers, ObjectsKeepInsertionOrder) {
  auto object = JsonValue::make_object();
  object.set("b", 1);
  object.set("a", 2);
  object.set("c", 3);
  // Setting an existing key changes its value in place, even to another kind, and keeps its
  // position between b and c.
  object.set("a", "two");
  EXPECT_EQ(object.dump(), "{\"b\":1,\"a\":\"two\",\"c\":3}");
  ASSERT_NE(object.find("a"), nullptr);
  EXPECT_EQ(object.find("a")->as_string(), "two");
  EXPECT_EQ(object.find("A"), nullptr);
  // The key here is two bytes long, an a and a NUL. Keys compare over their full length, so it
  // must not match "a" as a C string would.
  EXPECT_EQ(object.find(std::string_view("a\0", 2)), nullptr);
}

TEST(JsonValueParse, RepeatedKeysInALargeObjectKeepFirstPositionAndLastValue) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The loop leaves a trailing comma, so these repeats continue the same object. k3 comes back
  // twice, which shows that the last value wins and not merely the second.
  text += "\"k3\":\"late\",\"k39\":true,\"k3\":\"later\"}";
  const auto value = JsonValue::parse(text);
  ASSERT_TRUE(value);
  std::string expected = "{";
  for (int i = 0; i < 40; ++i) {
    if (i) expected += ",";
    expected += "\"k" + std::to_string(i) + "\":";
    // Only k3 and k39 differ from their first values, and both stay at their original places.
    expected += i == 3 ? "\"later\"" : i == 39 ? "true" : std::to_string(i);
  }
  expected += "}";
  EXPECT_EQ(value->dump(), expected);
}

TEST(JsonValueParse, ManyMembersInOneObjectParseInLinearTime) {
  // About 2 MB, the largest frame; a quadratic duplicate check would take minutes here.
  std::string text = "{";
  for (int i = 0; i < 200'000; ++i) text += "\"m" + std::to_string(i) + "\":0,";
  // Repeating the very first key at the end forces the duplicate check to reach back across all
  // 200,000 members.
  text += "\"m0\":1}";
  const auto value = JsonValue::parse(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("m0")->as_int64(), 1);
  // The default of 7 separates a member found with value 0 from a fallback, and the last key shows
  // that lookup reaches the end of the object.
  EXPECT_EQ(value->find("m199999")->as_int64(7), 0);
}

}  // namespace
}  // namespace tallywick
