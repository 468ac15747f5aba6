/*
 * Decides which packets follow from a player event or a remote request, depending on whether
 * playback is stopped, playing or paused. Dispatch picks the handler for the current state; the
 * handler sends its packets in a fixed order and sets the next state. Start must run first,
 * because events in UNKNOWN are logged at most and dropped. One recursive lock covers the state
 * and a whole dispatch, so reports from different threads do not mix, while the same thread may
 * enter again during a send.
 */
#include "mediaremote/play_state.h"

#include "main_window_records.h"
#include "seams/clock.h"

namespace mediaremote {

PlayStateMachine::PlayStateMachine(MetadataSender& sender, PlayerAccess& player, PlayerProcess& process, Log log)
    : sender_(sender), player_(player), process_(process), log_(std::move(log))
{
}

void PlayStateMachine::Start()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // While the masks go out the state is UNKNOWN, so an event arriving then sends nothing
        // ahead of them.
        state_ = UNKNOWN;
    }
    sender_.SendEventMask();
    sender_.SendPlayerMask();
    sender_.SendAttributeMask();
    sender_.SendPlayPosition(0, 0);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    state_ = STOPPED;
}

void PlayStateMachine::Finish()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Set before sending, so an event handled on this thread during a send already meets STOPPED.
    state_ = STOPPED;
    ClearMediaInfo();
    sender_.SendPlayStatus(AVRCP_PLAY_STOPPED);
    sender_.SendPlayPosition(0, 0);
    sender_.SendTrack();
}

MetadataState PlayStateMachine::State()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return state_;
}

void PlayStateMachine::SendSettings() { sender_.SendPlayerSettings(player_.ReadSettings()); }

void PlayStateMachine::MediaInfo() { sender_.SendMediaInfo(player_.ReadMediaInfo()); }

void PlayStateMachine::ClearMediaInfo() { sender_.SendMediaInfo(EmptyMediaInfoSet()); }

// Both values start at 0, which is what goes out if the player cannot answer and leaves them
// unset.
void PlayStateMachine::ReadAndSendPosition()
{
    uint32_t position = 0, length = 0;
    player_.ReadPosition(&position, &length);
    sender_.SendPlayPosition(position, length);
}

// Announces an item's length with its position at the start, whatever position the player reports.
void PlayStateMachine::SendZeroPositionWithLength()
{
    uint32_t position = 0, length = 0;
    player_.ReadPosition(&position, &length);
    sender_.SendPlayPosition(0, length);
}

// Leaves state_ alone; a caller that means a real stop sets the state itself.
void PlayStateMachine::SendCleared()
{
    ClearMediaInfo();
    sender_.SendPlayPosition(0, 0);
    sender_.SendPlayStatus(AVRCP_PLAY_STOPPED);
}

void PlayStateMachine::SendPlaying()
{
    sender_.SendPlayStatus(AVRCP_PLAY_PLAYING);
    ReadAndSendPosition();
    sender_.SendTrack();
}

// Called first by each state handler, so these two requests behave alike in STOPPED, PLAYING and
// PAUSED. A clear keeps the state: if the controller returns during playback, its report request
// is still answered as playing.
bool PlayStateMachine::OnEventOfEveryState(const PlayerEvent& event)
{
    switch (event.code) {
    case EVENT_CLEAR:
        SendCleared();
        return true;
    case EVENT_SET_MODES:
        // 1 means off and any other value counts as on: repeat 3 with shuffle 1 sets loop and
        // clears shuffle. Nothing is sent to the remote side here.
        player_.SetModes(event.repeat != 1, event.shuffle != 1);
        return true;
    default:
        return false;
    }
}

// Delays the first play of the process; the flag is cleared before the wait, so later plays go
// straight through.
void PlayStateMachine::EarlyPlayCheck()
{
    if (!process_.firstPlay)
        return;
    process_.firstPlay = false;
    // the remote side misses a report sent too soon after the player started
    const uint64_t elapsed = seams::NowMs() - process_.startTickMs;
    // Elapsed 3500 ms needs no wait, 2500 ms waits 1000 more, and 500 ms waits 2000. The lock is
    // held meanwhile, so other threads' events queue behind this one.
    if (elapsed > 3000)
        return;
    seams::SleepMs(elapsed > 2000 ? 1000 : 2000);
}

void PlayStateMachine::Dispatch(const PlayerEvent& event)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    switch (state_) {
    case STOPPED:
        if (log_)
            log_("Metadata state:STOPPED.\n");
        OnStopped(event);
        break;
    case PLAYING:
        if (log_)
            log_("Metadata state:PLAYING.\n");
        OnPlaying(event);
        break;
    case PAUSED:
        if (log_)
            log_("Metadata state:PAUSED.\n");
        OnPaused(event);
        break;
    // Start has not finished yet, so the event is dropped and not kept for later.
    case UNKNOWN:
        if (log_)
            log_("Metadata state:UNKNOWN.\n");
        break;
    default:
        if (log_)
            log_("Metadata state:default.\n");
        break;
    }
}

