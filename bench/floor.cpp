// The floor: a bare Qt window with the game window's size, look and controls (the same widget
// classes at the same places, with the same texts and enabled states) and the same paint
// calls, but none of the game's code. Whatever the game costs beyond this is its own.
//
//   floor                   the window as it first opens (server name field focused)
//   floor --battle          the window in a battle: banner, fleet, chat controls, no connection
//                           controls (the message field focused)
//   floor --listen PORT     also accept TCP connections on 127.0.0.1:PORT (0: any free port,
//                           printed as "port N"); each shot "000" + cell name that arrives
//                           marks a miss on the own board, or clears it when it is marked
//                           already, and repaints the whole window.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "FloorPicture.h"

namespace {

enum class Kind { Push, Group, Radio, Label, Edit, Combo, List };

struct Item {
    Kind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
    bool enabled;
    bool focusable;   // reached by Tab
    bool connection;  // hidden while connected
    bool chat;        // enabled while connected
};

// The game window's 23 controls in creation order: 5 push buttons, 6 group boxes, 2 radio
// buttons, 5 labels, 3 line edits, an editable combo box (the server name) and a list.
constexpr Item kItems[] = {
    {Kind::Push, "&Wyslij", 533, 15, 50, 14, false, true, false, true},
    {Kind::Group, "Typ quirnel", 7, 3, 61, 41, true, false, true, false},
    {Kind::Radio, "&Klient", 15, 16, 33, 10, true, false, true, false},
    {Kind::Radio, "&Serwer", 15, 31, 38, 10, true, false, true, false},
    {Kind::Label, "Nazwa serwera:", 77, 18, 52, 8, true, false, true, false},
    {Kind::Combo, "loopback", 141, 13, 121, 13, true, true, true, false},
    {Kind::Label, "Port serwera:", 87, 35, 42, 8, true, false, true, false},
    {Kind::Edit, "4000", 141, 30, 57, 13, true, true, true, false},
    {Kind::Push, "&Polacz", 104, 50, 50, 14, true, true, false, false},
    {Kind::Push, "&Rozlacz", 186, 50, 50, 14, true, true, false, false},
    {Kind::Label, "Komunikat:", 277, 16, 36, 8, false, false, false, true},
    {Kind::Edit, "", 316, 15, 206, 14, false, true, false, true},
    {Kind::Label, "Wyslane:", 282, 29, 30, 8, true, false, false, false},
    {Kind::List, "", 315, 31, 267, 33, true, false, false, false},
    {Kind::Group, "", 71, 3, 197, 66, true, false, true, false},
    {Kind::Group, "", 273, 3, 314, 66, true, false, false, false},
    {Kind::Push, "&Zamknij", 12, 50, 49, 14, true, true, false, false},
    {Kind::Group, "Plansza", 9, 77, 574, 232, true, false, false, false},
    {Kind::Label, "Oddales strzal na pole:", 447, 322, 72, 8, false, false, false, false},
    {Kind::Push, "S&trzal", 387, 322, 50, 14, false, true, false, false},
    {Kind::Edit, "", 529, 319, 40, 14, false, true, false, false},
    {Kind::Group, "Laduj i wystrzel", 377, 311, 205, 31, false, false, false, false},
    {Kind::Group, "Info", 9, 311, 359, 31, true, false, false, false},
};

int Horizontal(int du)
{
    return (du * 6 + 2) / 4;
}
int Vertical(int du)
{
    return (du * 13 + 4) / 8;
}

QWidget* MakeControl(const Item& item, QWidget* parent)
{
    const QString text = QString::fromUtf8(item.text);
    QWidget* w = nullptr;
    switch (item.kind) {
    case Kind::Push: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        w = button;
        break;
    }
    case Kind::Group:
        w = new QGroupBox(text, parent);
        break;
    case Kind::Radio: {
        auto* radio = new QRadioButton(text, parent);
        radio->setAutoExclusive(false);
        radio->setChecked(std::strcmp(item.text, "&Klient") == 0);
        w = radio;
        break;
    }
    case Kind::Label:
        w = new QLabel(text, parent);
        break;
    case Kind::Edit:
        w = new QLineEdit(text, parent);
        break;
    case Kind::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->setEditText(text);
        w = combo;
        break;
    }
    case Kind::List: {
        auto* list = new QListWidget(parent);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        w = list;
        break;
    }
    }
    const int left = Horizontal(item.x);
    const int top = Vertical(item.y);
    QRect rect(left, top, Horizontal(item.x + item.cx) - left, Vertical(item.y + item.cy) - top);
    if (item.kind == Kind::Label)
        rect.setWidth(std::max(rect.width(), w->sizeHint().width()));
    w->setGeometry(rect);
    w->setEnabled(item.enabled);
    const bool clickThrough = item.kind == Kind::Group || item.kind == Kind::Label;
    w->setAttribute(clickThrough ? Qt::WA_TransparentForMouseEvents : Qt::WA_NoMousePropagation);
    w->setFocusPolicy(clickThrough ? Qt::NoFocus : item.focusable ? Qt::StrongFocus : Qt::ClickFocus);
    return w;
}

