// The main window: construction, the start-state sequence, the data exchange, the event
// table and the window's own commands. Connection, messages, placement, firing and painting
// have sources of their own.
#include "QuirnelDlg.h"

#include "app/Quirnel.h"
#include "platform/CDataExchange.h"
#include "platform/CEdit.h"
#include "resources/resource.h"

namespace {
// A chat line must fit one receive of the peer (1024 bytes) with its five-byte prefix.
constexpr int kMaxChatBytes = 1019;
}  // namespace

CQuirnelDlg::CQuirnelDlg(CWnd* pParent) : CDialog(IDD_MAIN, pParent)
{
    m_strMessage = "";
    m_strServer = "";
    m_strTarget = "";
    m_nPort = 0;
    m_nRole = -1;
    m_pDC = nullptr;
    m_nConnection = 0;
    m_bKeepDrafts = 0;
    m_hIcon = AfxGetApp()->LoadIcon(IDI_APP);
}

// The window goes first: it calls this object's handlers, so it must not outlive them.
CQuirnelDlg::~CQuirnelDlg()
{
    DestroyWindow();
}

BOOL CQuirnelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // This runs again at every reset; the menu keeps the one About item it got the first time.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu && pSysMenu->GetMenuState(IDM_ABOUT, MF_BYCOMMAND) == kNoSuchItem) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUT_MENU);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    SetWindowText("Fenrak");
    static_cast<CEdit*>(GetDlgItem(IDC_MESSAGE))->LimitText(kMaxChatBytes);

    m_nRole = kRoleClient;
    m_strServer = "loopback";
    m_nPort = 4000;
    m_nMasts = 0;
    m_nLastShot = 0;
    m_nEnemyHits = 0;
    m_nMyHits = 0;
    m_bBanner = 0;
    m_bConnected = 0;
    m_bFleetReady = 0;
    m_bEnemyFleetArrived = 0;
    m_bKeepDrafts = 0;
    m_strInfo = "Uzyskaj polaczenie sieciowe z przeciwnikiem";
    UpdateData(FALSE);

    m_sConnectSocket.SetParent(this);
    m_sListenSocket.SetParent(this);
    InitBoards();
    return TRUE;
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

// While a game runs, Enter must never close the window: that would end it for both players.
void CQuirnelDlg::OnEnterKey(UINT nFocusID)
{
    if (!m_bConnected) {
        CDialog::OnEnterKey(nFocusID);
        return;
    }
    if (nFocusID == IDC_MESSAGE)
        OnSendClicked();
    else if (nFocusID == IDC_TARGET)
        OnFireClicked();
}

// Escape, like Enter, must not end a running game for both players; the close box still does.
void CQuirnelDlg::OnEscapeKey()
{
    if (!m_bConnected)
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
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

HCURSOR CQuirnelDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CQuirnelDlg::OnCloseClicked()
{
    OnOK();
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
