#include "btshellmenu/menu_selection.h"

namespace btshellmenu {

bool IsAcceptableSelection(const std::wstring& path)
{
    if (path.empty() || path.size() >= kSelectedPathUnits)
        return false;
    // a drive root such as C:\ is shorter than the suffix test
    if (path.size() < 5)
        return true;
    return path.compare(path.size() - 4, 4, L".lnk") != 0;
}

const wchar_t* CommandHelpText(size_t offset)
{
    static const wchar_t* const kTexts[] = {
        L"This is the simple shell extension's help",
        L"This is command2's help",
        L"This is command3's help",
    };
    return offset < 3 ? kTexts[offset] : nullptr;
}

} // namespace btshellmenu
