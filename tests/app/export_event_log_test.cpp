/*
 * Fills stores with rows, exports them as JSON and checks the file's text and the status message
 * left in the app. The export runs as a long job, so wait_for_long_job has to come between
 * export_event_log and the first look at the result. Expected texts rely on a fixed layout: keys
 * in alphabetical order, two spaces for each level, no newline at the end. Where an export fails,
 * the tests also check that no file is left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/export_event_log.hpp"
#include "app/long_jobs.hpp"
#include "common/path_text.hpp"
#include "export_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;
using namespace std::string_literals;

// The second session id holds a tab, double quotes and a two-byte UTF-8 letter, to exercise string
// escaping. ASSERT_TRUE leaves by a plain return, so a helper using it must return void.
void fill_small_log(Store& store) {
    const std::string second = "s-2\t\"\xc3\xa9\"";
    ASSERT_TRUE(store.insert_session("s-1", 1000, Mode::ColdStart));
    ASSERT_TRUE(store.end_session("s-1", 5000));
    ASSERT_TRUE(store.insert_session(second, 6000, Mode::Entertainment));
    // The numbers range from 1e-7 to the largest float, 3.4028235e38, to pin down how each
    // magnitude is written; the null is an element, not a text that failed to parse.
    ASSERT_TRUE(insert_frame_text(store, 
        1, "s-1", 1100, "[0.5,1e-7,0.000001,0.00001,0.020833334,-2923490.2,1e15,3.4028235e38,null]", "[1.0,0.0]",
        "cold-start"));
    ASSERT_TRUE(insert_frame_text(store, 2, second, 6100, "[0.5,", "[]", "entertainment"));
    ASSERT_TRUE(insert_frame_text(store, 3, second, 6300, R"({"b":-3,"a":{}})", "[0.1]", "entertainment"));
    // The later event of s-1 goes in first, 1300 before 1200, so that insertion order and time
    // order differ.
    ASSERT_TRUE(store.insert_event("s-1", 1, 1300, EventKind::Like, 200));
    ASSERT_TRUE(store.insert_event("s-1", 1, 1200, EventKind::ToEntertainment, 0));
    ASSERT_TRUE(store.insert_event(second, 2, 6200, EventKind::Timeout, 2200));
}

TEST(ExportEventLog, SmallLogMatchesTheGoldenDocument) {
    ExportFixture t;
    fill_small_log(t.store());
    export_event_log(t.app());
    wait_for_long_job(t.app());
    EXPECT_EQ(t.app().status_message, "Exported event log to " + path_text(t.export_path()));
    EXPECT_EQ(read_file(t.export_path()), read_file(std::filesystem::path(KOVA_TEST_DATA) / "export_small.json"));
    // The database and its companions are already left out, so a leftover temporary file would
    // show up here.
    EXPECT_EQ(other_files(t.dir.path), std::set<std::string>{t.export_path().filename().string()});
}

TEST(ExportEventLog, EmptyDatabase) {
    ExportFixture t;
    export_event_log(t.app());
    wait_for_long_job(t.app());
    EXPECT_EQ(read_file(t.export_path()), "{\n  \"events\": [],\n  \"frames\": [],\n  \"sessions\": []\n}");
}

TEST(ExportEventLog, WithoutAStoreNothingIsWritten) {
    TempDir dir;
    App app;
    storage_of(app) = Storage(dir.path, platform::FileLock{}, std::nullopt, std::nullopt);
    export_event_log(app);
    wait_for_long_job(app);
    EXPECT_EQ(app.status_message, "Storage is unavailable.");
    EXPECT_TRUE(folder_entries(dir.path).empty());
}

// The fixture's clock stands still at kNow, so both exports use the same file name. The first is
// written from an empty store; finding started_at in the file therefore shows that the second took
// its place.
TEST(ExportEventLog, SameMillisecondReplacesTheEarlierFile) {
    ExportFixture t;
    export_event_log(t.app());
    wait_for_long_job(t.app());
    ASSERT_TRUE(t.store().insert_session("s", 1, Mode::ColdStart));
    export_event_log(t.app());
    wait_for_long_job(t.app());
    EXPECT_NE(read_file(t.export_path()).find("\"started_at\": 1\n"), std::string::npos);
    EXPECT_EQ(other_files(t.dir.path).size(), 1u);
}

struct ReadFailure {
    const char* damage;
    const char* message;
};

// A column of an unexpected type or a failing query abandons the whole export.
TEST(ExportEventLog, ReadFailuresLeaveNoFile) {
    // SQLite keeps a value its column's type cannot convert, so 'soon' stays TEXT, a blob stays
    // BLOB and 2.5 stays REAL. The events table is built anew without types or constraints so that
    // it accepts a NULL rt_ms.
    const ReadFailure cases[] = {
        {"INSERT INTO frames VALUES (1, 's', 'soon', '[]', '[]', 'cold-start')",
         "Could not export event log: column ts of frames holds TEXT, not INTEGER"},
        {"INSERT INTO frames VALUES (1, 's', 5, x'5b5d', '[]', 'cold-start')",
         "Could not export event log: column latent of frames holds BLOB, not TEXT"},
        {"INSERT INTO sessions VALUES ('s', 'cold-start', 1, 2.5)",
         "Could not export event log: column ended_at of sessions holds REAL, not INTEGER"},
        {"DROP TABLE events; CREATE TABLE events(session_id, frame_id, ts, kind, rt_ms);"
         "INSERT INTO events VALUES ('s', 1, 1, 'like', NULL)",
         "Could not export event log: column rt_ms of events holds NULL, not INTEGER"},
        {"DROP TABLE events", "Could not export event log: no such table: events"},
    };
    for (const auto& c : cases) {
        ExportFixture t;
        ASSERT_TRUE(t.store().insert_session("ok", 1, Mode::ColdStart));
        exec(t.store(), c.damage);
        export_event_log(t.app());
        wait_for_long_job(t.app());
        EXPECT_EQ(t.app().status_message, c.message) << c.damage;
        EXPECT_TRUE(other_files(t.dir.path).empty()) << c.damage;
    }
}

TEST(ExportEventLog, TextThatIsNotUtf8CannotBeExported) {
    ExportFixture t;
    // The byte ff never occurs in UTF-8. The cast makes the value TEXT, so its column type is
    // right and the failure has to come from its content.
    exec(t.store(), "INSERT INTO sessions VALUES (CAST(x'ff' AS TEXT), 'cold-start', 1, NULL)");
    export_event_log(t.app());
    wait_for_long_job(t.app());
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest open.
    EXPECT_EQ(t.app().status_message.rfind("Could not export event log: ", 0), 0u) << t.app().status_message;
    EXPECT_TRUE(other_files(t.dir.path).empty());
}

// column is a std::string because some texts hold NUL, which would end a const char*; the s suffix
// on those literals keeps the bytes after it.
struct VectorCase {
    std::string column;  // the stored latent text
    const char* value;   // the latent member as exported, from its opening line on
};

// Stored texts, as the program writes them and otherwise, read back as JSON values.
TEST(ExportEventLog, VectorTextsReadBack) {
    // 18446744073709551615 is the largest unsigned 64-bit integer and stays whole, while 1E2 is
    // written 100.0. 1e-400 underflows to 0.0, but 1e400 overflows and makes the whole text null.
    // The last of equal keys wins, so {"a":1,"a":[2]} gives [2]. The space after \0 in "[0.5,\0
    // 0.25]" matters: without it the C++ octal escape would swallow the next 0.
    const VectorCase cases[] = {
        {"[0.5,null]", "[\n        0.5,\n        null\n      ]"},
        {" [ 0.25 ,\t1e-7\r\n] ", "[\n        0.25,\n        1e-7\n      ]"},
        {"[-0.0,1E2,5e-1]", "[\n        -0.0,\n        100.0,\n        0.5\n      ]"},
        {"[ ]", "[]"},
        {"[1,-2,18446744073709551615]", "[\n        1,\n        -2,\n        18446744073709551615\n      ]"},
        {"[1e-400]", "[\n        0.0\n      ]"},
        {"[[0.5],[]]", "[\n        [\n          0.5\n        ],\n        []\n      ]"},
        {R"({"z":true,"y":"a\u0041","x":{"c":[],"b":null}})",
         "{\n        \"x\": {\n          \"b\": null,\n          \"c\": []\n        },\n        \"y\": \"aA\",\n"
         "        \"z\": true\n      }"},
        {"7", "7"},
        {"[1e400]", "null"},
        {"[0.5,]", "null"},
        {"[.5]", "null"},
        {"[01.5]", "null"},
        {"[NaN]", "null"},
        {"[0.5] 1", "null"},
        {"[nul]", "null"},
        {"", "null"},
        // NUL is no JSON character: a text that holds one, anywhere, is not JSON.
        {"[0.5]\0xyz"s, "null"},
        {"[0.5]\0"s, "null"},
        {"\0[0.5]"s, "null"},
        {"[0.5,\0 0.25]"s, "null"},
        {"[0.5,0.25\0]"s, "null"},
        {"[1,2]\0"s, "null"},
        {"[\"a\0b\"]"s, "null"},
        {"{\"a\":[0.5]}\0"s, "null"},
        {"\0"s, "null"},
        // The escape of NUL is a character of a string like any other.
        {R"(["a\u0000b"])", "[\n        \"a\\u0000b\"\n      ]"},
        // Arrays and objects inside each other, written as they nest.
        {R"([{"b":[[1]],"a":[]},[{}],"x"])",
         "[\n        {\n          \"a\": [],\n          \"b\": [\n            [\n              1\n            ]\n          ]\n"
         "        },\n        [\n          {}\n        ],\n        \"x\"\n      ]"},
        {R"({"a":1,"a":[2],"b":{"a":3,"a":4}})",
         "{\n        \"a\": [\n          2\n        ],\n        \"b\": {\n          \"a\": 4\n        }\n      }"},
    };
    for (const auto& c : cases) {
        ExportFixture t;
        const std::string& column = c.column;
        ASSERT_TRUE(insert_frame_text(t.store(), 1, "s", 2, column, "[]", "cold-start"));
        export_event_log(t.app());
        wait_for_long_job(t.app());
        const std::string text = read_file(t.export_path());
        // The match runs from the key's indentation to the next key, mode, so a value with
        // anything missing or added does not pass.
        const std::string expected = "      \"latent\": " + std::string(c.value) + ",\n      \"mode\"";
        EXPECT_NE(text.find(expected), std::string::npos) << column.substr(0, 80) << "\n" << text.substr(0, 2000);
    }
}

// A frame_feat text is read as a latent text is.
TEST(ExportEventLog, AFeatureTextHoldingNulIsNull) {
    ExportFixture t;
    // The part before the NUL would be a valid array by itself, so a reader that stopped there
    // would give [1.0] instead of null.
    ASSERT_TRUE(insert_frame_text(t.store(), 1, "s", 2, "[0.5]", "[1.0]\0[2.0]"s, "cold-start"));
    export_event_log(t.app());
    wait_for_long_job(t.app());
    EXPECT_NE(read_file(t.export_path()).find("      \"frame_feat\": null,\n      \"frame_id\": 1,\n"), std::string::npos);
}

// Containers nested `shape.size()` levels deep ('[' an array, '{' an object with the one
// member "k"), with `inner` innermost: the stored text, and the value as it is written
// at the latent's level, one line for each bracket.
struct Nesting {
    std::string text;
    std::string written;
};
// Builds both forms from one shape. nesting("[{", "null") gives the text [{"k":null}]; written has
// [ first, { after 8 spaces, "k": null after 10, } after 8 and ] after 6, each on its own line.
// With an empty shape both are just inner.
Nesting nesting(const std::string& shape, const std::string& inner) {
    constexpr std::size_t kLevel = 6;
    Nesting n;
    for (char open : shape) n.text += open == '[' ? "[" : "{\"k\":";
    n.text += inner;
    for (auto it = shape.rbegin(); it != shape.rend(); ++it) n.text += *it == '[' ? ']' : '}';
    // Runs one step past the brackets: the last, k == shape.size(), places inner. At k == 0 there
    // is no line break, as the value follows its key on the same line.
    for (std::size_t k = 0; k <= shape.size(); ++k) {
        if (k > 0) {
            n.written += "\n" + std::string(kLevel + 2 * k, ' ');
            if (shape[k - 1] == '{') n.written += "\"k\": ";
        }
        n.written += k < shape.size() ? std::string(1, shape[k]) : inner;
    }
    // k is tested before it is decremented, so the body sees size - 1 down to 0 without the
    // unsigned k wrapping.
    for (std::size_t k = shape.size(); k-- > 0;)
        n.written += "\n" + std::string(kLevel + 2 * k, ' ') + (shape[k] == '[' ? ']' : '}');
    return n;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Nesting far deeper than any vector text is written out as it nests, whether arrays,
// objects or both make it.
TEST(ExportEventLog, DeeplyNestedTextsAreWrittenOut) {
    // The depths are 513, 1500, 1500, 1400 and 1401 levels. At 1500 the written value takes about
    // 2 * 1500 * 1500 = 4.5 million bytes, far below the 67108864 allowed.
    const Nesting cases[] = {
        nesting(std::string(513, '['), "0.5"),
        nesting(std::string(1500, '['), "-7"),
        nesting(std::string(1500, '{'), "\"deep\""),
        nesting(repeated("[{", 700), "null"),
        nesting(repeated("{[", 700) + "[", "1e-7"),
    };
    for (const Nesting& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ExportFixture t;
        ASSERT_TRUE(insert_frame_text(t.store(), 1, "s", 2, c.text, "[]", "cold-start"));
        export_event_log(t.app());
        wait_for_long_job(t.app());
        ASSERT_EQ(t.app().status_message, "Exported event log to " + path_text(t.export_path()));
        const std::string text = read_file(t.export_path());
        EXPECT_NE(text.find("      \"latent\": " + c.written + ",\n      \"mode\": \"cold-start\",\n"), std::string::npos);
    }
}

// A text nested so deeply that written out, each line indented by its depth, it would
// take more than 64 MiB: the export says so and leaves no file. The same text with one
// bracket missing is no JSON, and is null as any other.
TEST(ExportEventLog, NestingTooDeepToWriteOutIsReported) {
    constexpr std::size_t kDepth = 100000;
    // Put together by hand because nesting() would also build the written form, about 2 * 100000 *
    // 100000 = 20 billion bytes.
    const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
    struct Case {
        const char* column;
        std::string latent, frame_feat;
    };
    const Case cases[] = {{"latent", deep, "[]"}, {"frame_feat", "[0.5]", deep}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ExportFixture t;
        ASSERT_TRUE(insert_frame_text(t.store(), 7, "s", 2, c.latent, c.frame_feat, "cold-start"));
        export_event_log(t.app());
        wait_for_long_job(t.app());
        const std::string& status = t.app().status_message;
        const std::string head = "Could not export event log: the " + std::string(c.column) +
                                 " of frame 7 is too large to write out: its 100000 values, nested up to 100000 "
                                 "levels deep, would take about ";
        const std::string tail = " bytes, more than the 67108864 one value may take";
        ASSERT_EQ(status.rfind(head, 0), 0u) << status;
        // Head and tail must both have matched before the number between them is cut out;
        // otherwise std::stod would get other text and might throw.
        ASSERT_TRUE(status.ends_with(tail)) << status;
        // Two lines for each level, indented by two spaces for each: about 2 d^2 bytes.
        const double bytes = std::stod(status.substr(head.size(), status.size() - head.size() - tail.size()));
        // Each line's fixed 6 spaces, bracket and newline come to 16 bytes a level, or 0.00008 of
        // the total, so the 1% margin leaves room for them.
        EXPECT_NEAR(bytes / (2.0 * kDepth * kDepth), 1.0, 0.01) << status;
        EXPECT_TRUE(other_files(t.dir.path).empty());
    }
    ExportFixture t;
    // Without its first bracket the text is a complete value of 99999 levels followed by one stray
    // ], so the error shows only at the last character.
    ASSERT_TRUE(insert_frame_text(t.store(), 7, "s", 2, deep.substr(1), "[]", "cold-start"));
    export_event_log(t.app());
    wait_for_long_job(t.app());
    EXPECT_NE(read_file(t.export_path()).find("      \"latent\": null,\n"), std::string::npos);
}

TEST(ExportEventLog, LongLogIsExportedCompletely) {
    constexpr int kFrames = 200000;
    ExportFixture t;
    Store& store = t.store();
    ASSERT_TRUE(store.insert_session("s", 1, Mode::ColdStart));
    // Every tenth frame has a like; later frames have earlier event times.
    exec(store, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kFrames) +
                    ") INSERT INTO frames SELECT i, 's', 1000 + i, '[0.5]', '[0.25]', 'entertainment' FROM n;"
                    "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms) "
                    "SELECT 's', frame_id, 10000000 - frame_id, 'like', 300 FROM frames WHERE frame_id % 10 = 0;");

    export_event_log(t.app());

    wait_for_long_job(t.app());
    ASSERT_EQ(t.app().status_message, "Exported event log to " + path_text(t.export_path()));

    std::string expected = "{\n  \"events\": [";
    // Events are expected by ts, which here means from the highest frame id down.
    for (int id = kFrames; id >= 10; id -= 10) {
        expected += id == kFrames ? "\n" : ",\n";
        expected += "    {\n      \"frame_id\": " + std::to_string(id) +
                    ",\n      \"kind\": \"like\",\n      \"rt_ms\": 300,\n      \"session_id\": \"s\",\n      \"ts\": " +
                    std::to_string(10000000 - id) + "\n    }";
    }
    expected += "\n  ],\n  \"frames\": [";
    for (int id = 1; id <= kFrames; ++id) {
        expected += id == 1 ? "\n" : ",\n";
        expected += "    {\n      \"frame_feat\": [\n        0.25\n      ],\n      \"frame_id\": " + std::to_string(id) +
                    ",\n      \"latent\": [\n        0.5\n      ],\n      \"mode\": \"entertainment\",\n"
                    "      \"session_id\": \"s\",\n      \"ts\": " +
                    std::to_string(1000 + id) + "\n    }";
    }
    expected += "\n  ],\n  \"sessions\": [\n    {\n      \"ended_at\": null,\n      \"mode\": \"cold-start\",\n"
                "      \"session_id\": \"s\",\n      \"started_at\": 1\n    }\n  ]\n}";
    const std::string text = read_file(t.export_path());
    ASSERT_EQ(text.size(), expected.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print two texts of over 30
    // million characters.
    EXPECT_TRUE(text == expected);
    EXPECT_EQ(other_files(t.dir.path).size(), 1u);
}

}  // namespace
}  // namespace kova
