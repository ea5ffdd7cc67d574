// The main window driven as its user drives it, and read as its user reads it: the texts it
// shows, the cells in pixels, a legal fleet, the wire messages, clicks and keys on the real
// controls, the look of the controls in each phase of a connection, and the one check of the
// start state that every reset leads to.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Probe.h"
#include "TestKit.h"
#include "dialog/QuirnelDlg.h"
#include "resources/resource.h"

namespace testkit {

using Probe = QuirnelDlgProbe;

// ---- Texts the game shows, spelled as it spells them -----------------------------------------

inline constexpr char kStartInfo[] = "Uzyskaj polaczenie sieciowe z przeciwnikiem";
inline constexpr char kConnectedInfo[] = "Nastapilo polaczenie, postaw fenrak na swojej planszy";
inline constexpr char kCannotConnectInfo[] = "Nie mozna polaczyc z serwerem, nacisnij Rozlacz";
inline constexpr char kBrokenInfo[] = "Polaczenie zostalo zerwane, nacisnij Rozlacz";
inline constexpr char kOpponentLeftInfo[] = "Przeciwnik opuscil gre, uzyskaj nowe polaczenie";
inline constexpr char kAwaitingFleetInfo[] = "Przeciwnik jeszcze stawia swoj fenrak, czekaj";
inline constexpr char kBattleInfo[] = "No to do dziela 'Wilku Morski";
// The battle begins: the same words, and whose turn it is.
inline constexpr char kBattleMyTurnInfo[] = "No to do dziela 'Wilku Morski - twoj ruch";
inline constexpr char kBattleTheirTurnInfo[] = "No to do dziela 'Wilku Morski - ruch przeciwnika";
inline constexpr char kFleetDone[] = "Wszystkie fenrak zostaly postawione";
inline constexpr char kNotConnected[] = "Nie ma polaczenia sieciowego z przeciwnikiem";
inline constexpr char kMastTaken[] = "Tu juz jest maszt";
inline constexpr char kTooClose[] = "Fenrak stoi za blisko";
inline constexpr char kNotNext[] = "Tu nie mozesz postawic masztu";
inline constexpr char kNoConnection[] = "Nie ma utworzonego polaczenia";
inline constexpr char kNoSuchCell[] = "Nie ma takiego pola";
inline constexpr char kAlreadyShot[] = "To pole juz bylo ostrzelane";
inline constexpr char kVictory[] = "Zwyciestwo, gratulacje!!!";
inline constexpr char kDefeat[] = "Wlasnie przegrales te bitwe!";

// The status text after the click that places mast n + 1 (the count was n before it).
inline constexpr std::array<const char*, kFleetMasts> kPromptAfterMast = {
    "Stawiasz 4-masztowca",
    "Stawiasz 4-masztowca",
    "Stawiasz 4-masztowca",
    "Postaw pierwszego 3-masztowca",
    "Stawiasz pierwszego 3-masztowca",
    "Stawiasz pierwszego 3-masztowca",
    "Postaw drugiego 3-masztowca",
    "Stawiasz drugigo 3-masztowca",
    "Stawiasz drugigo 3-masztowca",
    "Postaw pierwszego 2-masztowca",
    "Stawiasz pierwszego 2-masztowca",
    "Postaw drugiego 2-masztowca",
    "Stawiasz drugigo 2-masztowca",
    "Postaw trzeciego 2-masztowca",
    "Stawiasz trzecigo 2-masztowca",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
};

// ---- Cells and fleets ------------------------------------------------------------------------

// The centre of a cell in client pixels: own board on the left, the enemy's 400 pixels right.
inline QPoint OwnCentre(int nCell)
{
    return QPoint(101 + 30 * (nCell % 10) + 14, 161 + 30 * (nCell / 10) + 14);
}
inline QPoint EnemyCentre(int nCell)
{
    return OwnCentre(nCell) + QPoint(400, 0);
}

// The enemy cells a picture marks as a mast the player never hit, shown after a lost game: a
// red frame inside the cell, its middle left empty.
inline std::vector<int> CellsFramedRed(const QImage& picture)
{
    std::vector<int> cells;
    for (int nCell = 0; nCell < kCells; ++nCell) {
        const QPoint centre = EnemyCentre(nCell);
        const bool bFramed = picture.pixelColor(centre - QPoint(11, 0)) == QColor(255, 0, 0) &&
                             picture.pixelColor(centre + QPoint(10, 0)) == QColor(255, 0, 0) &&
                             picture.pixelColor(centre - QPoint(0, 11)) == QColor(255, 0, 0);
        if (bFramed && picture.pixelColor(centre) != QColor(255, 0, 0))
            cells.push_back(nCell);
    }
    return cells;
}

// Whether the picture shows the keyboard's cursor on the cell with this centre: a dark ring two
// pixels wide along the cell's edges and a light one inside it, all the way round. Nothing else
// the boards show blackens the cell's corners.
inline bool ShowsCursor(const QImage& picture, QPoint centre)
{
    const QRect box(centre - QPoint(14, 14), centre + QPoint(14, 14));
    for (int inset = 0; inset < 3; ++inset) {
        const QRect ring = box.adjusted(inset, inset, -inset, -inset);
        const QColor want = inset < 2 ? QColor(Qt::black) : QColor(Qt::white);
        for (const QPoint& p :
             {ring.topLeft(), ring.topRight(), ring.bottomLeft(), ring.bottomRight(),
              QPoint(ring.center().x(), ring.top()), QPoint(ring.left(), ring.center().y())})
            if (picture.pixelColor(p) != want)
                return false;
    }
    return true;
}

using Fleet = std::array<int, kFleetMasts>;

// A legal fleet in placement order: the four-master and a three-master in the top row, the
// second three-master and two two-masters in the third, the last two-master and the four
// one-masters in the fifth.
inline constexpr Fleet kFleet = {0, 1, 2, 3, 5, 6, 7, 20, 21, 22, 24, 25, 27, 28, 40, 41, 43, 45, 47, 49};

// The same fleet turned half round the board: still legal in the same order, on other cells.
inline constexpr Fleet Mirrored(const Fleet& fleet)
{
    Fleet mirrored{};
    for (std::size_t i = 0; i < fleet.size(); ++i)
        mirrored[i] = 99 - fleet[i];
    return mirrored;
}
inline constexpr Fleet kMirrorFleet = Mirrored(kFleet);

inline bool Holds(const Fleet& fleet, int nCell)
{
    for (int cell : fleet)
        if (cell == nCell)
            return true;
    return false;
}

// The first cell after nAfter that holds no mast of the fleet: a miss against it.
inline int WaterOf(const Fleet& fleet, int nAfter = -1)
{
    int nCell = nAfter + 1;
    while (Holds(fleet, nCell))
        ++nCell;
    return nCell;
}

inline bool AllZero(const int (&cells)[kCells])
{
    for (int cell : cells)
        if (cell != 0)
            return false;
    return true;
}

// The cell indexes of a board array that hold the value.
inline std::vector<int> CellsHolding(const int (&cells)[kCells], int nValue)
{
    std::vector<int> found;
    for (int i = 0; i < kCells; ++i)
        if (cells[i] == nValue)
            found.push_back(i);
    return found;
}

// ---- The wire --------------------------------------------------------------------------------

// The fleet message the game sends for these masts.
inline std::string FleetMessage(const std::set<int>& masts)
{
    std::string message = "tablica";
    for (int i = 0; i < 100; ++i)
        message += masts.count(i) ? 'a' : 'b';
    return message;
}
inline std::string FleetMessage(const Fleet& fleet)
{
    return FleetMessage(std::set<int>(fleet.begin(), fleet.end()));
}

inline std::string ShotMessage(int nCell)
{
    return "000" + CellName(nCell);
}

inline std::string ChatMessage(const std::string& text)
{
    return "kkkkk" + text;
}

// A chat line of its own for each use, sent behind the bytes under test: once it shows on the
// other side, everything before it has been read and handled there.
inline std::string NextMarker()
{
    static int nMarkers = 0;
    return "znacznik " + std::to_string(++nMarkers);
}

inline bool IsMarker(const QString& line)
{
    return line.startsWith("znacznik ");
}

// ---- The window and its controls -------------------------------------------------------------

// A window made and shown as the program makes it, its first paint done.
inline std::unique_ptr<CQuirnelDlg> OpenWindow()
{
    auto window = std::make_unique<CQuirnelDlg>();
    window->Create();
    Picture(*window);
    return window;
}

// The line a field is typed into: an edit field, or the field of a combo box (the host's).
inline QLineEdit* Edit(CQuirnelDlg& window, int nID)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(window, nID)))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(Control(window, nID));
}

