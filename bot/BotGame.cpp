#include "BotGame.h"

#include <algorithm>
#include <random>

#include "net/WireMessages.h"
#include "rules/FleetDrawing.h"
#include "rules/Rules.h"

bool EnemyFleet::Store(const char* pCells, int nCells)
{
    if (nCells != kCells || std::count(pCells, pCells + nCells, kFleetMastCell) != kFleetMasts)
        return false;
    for (int cell = 0; cell < kCells; ++cell)
        m_board[cell] = pCells[cell] == kFleetMastCell ? kMast : kWater;
    m_bArrived = true;
    return true;
}

bool EnemyFleet::AnswerShot(int nCell, int (&shots)[kCells], int& nHits) const
{
    return JudgeShot(m_board, shots, nHits, nCell);
}

CellSet EnemyFleet::Masts() const
{
    CellSet masts = 0;
    for (int cell = 0; cell < kCells; ++cell)
        if (m_board[cell] == kMast)
            masts |= Bit(cell);
    return masts;
}

std::uint64_t MixSeed(std::uint64_t nSeed, std::uint64_t nStream)
{
    // splitmix64's finaliser over the seed and the stream number.
    std::uint64_t z = nSeed + 0x9E3779B97F4A7C15ull * (nStream + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

BotGame::BotGame(Role role, Level level, std::uint64_t nSeed, std::shared_ptr<const HabitPrior> prior)
    : m_shooter(MakeShooter(level, MixSeed(nSeed, 1), std::move(prior))), m_bMyTurn(role == Role::Server)
{
    std::mt19937_64 random(MixSeed(nSeed, 0));
    m_fleet = DrawFleet(random);
    const CellSet masts = m_fleet.Masts();
    for (int cell = 0; cell < kCells; ++cell)
        m_aOwnBoard[cell] = (masts & Bit(cell)) ? kMast : kFree;
    m_fleetMessage = ::FleetMessage(m_aOwnBoard);
}

int BotGame::Receive(const char* pBytes, int nCount)
{
    int nAccepted = 0;
    if (m_bClosed)
        return 0;
    // The framer holds a bounded amount; feeding it piece by piece keeps every byte.
    while (nCount > 0) {
        const int nPiece = std::min(nCount, 1024);
        m_framer.Append(pBytes, nPiece);
        pBytes += nPiece;
        nCount -= nPiece;
        WireMessage message;
        while (m_framer.Next(&message))
            nAccepted += OnMessage(message) ? 1 : 0;
    }
    return nAccepted;
}

// Once the game is decided, only chat is still taken in.
bool BotGame::OnMessage(const WireMessage& message)
{
    switch (message.kind) {
    case WireKind::Fleet:
        // The first fleet of a game stands; a later one could only rewrite answers given.
        return m_outcome == Outcome::Playing && !m_enemy.Arrived() &&
               m_enemy.Store(message.payload.data(), message.nPayload);
    case WireKind::Shot:
        return m_outcome == Outcome::Playing && OnIncomingShot(message.payload.data(), message.nPayload);
    case WireKind::Chat:
        return true;
    }
    return false;
}

// Judged as the window judges: a mast hit again keeps the shooter's turn but counts once.
// True for a shot fired in the opponent's turn.
bool BotGame::OnIncomingShot(const char* pszName, int nName)
{
    if (!IsCellName(pszName, nName))
        return false;
    const bool bInTurn = !m_bMyTurn;
    m_bMyTurn = !JudgeShot(m_aOwnBoard, m_aEnemyShots, m_nEnemyHits, CellIndex(pszName, nName));
    if (IsFleetSunk(m_nEnemyHits))
        m_outcome = Outcome::Lost;
    return bInTurn;
}

bool BotGame::MayFire() const
{
    return m_outcome == Outcome::Playing && !m_bClosed && m_bMyTurn && m_enemy.Arrived();
}

std::optional<CellSet> BotGame::OpponentMastsAfterEnd() const
{
    if (!Started() || (m_outcome == Outcome::Playing && !m_bClosed))
        return std::nullopt;
    return m_enemy.Masts();
}

std::string BotGame::Fire()
{
    const int cell = m_shooter->Choose();
    if (cell < 0)
        return {};
    const bool bHit = m_enemy.AnswerShot(cell, m_aMyShots, m_nOwnHits);
    m_shooter->Learn(cell, bHit);
    ++m_nShots;
    if (IsFleetSunk(m_nOwnHits))
        m_outcome = Outcome::Won;
    m_bMyTurn = bHit;
    return ShotMessage(cell);
}
