#include "avrcp/av_remote_control_dlg.h"

#include "avrcp_panel_ids.h"
#include "btcoreapi/app_debug.h"

namespace {

constexpr UINT_PTR kPositionTimer = 1;
constexpr UINT_PTR kDoubleClickTimer = 100;
constexpr int kVolumeMin = 0, kVolumeMax = 100;

struct Looks {
    UINT normal, down, over;
};
constexpr Looks kPlay{IDB_AVRC_PLAY, IDB_AVRC_PLAY_DOWN, IDB_AVRC_PLAY_OVER};
constexpr Looks kPause{IDB_AVRC_PAUSE, IDB_AVRC_PAUSE_DOWN, IDB_AVRC_PAUSE_OVER};
constexpr Looks kSound{IDB_AVRC_SOUND, IDB_AVRC_SOUND_DOWN, IDB_AVRC_SOUND_OVER};
constexpr Looks kMuted{IDB_AVRC_MUTED, IDB_AVRC_MUTED_DOWN, IDB_AVRC_MUTED_OVER};
constexpr Looks kShuffleOff{IDB_AVRC_SHUFFLE_OFF, IDB_AVRC_SHUFFLE_OFF_DOWN, IDB_AVRC_SHUFFLE_OFF_OVER};
constexpr Looks kShuffleOn{IDB_AVRC_SHUFFLE_ON, IDB_AVRC_SHUFFLE_ON_DOWN, IDB_AVRC_SHUFFLE_ON_OVER};
constexpr Looks kRepeatOff{IDB_AVRC_REPEAT_OFF, IDB_AVRC_REPEAT_OFF_DOWN, IDB_AVRC_REPEAT_OFF_OVER};
constexpr Looks kRepeatOn{IDB_AVRC_REPEAT_ON, IDB_AVRC_REPEAT_ON_DOWN, IDB_AVRC_REPEAT_ON_OVER};

void Skin(CxSkinButton& button, const Looks& looks, UINT disabled = 0)
{
    button.SetSkin(looks.normal, looks.down, looks.over, disabled);
}

// Where the controls sit on the background (pixels; buttons and sliders take their bitmaps'
// sizes), whatever the dialog font makes of the template's units.
struct Place {
    int id, x, y, width, height;
};
constexpr int kPictureId = -1;
constexpr Place kLayout[] = {
    {kPictureId, 9, 8, 282, 66},        {IDC_AVRC_TITLE, 16, 12, 268, 18},  {IDC_AVRC_ARTIST, 16, 32, 268, 18},
    {IDC_AVRC_ALBUM, 16, 52, 268, 18},  {IDC_AVRC_POSITION, 15, 82, 0, 0},  {IDC_AVRC_PREVIOUS, 15, 100, 36, 30},
    {IDC_AVRC_PLAY, 55, 100, 36, 30},   {IDC_AVRC_STOP, 95, 100, 36, 30},   {IDC_AVRC_NEXT, 135, 100, 36, 30},
    {IDC_AVRC_SHUFFLE, 195, 100, 36, 30}, {IDC_AVRC_REPEAT, 235, 100, 36, 30}, {IDC_AVRC_MUTE, 15, 140, 36, 30},
    {IDC_AVRC_VOLUME, 60, 148, 0, 0},
};

// Player setting values: off 1; shuffle on 2 (all tracks), repeat on 3 (all tracks).
constexpr uint8_t kSettingOff = 1, kShuffleAll = 2, kRepeatAll = 3;
constexpr uint8_t kRepeatBit = 0x02, kShuffleBit = 0x04;

// The view the role holds: queues each call for the window and wakes it; dropping it closes
// the window on its own thread.
class PanelWindowView : public qxavrcp::PanelPoster {
public:
    PanelWindowView(std::shared_ptr<qxavrcp::PanelCallQueue> calls, HWND window)
        : PanelPoster(std::move(calls), [window] { ::PostMessageW(window, CAVRemoteControlDlg::kRunCalls, 0, 0); }),
          window_(window)
    {
    }
    ~PanelWindowView() override { ::PostMessageW(window_, CAVRemoteControlDlg::kClosePanel, 0, 0); }

private:
    HWND window_;
};

} // namespace

namespace qxavrcp {

std::unique_ptr<AvrcpPanelView> CreateRemoteControlPanel(AvrcpPanelActions& actions, CAVRemoteControlDlg** window)
{
    auto* panel = new CAVRemoteControlDlg(actions);
    if (!panel->Create(IDD_AV_REMOTE_CONTROL, nullptr)) {
        AppDebugTraceA("%s(Line %d) the panel's window could not be made \n", "CreateRemoteControlPanel", __LINE__);
        delete panel;
        return nullptr;
    }
    if (window)
        *window = panel;
    return std::make_unique<PanelWindowView>(panel->Calls(), panel->GetSafeHwnd());
}

} // namespace qxavrcp

