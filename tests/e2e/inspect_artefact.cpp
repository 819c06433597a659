// Test tool: opens one sealed artefact of a data folder with that folder's key and
// prints its JSON text; without a blob key it only unwraps the key. Exit status 1
// (and the reason on stderr) when it cannot.
//   kova_e2e_inspect <data folder> [reward_model|signature_book|calibration]
#include <cstdio>
#include <filesystem>
#include <string>

#include "protect/protect.hpp"
#include "store/store.hpp"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <data folder> [blob key]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path data_dir = argv[1];
    if (!std::filesystem::exists(data_dir / "kova.key")) {
        std::fprintf(stderr, "no key file\n");
        return 1;
    }
    auto key = kova::load_or_create_key(data_dir);
    if (!key) return std::fprintf(stderr, "key: %s\n", key.error().text().c_str()), 1;
    if (argc == 2) return 0;
    auto store = kova::Store::open(data_dir / "kova.sqlite3");
    if (!store) return std::fprintf(stderr, "store: %s\n", store.error().text().c_str()), 1;
    auto blob = store->get_blob(argv[2]);
    if (!blob) return std::fprintf(stderr, "blob: %s\n", blob.error().text().c_str()), 1;
    if (!*blob) return std::fprintf(stderr, "no such artefact\n"), 1;
    auto plain = kova::ArtefactCipher::open(*key, **blob);
    if (!plain) return std::fprintf(stderr, "open: %s\n", plain.error().text().c_str()), 1;
    std::fwrite(plain->data(), 1, plain->size(), stdout);
    return 0;
}
