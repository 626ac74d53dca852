#include "app/web_process_environment.hpp"

#include "platform/environment.hpp"

#include <string_view>

namespace {

// Skia paints WebKit's layers on the GPU by default. Without one (a virtual machine, a remote
// desktop, Xvfb) that GPU is Mesa's software renderer, which keeps its own copy of every painted
// tile and image in the web process: the inbox's first page costs some 55 MiB more, and every
// opened mail with images more again. Painting on the CPU still composites on the GPU, so scrolling
// and the page's frame clock are unchanged.
constexpr const char* skia_cpu_rendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// glibc raises its mmap threshold after the first large block is freed, so the decoded pixels
// and tiles allocated after it land in the heap, where freeing them (a closed thread) leaves the
// memory with glibc instead of the system. Fixing the threshold at glibc's own starting value
// keeps every block over 128 KiB mapped on its own and returned when it is freed.
constexpr const char* glibc_tunables = "GLIBC_TUNABLES";
constexpr std::string_view mmap_threshold = "glibc.malloc.mmap_threshold";
constexpr std::string_view mmap_threshold_bytes = "131072";

// Tunables are "name=value" pairs joined by ':'.
bool sets_tunable(std::string_view tunables, std::string_view name)
{
    while (!tunables.empty()) {
        auto end = tunables.find(':');
        auto pair = tunables.substr(0, end);
        if (pair.substr(0, pair.find('=')) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        tunables.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

std::vector<EnvironmentVariable> web_process_environment(
    const std::optional<std::string>& tunables, const std::optional<std::string>& cpu_rendering)
{
    std::vector<EnvironmentVariable> variables;
    if (!cpu_rendering)
        variables.push_back({ skia_cpu_rendering, "1" });
    auto setting = std::string(mmap_threshold) + "=" + std::string(mmap_threshold_bytes);
    if (!tunables || tunables->empty())
        variables.push_back({ glibc_tunables, setting });
    else if (!sets_tunable(*tunables, mmap_threshold))
        variables.push_back({ glibc_tunables, *tunables + ":" + setting });
    return variables;
}

void prepare_web_process_environment()
{
    for (const auto& variable :
        web_process_environment(environment_value(glibc_tunables), environment_value(skia_cpu_rendering)))
        set_for_this_program(variable.name.c_str(), variable.value);
}
