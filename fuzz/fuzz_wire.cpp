// Feeds arbitrary peer bytes to the framer, in pieces the way receives would cut them, and runs
// every message it yields through the checks the game applies before acting on it; reads the same
// bytes as a name from the home network too, which the window shows as plain text, folded, and as
// the file of what the computer learned of its opponents. Built with libFuzzer; run with files
// instead of directories, it replays them once (the seed corpus).
//
// Input layout: byte 0 says how many of the next bytes are piece sizes (1 to 8); those sizes
// are used in turn to cut the rest of the input. A size byte of 0 to 249 cuts 1 to 250 bytes,
// 250 to 254 a whole receive of the game (1024 bytes), and 255 more than the framer can hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dnssd/GameList.h"
#include "dnssd/ServiceNames.h"
#include "net/WireFramer.h"
#include "net/WireMessages.h"
#include "posix/PlainText.h"
#include "rules/Board.h"
#include "store/Habits.h"
#include "store/ScoreBook.h"

namespace {

constexpr int kReceive = 1024;  // what one receive of the game reads at most

[[noreturn]] void Fail(const char* pszWhat, const std::string& detail)
{
    std::fprintf(stderr, "invariant broken: %s [%s]\n", pszWhat, detail.c_str());
    std::abort();
}

void Check(bool bHolds, const char* pszWhat, const std::string& detail = {})
{
    if (!bHolds)
        Fail(pszWhat, detail);
}

std::string_view Prefix(WireKind kind)
{
    switch (kind) {
    case WireKind::Chat:
        return "kkkkk";
    case WireKind::Fleet:
        return "tablica";
    case WireKind::Shot:
        return "000";
    }
    Fail("unknown message kind", {});
}

// The game accepts a cell name only through IsCellName; whatever it accepts must name a cell
// of the board and read back the same.
void CheckCellName(const char* pszName, int nLength)
{
    if (!IsCellName(pszName, nLength))
        return;
    const std::string name(pszName, size_t(nLength));
    const int nCell = CellIndex(pszName, nLength);
    Check(nCell >= 0 && nCell < kCells, "accepted cell name outside the board", name);
    Check(CellName(nCell) == name, "accepted cell name does not read back", name);
}

// Everything that was kept, in order: each message must be a piece of it, after the previous one.
class KeptStream {
public:
    void Add(std::string_view bytes) { m_bytes.append(bytes); }

    void Take(const std::string& wire)
    {
        const size_t nAt = m_bytes.find(wire, m_nNext);
        Check(nAt != std::string::npos, "message is not a piece of the received bytes, in order", wire);
        m_nNext = nAt + wire.size();
        m_nTaken += wire.size();
    }

