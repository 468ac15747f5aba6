// The main program's command-window payloads and the player's values, as the plug-in takes
// them: read, dispatched through the state machine with a player that answers from the input.
#include "mediaremote/play_state.h"
#include "mediaremote/player_values.h"

#include "text_convert.h"

#include <cstring>
#include <string>

using namespace mediaremote;

namespace {

struct NullSink : PacketSink {
    void Send(const MetadataPacket&) override {}
};

struct InputPlayer : PlayerAccess {
    std::wstring text;
    double seconds = 0;
    MediaInfoSet ReadMediaInfo() override
    {
        MediaInfoSet set = EmptyMediaInfoSet();
        for (size_t i = 0; i < set.size(); ++i)
            set[i].value = text.substr(0, kMediaValueUnits);
        return set;
    }
    void ReadPosition(uint32_t* position, uint32_t* length) override
    {
        *position = PositionMilliseconds(seconds);
        *length = DurationMilliseconds(text);
    }
    std::array<uint8_t, 4> ReadSettings() override { return {3, 1, 2, 1}; }
    void SetModes(bool, bool) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NullSink sink;
    InputPlayer player;
    PlayerProcess process;
    process.firstPlay = false;
    MetadataSender sender(sink);
    PlayStateMachine machine(sender, player, process);
    if (size >= sizeof(double))
        std::memcpy(&player.seconds, data, sizeof(double));
    for (size_t i = 0; i + 1 < size; i += 2)
        player.text.push_back(wchar_t(data[i] | data[i + 1] << 8));
    (void)text::WideToUtf8Prefix(player.text, 127);
    machine.Start();
    // the payload in every state the machine reaches
    for (size_t i = 0; i < size; ++i) {
        PlayerEvent event;
        bool sleepFirst = false;
        if (ReadMetadataEvent(data + i, size - i, &event, &sleepFirst))
            machine.Dispatch(event);
        else
            machine.Dispatch(PlayerEvent{uint8_t(data[i] % 12)});
    }
    machine.Finish();
    return 0;
}
