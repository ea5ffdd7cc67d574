// The paint: both boards with their labels and captions, the own masts, the marks of both
// players, the status line and the banner, all drawn from the state on every paint. The
// paint is also where a complete fleet is announced and sent, so the order of its steps matters.
#include "QuirnelDlg.h"

#include "platform/CBrush.h"
#include "platform/CFont.h"
#include "platform/CPaintDC.h"
#include "resources/resource.h"
#include "rules/Rules.h"

void CQuirnelDlg::OnPaint()
{
    if (IsIconic()) {
        PaintMinimized();
        return;
    }
    CPaintDC dc(this);
    m_pDC = &dc;
    DrawBoards(&dc);
    DrawFleet(&dc);
    // The first paint after the twentieth mast announces the fleet in a box, inside whose loop
    // further paints may run and announce it again. The announcement that takes the fleet out
    // starts the battle at the end of its paint, which sends the fleet.
    const BOOL bFleetOut = IsPlacing(m_phase) && m_nMasts == kFleetMasts && AnnounceFleet();
    // A paint nested in the announcement's box has pointed m_pDC at its own, finished context.
    m_pDC = &dc;
    DrawInfo(&dc);
    if (m_bBanner)
        DrawBanner(&dc);
    if (bFleetOut)
        StartBattle();
    DrawShots(&dc);
    if (ShowsUnhitMasts())
        DrawUnhitMasts(&dc);
    DrawCursor(&dc);
    CDialog::OnPaint();
    m_pDC = nullptr;
}

void CQuirnelDlg::PaintMinimized()
{
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

void CQuirnelDlg::DrawBoards(CDC* pDC)
{
    DrawGrid(pDC, CPoint{100, 160}, CPoint{400, 160});
    DrawGrid(pDC, CPoint{500, 160}, CPoint{800, 160});
}

void CQuirnelDlg::DrawGrid(CDC* pDC, CPoint ptTopLeft, CPoint ptTopRight)
{
    const CPoint& L = ptTopLeft;
    const CPoint& R = ptTopRight;
    for (int k = 0; k <= 10; ++k) {
        pDC->MoveTo(L.x, L.y + 30 * k);
        pDC->LineTo(R.x, R.y + 30 * k);
    }
    for (int k = 0; k <= 10; ++k) {
        pDC->MoveTo(L.x + 30 * k, L.y);
        pDC->LineTo(L.x + 30 * k, R.y + 300);
    }
    pDC->SetBkColor(RGB(192, 192, 192));
    for (int k = 0; k < 10; ++k) {
        const char letter[2] = {char('A' + k), '\0'};
        pDC->TextOut(L.x + 10 + 30 * k, L.y - 20, letter);
    }
    for (int k = 0; k < 9; ++k) {
        const char number[2] = {char('1' + k), '\0'};
        pDC->TextOut(L.x - 20, L.y + 10 + 30 * k, number);
    }
    pDC->TextOut(L.x - 25, L.y + 280, "10");
    pDC->TextOut(150, 470, "Obszar dzialania twojej floty");
    pDC->TextOut(550, 470, "Obszar dzialania floty przeciwnika");
}

void CQuirnelDlg::DrawFleet(CDC* pDC)
{
    CBrush red(RGB(255, 0, 0));
    for (int i = 0; i < kCells; ++i) {
        if (m_aOwnBoard[i] == kMast) {
            const CRect rect = m_rcOwn[i].Rect();
            pDC->FillRect(&rect, &red);
        }
    }
}

// The line drawn is the line a screen reader reads, and hears of when it changes.
void CQuirnelDlg::DrawInfo(CDC* pDC)
{
    pDC->TextOut(50, 525, m_strInfo);
    GetDlgItem(IDC_INFO)->SetWindowText(m_strInfo);
}

void CQuirnelDlg::DrawBanner(CDC* pDC)
{
    CFont font;
    font.CreatePointFont(550, "Arial", pDC);
    CFont* pOldFont = pDC->SelectObject(&font);
    pDC->TextOut(110, 5, "Fenrak");
    pDC->SelectObject(pOldFont);
}

void CQuirnelDlg::DrawShots(CDC* pDC)
{
    CBrush blue(RGB(0, 0, 255));
    for (int i = 0; i < kCells; ++i) {
        const CellBox& own = m_rcOwn[i];
        const CRect enemy = m_rcEnemy[i].Rect();
        if (m_aEnemyShots[i] == kHit)
            DrawOwnHit(pDC, own);
        if (m_aEnemyShots[i] == kMiss) {
            const CRect rect = own.Rect();
            pDC->Ellipse(&rect);
        }
        if (m_aMyShots[i] == kHit)
            pDC->FillRect(&enemy, &blue);
        if (m_aMyShots[i] == kMiss)
            pDC->Ellipse(&enemy);
    }
}

// A hit on an own mast: a thick cross, three pixels across, a shape that a mast not hit lacks
// whatever colours the player tells apart. It keeps clear of the keyboard cursor's rings.
void CQuirnelDlg::DrawOwnHit(CDC* pDC, const CellBox& box)
{
    constexpr int kInset = 4;
    for (int dx = -1; dx <= 1; ++dx) {
        pDC->MoveTo(box.xMin + kInset + dx, box.yMin + kInset);
        pDC->LineTo(box.xMax - kInset + 1 + dx, box.yMax - kInset + 1);
        pDC->MoveTo(box.xMin + kInset + dx, box.yMax - kInset);
        pDC->LineTo(box.xMax - kInset + 1 + dx, box.yMin + kInset - 1);
    }
}

// The end of a lost game shows where the opponent's masts stood that were never hit.
BOOL CQuirnelDlg::ShowsUnhitMasts() const
{
    return m_phase == GamePhase::Ended && IsFleetSunk(m_nEnemyHits);
}

// After a lost game, where the opponent's masts that were never hit stood: a red frame inside
// the cell, the own masts' colour, which neither a hit (a blue fill) nor a miss (a ring) has.
void CQuirnelDlg::DrawUnhitMasts(CDC* pDC)
{
    CBrush red(RGB(255, 0, 0));
    for (int i = 0; i < kCells; ++i) {
        if (m_aEnemyFleet[i] != kMast || m_aMyShots[i] == kHit)
            continue;
        const CellBox& box = m_rcEnemy[i];
        for (int inset = 3; inset <= 4; ++inset) {
            const CRect frame{box.xMin + inset, box.yMin + inset, box.xMax - inset, box.yMax - inset};
            pDC->FrameRect(&frame, &red);
        }
    }
}