    size_t Size() const { return m_bytes.size(); }
    size_t Taken() const { return m_nTaken; }

private:
    std::string m_bytes;
    size_t m_nNext = 0;
    size_t m_nTaken = 0;
};

// A message whose content the game would send itself is the bytes its builder makes, so what the
// senders build, the framer finds again.
void CheckAgainstBuilder(const WireMessage& message, const std::string& wire)
{
    const char* pPayload = message.payload.data();
    switch (message.kind) {
    case WireKind::Chat:
        Check(ChatMessage(std::string_view(pPayload, size_t(message.nPayload))) == wire,
              "chat is not what its builder makes", wire);
        break;
    case WireKind::Fleet: {
        int board[kCells] = {};
        for (int cell = 0; cell < kCells; ++cell) {
            if (pPayload[cell] != kFleetMastCell && pPayload[cell] != kFleetWaterCell)
                return;
            board[cell] = pPayload[cell] == kFleetMastCell ? kMast : kFree;
        }
        Check(FleetMessage(board) == wire, "fleet is not what its builder makes", wire);
        break;
    }
    case WireKind::Shot:
        if (IsCellName(pPayload, message.nPayload))
            Check(ShotMessage(CellIndex(pPayload, message.nPayload)) == wire,
                  "shot is not what its builder makes", wire);
        break;
    }
}

void CheckMessage(const WireMessage& message)
{
    const std::string_view prefix = Prefix(message.kind);
    const std::string payload(message.payload.data(), size_t(message.nPayload));
    Check(message.nPayload >= 0 && message.nPayload <= WireMessage::kMaxText, "payload length out of range");
    Check(message.nLength == int(prefix.size()) + message.nPayload, "length is not prefix plus payload",
          payload);
    Check(message.payload[size_t(message.nPayload)] == '\0', "payload is not terminated", payload);
    switch (message.kind) {
    case WireKind::Chat:
        Check(message.nLength <= CWireFramer::kCapacity, "chat longer than the framer holds", payload);
        break;
    case WireKind::Fleet:
        Check(message.nLength == 107 && message.nPayload == kCells, "fleet is not 100 cells", payload);
        break;
    case WireKind::Shot:
        Check(message.nLength == 5 || message.nLength == 6, "shot is not 5 or 6 bytes", payload);
        // The game names the cell by the length of the whole message, as it arrived.
        CheckCellName(message.payload.data(), message.nLength - int(prefix.size()));
        break;
    }
}

std::vector<size_t> PieceSizes(const uint8_t*& pData, size_t& nSize)
{
    std::vector<size_t> sizes;
    if (nSize == 0)
        return sizes;
    const size_t nCount = std::min<size_t>(pData[0] % 8 + 1, nSize - 1);
    for (size_t i = 1; i <= nCount; ++i) {
        const uint8_t b = pData[i];
        sizes.push_back(b < 250   ? size_t(b) + 1
                        : b < 255 ? size_t(kReceive)
                                  : size_t(CWireFramer::kCapacity) + 1000);
    }
    pData += nCount + 1;
    nSize -= nCount + 1;
    if (sizes.empty())
        sizes.push_back(kReceive);
    return sizes;
}

// The same bytes as a name from the home network: it becomes plain text within its bound, a
// beginning of what the whole name becomes, and plain text stays as it is, so nothing in it is a
// byte or a character that the conversion would still replace.
void CheckPlainName(std::string_view bytes)
{
    const std::string plain = PlainText::Utf8(bytes, ServiceNames::kMaxNameBytes);
    Check(plain.size() <= ServiceNames::kMaxNameBytes, "plain name beyond its bound", plain);
    Check(PlainText::Utf8(plain, SIZE_MAX) == plain, "plain name is not plain", plain);
    Check(PlainText::Utf8(bytes, SIZE_MAX).rfind(plain, 0) == 0,
          "bounded name is not the whole name's beginning", plain);
}

// And as the list shows it: folded within its bound, plain, folded already (so nothing in it shows
// nothing, and no space is doubled or at either end), a beginning of the whole name's fold, and
// the name of the game the list offers at an address.
void CheckFoldedName(std::string_view bytes)
{
    const std::string folded = PlainText::Folded(bytes, ServiceNames::kMaxNameBytes);
    Check(folded.size() <= ServiceNames::kMaxNameBytes, "folded name beyond its bound", folded);
    Check(PlainText::Utf8(folded, SIZE_MAX) == folded, "folded name is not plain", folded);
    Check(PlainText::Folded(folded, SIZE_MAX) == folded, "folded name folds again", folded);
    Check(folded.empty() || (folded.front() != ' ' && folded.back() != ' '), "folded name has an outer space",
          folded);
    Check(PlainText::Folded(bytes, SIZE_MAX).rfind(folded, 0) == 0,
          "bounded fold is not the whole fold's beginning", folded);
    const std::vector<HomeNetwork::Game> games =
        GameList::Chosen({{std::string(bytes), {{"192.168.1.20", "eth0", 4000}}}});
    Check(games.size() == 1 && games[0].name == folded, "the list does not offer the game by its folded name",
          folded);
}

// The same bytes as the file of what the computer learned, as they stand and after the file's
// first line: whatever is read back is within the file's bounds, and what is written of it reads
// back the same.
void CheckHabitsFile(std::string_view bytes)
{
    for (const std::string& text : {std::string(bytes), "quirnel-habits 1\n" + std::string(bytes)}) {
        const std::vector<Habits::Learned> learned = Habits::Parse(text);
        Check(learned.size() <= Habits::kMaxOpponents, "more opponents than are kept");
        for (const Habits::Learned& one : learned) {
            Check(ScoreBook::IsAllowedKey(one.key), "a key the score book does not allow", one.key);
            Check(one.fleets.size() <= Habits::kMaxFleets && one.nGames >= int(one.fleets.size()) &&
                      one.nGames <= Habits::kMaxGames && one.trust >= 0 && one.trust <= 1,
                  "an opponent beyond the bounds", one.key);
            for (CellSet masts : one.fleets)
                Check(CountCells(masts) == kFleetMasts && (masts >> kCells) == 0, "a fleet that is none",
                      one.key);
        }
        Check(Habits::Parse(Habits::Format(learned)) == learned, "the file written does not read back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::vector<size_t> sizes = PieceSizes(pData, nSize);
    const std::string_view stream(reinterpret_cast<const char*>(pData), nSize);
    CheckPlainName(stream);
    CheckFoldedName(stream);
    CheckHabitsFile(stream);

    // The cell-name rule on its own, at every place and length the stream offers.
    for (size_t i = 0; i < stream.size() && i < 64; ++i)
        for (int n = 0; n <= 4 && i + size_t(n) <= stream.size(); ++n)
            CheckCellName(stream.data() + i, n);

    CWireFramer framer;
    KeptStream kept;
    WireMessage message;
    size_t nAt = 0;
    for (size_t k = 0; nAt < stream.size(); ++k) {
        const size_t nPiece = std::min(sizes[k % sizes.size()], stream.size() - nAt);
        const int nBefore = framer.Pending();
        framer.Append(stream.data() + nAt, int(nPiece));
        const int nKept = framer.Pending() - nBefore;
        Check(nKept >= 0 && size_t(nKept) <= nPiece, "append kept more than it was given");
        Check(framer.Pending() <= CWireFramer::kCapacity, "pending bytes beyond capacity");
        kept.Add(stream.substr(nAt, size_t(nKept)));
        nAt += nPiece;
        // As the game does after every receive: take out every whole message.
        while (framer.Next(&message)) {
            CheckMessage(message);
            const std::string wire = std::string(Prefix(message.kind)) +
                                     std::string(message.payload.data(), size_t(message.nPayload));
            CheckAgainstBuilder(message, wire);
            kept.Take(wire);
        }
        Check(framer.Pending() >= 0 && framer.Pending() < 107, "framer waits on more than a partial fleet");
        Check(kept.Taken() + size_t(framer.Pending()) <= kept.Size(),
              "framer yielded more bytes than it kept");
    }
    framer.Reset();
    Check(framer.Pending() == 0, "reset leaves bytes pending");
    return 0;
}
