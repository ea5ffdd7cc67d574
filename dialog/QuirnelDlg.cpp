// The main window: construction, the start-state sequence, the data exchange, the event
// table and the window's own commands. Connection, messages, placement, firing and painting
// have sources of their own.
#include "QuirnelDlg.h"

#include "ControlGroups.h"
#include "app/Quirnel.h"
#include "platform/CDataExchange.h"
#include "platform/CEdit.h"
#include "resources/resource.h"

namespace {
// A chat line must fit one receive of the peer (1024 bytes) with its five-byte prefix.
constexpr int kMaxChatBytes = 1019;

// The start state's connection settings when none were kept from an earlier run.
constexpr int kDefaultPort = 4000;
constexpr const char* kDefaultServer = "loopback";
constexpr int kMaxPort = 65535;
// A host name has at most 253 characters; an address literal in brackets fewer.
constexpr std::size_t kMaxHostBytes = 255;

// Adds the item once, behind a separator, however often the start state returns.
void AppendOnce(CMenu* pMenu, UINT nID, UINT nString)
{
    if (pMenu->GetMenuState(nID, MF_BYCOMMAND) != kNoSuchItem)
        return;
    CString strText;
    strText.LoadString(nString);
    if (strText.IsEmpty())
        return;
    pMenu->AppendMenu(MF_SEPARATOR);
    pMenu->AppendMenu(MF_STRING, nID, strText);
}
}  // namespace

// What the window keeps between runs and the values each entry may take; nothing else is read
// from the settings file or written to it. Port 0 is left out: it asks the system for any free
// port, which is no port to come back to.
std::vector<CProfile::Entry> CQuirnelDlg::KeptSettings()
{
    return {
        CProfile::Word(kSettings, "role", {"client", "server"}),
        CProfile::Text(kSettings, "host", kMaxHostBytes),
        CProfile::Number(kSettings, "port", 1, kMaxPort),
        CProfile::Number(kSettings, "port_mapping", 0, 1),
        CProfile::Number(kSettings, "play_again", 0, 1),
    };
}

CQuirnelDlg::CQuirnelDlg(CWnd* pParent)
    : CDialog(IDD_MAIN, pParent),
      m_portMapping([this](const CPortMapping::News& news) { OnRouterAnswer(news); }),
      m_homeNetwork([this] { OnHomeGamesChanged(); })
{
    m_strMessage = "";
    m_strServer = "";
    m_strTarget = "";
    m_nPort = 0;
    m_nRole = -1;
    m_pDC = nullptr;
    m_nConnection = 0;
    m_bLeavingHere = 0;
    m_bLastShotMine = 0;
    m_random.seed(std::random_device{}());
    m_hIcon = AfxGetApp()->LoadIcon(IDI_APP);
    AfxGetApp()->DeclareProfileEntries(KeptSettings());
    RememberSettings();
    ResetGameState();
}

// The settings of the last run that connected or listened, each one that makes no sense
// replaced by the start state's default (the profile gives only values that fit).
void CQuirnelDlg::RememberSettings()
{
    const CWinApp* app = AfxGetApp();
    const CString role = app->GetProfileString(kSettings, "role", "client");
    m_nLastRole = role == CString("server") ? kRoleServer : kRoleClient;
    m_strLastServer = app->GetProfileString(kSettings, "host", kDefaultServer);
    m_nLastPort = app->GetProfileInt(kSettings, "port", kDefaultPort);
    m_offer.SetOpensPort(app->GetProfileInt(kSettings, "port_mapping", CPortMapping::IsOnByDefault()) != 0);
    m_evening.SetPlaysOn(app->GetProfileInt(kSettings, "play_again", 1) != 0);
}

void CQuirnelDlg::KeepRouterClosed()
{
    m_offer.SetOpensPort(false);
}

void CQuirnelDlg::SaveSettings()
{
    CWinApp* app = AfxGetApp();
    app->WriteProfileString(kSettings, "role", m_nLastRole == kRoleServer ? "server" : "client");
    app->WriteProfileString(kSettings, "host", m_strLastServer);
    app->WriteProfileInt(kSettings, "port", m_nLastPort);
}

