// The main window and the only store of the game's state: connection settings, the phase, the
// four boards with their cell boxes, the counters and flags of placement, turns and scoring, the
// status text and the two socket endpoints.
#pragma once

#include <random>
#include <span>
#include <vector>

#include "BoardCursor.h"
#include "CellBoxes.h"
#include "ComputerOpponent.h"
#include "Evening.h"
#include "GamePhase.h"
#include "GameSounds.h"
#include "HomeGames.h"
#include "ListenOffer.h"
#include "net/MojeQuirnel.h"
#include "net/WireFramer.h"
#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CDialog.h"
#include "platform/CListBox.h"
#include "platform/CPortMapping.h"
#include "platform/CProfile.h"
#include "platform/CServiceDiscovery.h"
#include "rules/FleetMakeup.h"

class CDC;

// The roles, as the positions of the role radios.
inline constexpr int kRoleClient = 0;
inline constexpr int kRoleServer = 1;

class CQuirnelDlg : public CDialog {
public:
    explicit CQuirnelDlg(CWnd* pParent = nullptr);
    ~CQuirnelDlg() override;

    BOOL OnInitDialog() override;

    GamePhase Phase() const { return m_phase; }
    // The application started the computer opponent at this level, and it now listens on this
    // machine's port: the window connects to it at once, and again after every game while the
    // player plays on, until Rozlacz (Polacz takes it up again).
    void OnComputerReady(int nPort, const char* pszLevel);
    // For this run the window asks no router to open its port, whatever the setting says.
    void KeepRouterClosed();

    // Connection (the endpoints call these).
    void OnSocketAccept();
    void OnSocketConnect();
    void OnSocketClose();
    void OnSocketReceive();
    void OnSocketSend();
    // The failures a player must hear of: the attempt came to nothing (with its errno), the
    // connection broke.
    void OnSocketConnectFailed(int nErrorCode);
    void OnSocketBroken();

    // Window handlers.
    void OnPaint() override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) override;
    HCURSOR OnQueryDragIcon() override;
    void OnTimer(UINT_PTR nIDEvent) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCommand(UINT nID) override;
    void OnControlNotify(UINT nID, UINT nCode) override;
    void OnEnterKey(UINT nFocusID) override;
    void OnEscapeKey() override;
    BOOL OnAreaKey(UINT nID, UINT nVirtKey) override;
    void OnAreaFocus(UINT nID, BOOL bFocus, BOOL bByTab) override;
    BOOL OnAreaChar(UINT nID, UINT nChar) override;
    BOOL GetAreaTable(UINT nID, AreaTable* pTable) const override;

