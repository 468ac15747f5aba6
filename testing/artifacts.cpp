#include "testing/artifacts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace testing_support {

bool WriteArtifact(const std::string& name, const void* data, size_t size)
{
    const char* binary = std::getenv("VLT_BINARY_DIR");
    if (!binary)
        return false;
#ifdef _WIN32
    const std::filesystem::path folder = std::filesystem::path("Z:" + std::string(binary)) / "artifacts";
#else
    const std::filesystem::path folder = std::filesystem::path(binary) / "artifacts";
#endif
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

} // namespace testing_support
