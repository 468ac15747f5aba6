#include "sbc_tools.h"

#include "whole_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace sbc_tools {

Workspace::Workspace()
{
    char name[] = "/tmp/sbc_tools_XXXXXX";
    dir_ = mkdtemp(name) ? name : "";
}

Workspace::~Workspace()
{
    if (!dir_.empty())
        std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::string RunTool(const std::string& command, bool* ok)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        *ok = false;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    *ok = pclose(pipe) == 0;
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

Bytes ReadFile(const std::string& path)
{
    std::string bytes;
    files::ReadWholeFile(path, bytes);
    return Bytes(bytes.begin(), bytes.end());
}

static void PutBe32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void WriteAu(const std::string& path, const std::vector<int16_t>& pcm, int rate, int channels)
{
    Bytes out;
    out.insert(out.end(), {'.', 's', 'n', 'd'});
    PutBe32(out, 24);
    PutBe32(out, uint32_t(pcm.size() * 2));
    PutBe32(out, 3);
    PutBe32(out, uint32_t(rate));
    PutBe32(out, uint32_t(channels));
    for (int16_t s : pcm) {
        out.push_back(uint8_t(uint16_t(s) >> 8));
        out.push_back(uint8_t(s));
    }
    WriteFile(path, out);
}

std::vector<int16_t> ReadAu(const std::string& path)
{
    Bytes in = ReadFile(path);
    if (in.size() < 24)
        return {};
    size_t offset = size_t(in[4]) << 24 | size_t(in[5]) << 16 | size_t(in[6]) << 8 | in[7];
    std::vector<int16_t> out;
    for (size_t i = offset; i + 1 < in.size(); i += 2)
        out.push_back(int16_t(uint16_t(in[i] << 8 | in[i + 1])));
    return out;
}

} // namespace sbc_tools
