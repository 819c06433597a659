// Windows implementation of the operating-system services.
//
// Per-account protection is the system's data protection (DPAPI) for the current
// user, without a prompt. Random bytes for keys and nonces come from BCryptGenRandom
// with the system-preferred generator, falling back to RtlGenRandom
// (SystemFunction036); UUID bytes come from ProcessPrng where the system has it.

#include "platform/platform.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <ntsecapi.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/crypto.hpp"

namespace kova::platform {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochInFileTime = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::uint64_t kFileTimeTicksPerMs = 10'000;

std::unexpected<Error> protection_failure(DWORD code) {
    return fail(os_error(static_cast<int>(code)).context("Windows data protection failed"));
}

// A known folder of the current user; nothing when the system has none.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = std::filesystem::path(path);
    CoTaskMemFree(path);
    return folder;
}

// A copy of a buffer the system allocated with LocalAlloc, which is then released
// (wiped first when it holds a secret).
Bytes take_local_buffer(DATA_BLOB& blob, bool secret) {
    Bytes out(blob.pbData, blob.pbData + blob.cbData);
    if (secret) wipe_secret(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return out;
}

DATA_BLOB input_blob(std::span<const std::uint8_t> bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng from bcryptprimitives.dll (Windows 10 and later); false when the
// system does not have it.
bool fill_from_process_prng(std::span<std::uint8_t> out) {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return false;
    auto prng = reinterpret_cast<ProcessPrngFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
    const bool filled = prng != nullptr && prng(out.data(), out.size());
    FreeLibrary(module);
    return filled;
}

[[noreturn]] void random_source_failed(DWORD code) {
    std::string reason = os_error_text(static_cast<int>(code));
    std::fprintf(stderr, "KOVA: the random source failed: %s\n", reason.c_str());
    std::abort();
}

}  // namespace

const char kUnlockKeyStep[] = "unlock encryption key for this Windows account";

std::int64_t unix_now_ms() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    if (ticks < kUnixEpochInFileTime) return 0;
    const std::uint64_t since = ticks - kUnixEpochInFileTime;
    const std::uint64_t ms = since / kFileTimeTicksPerSecond * 1000 + since % kFileTimeTicksPerSecond / kFileTimeTicksPerMs;
    return static_cast<std::int64_t>(ms);
}

Instant monotonic_now() { return std::chrono::steady_clock::now(); }

void fill_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
        NTSTATUS status = BCryptGenRandom(nullptr, out.data(), piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0 && !RtlGenRandom(out.data(), piece)) random_source_failed(GetLastError());
        out = out.subspan(piece);
    }
}

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    if (!fill_from_process_prng(bytes)) fill_random(bytes);
    return format_uuid_v4(bytes);
}

std::optional<std::filesystem::path> local_data_folder() { return known_folder(FOLDERID_LocalAppData); }

// Settings that follow the user, such as a window's place, live in the roaming
// application-data folder; the data folder is the local one.
std::filesystem::path shell_state_folder() {
    return known_folder(FOLDERID_RoamingAppData).value_or(std::filesystem::path(L".")) / L"KOVA";
}

std::vector<std::filesystem::path> own_folders(const std::filesystem::path& data_dir) {
    return {data_dir, shell_state_folder()};
}

Result<Bytes> protect_for_account(std::span<const std::uint8_t> plain) {
    DATA_BLOB in = input_blob(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return protection_failure(GetLastError());
    }
    return take_local_buffer(out, /*secret=*/false);
}

Result<Bytes> unprotect_for_account(std::span<const std::uint8_t> blob) {
    DATA_BLOB in = input_blob(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return protection_failure(GetLastError());
    }
    return take_local_buffer(out, /*secret=*/true);
}

// The system's data protection needs nothing prepared and never waits for the viewer.
bool account_protection_may_wait() { return false; }
AccountProtectionHold prepare_account_protection(bool) { return AccountProtectionHold::None; }

}  // namespace kova::platform
