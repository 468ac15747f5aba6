// The resolver of device names against any root, folder and name: a path it gives is the
// folder joined to a plain name and, element by element, lies below the root; canonical
// paths are canonical again unchanged.

#include "file_names.h"
#include "peer_path.h"

#include <cstdlib>
#include <vector>

namespace {

// Bytes as text, with separators, dots, colons and blanks made likely.
std::wstring Text(const uint8_t* data, size_t size)
{
    static const wchar_t kCommon[] = {L'\\', L'/', L'.', L':', L' ', L'a', L'A', L'C'};
    std::wstring text;
    for (size_t i = 0; i < size; ++i)
        text += data[i] < 16 ? kCommon[data[i] % 8] : wchar_t(data[i] < 0xF0 ? data[i] : 0x100 + data[i]);
    return text;
}

// A path's elements, letters folded; a drive ("C:") is an element of its own.
std::vector<std::wstring> Elements(const std::wstring& path)
{
    std::vector<std::wstring> out;
    std::wstring element;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == L':') {
        out.push_back(path.substr(0, 2));
        at = 2;
    }
    for (wchar_t c : path.substr(at) + L'\\') {
        if (c != L'\\') {
            element += c;
        } else if (!element.empty()) {
            out.push_back(element);
            element.clear();
        }
    }
    for (auto& e : out)
        for (auto& c : e)
            if (c >= L'A' && c <= L'Z')
                c = wchar_t(c - L'A' + L'a');
    return out;
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // root, folder and name, split at the bytes 0xFF
    std::wstring parts[3];
    size_t part = 0, begin = 0;
    for (size_t i = 0; i <= size && part < 3; ++i)
        if (i == size || data[i] == 0xFF) {
            parts[part++] = Text(data + begin, i - begin);
            begin = i + 1;
        }
    for (const auto& text : parts) {
        const std::wstring canonical = ftp::CanonicalPath(text);
        Check(ftp::CanonicalPath(canonical) == canonical);
        for (const auto& element : Elements(canonical))
            Check(element != L"." && element != L"..");
    }
    const std::wstring& root = parts[0];
    const std::wstring& folder = parts[1];
    const std::wstring& name = parts[2];
    const std::wstring path = ftp::PathForPeerName(root, folder, name);
    if (path.empty())
        return 0;
    Check(names::IsPlainFileName(name));
    Check(path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0);
    // element by element: the root's elements, then at least one more
    const auto rootElements = Elements(ftp::CanonicalPath(root));
    const auto pathElements = Elements(ftp::CanonicalPath(path));
    Check(pathElements.size() > rootElements.size());
    for (size_t i = 0; i < rootElements.size(); ++i)
        Check(rootElements[i] == pathElements[i]);
    return 0;
}
