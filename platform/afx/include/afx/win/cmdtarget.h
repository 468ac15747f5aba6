#pragma once
// Message maps and command targets.
//
// A class that handles messages declares DECLARE_MESSAGE_MAP() and lists its handlers
// between BEGIN_MESSAGE_MAP(theClass, baseClass) and END_MESSAGE_MAP(), naming each handler
// with its class: ON_COMMAND(ID_APP_ABOUT, &CMyApp::OnAppAbout). The ON_WM_ entries take
// the handler of the fixed name (OnCreate for ON_WM_CREATE). Lookup walks the class's map,
// then its base's; the first entry that matches handles the message.
//
// Commands (WM_COMMAND, update-command UI, notifications) are routed with OnCmdMsg: a frame
// asks its active view (which asks its document and the document's template), then itself,
// then the application.

#include "afx.h"
#include "afx/win/ids.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

class CCmdTarget;
class CCmdUI;
class CWnd;
class CDC;
class CMenu;
class CScrollBar;
class CPoint;

enum : int { CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = -1 };

namespace afx {

// The message as a handler thunk sees it.
struct MsgCall {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT nID;
    void* pExtra;      // CCmdUI* for update handlers, NMHDR* for notifications
    LRESULT* pResult;  // a notification's result
};

using Thunk = LRESULT (*)(CCmdTarget*, MsgCall&);

template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};

template <auto F>
auto* Target(CCmdTarget* t)
{
    return static_cast<typename MemberOf<decltype(F)>::Class*>(t);
}

// Entry kinds.
enum : UINT { kMessage = 0, kCommand = 1, kRegistered = 2, kCommandEx = 3 };

} // namespace afx

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;          // the message; WM_COMMAND, WM_NOTIFY or a reflected one for commands
    UINT nCode;             // control or notification code (low 16 bits); 0xFFFF for update UI
    UINT nID;
    UINT nLastID;
    UINT kind;
    const uint32_t* pRegistered;  // a registered message: where its number is kept
    afx::Thunk pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

#define DECLARE_MESSAGE_MAP()                                                              \
protected:                                                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();                                          \
    const AFX_MSGMAP* GetMessageMap() const override;                                      \
                                                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                             \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }      \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                        \
    {                                                                                      \
        using ThisClass [[maybe_unused]] = theClass;                                       \
        typedef baseClass TheBaseClass;                                                    \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                  \
            {0, 0, 0, 0, 0, nullptr, nullptr}};                                            \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, _messageEntries}; \
        return &messageMap;                                                                \
    }

namespace afx::thunk {

template <auto F> LRESULT Command(CCmdTarget* t, MsgCall&) { (Target<F>(t)->*F)(); return 0; }
template <auto F> LRESULT CommandRange(CCmdTarget* t, MsgCall& m) { (Target<F>(t)->*F)(m.nID); return 0; }
template <auto F> LRESULT CommandEx(CCmdTarget* t, MsgCall& m) { return (Target<F>(t)->*F)(m.nID); }
template <auto F> LRESULT Update(CCmdTarget* t, MsgCall& m) { (Target<F>(t)->*F)(static_cast<CCmdUI*>(m.pExtra)); return 0; }
template <auto F> LRESULT Notify(CCmdTarget* t, MsgCall& m) { (Target<F>(t)->*F)(static_cast<NMHDR*>(m.pExtra), m.pResult); return 0; }
template <auto F> LRESULT NotifyRange(CCmdTarget* t, MsgCall& m) { (Target<F>(t)->*F)(m.nID, static_cast<NMHDR*>(m.pExtra), m.pResult); return 0; }
template <auto F> LRESULT NotifyEx(CCmdTarget* t, MsgCall& m) { return (Target<F>(t)->*F)(static_cast<NMHDR*>(m.pExtra), m.pResult); }
template <auto F> LRESULT Message(CCmdTarget* t, MsgCall& m) { return (Target<F>(t)->*F)(m.wParam, m.lParam); }

} // namespace afx::thunk

#define AFX_CMD_ENTRY(msg, code, id, last, thunk) {UINT(msg), UINT(code) & 0xFFFF, UINT(id), UINT(last), afx::kCommand, nullptr, thunk},
#define AFX_CMD_ENTRY_EX(msg, code, id, last, thunk) {UINT(msg), UINT(code) & 0xFFFF, UINT(id), UINT(last), afx::kCommandEx, nullptr, thunk},

#define ON_COMMAND(id, memberFxn) AFX_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, id, &afx::thunk::Command<memberFxn>)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) AFX_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, idLast, &afx::thunk::CommandRange<memberFxn>)
// The handler returns TRUE when it handled the command; FALSE routes it on.
#define ON_COMMAND_EX(id, memberFxn) AFX_CMD_ENTRY_EX(WM_COMMAND, CN_COMMAND, id, id, &afx::thunk::CommandEx<memberFxn>)
#define ON_UPDATE_COMMAND_UI(id, memberFxn) AFX_CMD_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, &afx::thunk::Update<memberFxn>)
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) AFX_CMD_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, idLast, &afx::thunk::Update<memberFxn>)
#define ON_CONTROL(code, id, memberFxn) AFX_CMD_ENTRY(WM_COMMAND, code, id, id, &afx::thunk::Command<memberFxn>)
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) AFX_CMD_ENTRY(WM_COMMAND, code, id, idLast, &afx::thunk::CommandRange<memberFxn>)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_NOTIFY(code, id, memberFxn) AFX_CMD_ENTRY(WM_NOTIFY, code, id, id, &afx::thunk::Notify<memberFxn>)
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn) AFX_CMD_ENTRY(WM_NOTIFY, code, id, idLast, &afx::thunk::NotifyRange<memberFxn>)
// Notifications a control sends its parent, handled by the control itself.
#define ON_NOTIFY_REFLECT(code, memberFxn) AFX_CMD_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0xFFFF, &afx::thunk::Notify<memberFxn>)
// As ON_NOTIFY_REFLECT; a FALSE result lets the parent see the notification too.
#define ON_NOTIFY_REFLECT_EX(code, memberFxn) AFX_CMD_ENTRY_EX(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0xFFFF, &afx::thunk::NotifyEx<memberFxn>)
#define ON_CONTROL_REFLECT(code, memberFxn) AFX_CMD_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0xFFFF, &afx::thunk::Command<memberFxn>)
#define ON_MESSAGE(message, memberFxn) {UINT(message), 0, 0, 0, afx::kMessage, nullptr, &afx::thunk::Message<memberFxn>},
// A registered message: the map reads the number from nMessageVariable when it is searched.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) {0, 0, 0, 0, afx::kRegistered, &(nMessageVariable), &afx::thunk::Message<memberFxn>},

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;

    // Routes a command, update request or notification to a handler of this target.
    // nCode: CN_COMMAND or a control code; CN_UPDATE_COMMAND_UI with pExtra a CCmdUI*; or
    // MAKELONG(code, WM_NOTIFY) with pExtra an AFX_NOTIFY*. With pHandlerInfo it only says
    // whether a handler exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry for a window message in the maps of this class and its bases.
    static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message);
    // The first command entry for (message, code, id).
    static const AFX_MSGMAP_ENTRY* FindCommandEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT nID);
};

struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// The state of one user-interface item (menu item, tool-bar button, status pane) that
// update-command-UI handlers set.
class CCmdUI {
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;
    CMenu* m_pSubMenu = nullptr;
    CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    UINT m_nIndexMax = 0;

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks pTarget for the item's state; with bDisableIfNoHndler an item that no handler
    // would receive is disabled. TRUE when an update handler ran.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};
