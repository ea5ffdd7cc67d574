// Each message goes out in a single send, with no terminator and no length field, so the
// boundaries are recovered from the prefixes alone:
//
//   chat  := "kkkkk" text            text is any bytes up to the end of what has arrived
//   fleet := "tablica" cell{100}     107 bytes; a cell is any byte ('a' is a mast)
//   shot  := "000" column row        row is "10" or one byte: 5 or 6 bytes
//
// Read at the start of the pending bytes, first rule that applies wins:
//   "tablica"  waits until all 100 cells are here.
//   "000"      waits for the column and one row byte. A "1" that is the last byte here is row 1;
//              a "0" after it makes row 10, unless "000" (the next shot) starts at that "0":
//              then the byte after those zeros tells row 1 (a letter) from row 10 ("0"),
//              and the shot waits until that byte is here.
//   "kkkkk"    takes everything pending. The one exception is a whole fleet ("tablica" and 100
//              cells of 'a' or 'b') ending exactly at the end: the peer's placement can share a
//              receive with its last line of chat, so it is split off and delivered next.
//   a beginning of one of the prefixes ("kk", "tabl", "00") waits for more;
//   any other byte is noise and is dropped on its own, so a message behind it is still found.
//
// Pending bytes never exceed kCapacity; Append drops what does not fit. A receive is at most
// 1024 bytes and the game drains after every append, so in play this never happens.
#include "WireFramer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kChat = kChatPrefix;
constexpr std::string_view kFleet = kFleetPrefix;
constexpr std::string_view kShot = kShotPrefix;
constexpr int kFleetLength = kFleetMessageLength;
constexpr int kShortShot = int(kShot.size()) + 2;

// A chat that fills the whole buffer must still fit in a message, text and terminator.
static_assert(CWireFramer::kCapacity - int(kChat.size()) <= WireMessage::kMaxText);
static_assert(kFleetLength <= CWireFramer::kCapacity);

enum class Match { Full, Partial, None };

Match MatchPrefix(std::string_view bytes, std::string_view prefix)
{
    const size_t nCompared = std::min(bytes.size(), prefix.size());
    if (bytes.substr(0, nCompared) != prefix.substr(0, nCompared))
        return Match::None;
    return nCompared == prefix.size() ? Match::Full : Match::Partial;
}

// Only a fleet the game itself could have sent is split off a chat; a looser test would cut
// ordinary text that merely ends in something fleet-shaped.
bool IsPlacedFleet(std::string_view bytes)
{
    return bytes.size() == size_t(kFleetLength) && bytes.starts_with(kFleet) &&
           std::all_of(bytes.begin() + kFleet.size(), bytes.end(),
                       [](char c) { return c == kFleetMastCell || c == kFleetWaterCell; });
}

// `bytes` starts with a shot prefix and holds at least kShortShot bytes; 0 means wait.
// A "0" after row "1" makes row 10 unless the next shot's "000" starts there. When three
// zeros follow the "1", the byte after them decides: a letter means row 1 and the next shot,
// another "0" means row 10 followed by the next shot's "000".
int ShotLength(std::string_view bytes)
{
    if (bytes[4] != '1' || bytes.size() < 6 || bytes[5] != '0')
        return kShortShot;
    if (bytes.substr(5, kShot.size()) != kShot)
        return kShortShot + 1;
    if (bytes.size() < 9)
        return 0;
    return bytes[8] == '0' ? kShortShot + 1 : kShortShot;
}

struct Frame {
    enum Verdict { Wait, Drop, Take } verdict = Wait;
    WireKind kind = WireKind::Chat;
    int nPrefix = 0;
    int nLength = 0;
};

Frame FrameAt(std::string_view bytes)
{
    const int nBytes = int(bytes.size());
    const Match fleet = MatchPrefix(bytes, kFleet);
    if (fleet == Match::Full) {
        if (nBytes < kFleetLength)
            return {};
        return {Frame::Take, WireKind::Fleet, int(kFleet.size()), kFleetLength};
    }
    const Match shot = MatchPrefix(bytes, kShot);
    if (shot == Match::Full) {
        const int nShot = nBytes < kShortShot ? 0 : ShotLength(bytes);
        if (nShot == 0)
            return {};
        return {Frame::Take, WireKind::Shot, int(kShot.size()), nShot};
    }
    const Match chat = MatchPrefix(bytes, kChat);
    if (chat == Match::Full) {
        const int nFleetStart = nBytes - kFleetLength;
        const bool bFleetAtEnd =
            nFleetStart >= int(kChat.size()) && IsPlacedFleet(bytes.substr(size_t(nFleetStart)));
        return {Frame::Take, WireKind::Chat, int(kChat.size()), bFleetAtEnd ? nFleetStart : nBytes};
    }
    if (fleet == Match::Partial || shot == Match::Partial || chat == Match::Partial)
        return {};
    return {Frame::Drop};
}

}  // namespace

void CWireFramer::Append(const char* pBytes, int nCount)
{
    const int nKept = std::clamp(nCount, 0, kCapacity - m_nPending);
    if (nKept > 0)
        std::memcpy(m_pending.data() + m_nPending, pBytes, size_t(nKept));
    m_nPending += nKept;
}

bool CWireFramer::Next(WireMessage* pMessage)
{
    const std::string_view pending(m_pending.data(), size_t(m_nPending));
    for (int nStart = 0; nStart < m_nPending; ++nStart) {
        const Frame frame = FrameAt(pending.substr(size_t(nStart)));
        if (frame.verdict == Frame::Drop)
            continue;
        if (frame.verdict == Frame::Wait) {
            Consume(nStart);
            return false;
        }
        const std::string_view payload =
            pending.substr(size_t(nStart + frame.nPrefix), size_t(frame.nLength - frame.nPrefix));
        pMessage->kind = frame.kind;
        pMessage->nLength = frame.nLength;
        pMessage->nPayload = int(payload.size());
        std::copy(payload.begin(), payload.end(), pMessage->payload.begin());
        pMessage->payload[payload.size()] = '\0';
        // Taken out before returning: the caller may append more before its next call.
        Consume(nStart + frame.nLength);
        return true;
    }
    m_nPending = 0;
    return false;
}

void CWireFramer::Consume(int nCount)
{
    std::memmove(m_pending.data(), m_pending.data() + nCount, size_t(m_nPending - nCount));
    m_nPending -= nCount;
}
