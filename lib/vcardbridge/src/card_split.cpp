#include "card_split.h"

#include <cstring>

namespace vcbridge {

void SplitCards(std::string text, const std::function<void(char* card)>& import)
{
    static const char kBegin[] = "BEGIN:VCARD";
    if (text.empty())
        return;
    size_t start = 0;
    // what stands before the first card travels with it
    const size_t first = text.find(kBegin);
    for (;;) {
        const size_t from = start == 0 && first != std::string::npos ? first + 1 : start + 1;
        const size_t next = text.find(kBegin, from);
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