inline QAbstractButton* Button(CQuirnelDlg& window, int nID)
{
    return qobject_cast<QAbstractButton*>(Control(window, nID));
}

inline QString Text(CQuirnelDlg& window, int nID)
{
    return Edit(window, nID)->text();
}

// A click on a button or radio, as the user makes it.
inline void Click(CQuirnelDlg& window, int nID)
{
    QTest::mouseClick(Control(window, nID), Qt::LeftButton);
}

// Key presses for each character. QTest knows only ASCII keys, so any other character comes
// as a press that carries just its text, as an input method delivers it.
inline void KeyIn(QWidget* pWidget, const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, n);
        i += n;
        if (character.at(0).unicode() < 0x80) {
            QTest::keyClick(pWidget, character.at(0).toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(pWidget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QApplication::sendEvent(pWidget, &release);
    }
}

// Replaces the field's text as a user would: click into it, select everything, then type.
inline void Type(CQuirnelDlg& window, int nID, const QString& text)
{
    QLineEdit* edit = Edit(window, nID);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        KeyIn(edit, text);
}

// Every line of the chat list, the window's own lines about its addresses too.
inline QStringList AllLines(CQuirnelDlg& window)
{
    auto* list = qobject_cast<QListWidget*>(Control(window, IDC_SENT));
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// The lines a listening window writes itself: the port it asks the router for, the router's
// answer and the addresses to give a friend.
inline bool IsAddressLine(const QString& line)
{
    static const QStringList kStarts = {
        "Otwieram port ", "Adres z internetu: ",       "Adres IPv6: ", "Adres w sieci domowej: ", "Router ",
        "Port ",          "Ten komputer nie ma adresu"};
    for (const QString& start : kStarts)
        if (line.startsWith(start))
            return true;
    return false;
}

// The chat lines: what the players sent, without the window's own address lines.
inline QStringList Lines(CQuirnelDlg& window)
{
    QStringList lines = AllLines(window);
    lines.removeIf(IsAddressLine);
    return lines;
}

// The chat lines of the players, without the markers the tests sent.
inline QStringList LinesWithoutMarkers(CQuirnelDlg& window)
{
    QStringList lines = Lines(window);
    lines.removeIf(IsMarker);
    return lines;
}

inline QString LastLine(CQuirnelDlg& window)
{
    const QStringList lines = Lines(window);
    return lines.isEmpty() ? QString() : lines.back();
}

// Types the line into the message field and sends it with the button.
inline void Say(CQuirnelDlg& window, const QString& text)
{
    Type(window, IDC_MESSAGE, text);
    Click(window, IDC_SEND);
}

// Picks the server role, types the port and listens; true once the window listens.
inline bool Listen(CQuirnelDlg& window, std::uint16_t port)
{
    Click(window, IDC_SERVER);
    Type(window, IDC_PORT, QString::number(port));
    Click(window, IDC_CONNECT);
    return Probe::ListenSocket(window).IsOpen() != FALSE;
}

// Listens on a port of the system's choosing (typed as 0) and returns it, or 0. Unlike a port
// found free a moment before, no other test's connection can take it in between.
inline std::uint16_t ListenOnAnyPort(CQuirnelDlg& window)
{
    if (!Listen(window, 0))
        return 0;
    return std::uint16_t(Probe::ListenSocket(window).GetLocalPort());
}

// Picks the client role, types host and port, and connects.
inline void ConnectTo(CQuirnelDlg& window, const QString& host, std::uint16_t port)
{
    Click(window, IDC_CLIENT);
    Type(window, IDC_SERVER_NAME, host);
    Type(window, IDC_PORT, QString::number(port));
    Click(window, IDC_CONNECT);
}

// The connection stands (and stays so while the end of its game is on screen), as the window's
// phase tells.
inline bool IsConnected(const CQuirnelDlg& window)
{
    return IsConnected(window.Phase());
}

inline bool WaitConnected(CQuirnelDlg& window)
{
    return WaitFor([&] { return IsConnected(window); });
}

// For a box that opened while the window was still connected and whose peer has left: keeps the
// box open until the window has reset the connection, calls whileOpen then, and closes the box.
// Bounded: the box closes after five seconds whatever happens.
inline void CloseOnceReset(QMessageBox* box, CQuirnelDlg& window, std::function<void()> whileOpen)
{
    auto* poll = new QTimer(box);
    QObject::connect(poll, &QTimer::timeout, box, [&window, box, poll, whileOpen = std::move(whileOpen)] {
        if (IsConnected(window))
            return;
        poll->stop();
        whileOpen();
        CloseBox(box);
    });
    poll->start(5);
    QTimer::singleShot(5000, box, [box] { CloseBox(box); });
}

inline void ClickOwn(CQuirnelDlg& window, int nCell)
{
    ClickAt(window, OwnCentre(nCell).x(), OwnCentre(nCell).y());
}

inline void ClickEnemy(CQuirnelDlg& window, int nCell)
{
    ClickAt(window, EnemyCentre(nCell).x(), EnemyCentre(nCell).y());
}

// Clicks the masts in order; the paint after the twentieth one announces and sends the fleet.
inline void PlaceMasts(CQuirnelDlg& window, const Fleet& fleet, int nCount = kFleetMasts)
{
    for (int i = 0; i < nCount; ++i)
        ClickOwn(window, fleet[std::size_t(i)]);
    Picture(window);
}

// Picks the target with a click on the enemy board and fires with the button.
inline void FireAt(CQuirnelDlg& window, int nCell)
{
    ClickEnemy(window, nCell);
    Click(window, IDC_FIRE);
}

// ---- What the window shows -------------------------------------------------------------------

// The turn as the fire controls show it.
enum class Turn { Mine, Theirs, Mixed };

inline Turn TurnOf(CQuirnelDlg& window)
{
    int nEnabled = 0;
    for (int id : {IDC_FIRE_GROUP, IDC_FIRE, IDC_TARGET_LABEL, IDC_TARGET})
        nEnabled += Control(window, id)->isEnabled() ? 1 : 0;
    return nEnabled == 4 ? Turn::Mine : nEnabled == 0 ? Turn::Theirs : Turn::Mixed;
}

inline void PrintTo(Turn turn, std::ostream* os)
{
    *os << (turn == Turn::Mine ? "Mine" : turn == Turn::Theirs ? "Theirs" : "Mixed");
}

inline constexpr int kConnectionControls[] = {IDC_ROLE_GROUP,  IDC_CLIENT,     IDC_SERVER, IDC_SERVER_LABEL,
                                              IDC_SERVER_NAME, IDC_PORT_LABEL, IDC_PORT};
inline constexpr int kChatControls[] = {IDC_MESSAGE_LABEL, IDC_MESSAGE, IDC_SEND};
inline constexpr int kFireControls[] = {IDC_FIRE, IDC_TARGET, IDC_TARGET_LABEL, IDC_FIRE_GROUP};

// The state of the controls in one phase of the connection.
struct Look {
    const char* name;
    bool connectionShown;
    bool connectionEnabled;  // 1000..1006, when shown
    bool connectEnabled;
    bool chatEnabled;
    std::optional<bool> fireEnabled;  // none: whatever the shots so far have made of the turn
};

inline constexpr Look kIdle{"idle", true, true, true, false, false};
inline constexpr Look kLocked{"listening or connecting", true, false, false, false, false};
inline constexpr Look kConnected{"connected", false, false, false, true, false};

inline ::testing::AssertionResult HasLook(CQuirnelDlg& window, const Look& look)
{
    QStringList wrong;
    auto expect = [&](int nID, const char* what, bool actual, bool wanted) {
        if (actual != wanted)
            wrong << QString("%1 %2 is %3").arg(nID).arg(what).arg(actual ? "true" : "false");
    };
    for (int nID : kConnectionControls) {
        QWidget* w = Control(window, nID);
        expect(nID, "shown", w->isVisible(), look.connectionShown);
        if (look.connectionShown)
            expect(nID, "enabled", w->isEnabled(), look.connectionEnabled);
    }
    // The frame of the connection settings is hidden with them, but never disabled.
    expect(IDC_CONNECTION_GROUP, "shown", Control(window, IDC_CONNECTION_GROUP)->isVisible(),
           look.connectionShown);
    expect(IDC_CONNECTION_GROUP, "enabled", Control(window, IDC_CONNECTION_GROUP)->isEnabled(), true);
    expect(IDC_CONNECT, "shown", Control(window, IDC_CONNECT)->isVisible(), true);
    expect(IDC_CONNECT, "enabled", Control(window, IDC_CONNECT)->isEnabled(), look.connectEnabled);
    for (int nID : {IDC_DISCONNECT, IDC_SENT, IDC_CLOSE}) {
        expect(nID, "shown", Control(window, nID)->isVisible(), true);
        expect(nID, "enabled", Control(window, nID)->isEnabled(), true);
    }
    for (int nID : kChatControls) {
        expect(nID, "shown", Control(window, nID)->isVisible(), true);
        expect(nID, "enabled", Control(window, nID)->isEnabled(), look.chatEnabled);
    }
    for (int nID : kFireControls) {
        expect(nID, "shown", Control(window, nID)->isVisible(), true);
        if (look.fireEnabled)
            expect(nID, "enabled", Control(window, nID)->isEnabled(), *look.fireEnabled);
    }
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not " << look.name << ": " << wrong.join(", ").toStdString();
}

// Dark pixels where the banner stands; the painted surface is plain background there otherwise.
inline int BannerInk(CQuirnelDlg& window)
{
    const QImage picture = Picture(window);
    int nDark = 0;
    for (int y = 5; y <= 100; ++y)
        for (int x = 110; x <= 400; ++x)
            nDark += qGray(picture.pixel(x, y)) < 96;
    return nDark;
}

// The "Fenrak" banner in 55 points leaves thousands of dark pixels.
inline constexpr int kBannerInk = 1000;

// The connection fields of the start state: the role, host and port of the window's last attempt
// to listen or connect, which stay after a game and after Rozlacz; the defaults before any.
struct Fields {
    int nRole = kRoleClient;
    std::optional<QString> host = "loopback";  // nothing: whatever it holds
    int nPort = 4000;
};
inline Fields ClientFields(const QString& host, int nPort)
{
    return Fields{kRoleClient, host, nPort};
}
// Listen types only the port: the host field keeps whatever text it had.
inline Fields ServerFields(int nPort)
{
    return Fields{kRoleServer, std::nullopt, nPort};
}

// The start state that the opening and every reset lead to: the idle look of the controls, the
// given role, host and port in the fields, no draft, the start text and no banner, no connection
// and no socket, empty boards and zero counters.
inline ::testing::AssertionResult IsAtStart(CQuirnelDlg& window, const Fields& fields = Fields{},
                                            const char* pszInfo = kStartInfo)
{
    ::testing::AssertionResult look = HasLook(window, kIdle);
    if (!look)
        return look;
    QStringList wrong;
    const auto expect = [&](bool bHolds, const QString& what) {
        if (!bHolds)
            wrong << what;
    };
    const bool bClient = fields.nRole == kRoleClient;
    expect(Button(window, IDC_CLIENT)->isChecked() == bClient &&
               Button(window, IDC_SERVER)->isChecked() != bClient,
           bClient ? "the client radio is not the one selected" : "the server radio is not the one selected");
    expect(Button(window, IDC_CONNECT)->text().remove('&') == (bClient ? "Polacz" : "Sluchaj"),
           "the connect button reads " + Button(window, IDC_CONNECT)->text());
    expect(!fields.host || Text(window, IDC_SERVER_NAME) == *fields.host,
           "host is " + Text(window, IDC_SERVER_NAME));
    expect(Text(window, IDC_PORT) == QString::number(fields.nPort), "port is " + Text(window, IDC_PORT));
    expect(Text(window, IDC_MESSAGE).isEmpty(), "message is " + Text(window, IDC_MESSAGE));
    expect(Probe::Info(window) == pszInfo,
           QString("status is ") + static_cast<const char*>(Probe::Info(window)));
    expect(!IsConnected(window), "still marked connected");
    expect(!Probe::ConnectSocket(window).IsOpen() && !Probe::ListenSocket(window).IsOpen(),
           "an endpoint still holds a socket");
    expect(Probe::Banner(window) == 0, "the banner flag is set");
    expect(!Probe::FleetOut(window) && !Probe::EnemyFleetArrived(window), "a fleet is still marked");
    expect(Probe::Masts(window) == 0 && Probe::MyHits(window) == 0 && Probe::EnemyHits(window) == 0,
           QString("counters are %1 masts, %2 and %3 hits")
               .arg(Probe::Masts(window))
               .arg(Probe::MyHits(window))
               .arg(Probe::EnemyHits(window)));
    expect(AllZero(Probe::OwnBoard(window)) && AllZero(Probe::EnemyFleet(window)) &&
               AllZero(Probe::MyShots(window)) && AllZero(Probe::EnemyShots(window)),
           "a board is not empty");
    if (const int ink = BannerInk(window); ink != 0)
        wrong << QString("%1 dark pixels in the banner area").arg(ink);
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not at start: " << wrong.join("; ").toStdString();
}

// Tells whether the window painted since it was made: every paint presents a new picture, and a
// picture that was drawn on again is a new one too.
class PaintSpy {
public:
    explicit PaintSpy(CQuirnelDlg& window) : m_window(window), m_nBefore(Picture(window).cacheKey()) {}
    bool Painted() { return Picture(m_window).cacheKey() != m_nBefore; }

private:
    CQuirnelDlg& m_window;
    qint64 m_nBefore;
};

// ---- Windows that open inside another window's modal loop -------------------------------------

// Polls the event loop, which keeps running inside modal loops and popup menus, until find()
// yields a widget; then acts on it once. Gives up when the time runs out.
class WhenShown {
public:
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int nTimeoutMs = 5000)
        : m_find(std::move(find)), m_act(std::move(act))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, nTimeoutMs] {
            m_nWaitedMs += 5;
            if (QWidget* w = m_find()) {
                m_timer.stop();
                m_bActed = true;
                m_act(w);
            } else if (m_nWaitedMs > nTimeoutMs) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }
    bool Acted() const { return m_bActed; }

private:
    std::function<QWidget*()> m_find;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    int m_nWaitedMs = 0;
    bool m_bActed = false;
};

// A shown top-level window with this title, or nullptr.
inline QWidget* ShownWindowTitled(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

inline QMenu* OpenPopupMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace testkit
