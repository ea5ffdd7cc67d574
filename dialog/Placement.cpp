// Fleet placement: one mast per click on the own board, in the fixed order of ships, under
// the rules of spacing and continuity; the paint after the twentieth mast announces the fleet
// and starts the battle.
#include "QuirnelDlg.h"

#include "resources/resource.h"
#include "rules/FleetDrawing.h"
#include "rules/Rules.h"

void CQuirnelDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    PlaceMast(point);
    PickTarget(point);
    CDialog::OnLButtonDown(nFlags, point);
}

void CQuirnelDlg::PlaceMast(CPoint point)
{
    if (!IsConnected(m_phase)) {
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
    if (CheckSpacing(nCell) || CheckContinuity(nCell))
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
    if (!IsPlacing(m_phase) || m_nMasts >= kFleetMasts)
        return;
    const std::optional<std::vector<int>> rest =
        DrawRestOfFleet(std::span<const int>(m_aMastOrder, std::size_t(m_nMasts)), m_random);
    if (!rest) {
        MessageBox("Reszty floty nie da sie juz postawic", "Uwaga", MB_ICONINFORMATION);
        return;
    }
    const GameGuard game(*this);
    for (const int nCell : *rest)
        if (game.StillOn() && m_nMasts < kFleetMasts)
            PlaceMastAt(nCell);
    Invalidate(TRUE);
}

void CQuirnelDlg::SetPlacementPrompt(int nMasts)
{
    const std::string prompt = PlacementPrompt(nMasts);
    if (!prompt.empty())
        m_strInfo = prompt.c_str();
}

BOOL CQuirnelDlg::CheckMastTaken(int nCell)
{
    if (!IsMastTaken(m_aOwnBoard, nCell))
        return FALSE;
    MessageBox("Tu juz jest maszt", "Ostrzezenie", MB_ICONERROR);
    return TRUE;
}

// Only the first mast of a ship after the first one is checked (a free cell passes).
BOOL CQuirnelDlg::CheckSpacing(int nCell)
{
    if (!IsTooClose(m_aOwnBoard, m_nMasts, nCell))
        return FALSE;
    MessageBox("Fenrak stoi za blisko", "Uwaga", MB_ICONINFORMATION);
    return TRUE;
}

BOOL CQuirnelDlg::CheckContinuity(int nCell)
{
    if (!BreaksChain(m_aMastOrder, m_nMasts, nCell))
        return FALSE;
    MessageBox("Tu nie mozesz postawic masztu", "Uwaga", MB_ICONINFORMATION);
    return TRUE;
}

void CQuirnelDlg::MarkCell(int nCell, int nValue)
{
    ::MarkCell(m_aOwnBoard, nCell, nValue);
}

void CQuirnelDlg::BlockAround(int nCell)
{
    ::BlockAround(m_aOwnBoard, nCell);
}

// TRUE when this announcement takes the fleet out: a paint nested in its box may have announced
// the fleet again and taken it out first, and a game ended under the box takes nothing out.
BOOL CQuirnelDlg::AnnounceFleet()
{
    const GameGuard game(*this);
    MessageBox("Wszystkie fenrak zostaly postawione", "Informacja", MB_OK);
    if (!game.StillOn())
        return FALSE;
    const BOOL bFleetOut = IsPlacing(m_phase);
    m_phase = AfterOwnFleet(m_phase);
    ShowGameState();
    return bFleetOut;
}

// The server fires first, but never at a fleet that has not arrived: until it does, the
// server waits with its fire controls disabled (the fleet's arrival enables them).
void CQuirnelDlg::StartBattle()
{
    EnableFireControls(m_nRole == kRoleServer && m_phase == GamePhase::Battle);
    SendFleet();
}
