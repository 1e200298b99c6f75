/*
 * Tests the YAML loader and dumper through the data they share: text goes in through yaml::load,
 * comes out as a utils::Value, and goes back to text through yaml::dump. Three tables drive most
 * of the cases: texts with the exact output expected, values the dumper must refuse, and texts the
 * loader must refuse with a given message. The single tests after them cover typed access,
 * containers shared between places, data that holds itself, nesting limits and memory use. Values
 * that contain themselves have to be emptied by the test that builds them, or they are not freed.
 */
#include "utils/config/yaml.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using utils::Value;
namespace yaml = utils::yaml;

// One row of the round-trip table. The name becomes part of the test's name, so googletest needs
// it to be unique in the table and made of letters, digits and underscores.
struct DumpCase {
  const char* name;
  std::string input;
  // Compared byte for byte, with the final line feed and any "..." line. It must also be a text
  // that the dumper leaves unchanged, since it is loaded and dumped again.
  std::string written;
};

class YamlRewrite : public testing::TestWithParam<DumpCase> {};

// Equality here has to be looser than identity of text. Keys loaded as b, a are written as a, b
// and must still compare equal, so key order does not count, and the .nan rows need two NaN values
// to compare equal.
TEST_P(YamlRewrite, WritesExactlyThisText) {
  const Value data = yaml::load(GetParam().input);
  EXPECT_EQ(yaml::dump(data), GetParam().written);
  // What the dumper writes reads back as the same data and is written the same again.
  EXPECT_EQ(yaml::load(GetParam().written), data);
  EXPECT_EQ(yaml::dump(yaml::load(GetParam().written)), GetParam().written);
}