// The window goes first: it calls this object's handlers, so it must not outlive them.
CQuirnelDlg::~CQuirnelDlg()
{
    DestroyWindow();
}

BOOL CQuirnelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // This runs again at every reset; the menu keeps the items it got the first time.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        AppendOnce(pSysMenu, IDM_ABOUT, IDS_ABOUT_MENU);
        AppendOnce(pSysMenu, IDM_RANDOM_FLEET, IDS_RANDOM_FLEET_MENU);
        AppendOnce(pSysMenu, IDM_PORT_MAPPING, IDS_PORT_MAPPING_MENU);
        AppendOnce(pSysMenu, IDM_PLAY_AGAIN, IDS_PLAY_AGAIN_MENU);
        AppendOnce(pSysMenu, IDM_SCORES, IDS_SCORES_MENU);
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    SetWindowText("Fenrak");
    static_cast<CEdit*>(GetDlgItem(IDC_MESSAGE))->LimitText(kMaxChatBytes);

    // The settings last used stay, after a game and after Rozlacz alike.
    m_nRole = m_nLastRole;
    m_strServer = m_strLastServer;
    m_nPort = m_nLastPort;
    ResetGameState();
    UpdateData(FALSE);
    ShowRoleCaption();

    m_sConnectSocket.SetParent(this);
    m_sListenSocket.SetParent(this);
    InitBoards();
    m_homeNetwork.BrowseSoon();
    for (const CString& strLine : AfxGetApp()->TakeFileTroubles())
        AddInfoLine(strLine);
    // Most players begin by typing the opponent's address.
    GotoDlgCtrl(GetDlgItem(IDC_SERVER_NAME));
    return FALSE;
}

// The state every game starts from, at construction and at every reset.
void CQuirnelDlg::ResetGameState()
{
    m_phase = GamePhase::Idle;
    m_nMasts = 0;
    m_nLastShot = 0;
    m_nEnemyHits = 0;
    m_nMyHits = 0;
    m_bBanner = 0;
    m_bKeepDrafts = 0;
    m_nLastTarget = -1;
    m_strInfo = "Uzyskaj polaczenie sieciowe z przeciwnikiem";
}

void CQuirnelDlg::InitBoards()
{
    for (int i = 0; i < kCells; ++i) {
        m_aOwnBoard[i] = kFree;
        m_aEnemyFleet[i] = kWater;
        m_aEnemyShots[i] = kNoShot;
        m_aMyShots[i] = kNoShot;
    }
    for (int k = 0; k < kCells; ++k) {
        m_rcOwn[k] = OwnCellBox(k);
        m_rcEnemy[k] = EnemyCellBox(k);
    }
}

void CQuirnelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SENT, m_ctlSent);
    DDX_Control(pDX, IDC_CONNECT, m_ctlConnect);
    DDX_Control(pDX, IDC_SERVER_NAME, m_ctlServer);
    // A received chat line refreshes the controls, but must not wipe what is being typed.
    if (!(m_bKeepDrafts && !pDX->m_bSaveAndValidate))
        DDX_Text(pDX, IDC_MESSAGE, m_strMessage);
    DDX_Text(pDX, IDC_SERVER_NAME, m_strServer);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    DDX_Radio(pDX, IDC_CLIENT, m_nRole);
    if (!(m_bKeepDrafts && !pDX->m_bSaveAndValidate))
        DDX_Text(pDX, IDC_TARGET, m_strTarget);
}

void CQuirnelDlg::OnCommand(UINT nID)
{
    switch (nID) {
    case IDC_CLIENT:
    case IDC_SERVER:
        OnRoleClicked();
        break;
    case IDC_CONNECT:
        OnConnectClicked();
        break;
    case IDC_SEND:
        OnSendClicked();
        break;
    case IDC_DISCONNECT:
        OnDisconnectClicked();
        break;
    case IDC_CLOSE:
        OnCloseClicked();
        break;
    case IDC_FIRE:
        OnFireClicked();
        break;
    default:
        CDialog::OnCommand(nID);
    }
}

