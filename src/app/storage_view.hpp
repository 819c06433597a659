// What the panels show of the App's storage, read through the App's door: the
// storage itself stays out of their sight (app/storage.hpp).
#pragma once

#include <cstddef>
#include <filesystem>

#include "app/app.hpp"

namespace kova {

struct StorageView {
    bool storage_ok = false;       // the store opened
    bool consent_granted = false;  // rows are being written
    bool encryption_ok = false;    // the artefact key loaded
};

StorageView storage_view(const App& app);

// The data folder, as the status bar names it.
const std::filesystem::path& data_folder(const App& app);

}  // namespace kova
