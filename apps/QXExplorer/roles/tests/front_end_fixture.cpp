#include "front_end_fixture.h"

#include <fstream>
#include <sstream>

#ifndef QX_ROLES_DATA
#error "QX_ROLES_DATA names the installation data folder"
#endif

namespace rolestest {
namespace fs = std::filesystem;

void FrontEndTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = fs::temp_directory_path() /
             (std::string("qxfront-") + info->test_suite_name() + "-" + info->name() + "-" +
              std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(folder);
    fs::create_directories(folder / "program");
    fs::create_directories(folder / "temp" / "user");
    fs::copy(fs::path(QX_ROLES_DATA), folder / "program", fs::copy_options::recursive);
    host.program = folder / "program";
    host.temp = folder / "temp" / "user";
    qxroles::SetOwnerChannel(&recorder);
    qxroles::SetFrontEndHost(&host);
    qxroles::SetProfileServerSettings(&texts);
    seams::SetClock(&clock);
}

void FrontEndTest::TearDown()
{
    seams::SetClock(nullptr);
    qxroles::SetProfileServerSettings(nullptr);
    qxroles::SetFrontEndHost(nullptr);
    qxroles::SetOwnerChannel(nullptr);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

fs::path FrontEndTest::Write(const fs::path& name, const std::string& bytes)
{
    const fs::path path = folder / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string FrontEndTest::Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace rolestest
