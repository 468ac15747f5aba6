// The frame's profile events, service enabling, incoming connections, hands-free and headset
// handling and audio switching: the logic is `qxprofiles::CProfileFlow`'s, which CFrameStack
// owns; here the window's messages and commands reach it.
#include "main_frame.h"

#include "frame_stack.h"
#include "main_window_records.h"

bool CMainFrame::DispatchProfileMessage(regmsg::Id id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    qxprofiles::CProfileFlow* flow = m_pStack ? m_pStack->Profiles() : nullptr;
    intptr_t answer = 0;
    if (!flow || !flow->HandleMessage(id, wParam, uintptr_t(lParam), &answer))
        return false;
    *result = answer;
    return true;
}

void CMainFrame::OnProfileCommand(UINT id)
{
    if (qxprofiles::CProfileFlow* flow = m_pStack ? m_pStack->Profiles() : nullptr)
        flow->HandleCommand(id);
}
