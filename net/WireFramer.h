// Splits the bytes that arrive on the connection into the game's messages. Pure and free of
// Qt and sockets, so it can be tested and fuzzed on its own; the grammar stands in the source.
#pragma once

#include <array>

#include "rules/Board.h"

// The wire format, written once: the senders build their messages from these, and the framer
// finds messages by them. No terminator and no length field follow; see WireFramer.cpp.
inline constexpr char kChatPrefix[] = "kkkkk";     // then the text
inline constexpr char kFleetPrefix[] = "tablica";  // then one byte per cell, in cell index order
inline constexpr char kShotPrefix[] = "000";       // then the cell's name, "A1" to "J10"
inline constexpr int kFleetMessageLength = int(sizeof kFleetPrefix - 1) + kCells;
inline constexpr char kFleetMastCell = 'a';   // a mast; any other byte is water
inline constexpr char kFleetWaterCell = 'b';  // the water the game itself sends

enum class WireKind { Chat, Fleet, Shot };

struct WireMessage {
    static constexpr int kMaxText = 4096;
    WireKind kind = WireKind::Chat;
    // The whole message as it stood on the wire, prefix included.
    int nLength = 0;
    // What follows the prefix: the chat text, the 100 fleet cells, or the shot's cell name.
    int nPayload = 0;
    std::array<char, kMaxText + 1> payload{};  // zero-terminated after nPayload bytes
};

class CWireFramer {
public:
    static constexpr int kCapacity = 4096;

    // Keeps the bytes that arrived; beyond the capacity the excess is dropped.
    void Append(const char* pBytes, int nCount);
    // Takes the next complete message out of the pending bytes; FALSE when none is complete.
    bool Next(WireMessage* pMessage);
    // Forgets every pending byte (the connection ended).
    void Reset() { m_nPending = 0; }
    int Pending() const { return m_nPending; }

private:
    void Consume(int nCount);

    std::array<char, kCapacity> m_pending{};
    int m_nPending = 0;
};
