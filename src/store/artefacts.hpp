// The stored text form of the three learned artefacts, and their sealed saving and
// loading in the store.
#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"
#include "identity/identity_types.hpp"
#include "protect/protect.hpp"
#include "reward/reward_model.hpp"
#include "store/store.hpp"

namespace kova {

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

// Seals and stores "reward_model", "signature_book" and "calibration" in this order,
// stopping at the first failure. Without a book the stored "signature_book" stays as
// it is.
Result<void> save_artefacts(Store& store, const Key& key, const RewardModel& model, const SignatureBook* book,
                            const Calibration& calibration);

// Each artefact as stored, or why it is not there: absent, unreadable, not opening
// under `key` or not parsing. Each succeeds or fails on its own.
struct LoadedArtefacts {
    Result<RewardModel> reward_model;
    Result<SignatureBook> signature_book;
    Result<Calibration> calibration;
};
LoadedArtefacts load_artefacts(Store& store, const Key& key);

}  // namespace kova
