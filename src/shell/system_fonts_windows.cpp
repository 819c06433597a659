// Fallback fonts on Windows: the fonts the system lists, in the system's own order of
// preference. First the UI font Segoe UI and the fonts Windows links to it for the
// characters it lacks (FontLink\SystemLink, the chain GDI itself falls back along),
// then every font registered for the machine (HKLM) and for the user (HKCU: fonts
// installed without administrator rights), whatever their names, then font files in
// the user's own font folder (%LOCALAPPDATA%\Microsoft\Windows\Fonts). Each character
// is taken from the first of them that has it; only the fonts chosen are read whole.
#include "shell/system_fonts.hpp"

#include <shlobj.h>
#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files.hpp"

namespace kova {

namespace {

constexpr std::size_t kMaxFontFile = 128 * 1024 * 1024;
constexpr const wchar_t* kFontsKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr const wchar_t* kSystemLinkKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink";
constexpr const wchar_t* kUiFont = L"Segoe UI";

std::filesystem::path system_font_folder() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(windows) / L"Fonts";
}

std::filesystem::path user_font_folder() {
    PWSTR local = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
        folder = std::filesystem::path(local) / L"Microsoft" / L"Windows" / L"Fonts";
    }
    CoTaskMemFree(local);
    return folder;
}

// A font file named in the registry: a full path, or a name in the system's font
// folder (or, for the user's fonts, in the user's).
std::filesystem::path font_file(const std::wstring& named, const std::filesystem::path& folder,
                                const std::filesystem::path& other_folder) {
    const std::filesystem::path path(named);
    if (path.is_absolute()) return path;
    std::error_code ignored;
    if (!other_folder.empty() && !std::filesystem::exists(folder / path, ignored) &&
        std::filesystem::exists(other_folder / path, ignored)) {
        return other_folder / path;
    }
    return folder / path;
}

// Each text value of a registry key, (name, data), in the key's order.
std::vector<std::pair<std::wstring, std::wstring>> key_values(HKEY root, const wchar_t* path, DWORD type) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    std::wstring name(16384, L'\0');
    std::vector<BYTE> data(64 * 1024);
    for (DWORD i = 0;; ++i) {
        DWORD name_length = static_cast<DWORD>(name.size()), data_size = static_cast<DWORD>(data.size() - 4);
        DWORD value_type = 0;
        const LSTATUS status = RegEnumValueW(key, i, name.data(), &name_length, nullptr, &value_type, data.data(),
                                             &data_size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || value_type != type) continue;
        std::fill(data.begin() + data_size, data.begin() + data_size + 4, BYTE{0});
        // A REG_MULTI_SZ keeps its strings apart with single nulls, ended by two.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), (data_size + 1) / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        values.emplace_back(std::wstring(name.data(), name_length), std::move(text));
    }
    RegCloseKey(key);
    return values;
}

std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// FreeType reads a font through a Windows file handle, so that a path in any script
// opens and only the tables it asks for are read.
unsigned long read_handle(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    HANDLE file = stream->descriptor.pointer;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return count == 0 ? 1 : 0;
    if (count == 0) return 0;
    DWORD read = 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(count), &read, nullptr)) return 0;
    return read;
}

// Those of `characters` that the first face of the font file maps to a glyph.
std::vector<ImWchar> characters_in_file(FT_Library library, const std::filesystem::path& path,
                                        std::span<const ImWchar> characters) {
    std::vector<ImWchar> found;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return found;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) <= kMaxFontFile) {
        FT_StreamRec stream{};
        stream.size = static_cast<unsigned long>(size.QuadPart);
        stream.descriptor.pointer = file;
        stream.read = read_handle;
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
        FT_Face face = nullptr;
        if (FT_Open_Face(library, &args, 0, &face) == 0) {
            // Only outline fonts serve: the atlas draws them at any size.
            if (FT_IS_SCALABLE(face)) {
                for (const ImWchar c : characters) {
                    if (FT_Get_Char_Index(face, c) != 0) found.push_back(c);
                }
            }
            FT_Done_Face(face);
        }
    }
    CloseHandle(file);
    return found;
}

}  // namespace

std::vector<std::filesystem::path> system_font_files() {
    const std::filesystem::path system_folder = system_font_folder();
    const std::filesystem::path user_folder = user_font_folder();
    std::vector<std::filesystem::path> files;
    std::set<std::wstring> seen;
    auto add = [&](const std::filesystem::path& path) {
        if (!path.empty() && seen.insert(lower(path.lexically_normal().wstring())).second) files.push_back(path);
    };
    const auto machine = key_values(HKEY_LOCAL_MACHINE, kFontsKey, REG_SZ);
    const auto user = key_values(HKEY_CURRENT_USER, kFontsKey, REG_SZ);
    // The UI font, then what the system links to it ("FILE.TTC,Face name[,scales]").
    for (const auto& [name, file] : machine) {
        if (lower(name).starts_with(lower(kUiFont) + L" (")) add(font_file(file, system_folder, {}));
    }
    for (const auto& [name, links] : key_values(HKEY_LOCAL_MACHINE, kSystemLinkKey, REG_MULTI_SZ)) {
        if (lower(name) != lower(kUiFont)) continue;
        for (std::size_t at = 0; at < links.size();) {
            const std::size_t end = std::min(links.find(L'\0', at), links.size());
            const std::wstring link = links.substr(at, end - at);
            if (!link.empty()) add(font_file(link.substr(0, link.find(L',')), system_folder, {}));
            at = end + 1;
        }
    }
    for (const auto& [name, file] : machine) add(font_file(file, system_folder, {}));
    for (const auto& [name, file] : user) add(font_file(file, user_folder, system_folder));
    std::error_code error;
    if (!user_folder.empty()) {
        std::vector<std::filesystem::path> own;
        for (const auto& entry : std::filesystem::directory_iterator(user_folder, error)) {
            const std::wstring extension = lower(entry.path().extension().wstring());
            if (extension == L".ttf" || extension == L".ttc" || extension == L".otf") own.push_back(entry.path());
        }
        std::sort(own.begin(), own.end());
        for (const auto& path : own) add(path);
    }
    return files;
}

std::vector<FallbackFont> fallback_fonts_from(std::span<const std::filesystem::path> files,
                                              std::span<const ImWchar> characters) {
    std::vector<FallbackFont> fonts;
    std::vector<ImWchar> left(characters.begin(), characters.end());
    if (left.empty()) return fonts;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fonts;
    for (const std::filesystem::path& path : files) {
        if (left.empty()) break;
        std::vector<ImWchar> drawn = characters_in_file(library, path, left);
        if (drawn.empty()) continue;
        auto file = platform::read_file(path, kMaxFontFile);
        if (!file) continue;
        std::erase_if(left, [&](ImWchar c) { return std::find(drawn.begin(), drawn.end(), c) != drawn.end(); });
        fonts.push_back(FallbackFont{std::move(*file), 0, std::move(drawn)});
    }
    FT_Done_FreeType(library);
    return fonts;
}

std::vector<FallbackFont> system_fonts_for(std::span<const ImWchar> characters) {
    if (characters.empty()) return {};
    const std::vector<std::filesystem::path> files = system_font_files();
    return fallback_fonts_from(files, characters);
}

}  // namespace kova
