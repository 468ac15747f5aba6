#include "filetransfer/ft_event_sink.h"

#include "FtpObject_h.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ft_types.h"

CQXFTEventSink::CQXFTEventSink(unsigned id, REFIID events, CQXFTManager* manager)
    : atl::DispEventSink(id, events, LIBID_BtFtpObjectAPILib, 1, 0, kLibraryLcid), m_pManager(manager)
{
}

void CQXFTEventSink::Detach()
{
    std::lock_guard<std::mutex> guard(m_managerLock);
    m_pManager = nullptr;
}

bool CQXFTEventSink::HandOver(std::function<void()> work)
{
    // the manager may be going on the GUI thread: it detaches the sink first, under this lock
    std::lock_guard<std::mutex> guard(m_managerLock);
    if (!m_pManager || !m_pManager->Profile())
        return false;
    return m_pManager->Profile()->Queue().Post(std::move(work));
}

GuiQueue* CQXFTEventSink::Queue()
{
    std::lock_guard<std::mutex> guard(m_managerLock);
    return m_pManager && m_pManager->Profile() ? &m_pManager->Profile()->Queue() : nullptr;
}

void CQXFTEventSink::WithManager(const std::function<void(CQXFTManager&)>& read)
{
    std::lock_guard<std::mutex> guard(m_managerLock);
    if (m_pManager)
        read(*m_pManager);
}
