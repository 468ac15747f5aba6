#include "file_replace.h"

#include "file_replace_os.h"

#include <atomic>
#include <string>
#include <system_error>

namespace files {

namespace {

// A leftover of a process that stopped half-way keeps its name: the next number is tried.
constexpr int kNameAttempts = 64;

// Short and independent of the target's name, so a long name still gets a temporary.
std::filesystem::path TemporaryName(uint32_t number)
{
    static const uint32_t process = os::ProcessNumber();
    return "~vlt" + std::to_string(process) + "-" + std::to_string(number) + ".tmp";
}

} // namespace

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target))
{
    static std::atomic<uint32_t> counter{0};
    const std::filesystem::path folder = target_.parent_path();
    for (int i = 0; i < kNameAttempts; ++i) {
        temporary_ = folder / TemporaryName(++counter);
        switch (os::CreateNewFile(temporary_, handle_)) {
        case os::CreateResult::Created: return;
        case os::CreateResult::NameTaken: continue;
        case os::CreateResult::Failed: i = kNameAttempts; break;
        }
    }
    handle_ = kNoHandle;
    temporary_.clear();
}

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::write(const void* data, size_t size)
{
    if (!isOpen() || failed_)
        return false;
    if (size && !os::WriteAll(handle_, data, size))
        failed_ = true;
    return !failed_;
}

bool FileReplacement::commit(const std::filesystem::path& target)
{
    if (!isOpen() || failed_) {
        abandon();
        return false;
    }
    const bool isClosed = os::Close(handle_);
    handle_ = kNoHandle;
    if (!isClosed || !os::RenameOver(temporary_, target)) {
        std::error_code error;
        std::filesystem::remove(temporary_, error);
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

void FileReplacement::abandon()
{
    if (!isOpen())
        return;
    (void)os::Close(handle_);
    handle_ = kNoHandle;
    std::error_code error;
    std::filesystem::remove(temporary_, error);
    temporary_.clear();
}

bool WriteWholeFile(const std::filesystem::path& target, std::string_view bytes)
{
    FileReplacement file(target);
    return file.write(bytes.data(), bytes.size()) && file.commit();
}

} // namespace files
