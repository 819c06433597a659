// File operations built from the per-system primitives, the same on every system.
#include "platform/files.hpp"

#include "common/path_text.hpp"

namespace kova::platform {

Result<void> write_private_file(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                std::span<const std::uint8_t> content) {
    const std::filesystem::path folder = temp_path.parent_path();
    auto staged = stage_file(folder.empty() ? "." : folder, path_text(temp_path.filename()), TempName::Fixed);
    if (!staged) return fail(std::move(staged.error()));
    if (auto written = write_staged(*staged, content); !written) return written;
    auto committed = commit_staged(*staged, path, Replace::Allowed);
    if (!committed) return fail(std::move(committed.error()));
    return {};
}

}  // namespace kova::platform
