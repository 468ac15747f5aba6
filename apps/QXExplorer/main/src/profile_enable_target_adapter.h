#pragma once
// What the profile-enable passes ask of the profile manager: the HID host and the rows of the
// profile-server table.

#include "stack/stack_threads.h"

class CFrameStack;

class ProfileEnableTargetAdapter : public ProfileEnableTarget {
public:
    explicit ProfileEnableTargetAdapter(CFrameStack& stack) : stack_(stack) {}

    void EnableHidHost() override;
    unsigned RowCount() override;
    void EnableRow(unsigned row) override;

private:
    CFrameStack& stack_;
};
