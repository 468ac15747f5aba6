#include "btfolder/resource_ids.h"
#include "folder_startup.h"
#include "nsf_shell_view.h"
#include "virtual_folder.h"

#include "atl/com_module.h"

namespace btfolder {

// {B9AF185E-1276-4BC7-936B-692E16B1AD4A}
const CLSID CLSID_MyVirtualFolder = {0xB9AF185E, 0x1276, 0x4BC7, {0x93, 0x6B, 0x69, 0x2E, 0x16, 0xB1, 0xAD, 0x4A}};
// {0EB8E89D-A6EE-40B3-A9DA-92EFC208A67E}
const CLSID CLSID_NSFShellView = {0x0EB8E89D, 0xA6EE, 0x40B3, {0xA9, 0xDA, 0x92, 0xEF, 0xC2, 0x08, 0xA6, 0x7E}};

namespace {

const atl::ClassEntry kClasses[] = {
    {&CLSID_MyVirtualFolder, CMyVirtualFolder::Create, IDR_MYVIRTUALFOLDER},
    {&CLSID_NSFShellView, CNSFShellView::CreateInstance, IDR_NSFSHELLVIEW},
};

} // namespace

void RegisterObjectMap(HINSTANCE instance)
{
    atl::Module& module = atl::Module::Instance();
    module.Init(instance, kClasses, sizeof kClasses / sizeof kClasses[0]);
    module.SetScriptVariable(L"DESCRIPTION", LoadText(IDS_DESCRIPTION));
    module.SetScriptVariable(L"INFOTIP", LoadText(IDS_INFOTIP));
    module.SetScriptVariable(L"PROJECTNAME", LoadText(IDS_PROJNAME));
}

} // namespace btfolder