// Some rows worked out: 190:20:30 is base 60, 190*3600 + 20*60 + 30 = 685230, and 1:30.5 is 60 +
// 30.5 = 90.5. A leading 0 means octal, so 010 is 8, but 08 is no octal number and stays an
// unquoted text. Seven digits of a second are cut to six, .1234567 to .123456, not rounded.
// Folding breaks at the first space after column 80: "fourteen" starts before it and ends at
// column 83. The byte order mark stands in a literal of its own because a following "a" or "b"
// would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, YamlRewrite,
    testing::Values(
        DumpCase{"empty_stream_is_null_and_closed", "", "null\n...\n"},
        DumpCase{"comments_only", "# nothing\n\n", "null\n...\n"},
        DumpCase{"plain_scalar_document", "abc", "abc\n...\n"},
        DumpCase{"quoted_scalar_document_needs_no_end", "'yes'", "'yes'\n"},
        DumpCase{"comment_dropped_keys_sorted_yes_and_octal", "# c\nb: yes\na: 010\n", "a: 8\nb: true\n"},
        DumpCase{"empty_collections_in_flow", "a: []\nb: {}\n", "a: []\nb: {}\n"},
        DumpCase{"lists_under_keys_are_indentless", "a: [b, c]\nd:\n  e:\n  - f: 1\n    g: 2\n",
                 "a:\n- b\n- c\nd:\n  e:\n  - f: 1\n    g: 2\n"},
        DumpCase{"nested_lists", "- [a, [b]]\n", "- - a\n  - - b\n"},
        DumpCase{"truth_values_and_null", "[yes, No, ON, off, True, FALSE, ~, null, Null, '']",
                 "- true\n- false\n- true\n- false\n- true\n- false\n- null\n- null\n- null\n- ''\n"},
        DumpCase{"whole_numbers", "[0x1F, 010, 0b101, 1_000, 1:30, 190:20:30, -0, +12, 0_7]",
                 "- 31\n- 8\n- 5\n- 1000\n- 90\n- 685230\n- 0\n- 12\n- 7\n"},
        DumpCase{"whole_numbers_beyond_64_bits", "[12345678901234567890123, -0x8000000000000001]",
                 "- 12345678901234567890123\n- -9223372036854775809\n"},
        DumpCase{"floats", "[1.5, .5, 1.0e+16, 0.0001, 0.00001, -0.0, 100., 1:30.5, 6.02e+23, 1_0.2_5]",
                 "- 1.5\n- 0.5\n- 1.0e+16\n- 0.0001\n- 1.0e-05\n- -0.0\n- 100.0\n- 90.5\n- 6.02e+23\n- 10.25\n"},
        DumpCase{"float_specials", "[.inf, -.Inf, +.INF, .nan, .NaN]", "- .inf\n- -.inf\n- .inf\n- .nan\n- .nan\n"},
        DumpCase{"exponent_without_dot_is_text", "[1e5, 1E+5]", "- 1e5\n- 1E+5\n"},
        DumpCase{"texts_that_would_read_as_other_types_are_quoted",
                 "['=', '<<', 'null', '0x10', '1:30', '1.5', '2001-01-01', 'on', '08']",
                 "- '='\n- '<<'\n- 'null'\n- '0x10'\n- '1:30'\n- '1.5'\n- '2001-01-01'\n- 'on'\n- 08\n"},
        DumpCase{"indicators_and_spaces_quoted", "[' lead', 'trail ', '@x', '`x', 'x #y', 'a: b', '- x', '!x', '&x', '*x', '%x', '|x', '>x', '{x', '[x', ',x']",
                 "- ' lead'\n- 'trail '\n- '@x'\n- '`x'\n- 'x #y'\n- 'a: b'\n- '- x'\n- '!x'\n- '&x'\n- '*x'\n- '%x'\n"
                 "- '|x'\n- '>x'\n- '{x'\n- '[x'\n- ',x'\n"},
        DumpCase{"quotes_inside_texts", "[\"it's\", 'say \"hi\"', back\\slash]",
                 "- it's\n- say \"hi\"\n- back\\slash\n"},
        DumpCase{"chinese_as_escapes", "a: 你好\n", "a: \"\\u4F60\\u597D\"\n"},
        DumpCase{"escapes_of_every_width", "a: \"caf\\xE9 \\x85\\xA0\\u2028\\u2029\\U0001F600\\a\\e\\0\\x7F\"\n",
                 "a: \"caf\\xE9 \\N\\_\\L\\P\\U0001F600\\a\\e\\0\\x7F\"\n"},
        DumpCase{"line_feed_and_tab_double_quoted", "a: \"x\\ny\"\nb: \"t\\tt\"\n", "a: \"x\\ny\"\nb: \"t\\tt\"\n"},
        DumpCase{"byte_order_mark_not_data", "\xEF\xBB\xBF" "a: 1\n", "a: 1\n"},
        DumpCase{"byte_order_mark_before_a_map", "\xEF\xBB\xBF" "b: 2\na: 1\n", "a: 1\nb: 2\n"},
        DumpCase{"byte_order_mark_before_a_list", "\xEF\xBB\xBF" "- 1\n- 2\n", "- 1\n- 2\n"},
        DumpCase{"byte_order_mark_before_document_start", "\xEF\xBB\xBF" "---\nb: 2\na: 1\n", "a: 1\nb: 2\n"},
        DumpCase{"plain_text_folds_after_column_80",
                 "a: one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen\n",
                 "a: one two three four five six seven eight nine ten eleven twelve thirteen fourteen\n  fifteen\n"},
        DumpCase{"escaped_text_folds_too", "a: " + std::string(60, 'x') + " 你好 " + std::string(10, 'y') + " " + std::string(30, 'z') + "\n",
                 "a: \"" + std::string(60, 'x') + " \\u4F60\\u597D " + std::string(10, 'y') + "\n  " + std::string(30, 'z') + "\"\n"},
        DumpCase{"dates_and_timestamps",
                 "- 2002-12-14\n- 2001-12-14t21:59:43.10-05:00\n- 2001-12-14 21:59:43.10\n- 2001-12-15T02:59:43Z\n"
                 "- 2001-12-14 21:59:43.1234567 +5:30\n- 2001-1-2 3:04:05\n",
                 "- 2002-12-14\n- 2001-12-14 21:59:43.100000-05:00\n- 2001-12-14 21:59:43.100000\n"
                 "- 2001-12-15 02:59:43+00:00\n- 2001-12-14 21:59:43.123456+05:30\n- 2001-01-02 03:04:05\n"},
        DumpCase{"keys_sorted_by_value", "3: c\n1: a\n2.5: b\ntrue: t\n", "1: a\ntrue: t\n2.5: b\n3: c\n"},
        DumpCase{"big_number_keys_by_value", "12345678901234567890: a\n5: b\n-99999999999999999999: c\n1.5e+20: d\n",
                 "-99999999999999999999: c\n5: b\n12345678901234567890: a\n1.5e+20: d\n"},
        // 2^64 - 1, 2^64 as a float and 2^64 + 1: near 2^64 and beyond, only an exact
        // comparison of whole numbers with floats keeps the order consistent.
        DumpCase{"whole_numbers_and_floats_compare_exactly",
                 "18446744073709551617: c\n1.8446744073709552e+19: a\n18446744073709551615: b\n",
                 "18446744073709551615: b\n1.8446744073709552e+19: a\n18446744073709551617: c\n"},
        DumpCase{"whole_numbers_and_floats_near_two_to_the_200",
                 "1606938044258990275541962092341162602522202993782792835301377: c\n1.6069380442589903e+60: a\n"
                 "1606938044258990275541962092341162602522202993782792835301375: b\n-1.0e+300: z\n",
                 "-1.0e+300: z\n1606938044258990275541962092341162602522202993782792835301375: b\n"
                 "1.6069380442589903e+60: a\n1606938044258990275541962092341162602522202993782792835301377: c\n"},
        DumpCase{"text_keys_by_code_point", "b: 1\nB: 2\n\"\\xE9\": 3\na: 4\n", "B: 2\na: 4\nb: 1\n\"\\xE9\": 3\n"},
        DumpCase{"mixed_keys_keep_their_order", "b: 1\na: 2\n1: mixed\n", "b: 1\na: 2\n1: mixed\n"},
        DumpCase{"null_key_with_others_keeps_order", "z: 1\n~: 2\n", "z: 1\nnull: 2\n"},
        DumpCase{"dates_sort", "2001-01-02: b\n2001-01-01: a\n", "2001-01-01: a\n2001-01-02: b\n"},
        DumpCase{"repeated_key_first_place_last_value", "a: 1\nb: 2\na: 3\n", "a: 3\nb: 2\n"},
        DumpCase{"merge_keys", "base: &b {x: 1, y: 2}\nover:\n  <<: *b\n  y: 3\n  z: 4\n",
                 "base:\n  x: 1\n  y: 2\nover:\n  x: 1\n  y: 3\n  z: 4\n"},
        DumpCase{"merge_list_earlier_wins", "a: &a {k: 1, m: a}\nb: &b {k: 2, n: b}\nc:\n  <<: [*a, *b]\n",
                 "a:\n  k: 1\n  m: a\nb:\n  k: 2\n  n: b\nc:\n  k: 1\n  m: a\n  n: b\n"},
        DumpCase{"anchors_in_order_of_appearance", "- &x [1]\n- &y {k: v}\n- *y\n- *x\n",
                 "- &id001\n  - 1\n- &id002\n  k: v\n- *id002\n- *id001\n"},
        DumpCase{"set_stays_a_set", "!!set {b, a}", "!!set\na: null\nb: null\n"},
        DumpCase{"binary", "x: !!binary aGVsbG8=\n", "x: !!binary |\n  aGVsbG8=\n"},
        DumpCase{"omap_is_a_list_of_one_entry_maps", "!!omap [b: 1, a: 2]", "- b: 1\n- a: 2\n"},
        DumpCase{"explicit_standard_tags", "[!!str 123, !!int '42', !!float '1', !!bool 'yes', !!null '', ! 12]",
                 "- '123'\n- 42\n- 1.0\n- true\n- null\n- 12\n"},
        DumpCase{"long_key_becomes_complex", std::string(130, 'k') + ": v\n", "? " + std::string(130, 'k') + "\n: v\n"}),
    [](const testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

TEST(YamlLoad, GivesThePlainDataOfEachType) {
  // One key for each kind of value, so that a scalar resolved to the wrong type shows up at its
  // own accessor below.
  const Value data = yaml::load(
      "t: 2001-12-14 21:59:43.5 -02:30\nd: 2002-12-14\nb: !!binary AAEC\ni: 123456789012345678901\nf: 1.5\n"
      "s: text\nn: ~\nl: [1]\nm: {k: v}\n");
  // A reference into data, not a copy, so data has to outlive every lookup made through it.
  const utils::Map& map = data.as_map();
  const utils::Timestamp& t = map.at("t").as_timestamp();
  EXPECT_EQ(t.date, (utils::Date{2001, 12, 14}));
  // Packs the time into one number, 21*10000 + 59*100 + 43 = 215943, so a single check covers all
  // three fields.
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 215943u);
  // The fraction .5 is scaled to millionths of a second: 500000, not 5.
  EXPECT_EQ(t.microsecond, 500000u);
  // The sign covers the minutes as well as the hours: -(2*60 + 30) = -150, not -2*60 + 30 = -90.
  EXPECT_EQ(t.offset_minutes, -150);
  EXPECT_EQ(map.at("d").as_date(), (utils::Date{2002, 12, 14}));
  // The length 3 must be given. The first byte is zero, so a string built from the bare literal
  // would end there and be empty.
  EXPECT_EQ(map.at("b").as_bytes().data, std::string("\x00\x01\x02", 3));
  // The number is above 2^64, about 1.8e19, so no built-in 64-bit type could hold it and its
  // decimal text is compared instead.
  EXPECT_EQ(map.at("i").as_integer().to_string(), "123456789012345678901");
  // Exact comparison is fine because 1.5 has an exact binary form.
  EXPECT_EQ(map.at("f").as_float(), 1.5);
  EXPECT_EQ(map.at("s").as_text(), "text");
  EXPECT_TRUE(map.at("n").is_null());
  EXPECT_EQ(map.at("l").as_list().size(), 1u);
  EXPECT_EQ(map.at("m").as_map().at("k").as_text(), "v");
}