class FloorWindow : public QWidget {
public:
    explicit FloorWindow(bool battle)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
          m_image(floorpic::kWidth, floorpic::kHeight, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("Fenrak"));
        // A window icon of its own, as the game sets one.
        QPixmap icon(32, 32);
        icon.fill(Qt::darkBlue);
        setWindowIcon(QIcon(icon));
        setFixedSize(floorpic::kWidth, floorpic::kHeight);
        move(0, 0);
        QLineEdit* focus = nullptr;
        for (const Item& item : kItems) {
            QWidget* w = MakeControl(item, this);
            if (battle && item.connection)
                w->hide();
            if (battle && item.chat)
                w->setEnabled(true);
            auto* combo = qobject_cast<QComboBox*>(w);
            auto* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(w);
            if (edit && !focus && w->isEnabled() && !w->isHidden())
                focus = edit;
        }
        if (focus) {
            focus->setFocus(Qt::TabFocusReason);
            focus->selectAll();
        }
        m_boards.info = QStringLiteral("Uzyskaj polaczenie sieciowe z przeciwnikiem");
        if (battle) {
            for (int cell : floorpic::kFleet)
                m_boards.own[cell] = 2;
            m_boards.banner = true;
            m_boards.info = QStringLiteral("No to do dziela 'Wilku Morski");
        }
    }

    bool Listen(int port)
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listenFd, 5) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        std::printf("port %d\n", ntohs(address.sin_port));
        std::fflush(stdout);
        auto* notifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { Accept(); });
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_dirty) {
            m_painter.Paint(m_image, m_boards);
            m_dirty = false;
        }
        QPainter(this).drawImage(0, 0, m_image);
    }

private:
    void Accept()
    {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this, fd, notifier] {
            char buffer[1024];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                notifier->setEnabled(false);
                notifier->deleteLater();
                ::close(fd);
                return;
            }
            Shot(buffer, int(n));
        });
    }

    // "000" + a letter A..J + a row 1..10, one message per read.
    void Shot(const char* message, int length)
    {
        if (length < 5 || length > 6 || std::memcmp(message, "000", 3) != 0)
            return;
        const int column = message[3] - 'A';
        const int row = std::atoi(std::string(message + 4, std::size_t(length - 4)).c_str()) - 1;
        if (column < 0 || column > 9 || row < 0 || row > 9)
            return;
        int& mark = m_boards.enemyShots[row * 10 + column];
        mark = mark ? 0 : 1;
        m_dirty = true;
        update();
    }

    floorpic::Painter m_painter;
    floorpic::Boards m_boards;
    QImage m_image;
    bool m_dirty = true;
    int m_listenFd = -1;
};

// The palette and face the game sets up for its own application, on Qt's stock Fusion style.
// (The game's style is Fusion with group boxes drawn as plain outlines; stock Fusion draws
// them from a picture, which loads Qt's image plugins: four libraries that the game maps only
// once it opens a message box.)
void SetLook(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::Button, QColor(192, 192, 192));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    app.setPalette(palette);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    app.setFont(font);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetLook(app);
    bool battle = false;
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--battle") == 0)
            battle = true;
        else if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }
    FloorWindow window(battle);
    if (port >= 0 && !window.Listen(port)) {
        std::perror("floor: listen");
        return 1;
    }
    window.show();
    return app.exec();
}
