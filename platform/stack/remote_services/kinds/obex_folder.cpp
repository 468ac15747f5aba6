// "obex-folder FOLDER": OBEX Folder Browsing over a folder below the scenario's folder, one
// session per open channel.

#include "obex_channel_service.h"

#include "obex/folder_server.h"

namespace stacksim::kinds {

namespace {

// The folder server outlives the sessions; each CONNECT starts again at the root.
std::shared_ptr<RemoteRfcommService> MakeObexFolder(const ServiceSite& site)
{
    return std::make_shared<ObexChannelService<obex::FolderServer>>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& obex_folder()
{
    static const RemoteServiceKind kind{"obex-folder", CheckScenarioFolder, MakeObexFolder};
    return kind;
}

} // namespace stacksim::kinds