// Sorting belongs to the dumper alone. The loader must keep the order of the file, which callers
// can see when they walk the map.
TEST(YamlLoad, KeepsKeysInFileOrder) {
  const Value data = yaml::load("c: 1\na: 2\nb: 3\n");
  std::string order;
  for (const auto& [key, value] : data.as_map()) order += key.as_text();
  // Sorted keys would give "abc" here.
  EXPECT_EQ(order, "cab");
}

TEST(YamlLoad, AliasIsTheSameContainerAsItsAnchor) {
  const Value data = yaml::load("a: &x {k: 1}\nb: *x\n");
  const utils::Map& map = data.as_map();
  // Equal contents would not be enough: identity() tells whether both keys hold one and the same
  // container.
  EXPECT_EQ(map.at("a").identity(), map.at("b").identity());
  // Writes through b and then looks through a. The Value is const, yet its container can be
  // changed, because const covers the handle and not what it refers to.
  map.at("b").as_map()["k"] = 2;
  EXPECT_EQ(map.at("a").as_map().at("k"), Value(2));
}

// There are no anchors from a file here, so the dumper has to find the sharing from the containers
// themselves. The first place in sorted key order gets the anchor and the later one the alias.
TEST(YamlDump, DataChangedInPlaceKeepsSharedContainersAsAliases) {
  utils::Map root;
  const Value shared = Value(utils::List{Value("x")});
  root["first"] = shared;
  root["second"] = shared;
  // Added last but written between "first" and "second", which shows that the alias still follows
  // its anchor after the keys are sorted.
  root["nan"] = std::nan("");
  EXPECT_EQ(yaml::dump(Value(std::move(root))), "first: &id001\n- x\nnan: .nan\nsecond: *id001\n");
}

