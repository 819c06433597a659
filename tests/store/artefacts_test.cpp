/*
 * Pins the JSON text of the calibration, the signature book and the reward model, and the rules
 * for reading it back. The writing tests compare whole strings, so member order and number form
 * count as part of the format. The round trips feed written text to the reader and compare the
 * records. A table of small texts then marks what the reader takes and what it refuses; many of
 * them change one part of a valid document, so that a refusal has a single cause.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "protect/protect.hpp"
#include "store/artefact_samples.hpp"
#include "store/artefacts.hpp"
#include "store_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;
using test::sample_book;
using test::sample_model;

// Joins the copies with commas but adds no brackets, so repeat("1", 3) gives 1,1,1 and a caller
// can put other elements in front. Zero times gives an empty string.
std::string repeat(const std::string& value, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? "," : "") + value;
    return out;
}



// ---- Written text ----------------------------------------------------------------

TEST(ArtefactWriting, CalibrationDefaults) {
    // Floats are written short, 0.3f as 0.3 and not as the longer decimal it really holds, and
    // whole values keep a .0 after them.
    EXPECT_EQ(write_calibration(Calibration{}).value(),
              R"({"temperature":6.0,"bias":1.5,"min_evidence":0.3,"trained":false})");
    // Minus zero keeps its sign, and a small value takes the exponent form without padding, 1e-7
    // and not 1e-07.
    EXPECT_EQ(write_calibration(Calibration{1.0f, -0.0f, 1e-7f, true}).value(),
              R"({"temperature":1.0,"bias":-0.0,"min_evidence":1e-7,"trained":true})");
}

TEST(ArtefactWriting, EmptyBookIsTwelveCharacters) {
    const std::string text = write_signature_book(SignatureBook{}).value();
    EXPECT_EQ(text, R"({"users":[]})");
    EXPECT_EQ(text.size(), 12u);
}

TEST(ArtefactWriting, UserMembersInOrderWithEscapedStrings) {
    SignatureBook book;
    // Quotes, backslashes and control characters are escaped; the byte 1 has no short escape and
    // takes the four-digit one. The accented letter and the slash go through as they are. The NaN
    // in mean becomes null, because JSON has no number for it.
    book.users.push_back(UserSignature{"u-1", "A \"B\" \\ \n\t\x01 \xc3\xa9/", {0.5f, std::nanf("")}, {}, 4294967295u,
                                       -5, 1700000000000});
    book.users.push_back(UserSignature{"u-2", "", {1.0f}, {0.25f}, 0, 0, 1});
    EXPECT_EQ(write_signature_book(book).value(),
              "{\"users\":["
              "{\"user_id\":\"u-1\",\"display_name\":\"A \\\"B\\\" \\\\ \\n\\t\\u0001 \xc3\xa9/\","
              "\"mean\":[0.5,null],\"var\":[],\"n_sessions\":4294967295,\"created_at\":-5,\"updated_at\":1700000000000},"
              "{\"user_id\":\"u-2\",\"display_name\":\"\",\"mean\":[1.0],\"var\":[0.25],\"n_sessions\":0,"
              "\"created_at\":0,\"updated_at\":1}]}");
}

TEST(ArtefactWriting, NameThatIsNotUtf8CannotBeWritten) {
    SignatureBook book;
    // The byte 0xff occurs nowhere in valid UTF-8, so the writer returns an error and does not
    // replace the character.
    book.users.push_back(UserSignature{"u", "bad \xff", {}, {}, 1, 1, 1});
    EXPECT_FALSE(write_signature_book(book));
}

TEST(ArtefactWriting, RewardModelMembersInOrder) {
    RewardModel model;
    model.w.fill(0.0f);
    // Only the first weight differs from zero, so its place in the text shows that the array is
    // written from index 0.
    model.w[0] = 1e-7f;
    model.b = -1.0f;
    // The largest unsigned 64-bit value. A detour through double would turn it into
    // 18446744073709551616.
    model.n = 18446744073709551615ull;
    model.feat_mean.fill(0.5f);
    model.feat_var.fill(0.083f);
    model.lr = 0.05f;
    model.l2 = 0.0001f;
    model.base_rate = 0.15f;
    EXPECT_EQ(write_reward_model(model).value(),
              "{\"w\":[1e-7," + repeat("0.0", 27) + "],\"b\":-1.0,\"n\":18446744073709551615,\"feat_mean\":[" +
                  repeat("0.5", 28) + "],\"feat_var\":[" + repeat("0.083", 28) +
                  "],\"lr\":0.05,\"l2\":0.0001,\"base_rate\":0.15}");
}

// ---- Round trips ---------------------------------------------------------------



TEST(ArtefactRoundTrip, RecordsReadBackUnchanged) {
    // The sample's values reach the ends of the float range, so equality needs enough digits in
    // the text for each one to come back unchanged.
    const RewardModel model = sample_model();
    EXPECT_TRUE(read_reward_model(write_reward_model(model).value()).value() == model);
    EXPECT_EQ(read_reward_model(write_reward_model(RewardModel::make_new()).value()).value(), RewardModel::make_new());
    const SignatureBook book = sample_book();
    EXPECT_EQ(read_signature_book(write_signature_book(book).value()).value(), book);
    EXPECT_EQ(read_signature_book(R"({"users":[]})").value(), SignatureBook{});
    // All four values differ from the defaults, so a member that was lost and filled with its
    // default would show.
    const Calibration calibration{7.25f, -0.5f, 0.125f, true};
    EXPECT_EQ(read_calibration(write_calibration(calibration).value()).value(), calibration);
}

// Saving succeeds and loading fails: a float member does not accept the null that stands for NaN.
// A model with such a bias is therefore noticed only when it is read.
TEST(ArtefactRoundTrip, NanBiasIsWrittenAsNullAndCannotBeRead) {
    RewardModel model = RewardModel::make_new();
    model.b = std::nanf("");
    const std::string text = write_reward_model(model).value();
    EXPECT_NE(text.find("\"b\":null,"), std::string::npos) << text;
    EXPECT_FALSE(read_reward_model(text));
}

// ---- Reading rules -------------------------------------------------------------

enum class Record { Model, Book, Calibration };

struct ReadCase {
    const char* name;
    Record record;
    std::string json;
    bool readable;
};

// The members come without their braces, so that a case can add others in front or behind.
const std::string kCal = R"("temperature":6.0,"bias":1.5,"min_evidence":0.3,"trained":false)";
const std::string kUser =
    R"("user_id":"u","display_name":"N","mean":[0.5],"var":[0.25],"n_sessions":2,"created_at":10,"updated_at":20)";
const std::string kFloats28 = "[" + repeat("0.5", 28) + "]";
// The parameters are JSON text and not numbers, so a case can pass what the field could not hold,
// such as 18446744073709551616 for n. feat_mean has no parameter and stays valid.
std::string model_json(const std::string& n = "3", const std::string& w = kFloats28,
                       const std::string& var = kFloats28) {
    return "{\"w\":" + w + ",\"b\":-1.0,\"n\":" + n + ",\"feat_mean\":" + kFloats28 + ",\"feat_var\":" + var +
           ",\"lr\":0.05,\"l2\":0.0001,\"base_rate\":0.15}";
}
// Gives a book with one user in which one member's value is replaced. The member must be one of
// those in kUser, as the search result is used unchecked.
std::string user_with(const std::string& member, const std::string& value) {
    std::string user = "{" + kUser + "}";
    const std::size_t at = user.find("\"" + member + "\":");
    // The old value ends at the first comma or brace after the colon, which works because no value
    // in kUser contains either. For n_sessions and "-1", the text "n_sessions":2 becomes
    // "n_sessions":-1.
    const std::size_t end = user.find_first_of(",}", user.find(':', at));
    // The value goes in as raw text, so it can carry more than a value: [],"var":[] makes the
    // member appear twice.
    return R"({"users":[)" + user.replace(at, end - at, "\"" + member + "\":" + value) + "]}";
}

// Keeps only whether the reader succeeded; the error texts are not pinned by these rules.
bool readable(Record record, const std::string& json) {
    switch (record) {
        case Record::Model: return read_reward_model(json).has_value();
        case Record::Book: return read_signature_book(json).has_value();
        case Record::Calibration: return read_calibration(json).has_value();
    }
    // Not reached for the three named records. An enum can hold other values as far as the
    // language goes, so the function still needs a return here.
    return false;
}

TEST(ArtefactReading, Rules) {
    // A record may be an object with its members in any order, or an array with exactly its values
    // in fixed order. Unknown members are skipped, but missing or repeated ones are refused, as is
    // text after the document. Integer members take no fraction, so 3.0 fails for n, while a float
    // member takes a plain 6. Limits are tried on both sides: 4294967295 is read for n_sessions
    // and 4294967296 is not. A user's vectors may have any length, while w and feat_var are
    // refused at 27 and 29 elements.
    const ReadCase cases[] = {
        {"calibration as written", Record::Calibration, "{" + kCal + "}", true},
        {"whitespace everywhere and any order", Record::Calibration,
         " \n\t{ \"trained\" : true ,\r\n\"bias\":1.5, \"min_evidence\" :0.3,\"temperature\": 6 } \n", true},
        {"unknown members of any kind", Record::Calibration,
         R"({"x":{"a":[1,{"b":null}],"c":"d"},)" + kCal + R"(,"y":[],"z":null})", true},
        {"array form", Record::Calibration, "[6.0,1.5,0.3,false]", true},
        {"array form too short", Record::Calibration, "[6.0,1.5,0.3]", false},
        {"array form too long", Record::Calibration, "[6.0,1.5,0.3,false,1]", false},
        {"missing member", Record::Calibration, R"({"temperature":6.0,"bias":1.5,"min_evidence":0.3})", false},
        {"repeated member", Record::Calibration, R"({"bias":2.0,)" + kCal + "}", false},
        {"null for a float", Record::Calibration, R"({"temperature":null,"bias":1.5,"min_evidence":0.3,"trained":false})",
         false},
        {"string for a float", Record::Calibration,
         R"({"temperature":"6","bias":1.5,"min_evidence":0.3,"trained":false})", false},
        {"float beyond single precision", Record::Calibration,
         R"({"temperature":1e39,"bias":1.5,"min_evidence":0.3,"trained":false})", false},
        {"number for a boolean", Record::Calibration,
         R"({"temperature":6.0,"bias":1.5,"min_evidence":0.3,"trained":1})", false},
        {"trailing text", Record::Calibration, "{" + kCal + "} x", false},
        {"second document", Record::Calibration, "{" + kCal + "}{}", false},
        {"unterminated", Record::Calibration, "{" + kCal, false},
        {"empty text", Record::Calibration, "", false},
        {"not an object", Record::Calibration, "6.0", false},

        {"model as written", Record::Model, model_json(), true},
        {"largest n", Record::Model, model_json("18446744073709551615"), true},
        {"n beyond 64 bits", Record::Model, model_json("18446744073709551616"), false},
        {"negative n", Record::Model, model_json("-1"), false},
        {"fractional n", Record::Model, model_json("1.5"), false},
        {"n with a fraction part", Record::Model, model_json("3.0"), false},
        {"weights of another length", Record::Model, model_json("3", "[" + repeat("0.5", 27) + "]"), false},
        {"spreads of another length", Record::Model, model_json("3", kFloats28, "[" + repeat("1", 29) + "]"), false},
        {"null inside an array", Record::Model, model_json("3", "[null," + repeat("0.5", 27) + "]"), false},
        {"unknown member in a model", Record::Model, model_json().insert(1, R"("version":2,)"), true},
        {"model array form", Record::Model,
         "[" + kFloats28 + ",-1.0,3," + kFloats28 + "," + kFloats28 + ",0.05,0.0001,0.15]", true},

        {"empty book", Record::Book, R"({"users":[]})", true},
        {"book with a user", Record::Book, R"({"users":[{)" + kUser + "}]}", true},
        {"user in array form", Record::Book, R"({"users":[["u","N",[0.5],[],2,10,20]]})", true},
        {"book in array form", Record::Book, R"([[["u","N",[],[],2,10,20]]])", true},
        {"vectors of any length", Record::Book, user_with("mean", "[" + repeat("1", 200) + "]"), true},
        {"largest n_sessions", Record::Book, user_with("n_sessions", "4294967295"), true},
        {"n_sessions beyond 32 bits", Record::Book, user_with("n_sessions", "4294967296"), false},
        {"negative n_sessions", Record::Book, user_with("n_sessions", "-1"), false},
        {"negative created_at", Record::Book, user_with("created_at", "-1700000000000"), true},
        {"created_at beyond 64 bits", Record::Book, user_with("created_at", "9223372036854775808"), false},
        {"number for a string", Record::Book, user_with("user_id", "7"), false},
        {"user missing a member", Record::Book, R"({"users":[{"user_id":"u","display_name":"N","mean":[],"var":[],)"
                                                R"("n_sessions":2,"created_at":10}]})", false},
        {"repeated member in a user", Record::Book, user_with("var", R"([],"var":[])"), false},
        {"users not an array", Record::Book, R"({"users":null})", false},
        // Refused, not a crash: the reader does not follow nesting without bound.
        {"deeply nested unknown member", Record::Book,
         R"({"users":[],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
    };
    // EXPECT lets the loop go on after a failure, so one run shows each rule that is broken.
    for (const auto& c : cases) EXPECT_EQ(readable(c.record, c.json), c.readable) << c.name << ": " << c.json;
}

// The long decimal lies just above 1 + 2^-24, the midpoint between 1 and the next float. As a
// double it would round to exactly that midpoint and then to the even neighbour, 1.0; read
// straight into a float it gives 1 + 2^-23.
TEST(ArtefactReading, ValuesFromLooseText) {
    // 1e-50 is too small for a float and becomes 0, unlike 1e39, which is refused as too large.
    const Calibration read =
        read_calibration(R"( {"trained":true, "bias":-2, "min_evidence":1e-50, "temperature":0.1} )").value();
    EXPECT_EQ(read, (Calibration{0.1f, -2.0f, 0.0f, true}));
    // Rounded once from the decimal text, not through double precision.
    EXPECT_EQ(read_calibration("[1.00000005960464477539062500000001,0,0,false]").value().temperature,
              1.00000011920928955078125f);
    // The book is an object and its user an array, so each level may choose its form on its own.
    // The last three values are n_sessions, created_at and updated_at, in that order.
    const SignatureBook book = read_signature_book(R"({"users":[["u","N",[1,2.5],[],7,-3,4]]})").value();
    ASSERT_EQ(book.users.size(), 1u);
    EXPECT_EQ(book.users[0], (UserSignature{"u", "N", {1.0f, 2.5f}, {}, 7, -3, 4}));
}

}  // namespace
}  // namespace kova
