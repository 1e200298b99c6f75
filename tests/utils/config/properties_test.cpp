/*
 * Checks how ServerPropLoader turns the text of a properties file into an ordered map and back,
 * mostly through tables of named cases. Load tests hand the text to a TextFile and compare the
 * resulting entries or the error message; dump tests build a map and compare the bytes left in the
 * TextFile. The last test chains both directions. Error texts are compared in full, so rewording a
 * message in the loader means changing the tables here as well.
 */
#include "utils/config/properties.hpp"

#include "utils/errors.hpp"

#include <gtest/gtest.h>

namespace {

using utils::ServerPropLoader;
using utils::TextFile;
using utils::Value;

// The map as "key=value;" pairs in its order, brackets around each part to show blanks.
std::string entries_of(const Value& data) {
  std::string out;
  for (const auto& [key, value] : data.as_map()) out += "[" + key.as_text() + "]=[" + value.as_text() + "];";
  return out;
}

// The name becomes part of the test's name, so within a table it must be unique and hold only
// letters, digits and underscores.
struct LoadCase {
  const char* name;
  std::string file;
  std::string entries;
};

class PropertiesLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(PropertiesLoad, ReadsTheseEntries) {
  TextFile fp("server.properties", GetParam().file);
  EXPECT_EQ(entries_of(ServerPropLoader::load(fp)), GetParam().entries);
}

// Blanks are trimmed around the value but kept in the key: "key = value " gives the key "key " and
// the value "value". A repeated key keeps its first place and takes its last value, so a=1, b=2,
// a=3 gives a=3, b=2. The byte order mark literals are split before "a" because a hex escape takes
// in every hex digit that follows, and "a" is one.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertiesLoad,
    testing::Values(
        LoadCase{"empty_file", "", ""},
        LoadCase{"comments_only", "#a\n#b=c\n", ""},
        LoadCase{"blanks_around_equals", "key = value \n", "[key ]=[value];"},
        LoadCase{"ends_right_after_equals", "motd=\n", "[motd]=[];"},
        LoadCase{"begins_with_equals", "=x\n", "[]=[x];"},
        LoadCase{"splits_at_first_equals", "a=b=c\n", "[a]=[b=c];"},
        LoadCase{"repeated_key_first_place_last_value", "a=1\nb=2\na=3\n", "[a]=[3];[b]=[2];"},
        LoadCase{"blank_then_hash_is_no_comment", " #x=1\n", "[ #x]=[1];"},
        LoadCase{"bang_is_ordinary", "!a=1\n", "[!a]=[1];"},
        LoadCase{"backslash_is_ordinary", "path=C:\\\\x\\\n", "[path]=[C:\\\\x\\];"},
        LoadCase{"last_line_without_line_end", "a=1\nb=2", "[a]=[1];[b]=[2];"},
        LoadCase{"carriage_returns_are_line_ends", "a=1\r\nb=2\rc=3\r\n", "[a]=[1];[b]=[2];[c]=[3];"},
        LoadCase{"byte_order_mark_stays_in_first_key", "\xEF\xBB\xBF" "a=1\n", "[\xEF\xBB\xBF" "a]=[1];"},
        LoadCase{"unicode_white_space_trimmed", "a=\xE3\x80\x80 x\xC2\xA0\t\x1F" "\n", "[a]=[x];"},
        LoadCase{"inner_white_space_kept", "a= x  y \n", "[a]=[x  y];"},
        LoadCase{"chinese_text", "motd=你好 世界\n", "[motd]=[你好 世界];"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

struct FailCase {
  const char* name;
  std::string file;
  std::string message;
};

class PropertiesLoadFailure : public testing::TestWithParam<FailCase> {};

TEST_P(PropertiesLoadFailure, FailsTheWholeLoad) {
  TextFile fp("server.properties", GetParam().file);
  try {
    ServerPropLoader::load(fp);
    // FAIL returns from the test at once, so a load that wrongly succeeds is reported here. An
    // exception of another type is not caught below and fails the test through gtest.
    FAIL() << "loaded";
  } catch (const utils::Error& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

// Lines are counted from 1 and byte positions from 0: in "a=\xFF" the bad byte is at position 2. A
// byte order mark before "#" means the line no longer starts with "#", so it is taken as an entry
// and fails for want of "=".
INSTANTIATE_TEST_SUITE_P(
    Table, PropertiesLoadFailure,
    testing::Values(
        FailCase{"empty_line", "a=1\n\nb=2\n", "line 2 does not split into key and value at \"=\": \"\""},
        FailCase{"blank_line", "   \n", "line 1 does not split into key and value at \"=\": \"   \""},
        FailCase{"colon_separator", "a: 1\n", "line 1 does not split into key and value at \"=\": \"a: 1\""},
        FailCase{"byte_order_mark_before_a_comment", "\xEF\xBB\xBF#c\n",
                 "line 1 does not split into key and value at \"=\": \"\xEF\xBB\xBF#c\""},
        FailCase{"not_utf8", "a=\xFF\n", "'utf-8' codec can't decode byte 0xff in position 2: invalid utf-8"}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

// The keys go in as z, then a, so sorted output would fail this test.
TEST(PropertiesDump, WritesOneLinePerEntryInOrder) {
  utils::Map data;
  data["z"] = "last";
  data["a"] = "first";
  TextFile fp("server.properties");
  ServerPropLoader::dump(Value(std::move(data)), fp);
  EXPECT_EQ(fp.bytes(), "z=last\na=first\n");
}

TEST(PropertiesDump, WritesEachKindThroughItsTextForm) {
  utils::Map data;
  data["on"] = true;
  data["off"] = false;
  data["none"] = nullptr;
  data["count"] = 20;
  // Too large for 64 bits, so it shows that big integers are written digit for digit.
  data["big"] = utils::Integer::parse("123456789012345678901234", 10, false);
  data["ratio"] = 0.1;
  data["large"] = 1e16;
  data["whole"] = 3.0;
  TextFile fp("server.properties");
  ServerPropLoader::dump(Value(std::move(data)), fp);
  EXPECT_EQ(fp.bytes(), "on=true\noff=false\nnone=\ncount=20\nbig=123456789012345678901234\nratio=0.1\nlarge=1e+16\nwhole=3.0\n");
}

struct FormCase {
  const char* name;
  Value value;
  std::string line;
};

class PropertiesDumpForm : public testing::TestWithParam<FormCase> {};

TEST_P(PropertiesDumpForm, WritesCollectionsAndBytesOnOneLineInYamlFlowForm) {
  utils::Map data;
  data["k"] = GetParam().value;
  TextFile fp("server.properties");
  ServerPropLoader::dump(Value(std::move(data)), fp);
  EXPECT_EQ(fp.bytes(), "k=" + GetParam().line + "\n");
}

// Inserts in the order given, and a repeated key would take its last value. The order matters to
// the sorted-keys case, which passes b before a.
utils::Map map_of(std::initializer_list<std::pair<Value, Value>> entries) {
  utils::Map map;
  for (const auto& [key, value] : entries) map.insert_or_assign(key, value);
  return map;
}

// Nested maps come out with sorted keys, unlike the top level, which keeps its order. Line breaks
// inside texts and base64 must appear as a backslash and "n", since a real one would end the
// property. The text "yes" is quoted because YAML would otherwise read it as a boolean. The long
// list is 4 + 39 * 6 = 238 characters plus two brackets, enough to show that no folding takes
// place.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertiesDumpForm,
    testing::Values(
        FormCase{"list", Value(utils::List{1, 2}), "[1, 2]"},
        FormCase{"map_with_sorted_keys", Value(map_of({{"b", 2}, {"a", 1}})), "{a: 1, b: 2}"},
        FormCase{"set", Value([] {
                   utils::Set set;
                   set.insert("a");
                   return set;
                 }()),
                 "!!set {a: null}"},
        FormCase{"bytes", Value(utils::Bytes{"hello"}), "!!binary \"aGVsbG8=\\n\""},
        FormCase{"empty_collections", Value(utils::List{Value(utils::List{}), Value(utils::Map{})}), "[[], {}]"},
        FormCase{"texts_with_the_yaml_quoting_and_escapes",
                 Value(utils::List{"你好", "a b", "yes", "x\ny", "it's"}),
                 "[\"\\u4F60\\u597D\", a b, 'yes', \"x\\ny\", it's]"},
        FormCase{"nested", Value(map_of({{"l", Value(utils::List{true, nullptr, 1.5})}})), "{l: [true, null, 1.5]}"},
        FormCase{"long_list_is_not_folded", Value(utils::List(40, Value("word"))),
                 "[" + [] {
                   std::string items = "word";
                   for (int i = 1; i < 40; ++i) items += ", word";
                   return items;
                 }() + "]"}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

struct RefusedCase {
  const char* name;
  Value key;
  Value value;
  std::string message;
};

class PropertiesDumpRefusal : public testing::TestWithParam<RefusedCase> {};

// The file has no escapes: such an entry would come back as other entries.
TEST_P(PropertiesDumpRefusal, FailsRatherThanWriteWhatReadsBackOtherwise) {
  utils::Map data;
  // A valid entry goes first, so the refusal has to come even when the map starts with something
  // that can be written. Only the message is checked, not what the TextFile holds by then.
  data["before"] = "kept";
  data.insert_or_assign(GetParam().key, GetParam().value);
  TextFile fp("server.properties");
  try {
    ServerPropLoader::dump(Value(std::move(data)), fp);
    FAIL() << "written: " << fp.bytes();
  } catch (const utils::Error& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

// Written as it stands, the value "a\nb=c" would read back as two entries, k=a and b=c. The key
// "a=b" with the value v would give "a=b=v", which loads as the key a with the value "b=v". A
// carriage return is refused too because the loader takes it as a line end.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertiesDumpRefusal,
    testing::Values(
        RefusedCase{"value_with_line_feed", "k", "a\nb=c", "cannot write the property \"k\": its value \"a\\nb=c\" holds a line break"},
        RefusedCase{"value_with_carriage_return", "k", "a\rb", "cannot write the property \"k\": its value \"a\\rb\" holds a line break"},
        RefusedCase{"key_with_line_feed", "k\nx", "v", "cannot write the property \"k\\nx\": a key cannot hold a line break"},
        RefusedCase{"key_with_equals", "a=b", "v", "cannot write the property \"a=b\": a key cannot hold \"=\""}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(PropertiesDump, EmptyMapWritesNothing) {
  TextFile fp("server.properties");
  ServerPropLoader::dump(Value(utils::Map{}), fp);
  EXPECT_EQ(fp.bytes(), "");
}

// Both "key = 1 " and "key =3" have the key "key " with its blank, so they merge: the value 3
// lands in the first place, ahead of b. Without the blank in one of them they would be two
// entries. The last line gains the line end it lacked.
TEST(PropertiesRoundTrip, DropsCommentsTrimsMergesAndEndsLines) {
  TextFile in("server.properties", "#comment\nkey = 1 \r\nb=2\nkey =3");
  const Value data = ServerPropLoader::load(in);
  TextFile out("server.properties");
  ServerPropLoader::dump(data, out);
  EXPECT_EQ(out.bytes(), "key =3\nb=2\n");
}

}  // namespace
