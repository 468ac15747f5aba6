#include "card_split.h"

#include <cstring>

namespace vcbridge {

void SplitCards(std::string text, const std::function<void(char* card)>& import)
{
    static const char kBegin[] = "BEGIN:VCARD";
    if (text.empty())
        return;
    // what stands before the first card is no card: the store reads a card from its BEGIN line
    // on, and refuses a text that holds none
    const size_t first = text.find(kBegin);
    size_t start = first == std::string::npos ? 0 : first;
    for (;;) {
        const size_t next = text.find(kBegin, start + 1);
        if (next == std::string::npos) {
            import(&text[start]);
            return;
        }
        text[next] = '\0';
        import(&text[start]);
        text[next] = 'B';
        start = next;
    }
}

} // namespace vcbridge
