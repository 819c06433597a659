// Feeds arbitrary text to the three artefact readers. Besides crashes and sanitizer
// reports it checks that a record read from the text is written back to a text that
// reads as the same record (whenever every float in it is finite; non-finite floats
// are written as null, which no reader accepts).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "store/artefacts.hpp"

namespace {

bool finite(std::span<const float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

bool finite(const kova::RewardModel& m) {
    const float scalars[] = {m.b, m.lr, m.l2, m.base_rate};
    return finite(m.w) && finite(m.feat_mean) && finite(m.feat_var) && finite(scalars);
}

bool finite(const kova::SignatureBook& book) {
    for (const auto& user : book.users) {
        if (!finite(user.mean) || !finite(user.var)) return false;
    }
    return true;
}

bool finite(const kova::Calibration& c) {
    const float values[] = {c.temperature, c.bias, c.min_evidence};
    return finite(values);
}

[[noreturn]] void broken(const char* what, const kova::Error* error) {
    std::fprintf(stderr, "%s%s%s\n", what, error ? ": " : "", error ? error->text().c_str() : "");
    std::abort();
}

// read(text) gave `record`: write it and read it again.
template <class Record, class Write, class Read>
void check_round_trip(const Record& record, Write write, Read read, const char* name) {
    if (!finite(record)) return;
    auto text = write(record);
    // Text that the writer cannot encode (a name that is not UTF-8) is refused there.
    if (!text) return;
    auto again = read(*text);
    if (!again) broken(name, &again.error());
    if (!(*again == record)) broken(name, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto model = kova::read_reward_model(text)) {
        check_round_trip(*model, kova::write_reward_model, kova::read_reward_model, "reward model round trip");
    }
    if (auto book = kova::read_signature_book(text)) {
        check_round_trip(*book, kova::write_signature_book, kova::read_signature_book, "signature book round trip");
    }
    if (auto calibration = kova::read_calibration(text)) {
        check_round_trip(*calibration, kova::write_calibration, kova::read_calibration, "calibration round trip");
    }
    return 0;
}