BEGIN_MESSAGE_MAP(CAVCTaskbarIcon, CTaskbarIcon)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_TIMER()
END_MESSAGE_MAP()

void CAVCTaskbarIcon::OnLButtonDown(UINT, CPoint) { SetTimer(kDoubleClickTimer, 250); }

void CAVCTaskbarIcon::OnLButtonDblClk(UINT, CPoint)
{
    m_bDoubleClick = TRUE;
    if (m_hPanel)
        ::PostMessageW(m_hPanel, WM_COMMAND, ID_AVRC_TRAY_SHOW, 0);
}

void CAVCTaskbarIcon::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kDoubleClickTimer)
        return;
    KillTimer(kDoubleClickTimer);
    m_bDoubleClick = FALSE;
}

BEGIN_MESSAGE_MAP(CAVRemoteControlDlg, CDialog)
    ON_BN_CLICKED(IDC_AVRC_STOP, &CAVRemoteControlDlg::OnStop)
    ON_BN_CLICKED(IDC_AVRC_NEXT, &CAVRemoteControlDlg::OnNext)
    ON_BN_CLICKED(IDC_AVRC_PREVIOUS, &CAVRemoteControlDlg::OnPrevious)
    ON_BN_CLICKED(IDC_AVRC_PLAY, &CAVRemoteControlDlg::OnPlayPause)
    ON_BN_CLICKED(IDC_AVRC_SHUFFLE, &CAVRemoteControlDlg::OnShuffle)
    ON_BN_CLICKED(IDC_AVRC_REPEAT, &CAVRemoteControlDlg::OnRepeat)
    ON_BN_CLICKED(IDC_AVRC_MUTE, &CAVRemoteControlDlg::OnMute)
    ON_COMMAND(ID_AVRC_TRAY_SHOW, &CAVRemoteControlDlg::OnShowPanel)
    ON_COMMAND(ID_AVRC_SHOW_PANEL, &CAVRemoteControlDlg::OnShowPanel)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_QUERYDRAGICON, &CAVRemoteControlDlg::OnQueryDragIcon)
    ON_MESSAGE(WM_BITMAPSLIDER_MOVING, &CAVRemoteControlDlg::OnSliderMoving)
    ON_MESSAGE(WM_BITMAPSLIDER_MOVED, &CAVRemoteControlDlg::OnSliderMoved)
    ON_MESSAGE(CAVRemoteControlDlg::kRunCalls, &CAVRemoteControlDlg::OnRunCalls)
    ON_MESSAGE(CAVRemoteControlDlg::kClosePanel, &CAVRemoteControlDlg::OnClosePanel)
END_MESSAGE_MAP()

CAVRemoteControlDlg::CAVRemoteControlDlg(qxavrcp::AvrcpPanelActions& actions)
    : CDialog(IDD_AV_REMOTE_CONTROL),
      m_actions(actions),
      m_volumeDown(false, [this](uint16_t key, bool pressed) { m_actions.PressKey(key, pressed); }),
      m_volumeUp(true, [this](uint16_t key, bool pressed) { m_actions.PressKey(key, pressed); })
{
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_AV_REMOTE_CONTROL)
                          : ::LoadIconW(AfxFindResourceHandle(MAKEINTRESOURCEW(IDI_AV_REMOTE_CONTROL), RT_GROUP_ICON),
                                        MAKEINTRESOURCEW(IDI_AV_REMOTE_CONTROL));
}

CAVRemoteControlDlg::~CAVRemoteControlDlg() = default;

void CAVRemoteControlDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_AVRC_STOP, m_stop);
    DDX_Control(pDX, IDC_AVRC_NEXT, m_next);
    DDX_Control(pDX, IDC_AVRC_SHUFFLE, m_shuffle);
    DDX_Control(pDX, IDC_AVRC_PREVIOUS, m_previous);
    DDX_Control(pDX, IDC_AVRC_PLAY, m_playPause);
    DDX_Control(pDX, IDC_AVRC_MUTE, m_mute);
    DDX_Control(pDX, IDC_AVRC_REPEAT, m_repeat);
    DDX_Control(pDX, IDC_AVRC_VOLUME, m_volumeSlider);
    DDX_Control(pDX, IDC_AVRC_TITLE, m_banners[0]);
    DDX_Control(pDX, IDC_AVRC_ARTIST, m_banners[1]);
    DDX_Control(pDX, IDC_AVRC_ALBUM, m_banners[2]);
    DDX_Control(pDX, IDC_AVRC_POSITION, m_position);
}

