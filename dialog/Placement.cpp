// Fleet placement: one mast per click on the own board, in the fixed order of ships, under
// the rules of spacing and continuity; the paint after the twentieth mast announces the fleet
// and starts the battle.
#include "QuirnelDlg.h"

#include <cstdlib>

#include "resources/resource.h"
#include "rules/Fleet.h"

namespace {
// The counts at which the next click begins a new ship.
bool IsFirstMastOfShip(int nMasts)
{
    // clang-format off
    switch (nMasts) {
    case 0: case 4: case 7: case 10: case 12: case 14: case 16: case 17: case 18: case 19:
        return true;
    default:
        return false;
    }
    // clang-format on
}
}  // namespace

void CQuirnelDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    PlaceMast(point);
    PickTarget(point);
    CDialog::OnLButtonDown(nFlags, point);
}

void CQuirnelDlg::PlaceMast(CPoint point)
{
    if (!m_bConnected) {
        MessageBox("Nie ma polaczenia sieciowego z przeciwnikiem", "Ostrzezenie", MB_ICONERROR);
        return;
    }
    const int nCell = m_nMasts < kFleetMasts ? HitTest(m_rcOwn, point) : -1;
    if (nCell >= 0)
        PlaceMastAt(nCell);
    Invalidate(TRUE);
}

// The next mast on the cell, if the rules let it stand there.
void CQuirnelDlg::PlaceMastAt(int nCell)
{
    const int n = m_nMasts;
    SetPlacementPrompt(n);
    if (CheckMastTaken(nCell))
        return;
    m_aMastOrder[n] = nCell;
    const bool bRefused = (n != 0 && IsFirstMastOfShip(n) && CheckSpacing(nCell)) || CheckContinuity(nCell);
    if (bRefused)
        return;
    MarkCell(nCell, kMast);
    BlockAround(nCell);
    m_nMasts = n + 1;
}

// Rozstaw losowo: the rest of the fleet goes where a fleet drawn at random among those that
// begin as the player began would have it, mast by mast through the same rules as clicks, so
// the prompts, the announcement and the fleet message follow as they do after clicks.
void CQuirnelDlg::PlaceRestOfFleet()
{
    if (Phase() != GamePhase::Placing || m_nMasts >= kFleetMasts)
        return;
    const std::optional<std::vector<int>> rest =
        DrawRestOfFleet(std::span<const int>(m_aMastOrder, std::size_t(m_nMasts)), m_random);
    if (!rest) {
        MessageBox("Reszty floty nie da sie juz postawic", "Uwaga", MB_ICONINFORMATION);
        return;
    }
    const int nConnection = m_nConnection;
    for (const int nCell : *rest)
        if (m_nConnection == nConnection && m_nMasts < kFleetMasts)
            PlaceMastAt(nCell);
    Invalidate(TRUE);
}

void CQuirnelDlg::SetPlacementPrompt(int nMasts)
{
    // clang-format off
    switch (nMasts) {
    case 0: m_strInfo = "Stawiasz 4-masztowca"; break;
    case 3: m_strInfo = "Postaw pierwszego 3-masztowca"; break;
    case 4: m_strInfo = "Stawiasz pierwszego 3-masztowca"; break;
    case 6: m_strInfo = "Postaw drugiego 3-masztowca"; break;
    case 7: m_strInfo = "Stawiasz drugigo 3-masztowca"; break;
    case 9: m_strInfo = "Postaw pierwszego 2-masztowca"; break;
    case 10: m_strInfo = "Stawiasz pierwszego 2-masztowca"; break;
    case 11: m_strInfo = "Postaw drugiego 2-masztowca"; break;
    case 12: m_strInfo = "Stawiasz drugigo 2-masztowca"; break;
    case 13: m_strInfo = "Postaw trzeciego 2-masztowca"; break;
    case 14: m_strInfo = "Stawiasz trzecigo 2-masztowca"; break;
    case 15: m_strInfo = "Postaw cztery 1-masztowce"; break;
    default: break;
    }
    // clang-format on
}

BOOL CQuirnelDlg::CheckMastTaken(int nCell)
{
    if (m_aOwnBoard[nCell] != kMast)
        return FALSE;
    MessageBox("Tu juz jest maszt", "Ostrzezenie", MB_ICONERROR);
    return TRUE;
}

BOOL CQuirnelDlg::CheckSpacing(int nCell)
{
    if (m_aOwnBoard[nCell] != kBlocked)
        return FALSE;
    MessageBox("Fenrak stoi za blisko", "Uwaga", MB_ICONINFORMATION);
    return TRUE;
}

// Only the previous mast counts, which is what lets a ship bend.
BOOL CQuirnelDlg::CheckContinuity(int nCell)
{
    if (IsFirstMastOfShip(m_nMasts))
        return FALSE;
    const int p = m_aMastOrder[m_nMasts - 1];
    const bool bBesideInRow = nCell / kBoardSide == p / kBoardSide && std::abs(nCell - p) == 1;
    const bool bBesideInColumn = nCell == p + kBoardSide || nCell == p - kBoardSide;
    if (bBesideInRow || bBesideInColumn)
        return FALSE;
    MessageBox("Tu nie mozesz postawic masztu", "Uwaga", MB_ICONINFORMATION);
    return TRUE;
}

void CQuirnelDlg::MarkCell(int nCell, int nValue)
{
    if (m_aOwnBoard[nCell] != kMast)
        m_aOwnBoard[nCell] = nValue;
}

void CQuirnelDlg::BlockAround(int nCell)
{
    const int row = nCell / kBoardSide;
    const int col = nCell % kBoardSide;
    for (int r = row - 1; r <= row + 1; ++r)
        for (int c = col - 1; c <= col + 1; ++c)
            if (r >= 0 && r < kBoardSide && c >= 0 && c < kBoardSide && (r != row || c != col))
                MarkCell(r * kBoardSide + c, kBlocked);
}

void CQuirnelDlg::AnnounceFleet()
{
    const int nConnection = m_nConnection;
    MessageBox("Wszystkie fenrak zostaly postawione", "Informacja", MB_OK);
    // The game may have ended while the box was open; what follows belongs to that game alone.
    if (m_nConnection != nConnection)
        return;
    m_bFleetReady = 1;
    ShowGameState();
}

// The server fires first, but never at a fleet that has not arrived: until it does, the
// server waits with its fire controls disabled (the fleet's arrival enables them).
void CQuirnelDlg::StartBattle()
{
    EnableFireControls(m_nRole == kRoleServer && m_bEnemyFleetArrived);
    if (m_nMasts != kFleetSent)
        SendFleet();
}
