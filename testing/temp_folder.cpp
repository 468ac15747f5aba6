/*
 * Creates a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction.
 */
#include "testing/temp_folder.h"

#include <atomic>
#include <cctype>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define TEMP_FOLDER_PID _getpid
#else
#include <unistd.h>
#define TEMP_FOLDER_PID getpid
#endif

namespace testing_support {

TempFolder::TempFolder(const std::string& label)
{
    static std::atomic<unsigned> counter{0};
    // Process ids get reused; the salt keeps names apart from leftovers of an earlier process.
    static const unsigned salt = std::random_device{}();
    std::string name = "vlt-";
    // For example, "a b/1" becomes "a_b_1".
    for (char c : label)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / (name + "-" + std::to_string(TEMP_FOLDER_PID()) + "-" + std::to_string(salt) + "-" +
                        std::to_string(counter++));
        // a folder that exists already belongs to someone else: take the next name
        if (std::filesystem::create_directories(path_))
            break;
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace testing_support
