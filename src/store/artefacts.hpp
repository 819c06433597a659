// The stored text form of the three learned artefacts, and their saving and loading.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "identity/identity_types.hpp"
#include "protect/protect.hpp"
#include "reward/reward_model.hpp"

namespace kova {

struct App;
struct Store;

// Compact JSON, members in their fixed order, floats in the Ryū form (NaN as null).
Result<std::string> write_reward_model(const RewardModel& model);
Result<std::string> write_signature_book(const SignatureBook& book);
Result<std::string> write_calibration(const Calibration& calibration);

// Strict readers: any member order, unknown members skipped, the array form accepted;
// a missing, repeated or mistyped member or trailing text is an error.
// A model whose arrays do not hold 28 values is an error too.
Result<RewardModel> read_reward_model(std::string_view json);
Result<SignatureBook> read_signature_book(std::string_view json);
Result<Calibration> read_calibration(std::string_view json);

// Seals and stores "reward_model", "signature_book" and "calibration" when consent
// is granted; on failure sets status_message to "Could not persist model artefacts: " + chain.
void persist_artefacts(App& app);

struct LoadedArtefacts {
    std::optional<RewardModel> reward_model;
    std::optional<SignatureBook> signature_book;
    std::optional<Calibration> calibration;
};
// Reads whichever of the three artefacts open and parse; failures are silent.
LoadedArtefacts load_artefacts(Store& store, const Key& key);

}  // namespace kova
