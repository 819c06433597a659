// Test tool: opens one sealed artefact of a data folder with that folder's key and
// prints its JSON text; without a blob key it only unwraps the key. Exit status 1
// (and the reason on stderr) when it cannot.
//   kova_e2e_inspect <data folder> [reward_model|signature_book|calibration]
// With --account-key-on-stdin first, kova.key is unwrapped with the Linux account key
// read from stdin as 64 hex digits (as `secret-tool lookup` prints it), by the blob
// layout alone: "KAP1", 12-byte nonce, AES-256-GCM ciphertext, 16-byte tag, associated
// data "KOVA account protection" + the user id as 4 bytes little endian.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "protect/protect.hpp"
#include "store/store.hpp"

namespace {

// The artefact key of kova.key, unwrapped with `account_hex`; nothing when it does not open.
std::optional<kova::Key> unwrap_with(const std::filesystem::path& key_file, const std::string& account_hex) {
    std::ifstream in(key_file, std::ios::binary);
    std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    const std::string magic = "KOVA-DPAPI1KAP1";
    if (account_hex.size() != 64 || file.size() != magic.size() + 12 + 32 + 16 ||
        !std::equal(magic.begin(), magic.end(), file.begin())) {
        return std::nullopt;
    }
    unsigned char account[32];
    for (int i = 0; i < 32; ++i) account[i] = static_cast<unsigned char>(std::stoi(account_hex.substr(2 * i, 2), nullptr, 16));
    std::string aad = "KOVA account protection";
    std::uint32_t uid = getuid();
    for (int i = 0; i < 4; ++i) aad += static_cast<char>((uid >> (8 * i)) & 0xff);
    const unsigned char* nonce = file.data() + magic.size();
    const unsigned char* cipher = nonce + 12;
    unsigned char* tag = file.data() + file.size() - 16;
    kova::Key key{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, account, nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, key.data(), &len, cipher, 32) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx, key.data() + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    bool given_account_key = argc >= 2 && std::string(argv[1]) == "--account-key-on-stdin";
    if (given_account_key) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--account-key-on-stdin] <data folder> [blob key]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path data_dir = argv[1];
    if (!std::filesystem::exists(data_dir / "kova.key")) {
        std::fprintf(stderr, "no key file\n");
        return 1;
    }
    kova::Result<kova::Key> key = kova::fail("not read");
    if (given_account_key) {
        std::string hex;
        std::getline(std::cin, hex);
        auto unwrapped = unwrap_with(data_dir / "kova.key", hex);
        if (!unwrapped) return std::fprintf(stderr, "key: does not unwrap with the given account key\n"), 1;
        key = *unwrapped;
    } else {
        key = kova::load_or_create_key(data_dir);
    }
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
