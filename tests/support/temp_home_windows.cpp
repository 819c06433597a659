#include <windows.h>

#include <optional>
#include <string>

#include "support/temp_folder.hpp"

namespace kova::test {

namespace {

constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::optional<std::wstring> read_shell_folder(const wchar_t* name) {
    wchar_t value[2048];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kUserShellFolders, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

void write_shell_folder(const wchar_t* name, const std::wstring& value) {
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name, REG_EXPAND_SZ, value.c_str(), bytes);
}

// Points a known folder of the current user at `folder` (the registry value the
// system's known-folder query reads) and returns the step that puts it back.
std::function<void()> redirect_shell_folder(const wchar_t* name, const std::filesystem::path& folder) {
    std::optional<std::wstring> saved = read_shell_folder(name);
    std::filesystem::create_directories(folder);
    write_shell_folder(name, folder.wstring());
    return [name, saved] {
        if (saved) write_shell_folder(name, *saved);
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name);
    };
}

}  // namespace

// The home's name has non-ASCII letters, so every test that runs in it also checks
// that UTF-16 paths reach the files intact.
std::filesystem::path TempHome::base() const { return root.path / L"J\u00fcrgen \u0141\u00f3d\u017a"; }

TempHome::TempHome() {
    restore.push_back(redirect_shell_folder(L"Local AppData", base() / "data"));
    restore.push_back(redirect_shell_folder(L"AppData", base() / "roaming"));
}

}  // namespace kova::test