BOOL CAVRemoteControlDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_background.LoadBitmap(IDB_AVRC_BACKGROUND);
    BITMAP bm{};
    if (m_background.m_hObject && m_background.GetBitmap(&bm))
        m_backgroundSize = CSize(bm.bmWidth, bm.bmHeight);
    // the client area is the background's size
    if (m_backgroundSize.cx > 0) {
        CRect window, client;
        GetWindowRect(&window);
        GetClientRect(&client);
        SetWindowPos(nullptr, 0, 0, window.Width() - client.Width() + m_backgroundSize.cx,
                     window.Height() - client.Height() + m_backgroundSize.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (const Place& place : kLayout)
        if (CWnd* control = place.id == kPictureId ? Picture() : GetDlgItem(place.id))
            control->SetWindowPos(nullptr, place.x, place.y, place.width, place.height,
                                  SWP_NOZORDER | SWP_NOACTIVATE | (place.width ? 0 : SWP_NOSIZE));
    Skin(m_stop, {IDB_AVRC_STOP, IDB_AVRC_STOP_DOWN, IDB_AVRC_STOP_OVER}, IDB_AVRC_STOP_OFF);
    Skin(m_next, {IDB_AVRC_NEXT, IDB_AVRC_NEXT, IDB_AVRC_NEXT_OVER});
    Skin(m_previous, {IDB_AVRC_PREVIOUS, IDB_AVRC_PREVIOUS, IDB_AVRC_PREVIOUS_OVER});
    Skin(m_playPause, kPlay);
    Skin(m_mute, kSound);
    Skin(m_shuffle, kShuffleOff);
    Skin(m_repeat, kRepeatOff);
    m_volumeSlider.SetBitmaps(IDB_AVRC_VOLUME_CHANNEL, IDB_AVRC_VOLUME_THUMB, IDB_AVRC_VOLUME_FILLED);
    m_volumeSlider.SetRange(kVolumeMin, kVolumeMax);
    m_volumeSlider.SetPageSize(10);
    m_volumeSlider.SetMargin(8, 0, 8, 0);
    m_volumeSlider.SetPos(30);
    m_position.SetBitmaps(IDB_AVRC_POSITION_CHANNEL, IDB_AVRC_POSITION_THUMB);
    m_position.SetRange(0, 100);
    m_position.SetPos(0);
    for (CBannerStatic& banner : m_banners)
        banner.SetBkColor(qxavrcp::kPanelTextBack);
    if (m_trayIcon.Create(0)) {
        m_trayIcon.SetPanel(m_hWnd);
        m_trayIcon.SetIcon(m_hIcon, FALSE);
        m_trayIcon.SetTooltipText(L"AVRemoteControl", FALSE);
    }
    m_nTimer = SetTimer(kPositionTimer, 1000);
    m_bSoundOn = TRUE;
    m_lVolume = qxavrcp::ReadPanelVolume();
    PlaceVolumeSlider();
    Skin(m_mute, kSound);
    for (CWnd* w : std::initializer_list<CWnd*>{&m_stop, &m_next, &m_shuffle, &m_previous, &m_playPause, &m_mute,
                                                &m_repeat, &m_position})
        w->Invalidate();
    return TRUE;
}

void CAVRemoteControlDlg::OnDestroy()
{
    if (m_nTimer)
        KillTimer(m_nTimer);
    m_nTimer = 0;
    if (m_trayIcon.GetSafeHwnd()) {
        if (m_trayIcon.IsShown())
            m_trayIcon.Hide();
        m_trayIcon.DestroyWindow();
    }
    CDialog::OnDestroy();
}

LRESULT CAVRemoteControlDlg::OnRunCalls(WPARAM, LPARAM)
{
    m_calls->RunAll(*this);
    return 0;
}

LRESULT CAVRemoteControlDlg::OnClosePanel(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

void CAVRemoteControlDlg::PlaceVolumeSlider()
{
    m_volumeSlider.SetPos(qxavrcp::SliderPositionForVolume(m_lVolume, kVolumeMin, kVolumeMax));
}

void CAVRemoteControlDlg::ApplyVolume(long volume)
{
    if (volume < qxavrcp::kSilentVolume || volume > 0)
        return;
    m_actions.ApplyVolume(volume);
}

void CAVRemoteControlDlg::SendKey(uint16_t key)
{
    m_actions.PressKey(key, true);
    m_actions.PressKey(key, false);
}

void CAVRemoteControlDlg::ShowPanel(bool show)
{
    if (!show) {
        if (m_trayIcon.IsShown())
            m_trayIcon.Hide();
        ShowWindow(SW_HIDE);
        return;
    }
    m_bSoundOn = TRUE;
    m_lVolume = qxavrcp::ReadPanelVolume();
    PlaceVolumeSlider();
    Skin(m_mute, kSound);
    if (!m_trayIcon.IsShown())
        m_trayIcon.Show();
    OnShowPanel();
}

void CAVRemoteControlDlg::OnShowPanel()
{
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
}

void CAVRemoteControlDlg::SetTitle(const std::wstring& title) { SetWindowText(title.c_str()); }

void CAVRemoteControlDlg::ShowPlayStatus(uint8_t status)
{
    if (status == AVRCP_PLAY_PLAYING)
        ApplyVolume(m_bSoundOn ? m_lVolume : qxavrcp::kSilentVolume);
    m_playStatus = status;
    m_bPlayLook = status != AVRCP_PLAY_PLAYING;
    Skin(m_playPause, m_bPlayLook ? kPlay : kPause);
    m_stop.EnableWindow(TRUE);
    if (status == AVRCP_PLAY_STOPPED) {
        m_positionMs = 0;
        m_position.SetPos(0);
        m_stop.EnableWindow(FALSE);
    }
}

void CAVRemoteControlDlg::ShowMediaText(const std::wstring& text, uint8_t attribute)
{
    if (attribute < AVRCP_MEDIA_TITLE || attribute > AVRCP_MEDIA_ALBUM)
        return;
    const qxavrcp::PanelTexts::Change change = m_texts.Show(attribute, text);
    if (change == qxavrcp::PanelTexts::Change::Expand)
        SetCompact(false);
    CBannerStatic& banner = m_banners[attribute - 1];
    banner.RemoveAll();
    banner.SetScrollSpeed(qxavrcp::BannerSpeedFor(text));
    banner.SetBkColor(qxavrcp::kPanelTextBack);
    banner.AddString(text.c_str(), qxavrcp::kPanelText, qxavrcp::kPanelTextBack);
    banner.RestartScroll();
    if (change == qxavrcp::PanelTexts::Change::Compact)
        SetCompact(true);
}

void CAVRemoteControlDlg::SetCompact(bool compact)
{
    if (bool(m_bCompact) == compact)
        return;
    CWnd* picture = Picture();
    CRect pictureRect(0, 0, 0, 0);
    if (picture)
        picture->GetWindowRect(&pictureRect);
    const int shift = compact ? -pictureRect.Height() : pictureRect.Height();
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + shift, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int show = compact ? SW_HIDE : SW_SHOW;
    if (picture)
        picture->ShowWindow(show);
    for (CBannerStatic& banner : m_banners)
        banner.ShowWindow(show);
    for (int id : {IDC_AVRC_STOP, IDC_AVRC_NEXT, IDC_AVRC_SHUFFLE, IDC_AVRC_PREVIOUS, IDC_AVRC_PLAY, IDC_AVRC_MUTE,
                   IDC_AVRC_REPEAT, IDC_AVRC_VOLUME, IDC_AVRC_POSITION}) {
        CWnd* control = GetDlgItem(id);
        if (!control)
            continue;
        CRect r;
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        control->SetWindowPos(nullptr, r.left, r.top + shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_bCompact = compact;
    Invalidate();
}

CWnd* CAVRemoteControlDlg::Picture() const
{
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        if (LOWORD(child->GetDlgCtrlID()) == 0xFFFF)
            return child;
    return nullptr;
}

void CAVRemoteControlDlg::SetPositionRange(int32_t start, int32_t end)
{
    if (start < 0 || end < 0 || end < start)
        return;
    m_position.SetRange(start, end, TRUE);
    m_rangeStart = start;
    m_rangeEnd = end;
}

void CAVRemoteControlDlg::ShowPosition(int32_t position)
{
    if (position < m_rangeStart || position > m_rangeEnd)
        return;
    const int32_t moved = position - m_positionMs;
    m_positionMs = position;
    if (moved != 0 && moved > -500 && moved < 500)
        return;
    m_position.SetPos(position);
}

void CAVRemoteControlDlg::ShowToggle(CxSkinButton& button, bool on, bool shuffle)
{
    if (shuffle)
        Skin(button, on ? kShuffleOn : kShuffleOff);
    else
        Skin(button, on ? kRepeatOn : kRepeatOff);
}

void CAVRemoteControlDlg::ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle)
{
    if (mask & kRepeatBit) {
        m_repeat.EnableWindow(TRUE);
        m_nRepeatToggle = repeat == kSettingOff ? 0 : 1;
        ShowToggle(m_repeat, m_nRepeatToggle == 1, false);
    }
    if (mask & kShuffleBit) {
        m_shuffle.EnableWindow(TRUE);
        m_nShuffleToggle = shuffle == kSettingOff ? 0 : 1;
        ShowToggle(m_shuffle, m_nShuffleToggle == 1, true);
    }
}

void CAVRemoteControlDlg::OnStop() { SendKey(AVRCP_PANEL_STOP); }
void CAVRemoteControlDlg::OnNext() { SendKey(AVRCP_PANEL_FORWARD); }
void CAVRemoteControlDlg::OnPrevious() { SendKey(AVRCP_PANEL_BACKWARD); }

void CAVRemoteControlDlg::OnPlayPause() { SendKey(qxavrcp::PlayPauseKey(m_actions.MetadataAnswered(), m_bPlayLook)); }

void CAVRemoteControlDlg::OnShuffle()
{
    m_nShuffleToggle = m_nShuffleToggle ? 0 : 1;
    ShowToggle(m_shuffle, m_nShuffleToggle == 1, true);
    qxavrcp::PlayerSettings s{};
    s.mask = kShuffleBit;
    s.shuffle = m_nShuffleToggle ? kShuffleAll : kSettingOff;
    m_actions.SetPlayerSetting(s);
}

void CAVRemoteControlDlg::OnRepeat()
{
    m_nRepeatToggle = m_nRepeatToggle ? 0 : 1;
    ShowToggle(m_repeat, m_nRepeatToggle == 1, false);
    qxavrcp::PlayerSettings s{};
    s.mask = kRepeatBit;
    s.repeat = m_nRepeatToggle ? kRepeatAll : kSettingOff;
    m_actions.SetPlayerSetting(s);
}

void CAVRemoteControlDlg::OnMute()
{
    if (m_bSoundOn) {
        Skin(m_mute, kMuted);
        ApplyVolume(qxavrcp::kSilentVolume);
    } else {
        Skin(m_mute, kSound);
        ApplyVolume(m_lVolume);
    }
    m_bSoundOn = !m_bSoundOn;
    qxavrcp::WritePanelValue(qxavrcp::kPanelMuteValue, m_bSoundOn ? 1u : 0u);
}

LRESULT CAVRemoteControlDlg::OnSliderMoving(WPARAM wParam, LPARAM lParam)
{
    if (int(wParam) != IDC_AVRC_VOLUME)
        return 0;
    if (m_bSoundOn)
        ApplyVolume(qxavrcp::VolumeForSliderPosition(int(lParam)));
    else
        OnMute();
    return 0;
}

LRESULT CAVRemoteControlDlg::OnSliderMoved(WPARAM wParam, LPARAM lParam)
{
    if (int(wParam) != IDC_AVRC_VOLUME)
        return 0;
    m_lVolume = qxavrcp::VolumeForSliderPosition(int(lParam));
    qxavrcp::WritePanelValue(qxavrcp::kPanelVolumeValue, uint32_t(m_lVolume));
    if (m_bSoundOn)
        ApplyVolume(m_lVolume);
    return 0;
}

void CAVRemoteControlDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kPositionTimer)
        return;
    if (m_playStatus == AVRCP_PLAY_PLAYING && m_rangeEnd != 0)
        ShowPosition(m_positionMs + 1000);
}

BOOL CAVRemoteControlDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    if (!m_background.m_hObject) {
        pDC->FillSolidRect(&client, qxavrcp::kPanelTextBack);
        return TRUE;
    }
    CDC memory;
    memory.CreateCompatibleDC(pDC);
    HGDIOBJ old = memory.SelectObject(m_background.m_hObject);
    pDC->BitBlt(0, 0, m_backgroundSize.cx, m_backgroundSize.cy, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
    return TRUE;
}

void CAVRemoteControlDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, WPARAM(dc.m_hDC), 0);
        CRect client;
        GetClientRect(&client);
        const int x = (client.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        ::DrawIcon(dc.m_hDC, x, y, m_hIcon);
        return;
    }
    CDialog::OnPaint();
}

LRESULT CAVRemoteControlDlg::OnQueryDragIcon(WPARAM, LPARAM) { return LRESULT(m_hIcon); }