void PlayStateMachine::OnStopped(const PlayerEvent& event)
{
    if (OnEventOfEveryState(event))
        return;
    switch (event.code) {
    case EVENT_PLAY:
        EarlyPlayCheck();
        // Changed before the packets go out, so an event handled on this thread during a send is
        // treated as PLAYING.
        state_ = PLAYING;
        MediaInfo();
        sender_.SendTrack();
        // The new item is announced at position 0 first; the player's real position follows once
        // the playing status is out.
        SendZeroPositionWithLength();
        sender_.SendPlayStatus(AVRCP_PLAY_PLAYING);
        ReadAndSendPosition();
        break;
    case EVENT_STOP:
        state_ = STOPPED;
        sender_.SendPlayStatus(AVRCP_PLAY_STOPPED);
        break;
    case EVENT_PAUSE:
        state_ = PAUSED;
        sender_.SendPlayStatus(AVRCP_PLAY_PAUSED);
        break;
    case EVENT_POSITION:
        ReadAndSendPosition();
        break;
    case EVENT_CURRENT_ITEM:
        MediaInfo();
        break;
    // The answer to a newly connected controller: media and settings from the player, but position
    // 0 of 0, since nothing is playing.
    case EVENT_REPORT_ALL:
        MediaInfo();
        SendSettings();
        sender_.SendPlayPosition(0, 0);
        sender_.SendPlayStatus(AVRCP_PLAY_STOPPED);
        break;
    default:
        break;
    }
}

void PlayStateMachine::OnPlaying(const PlayerEvent& event)
{
    if (OnEventOfEveryState(event))
        return;
    switch (event.code) {
    // A play with no stop between is reported as a restart: stopped, the media and position, then
    // playing with position and track. The state stays PLAYING.
    case EVENT_PLAY:
        sender_.SendPlayStatus(AVRCP_PLAY_STOPPED);
        MediaInfo();
        ReadAndSendPosition();
        SendPlaying();
        break;
    case EVENT_STOP:
        state_ = STOPPED;
        // A stop out of PLAYING also clears the media and position, whereas in PAUSED or STOPPED
        // just the status is sent.
        SendCleared();
        break;
    case EVENT_PAUSE:
        sender_.SendPlayStatus(AVRCP_PLAY_PAUSED);
        ReadAndSendPosition();
        state_ = PAUSED;
        break;
    case EVENT_POSITION:
        // Uses the values the event carries, which PositionChange has just read, and saves a
        // second query of the player.
        sender_.SendPlayPosition(event.position, event.length);
        break;
    case EVENT_CURRENT_ITEM:
        MediaInfo();
        break;
    case EVENT_REPORT_ALL:
        MediaInfo();
        SendSettings();
        ReadAndSendPosition();
        SendPlaying();
        break;
    default:
        break;
    }
}

void PlayStateMachine::OnPaused(const PlayerEvent& event)
{
    if (OnEventOfEveryState(event))
        return;
    switch (event.code) {
    // Resuming sends the media again, because the item may have changed during the pause.
    case EVENT_PLAY:
        MediaInfo();
        SendPlaying();
        state_ = PLAYING;
        break;
    case EVENT_STOP:
        state_ = STOPPED;
        sender_.SendPlayStatus(AVRCP_PLAY_STOPPED);
        break;
    // A repeated pause sends the track count and the status again, without the position.
    case EVENT_PAUSE:
        sender_.SendTrack();
        sender_.SendPlayStatus(AVRCP_PLAY_PAUSED);
        break;
    case EVENT_POSITION:
        ReadAndSendPosition();
        break;
    // A new item chosen during a pause starts at position 0 and gets a new track count, but no
    // status, since it is still paused.
    case EVENT_CURRENT_ITEM:
        MediaInfo();
        SendZeroPositionWithLength();
        sender_.SendTrack();
        break;
    case EVENT_REPORT_ALL:
        MediaInfo();
        SendSettings();
        sender_.SendPlayStatus(AVRCP_PLAY_PAUSED);
        ReadAndSendPosition();
        break;
    default:
        break;
    }
}

// Translates the main program's bytes into an event without acting on it. On false, *event is
// unchanged and must not be dispatched.
bool ReadMetadataEvent(const uint8_t* data, size_t size, PlayerEvent* event, bool* sleepFirst)
{
    if (!data || size < 1)
        return false;
    *sleepFirst = false;
    switch (data[MetadataEventRecord::kEvent]) {
    case METADATA_CONTROLLER_CONNECTED:
        *event = PlayerEvent{EVENT_REPORT_ALL};
        *sleepFirst = true;
        return true;
    case METADATA_CONTROLLER_DISCONNECTED:
        *event = PlayerEvent{EVENT_CLEAR};
        return true;
    case METADATA_PLAYER_SETTINGS:
        // This request alone carries data behind the event byte, so the size is checked before
        // shuffle and repeat are read.
        if (size < sizeof(MetadataEventRecord))
            return false;
        *event = PlayerEvent{EVENT_SET_MODES, data[MetadataEventRecord::kShuffle], data[MetadataEventRecord::kRepeat]};
        return true;
    default:
        return false;
    }
}

} // namespace mediaremote