TEST(YamlCompare, DataThatHoldsItselfComparesEqual) {
  const Value list = Value(utils::List{});
  // The element is the same container as the list, so the list is now its own first item and a
  // plain recursive walk over it would never end.
  list.as_list().push_back(list);
  const Value copy = Value(utils::List{});
  copy.as_list().push_back(copy);
  // Two separate cycles of the same shape. The comparison has to notice that it is back at a pair
  // it is already comparing.
  EXPECT_EQ(list, copy);
  // Must come after the comparison, which needs both cycles whole.
  copy.as_list().clear();
  list.as_list().clear();  // break the cycle so the list is freed
}

// Lists inside lists, `depth` levels in all.
Value nested_lists(std::size_t depth) {
  // The empty list is the innermost level and counts as the first, so depth 1 gives [] and depth 3
  // gives [[[]]].
  Value value = Value(utils::List{});
  // Wraps from the inside outwards in a loop, so building even 30,000 levels takes no deep call
  // stack.
  for (std::size_t level = 1; level < depth; ++level) value = Value(utils::List{value});
  return value;
}

// The accepted side of the limit. The case one_level_too_deep below takes one level more and must
// be refused, so together they fix the exact boundary for the dumper.
TEST(YamlDump, NestingUpToTheLoadersLimitIsWrittenAndReadBack) {
  const Value deepest = nested_lists(yaml::max_nesting);
  EXPECT_EQ(yaml::load(yaml::dump(deepest)), deepest);
}

