#pragma once
// A fresh folder for one test, removed with everything in it when the object goes. Tests
// that run at the same time never share one: the name holds the test's name, the process
// id and a counter.

#include <filesystem>
#include <string>

namespace testing_support {

class TempFolder {
public:
    // `label` becomes part of the folder's name (letters, digits, '-' and '_' are kept).
    explicit TempFolder(const std::string& label = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace testing_support
