#include "peer_path.h"

#include "file_names.h"

#include <vector>

namespace ftp {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

} // namespace

std::wstring CanonicalPath(const std::wstring& path)
{
    std::wstring text = path;
    for (auto& c : text)
        if (c == L'/')
            c = L'\\';
    // the root: a share's two elements, a drive with or without its separator, or "\"
    std::wstring root;
    size_t at = 0;
    if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') {
        at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < text.size() && text[at] == L'\\')
                ++at;
            const size_t begin = at;
            while (at < text.size() && text[at] != L'\\')
                ++at;
            const std::wstring element = text.substr(begin, at - begin);
            if (element.empty() || element == L"." || element == L"..")
                return std::wstring(); // no server or no share
            root += L"\\" + element;
        }
        root = L"\\" + root;
    } else if (text.size() >= 2 && text[1] == L':') {
        root = text.substr(0, 2);
        at = 2;
        if (at < text.size() && text[at] == L'\\')
            root += L'\\';
    } else if (!text.empty() && text[0] == L'\\') {
        root = L"\\";
    }
    const bool relative = root.empty() || (root.size() == 2 && root[1] == L':');
    std::vector<std::wstring> elements;
    while (at < text.size()) {
        while (at < text.size() && text[at] == L'\\')
            ++at;
        const size_t begin = at;
        while (at < text.size() && text[at] != L'\\')
            ++at;
        std::wstring element = text.substr(begin, at - begin);
        if (element.empty() || element == L".")
            continue;
        if (element == L"..") {
            if (!elements.empty())
                elements.pop_back();
            else if (relative)
                return std::wstring(); // above where the path starts
            continue;
        }
        while (!element.empty() && (element.back() == L'.' || element.back() == L' '))
            element.pop_back();
        if (!element.empty())
            elements.push_back(element);
    }
    std::wstring out = root;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0 || (!out.empty() && out.back() != L'\\' && !(out.size() == 2 && out[1] == L':')))
            out += L'\\';
        out += elements[i];
    }
    return out;
}

bool IsBelow(const std::wstring& root, const std::wstring& path)
{
    if (root.empty() || path.empty())
        return false;
    std::wstring prefix = root;
    if (prefix.back() != L'\\' && !(prefix.size() == 2 && prefix[1] == L':'))
        prefix += L'\\';
    if (path.size() <= prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldAscii(prefix[i]) != FoldAscii(path[i]))
            return false;
    return !IsSeparator(path[prefix.size()]);
}

std::wstring PathForPeerName(const std::wstring& root, const std::wstring& folder, const std::wstring& name)
{
    if (!names::IsPlainFileName(name) || folder.empty())
        return std::wstring();
    std::wstring path = folder;
    if (path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    path += name;
    return IsBelow(CanonicalPath(root), CanonicalPath(path)) ? path : std::wstring();
}

} // namespace ftp