// One row of the refusal table: how to build the value and the full text of the error expected
// from dumping it.
struct RefusedCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. The value is
  // built only when the test runs, and the test can then empty it again.
  Value (*make)();
  std::string message;
};

class YamlDumpRefusal : public testing::TestWithParam<RefusedCase> {};

// What the loader would refuse must not reach a file: the next load would fail on it.
TEST_P(YamlDumpRefusal, FailsWithAnOrdinaryError) {
  // Kept outside the try block because the clean-up after it still needs the value.
  const Value data = GetParam().make();
  try {
    yaml::dump(data);
    // ADD_FAILURE records the failure and goes on, whereas FAIL would return at once and skip the
    // clean-up below.
    ADD_FAILURE() << "written";
  } catch (const yaml::YamlError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
  // Breaks any cycle through the root so that the data is freed.
  if (data.kind() == Value::Kind::list) data.as_list().clear();
  // Replacing the contents drops the map's hold on the list that leads back to it.
  if (data.kind() == Value::Kind::map) data.as_map() = utils::Map{};
}

// Depth and cycles have separate messages. The limit is spelled out in the text, so a change of
// max_nesting also means changing these rows. A cycle is named after the container that is met
// again: the walk map, list, map reports a map although a list closes the loop.
INSTANTIATE_TEST_SUITE_P(
    Table, YamlDumpRefusal,
    testing::Values(
        RefusedCase{"one_level_too_deep", [] { return nested_lists(yaml::max_nesting + 1); },
                    "cannot write YAML: nesting deeper than 1000 levels"},
        RefusedCase{"far_too_deep_for_the_stack", [] { return nested_lists(30'000); },
                    "cannot write YAML: nesting deeper than 1000 levels"},
        RefusedCase{"list_inside_itself",
                    [] {
                      // Becomes [1, itself]. The ordinary first item makes the walk pass a plain
                      // value before it meets the cycle.
                      Value list = Value(utils::List{1});
                      list.as_list().push_back(list);
                      return list;
                    },
                    "cannot write YAML: a list contains itself"},
        RefusedCase{"map_inside_itself_through_a_list",
                    [] {
                      Value map = Value(utils::Map{});
                      // The inner list holds the same map and not a snapshot of it, which closes
                      // the cycle.
                      map.as_map()["items"] = Value(utils::List{map});
                      return map;
                    },
                    "cannot write YAML: a map contains itself"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// "a0: &a0 []" and then "aN: &aN [*aN-1]": every node stays two levels deep in the
// text, while the data nests `links` levels deep.
std::string alias_chain(int links) {
  // For two links the text is "a0: &a0 []", "a1: &a1 [*a0]", "a2: &a2 [*a1]", and the value of a2
  // is [[[]]].
  std::string text = "a0: &a0 []\n";
  for (int i = 1; i <= links; ++i) {
    // Refers only to the line before, since an alias can only name an anchor that has already
    // appeared.
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  }
  return text;
}

// The loader's nesting limit counts levels in the text, so this input loads although its data is
// 200,000 lists deep. Comparing and freeing it must not use one stack frame per level.
TEST(YamlLoad, LongAliasChainIsComparedAndFreedWithoutRecursion) {
  const std::string text = alias_chain(200'000);
  const Value first = yaml::load(text);
  // Loaded a second time so that the two values share no container and the comparison has to go
  // through the whole chain.
  const Value second = yaml::load(text);
  EXPECT_EQ(first, second);
  // Sorted as text, a10000 comes before a9999. When it is written, only the lists up to a1000 have
  // appeared, so about 9,000 lists would have to be nested inside it, far over the limit.
  EXPECT_THROW(yaml::dump(first), yaml::YamlError);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  // If the file cannot be opened, the first getline fails and the function returns -1, as it does
  // for a field that is not there.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // rfind with position 0 tests only the start of the line, and the colon rules out longer field
    // names. atol skips the blanks before the number and stops at the unit after it.
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

TEST(YamlLoad, RepeatedMergeSourcesTakeNoRoomOfTheirOwn) {
  // 2,000 aliases of one map of 500 keys: the merged map holds 500 entries, and so much
  // room is all that merging may take, not a million entries before repeats are dropped.
  std::string text = "base: &b\n";
  for (int i = 0; i < 500; ++i) text += "  key" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  // Writes the first alias without a comma. The loop adds 1,999 more, which makes 2,000.
  text += "merged:\n  <<: [*b";
  for (int i = 1; i < 2000; ++i) text += ", *b";
  text += "]\n";
  // Writing 5 to clear_refs resets the peak of resident memory to what is resident now.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  // Read after the text is built and the peak is reset but before loading, so the difference below
  // is what loading itself added.
  const long resident_before = status_kib("VmRSS");
  const Value data = yaml::load(text);
  // Both figures are in KiB, so the bound is 16 MiB. Spread over 2000 * 500 = 1,000,000 entries,
  // that would leave under 17 bytes for each, too little to store them all first.
  EXPECT_LT(status_kib("VmHWM") - resident_before, 16 * 1024);
  EXPECT_EQ(data.as_map().at("merged").as_map().size(), 500u);
}

TEST(YamlLoad, MergeKeepsKeyOrderAndWinnerWithRepeatedSources) {
  // Earlier maps of a merge list win, later "<<" keys win over earlier ones, the map's
  // own keys over all; keys stand in the order of the merged maps taken last to first.
  const Value data = yaml::load(
      "a: &a {k: 1, m: a}\nb: &b {k: 2, n: b}\n"
      "list: {<<: [*b, *a, *b], z: 0}\n"
      "keys: {<<: *a, <<: *b}\n"
      "own: {<<: [*a, *b], k: 9}\n");
  // Lists a map as "key=value;" in its own order, so one comparison checks both the order and
  // which source won. Values that are not text are read as whole numbers.
  const auto entries = [&](const char* name) {
    std::string out;
    for (const auto& [key, value] : data.as_map().at(name).as_map()) {
      out += key.as_text() + "=" + (value.kind() == Value::Kind::text ? value.as_text() : value.as_integer().to_string()) + ";";
    }
    return out;
  };
  // Taken last to first: b gives k and n, a adds m, and the first b sets k to 2 again without
  // moving it. The map's own z follows.
  EXPECT_EQ(entries("list"), "k=2;n=b;m=a;z=0;");
  // Here there are two "<<" keys and not one list, so a comes first with k and m, then b overrides
  // k and adds n.
  EXPECT_EQ(entries("keys"), "k=2;m=a;n=b;");
  // The map's own k replaces the merged value but keeps the place that the merge gave it.
  EXPECT_EQ(entries("own"), "k=9;n=b;m=a;");
}

// One row of the load failure table: a text and the complete error message, positions included.
struct FailCase {
  const char* name;
  std::string input;
  std::string message;
};

class YamlLoadFailure : public testing::TestWithParam<FailCase> {};

TEST_P(YamlLoadFailure, SaysWhatAndWhere) {
  try {
    // The second argument is the name that the messages give for the source. No file of that name
    // is opened, as the text itself is passed in.
    yaml::load(GetParam().input, "conf.yml");
    // Returning at once is fine here, since nothing has to be cleaned up afterwards.
    FAIL() << "loaded";
  } catch (const yaml::YamlError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, YamlLoadFailure,
    testing::Values(
        FailCase{"second_document", "a\n--- b\n",
                 "expected a single document in the stream\n  in \"conf.yml\", line 1, column 1\n"
                 "but found another document\n  in \"conf.yml\", line 2, column 1"},
        FailCase{"unknown_tag", "a: !foo bar\n",
                 "could not determine a constructor for the tag '!foo'\n  in \"conf.yml\", line 1, column 4"},
        FailCase{"unknown_tag_on_a_map", "!!python/object {}\n",
                 "could not determine a constructor for the tag 'tag:yaml.org,2002:python/object'\n"
                 "  in \"conf.yml\", line 1, column 1"},
        FailCase{"undefined_alias", "a: *nowhere\n", "found undefined alias 'nowhere'\n  in \"conf.yml\", line 1, column 4"},
        FailCase{"recursive_alias", "&a [*a]\n", "found recursive alias 'a'\n  in \"conf.yml\", line 1, column 5"},
        FailCase{"list_as_key", "? [a]\n: b\n",
                 "while constructing a mapping\n  in \"conf.yml\", line 1, column 1\nfound unhashable key\n"
                 "  in \"conf.yml\", line 1, column 3"},
        FailCase{"malformed", "a: b: c\n",
                 "mapping values are not allowed in this context\n  in \"conf.yml\", line 1, column 5"},
        FailCase{"unclosed_flow", "[a, b\n",
                 "while parsing a flow sequence\n  in \"conf.yml\", line 1, column 1\n"
                 "did not find expected ',' or ']'\n  in \"conf.yml\", line 2, column 1"},
        FailCase{"bad_merge", "a:\n  <<: 1\n",
                 "while constructing a mapping\n  in \"conf.yml\", line 2, column 3\n"
                 "expected a mapping or list of mappings for merging, but found whole number\n"
                 "  in \"conf.yml\", line 2, column 7"},
        FailCase{"impossible_date", "a: 2001-13-14\n", "invalid date: \"2001-13-14\"\n  in \"conf.yml\", line 1, column 4"},
        FailCase{"offset_of_a_day", "a: 2001-12-14 1:00:00+24\n",
                 "invalid timestamp: \"2001-12-14 1:00:00+24\"\n  in \"conf.yml\", line 1, column 4"},
        FailCase{"binary_digits_missing", "a: 0b_\n", "invalid integer: no digits\n  in \"conf.yml\", line 1, column 4"},
        FailCase{"control_character", "a: \x01\n",
                 "unacceptable character #x0001: control characters are not allowed\n  in \"conf.yml\", position 3"},
        FailCase{"control_character_after_byte_order_mark", "\xEF\xBB\xBF" "a: 1\nb: \x01\n",
                 "unacceptable character #x0001: control characters are not allowed\n  in \"conf.yml\", position 11"},
        FailCase{"malformed_after_byte_order_mark", "\xEF\xBB\xBF" "a: 1\nb: c: d\n",
                 "mapping values are not allowed in this context\n  in \"conf.yml\", line 2, column 5"},
        FailCase{"omap_item_of_two_keys", "!!omap [{a: 1, b: 2}]\n",
                 "while constructing an ordered map\n  in \"conf.yml\", line 1, column 1\n"
                 "expected a mapping of length 1, but found a mapping of length 2"}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST(YamlLoad, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // Five times the limit of 1000 levels. An exhausted stack would end the whole test program,
  // while a YamlError lets the remaining tests run.
  EXPECT_THROW(yaml::load(std::string(5000, '[')), yaml::YamlError);
}

}  // namespace
