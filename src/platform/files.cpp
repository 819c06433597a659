// File operations built from the per-system primitives, the same on every system.
#include "platform/files.hpp"

#include <system_error>

#include "common/path_text.hpp"

namespace kova::platform {

bool is_symbolic_link(const std::filesystem::path& path) {
    // symlink_status looks at the link itself, not its target. An error gives a status that is not
    // a symlink, so the answer is then false.
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

void remove_temp_files(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (!name.ends_with(kTempSuffix)) continue;
        const auto status = it->symlink_status(ec);
        if (ec) return;
        // A link goes by itself; its target is left alone.
        if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
            // A separate error code keeps a failed removal from ending the loop, which stops once
            // `ec` is set.
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

Result<void> write_private_file(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                std::span<const std::uint8_t> content) {
    const std::filesystem::path folder = temp_path.parent_path();
    // TempName::Fixed requires the name in temp_path to end in kTempSuffix. A bare file name has
    // no parent, so "." stands for the current folder.
    auto staged = stage_file(folder.empty() ? "." : folder, path_text(temp_path.filename()), TempName::Fixed);
    if (!staged) return fail(std::move(staged.error()));
    // Returning early destroys `staged`, which removes the temporary file.
    if (auto written = write_staged(*staged, content); !written) return written;
    // The Commit value is dropped because Replace::Allowed never leads to TargetExists.
    auto committed = commit_staged(*staged, path, Replace::Allowed);
    if (!committed) return fail(std::move(committed.error()));
    return {};
}

}  // namespace kova::platform