// Enter never closes the window (Zamknij, the close box and Escape do): typing an address and
// pressing Enter is asking to connect, and in a game it would end the game for both players.
void CQuirnelDlg::OnEnterKey(UINT nFocusID)
{
    switch (nFocusID) {
    case IDC_SERVER_NAME:
    case IDC_PORT:
        if (GetDlgItem(IDC_CONNECT)->IsWindowEnabled())
            OnConnectClicked();
        break;
    case IDC_MESSAGE:
        if (IsConnected(m_phase))
            OnSendClicked();
        break;
    case IDC_TARGET:
        if (IsConnected(m_phase))
            OnFireClicked();
        break;
    case IDC_OWN_BOARD:
    case IDC_ENEMY_BOARD:
        ActOnCursor(nFocusID);
        break;
    default:
        break;
    }
}

// Escape, like Enter, must not end a running game for both players; the close box still does.
void CQuirnelDlg::OnEscapeKey()
{
    if (!IsConnected(m_phase))
        CDialog::OnEscapeKey();
}

void CQuirnelDlg::OnRoleClicked()
{
    UpdateData(TRUE);
    m_ctlConnect.SetWindowText(m_nRole == kRoleClient ? "Polacz" : "Sluchaj");
}

// On entering the start state the connect button names what it will do in the role the radios
// show; a caption that already says so (the first "&Polacz" too) is left as it is.
void CQuirnelDlg::ShowRoleCaption()
{
    const CString strCaption = m_nRole == kRoleClient ? "Polacz" : "Sluchaj";
    const CString strShown = m_ctlConnect.GetWindowText();
    if (!(strShown == strCaption) && !(strShown == "&" + strCaption))
        m_ctlConnect.SetWindowText(strCaption);
}

void CQuirnelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    switch (nID & 0xFFF0) {
    case IDM_ABOUT: {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
        break;
    }
    case IDM_RANDOM_FLEET:
        PlaceRestOfFleet();
        break;
    case IDM_PORT_MAPPING:
        OnPortMappingToggled();
        break;
    case IDM_PLAY_AGAIN:
        OnPlayAgainToggled();
        break;
    case IDM_SCORES:
        ShowScores();
        break;
    default:
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CQuirnelDlg::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL)
{
    const BOOL bPlacing = IsPlacing(m_phase) && m_nMasts < kFleetMasts;
    pPopupMenu->EnableMenuItem(IDM_RANDOM_FLEET, MF_BYCOMMAND | (bPlacing ? MF_ENABLED : MF_GRAYED));
    pPopupMenu->CheckMenuItem(IDM_PORT_MAPPING,
                              MF_BYCOMMAND | (m_offer.OpensPort() ? MF_CHECKED : MF_UNCHECKED));
    pPopupMenu->CheckMenuItem(IDM_PLAY_AGAIN,
                              MF_BYCOMMAND | (m_evening.PlaysOn() ? MF_CHECKED : MF_UNCHECKED));
}

HCURSOR CQuirnelDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CQuirnelDlg::OnCloseClicked()
{
    OnOK();
}

// The groups as the phase shows them (ControlGroups.h). The order keeps the focus where a player
// expects it: the chat line is enabled before the settings go, and disabled after they come back.
void CQuirnelDlg::ShowLook()
{
    const GroupLook look = LookOf(m_phase);
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(TRUE);
    if (look.bChatEnabled)
        EnableControls(kChatControls, TRUE);
    EnableControls(kLockedControls, look.bSettingsEnabled);
    ShowControls(kConnectionControls, look.bConnectionShown ? SW_SHOW : SW_HIDE);
    if (!look.bChatEnabled)
        EnableControls(kChatControls, FALSE);
    EnableControls(kBoardAreas, look.bChatEnabled);
    if (!look.bFireAllowed)
        EnableFireControls(FALSE);
}

void CQuirnelDlg::EnableControls(std::span<const int> ids, BOOL bEnable)
{
    for (const int nID : ids)
        GetDlgItem(nID)->EnableWindow(bEnable);
}

void CQuirnelDlg::ShowControls(std::span<const int> ids, int nCmdShow)
{
    for (const int nID : ids)
        GetDlgItem(nID)->ShowWindow(nCmdShow);
}
