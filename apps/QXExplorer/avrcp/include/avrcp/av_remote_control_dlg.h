#pragma once
// The AV remote control panel (template 388): the remote player's texts, play state,
// position and settings as the role reports them; its buttons send pass-through keys and
// player settings to the remote, its volume slider and mute button set the PC's A2DP sink
// capture graph. It has its own tray icon. The role reaches it only through the view that
// CreateRemoteControlPanel returns, which queues every call for the window's thread.

#include "avrcp/avrcp_profile.h"
#include "avrcp/panel_controls.h"
#include "avrcp/panel_logic.h"
#include "avrcp/panel_poster.h"
#include "bt_avrcp_layout.h"
#include "taskbar_icon.h"

#include <memory>

class CAVRemoteControlDlg;

namespace qxavrcp {

// What the panel's buttons and volume ask of the program; called on the panel's thread.
class AvrcpPanelActions {
public:
    virtual ~AvrcpPanelActions() = default;
    virtual void PressKey(uint16_t key, bool pressed) = 0;
    virtual void SetPlayerSetting(const PlayerSettings& settings) = 0;
    virtual bool MetadataAnswered() = 0;
    // IBasicAudio::put_Volume of the A2DP sink capture graph; false without one.
    virtual bool ApplyVolume(long volume) = 0;
};

// A hidden panel, made on the calling thread (the one that pumps its messages); null when
// the window cannot be made. Dropping the view destroys the window on its own thread.
// window (tests) receives the panel's window object.
std::unique_ptr<AvrcpPanelView> CreateRemoteControlPanel(AvrcpPanelActions& actions,
                                                         CAVRemoteControlDlg** window = nullptr);

constexpr COLORREF kPanelTextBack = RGB(0x60, 0x6A, 0x85);
constexpr COLORREF kPanelText = RGB(0, 0xFF, 0);

} // namespace qxavrcp

// The panel's tray icon: a double-click shows the panel.
class CAVCTaskbarIcon : public CTaskbarIcon {
public:
    void SetPanel(HWND panel) { m_hPanel = panel; }
    BOOL IsDoubleClicked() const { return m_bDoubleClick; }

protected:
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT, CPoint) {}
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    DECLARE_MESSAGE_MAP()

private:
    HWND m_hPanel = nullptr;
    BOOL m_bDoubleClick = FALSE;
};

class CAVRemoteControlDlg : public CDialog, public qxavrcp::AvrcpPanelView {
public:
    explicit CAVRemoteControlDlg(qxavrcp::AvrcpPanelActions& actions);
    ~CAVRemoteControlDlg() override;

    // AvrcpPanelView, on the window's thread
    void ShowPanel(bool show) override;
    void SetTitle(const std::wstring& title) override;
    void ShowPlayStatus(uint8_t status) override;
    void ShowMediaText(const std::wstring& text, uint8_t attribute) override;
    void SetPositionRange(int32_t start, int32_t end) override;
    void ShowPosition(int32_t position) override;
    void ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle) override;

    const std::shared_ptr<qxavrcp::PanelCallQueue>& Calls() const { return m_calls; }
    // What tests read.
    BOOL IsCompact() const { return m_bCompact; }
    BOOL IsSoundOn() const { return m_bSoundOn; }
    BOOL IsPlayLook() const { return m_bPlayLook; }
    long GetVolume() const { return m_lVolume; }
    int GetShownPosition() const { return m_position.GetPos(); }
    CBitmapSlider& VolumeSlider() { return m_volumeSlider; }
    CBannerStatic& Banner(int attribute) { return m_banners[attribute - 1]; }
    CAVCTaskbarIcon& TrayIcon() { return m_trayIcon; }

    static constexpr UINT kRunCalls = WM_APP + 0x4B2;
    static constexpr UINT kClosePanel = WM_APP + 0x4B3;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override { delete this; }
    void OnOK() override {}
    void OnCancel() override { ShowWindow(SW_HIDE); }

    afx_msg void OnStop();
    afx_msg void OnNext();
    afx_msg void OnPrevious();
    afx_msg void OnPlayPause();
    afx_msg void OnShuffle();
    afx_msg void OnRepeat();
    afx_msg void OnMute();
    afx_msg void OnShowPanel();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    afx_msg LRESULT OnSliderMoving(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSliderMoved(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRunCalls(WPARAM, LPARAM);
    afx_msg LRESULT OnClosePanel(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void SendKey(uint16_t key);
    void ApplyVolume(long volume);
    void PlaceVolumeSlider();
    void SetCompact(bool compact);
    // the picture behind the texts (the template's control without an id)
    CWnd* Picture() const;
    void ShowToggle(CxSkinButton& button, bool on, bool shuffle);

    qxavrcp::AvrcpPanelActions& m_actions;
    std::shared_ptr<qxavrcp::PanelCallQueue> m_calls = std::make_shared<qxavrcp::PanelCallQueue>();
    qxavrcp::PanelTexts m_texts;
    UINT_PTR m_nTimer = 0;
    BOOL m_bCompact = FALSE;
    HICON m_hIcon = nullptr;
    BOOL m_bPlayLook = TRUE;
    BOOL m_bSoundOn = TRUE;
    int m_nShuffleToggle = 1;
    int m_nRepeatToggle = 1;
    CAVCTaskbarIcon m_trayIcon;
    CBitmap m_background;
    CSize m_backgroundSize;
    int32_t m_rangeStart = 0, m_rangeEnd = 0, m_positionMs = 0;
    uint8_t m_playStatus = AVRCP_PLAY_STOPPED;
    long m_lVolume = 0;
    CxSkinButton m_stop, m_next, m_shuffle, m_previous, m_playPause, m_mute, m_repeat;
    CBitmapSlider m_volumeSlider, m_position;
    CBannerStatic m_banners[3];
    CxSkinButtonVolume m_volumeDown, m_volumeUp;
};
