// Opens arbitrary bytes as a sealed artefact under a fixed key, and seals the same
// bytes to check that they open back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "protect/protect.hpp"

namespace {

// The all-zero key, under which the published AES-256-GCM vectors in the seed corpus
// are valid sealed artefacts.
const kova::Key kKey{};

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);

    auto opened = kova::ArtefactCipher::open(kKey, input);
    if (opened && opened->size() + 28 != size) broken("opened plaintext has the wrong length");
    if (!opened && size >= 13) {
        if (opened.error().text() != "decrypt artefact") broken("unexpected open failure");
    }

    auto sealed = kova::ArtefactCipher::seal(kKey, input);
    if (!sealed || sealed->size() != size + 28) broken("sealing failed");
    auto back = kova::ArtefactCipher::open(kKey, *sealed);
    if (!back || !std::equal(back->begin(), back->end(), input.begin(), input.end())) broken("seal does not open back");
    return 0;
}
