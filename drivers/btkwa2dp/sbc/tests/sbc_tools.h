#pragma once
// Running Debian's independent SBC tools (sbc-tools) from host tests: a temporary folder per
// test, the tools' Sun audio files, and the commands.

#include <cstdint>
#include <string>
#include <vector>

namespace sbc_tools {

using Bytes = std::vector<uint8_t>;

// a fresh folder under /tmp, removed with everything in it
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    bool ok() const { return !dir_.empty(); }

private:
    std::string dir_;
};

// Runs a command; its standard output, or an empty text with ok false when it fails.
std::string RunTool(const std::string& command, bool* ok);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
// Sun audio, 16-bit linear PCM, big-endian: what sbcenc reads and sbcdec writes.
void WriteAu(const std::string& path, const std::vector<int16_t>& pcm, int rate, int channels);
std::vector<int16_t> ReadAu(const std::string& path);

} // namespace sbc_tools