private:
    friend class QuirnelDlgProbe;  // tests read the state through it

    // Where the settings are kept between runs (the application's profile), and what of them.
    static constexpr const char* kSettings = "connection";
    static std::vector<CProfile::Entry> KeptSettings();

    // A message box runs a loop of its own, in which the peer's close, the end of the game or
    // Rozlacz may reset the window under the code that opened the box. That code takes a guard
    // before the box and asks it afterwards whether the game it was about is still the one on.
    class GameGuard {
    public:
        explicit GameGuard(const CQuirnelDlg& dlg) : m_dlg(dlg), m_nConnection(dlg.m_nConnection) {}
        bool StillOn() const { return m_dlg.m_nConnection == m_nConnection; }

    private:
        const CQuirnelDlg& m_dlg;
        int m_nConnection;
    };

    // Buttons.
    void OnRoleClicked();
    void OnConnectClicked();
    void OnDisconnectClicked();
    void OnSendClicked();
    void OnFireClicked();
    void OnCloseClicked();

    // Start state and connection.
    void ResetGameState();
    void InitBoards();
    void ShowRoleCaption();
    void RememberSettings();
    void SaveSettings();
    void ConnectToComputer();
    void StartConnecting();
    BOOL StartListening(UINT nPort);
    void ShowWaiting();
    void ShowConnected();
    void ShowFailure(const char* pszText);
    void EndConnection();
    BOOL ListensAgain() const;
    void ResetWindow();
    BOOL IsInGame() const;

    // Offering the game to the internet while listening.
    void OfferAddresses();
    void OnRouterAnswer(const CPortMapping::News& news);
    void OnPortMappingToggled();
    void ForgetAddresses();
    void Carry(const ListenOffer::Steps& steps);
    void AddInfoLine(const CString& strLine);

    // The evening: playing on after each game, and the score against the same opponent.
    void PlayOn();
    void ListenAgain();
    void AwaitOpponent();
    BOOL IsAwaitedOpponent() const;
    void ConnectAgain();
    void TryConnectAgain();
    void RetryLater();
    void GiveUpComingBack();
    void OpponentEndedEvening();
    void EndEvening();
    BOOL WasSentAwayOnComingBack() const;
    void ComeBackLater();
    void StopPlayingOn();
    void OnPlayAgainToggled();
    void CountResult(BOOL bWon);
    void ShowEndBox(const char* pszText);
    // The steady clock the evening's times are taken from.
    static long long NowMs();
    void MeetOpponent();
    CString ScoreLine() const;
    void ShowScores();

    // The keyboard: the cell cursor of the board that has the keyboard, and the turn's focus.
    void ActOnCursor(UINT nBoardID);
    void GivePlacingFocus();
    void GiveTurnFocus();
    void KeepFocusOffFireControls();
    void DrawCursor(CDC* pDC);

    // Games on the home network.
    void AnnounceGame();
    void WithdrawGame();
    void OnHomeGamesChanged();
    void OnServerListOpened();
    void TellWhyNoGames();
    void OnServerChosen();

    // Messages.
    void SendFleet();
    void HandleMessage(const WireMessage& message);
    void OnIncomingShot(const char* pszName, int nMessageLength);
    void OnFleetMessage(const char* pCells);

    // Placement.
    void PlaceMast(CPoint point);
    void PlaceMastAt(int nCell);
    void PlaceRestOfFleet();
    void SetPlacementPrompt(int nMasts);
    BOOL CheckMastTaken(int nCell);
    BOOL CheckSpacing(int nCell);
    BOOL CheckContinuity(int nCell);
    void MarkCell(int nCell, int nValue);
    void BlockAround(int nCell);
    BOOL AnnounceFleet();
    void StartBattle();

    // Firing and the end of a game.
    void PickTarget(CPoint point);
    BOOL JudgeShot(const int (&aFleet)[kCells], int (&aShots)[kCells], int& nHits, int nCell);
    BOOL EndIfSunk(int nHits, const char* pszText);
    void EnableFireControls(BOOL bEnable);
    void ShowGameState();
    void EndGame();

    // Painting.
    void DrawBoards(CDC* pDC);
    void DrawGrid(CDC* pDC, CPoint ptTopLeft, CPoint ptTopRight);
    void DrawFleet(CDC* pDC);
    void DrawInfo(CDC* pDC);
    void DrawBanner(CDC* pDC);
    void DrawShots(CDC* pDC);
    static void DrawOwnHit(CDC* pDC, const CellBox& box);
    BOOL ShowsUnhitMasts() const;
    void DrawUnhitMasts(CDC* pDC);
    void PaintMinimized();

    void EnableControls(std::span<const int> ids, BOOL bEnable);
    void ShowControls(std::span<const int> ids, int nCmdShow);
    void ShowLook();

    CListBox m_ctlSent;
    CButton m_ctlConnect;
    CString m_strMessage;
    CString m_strServer;
    int m_nPort;
    int m_nRole;
    CString m_strTarget;
    HICON m_hIcon;
    // Where the game stands (GamePhase.h); each event that moves it on sets it in one place.
    GamePhase m_phase;
    CString m_strInfo;
    BOOL m_bBanner;
    CDC* m_pDC;
    int m_nMyHits;
    int m_nEnemyHits;
    BOOL m_bShootAgain;
    int m_aMyShots[kCells];
    int m_aEnemyShots[kCells];
    int m_aEnemyFleet[kCells];
    int m_nLastShot;
    CellBox m_rcEnemy[kCells];
    int m_nMasts;
    int m_aMastOrder[kFleetMasts];
    int m_aOwnBoard[kCells];
    CellBox m_rcOwn[kCells];

    // While a received chat line refreshes the controls, the fields being typed keep their text.
    BOOL m_bKeepDrafts;
    // Bytes of the connection that arrived and are not yet a whole message.
    CWireFramer m_framer;
    // Counts connections (see GameGuard).
    int m_nConnection;
    // 1 while this side itself asks for the reset (Rozlacz): the opponent has not left.
    BOOL m_bLeavingHere;
    // Whose the latest shot of the game was (m_bShootAgain tells whether it hit), and where.
    BOOL m_bLastShotMine;
    int m_nLastTarget;  // -1 before the first shot of a game
    // The role, host and port of the last attempt: the start state shows them again, and the
    // next run starts with them once a connection or a listen has succeeded.
    int m_nLastRole;
    CString m_strLastServer;
    int m_nLastPort;
    std::mt19937_64 m_random;
    // The evening: playing on after each game, coming back to the same server, and the score.
    Evening m_evening;
    // What a listen offers a friend elsewhere: the router's mapping and the addresses told.
    ListenOffer m_offer;
    // The cell cursors of the own and the enemy board, moved by the keyboard.
    BoardCursor m_cursor;
    // The computer opponent the application started beside the window.
    ComputerOpponent m_computer;
    // The game's sounds, and whether the player wants them.
    GameSounds m_sounds;

    // The games of the home network as the host field's list shows them.
    CComboBox m_ctlServer;
    HomeGames m_homeGames;

    CMojeQuirnel m_sConnectSocket;
    CMojeQuirnel m_sListenSocket;
    CPortMapping m_portMapping;
    CServiceDiscovery m_homeNetwork;
};
