#include "popup_notifier.h"

#include "registered_messages.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

namespace {

std::vector<WPARAM> NotesTo(CRecordingWnd& owner)
{
    PumpPending();
    std::vector<WPARAM> notes;
    for (const auto& s : owner.seen)
        if (s.message == QXWM_POPUPNOTIFIER_NOTIFY)
            notes.push_back(s.wParam);
    owner.seen.clear();
    return notes;
}

TEST(PopupNotifier, HideOnlyWhileShownThenCloseFinishes)
{
    CRecordingWnd owner;
    ASSERT_TRUE(owner.CreateHidden());
    CPopupNotifier popup;
    ASSERT_TRUE(popup.Create(&owner, L"Phone Connected"));
    EXPECT_EQ(popup.m_strText, L"Phone Connected");

    popup.Hide();  // not shown: nothing happens
    EXPECT_TRUE(NotesTo(owner).empty());

    popup.Show(60000);
    EXPECT_EQ(popup.m_nState, CPopupNotifier::StateShown);
    popup.Hide();
    EXPECT_EQ(popup.m_nState, CPopupNotifier::StateHidden);
    EXPECT_FALSE(popup.IsWindowVisible());
    EXPECT_EQ(NotesTo(owner), std::vector<WPARAM>{2});

    popup.Show(60000);
    popup.Close();
    EXPECT_EQ(popup.m_nState, CPopupNotifier::StateFinished);
    EXPECT_EQ(NotesTo(owner), std::vector<WPARAM>{2});
    popup.DestroyWindow();
    owner.DestroyWindow();
}

TEST(PopupNotifier, TimeUpAsksTheOwner)
{
    CRecordingWnd owner;
    ASSERT_TRUE(owner.CreateHidden());
    CPopupNotifier popup;
    ASSERT_TRUE(popup.Create(&owner, L"Transfer Complete"));
    popup.Show(10);
    DWORD start = ::GetTickCount();
    std::vector<WPARAM> notes;
    while (notes.empty() && ::GetTickCount() - start < 30000) {
        ::Sleep(20);
        notes = NotesTo(owner);
    }
    EXPECT_EQ(notes, std::vector<WPARAM>{1});
    popup.DestroyWindow();
    owner.DestroyWindow();
}

} // namespace
