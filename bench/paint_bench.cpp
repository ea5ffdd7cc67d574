// One full paint of the game window in the middle of a battle (both fleets' marks, the own
// masts, the status line and the banner) under the offscreen platform, beside the same picture
// drawn with plain QPainter calls. Prints one line per side:
//   paint <product|floor> <run medians in microseconds, one per run>
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "FloorPicture.h"
#include "dialog/QuirnelDlg.h"
#include "platform/CWinApp.h"
#include "platform/DialogSurface.h"

// The window keeps its state private; the benchmark sets a battle up directly.
class QuirnelDlgProbe {
public:
    static void SetBattle(CQuirnelDlg& d, const floorpic::Boards& b)
    {
        for (int i = 0; i < kCells; ++i) {
            d.m_aOwnBoard[i] = b.own[i];
            d.m_aEnemyShots[i] = b.enemyShots[i];
            d.m_aMyShots[i] = b.myShots[i];
        }
        // Past the completion: the paint announces and sends nothing.
        d.m_nMasts = kFleetMasts;
        d.m_phase = GamePhase::AwaitingFleet;
        d.m_bBanner = b.banner ? 1 : 0;
        d.m_strInfo = CString(b.info.toStdString());
    }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 11;
constexpr int kPaintsPerRun = 200;
constexpr int kWarmUp = 50;

// Every mark kind on both boards: ten masts hit, ten misses on the own board, ten hits and
// ten misses on the enemy board.
floorpic::Boards Battle()
{
    floorpic::Boards b;
    for (int cell : floorpic::kFleet)
        b.own[cell] = 2;
    for (int k = 0; k < 10; ++k) {
        b.enemyShots[floorpic::kFleet[std::size_t(k)]] = 2;
        b.enemyShots[90 + k] = 1;
        b.myShots[k] = 2;
        b.myShots[80 + k] = 1;
    }
    b.banner = true;
    b.info = QStringLiteral("No to do dziela 'Wilku Morski");
    return b;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median time of one paint over a run of paints, in microseconds.
double Run(const std::function<void()>& paint)
{
    std::vector<double> us;
    us.reserve(kPaintsPerRun);
    for (int i = 0; i < kPaintsPerRun; ++i) {
        const auto start = Clock::now();
        paint();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return Median(us);
}

// The two sides take turns run by run, so that a busy moment of the machine falls on both.
void Compare(const std::function<void()>& product, const std::function<void()>& floor)
{
    for (int i = 0; i < kWarmUp; ++i) {
        product();
        floor();
    }
    std::vector<double> productRuns;
    std::vector<double> floorRuns;
    for (int run = 0; run < kRuns; ++run) {
        productRuns.push_back(Run(product));
        floorRuns.push_back(Run(floor));
    }
    for (const auto& [name, runs] : {std::pair{"product", productRuns}, std::pair{"floor", floorRuns}}) {
        std::printf("paint %s", name);
        for (double us : runs)
            std::printf(" %.1f", us);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AfxInitQtApplication(app);
    const floorpic::Boards boards = Battle();

    CQuirnelDlg dlg;
    dlg.Create();
    QuirnelDlgProbe::SetBattle(dlg, boards);
    auto* surface = static_cast<DialogSurface*>(dlg.GetWidget());
    floorpic::Painter painter;
    QImage image(floorpic::kWidth, floorpic::kHeight, QImage::Format_RGB32);
    Compare(
        [&] {
            dlg.Invalidate(TRUE);
            surface->FlushPaint();
        },
        [&] { painter.Paint(image, boards); });

    // The picture the window showed last, for a look at what was timed.
    if (argc > 1) {
        surface->Picture().save(QString::fromLocal8Bit(argv[1]));
        if (argc > 2)
            image.save(QString::fromLocal8Bit(argv[2]));
    }
    dlg.EndDialog(0);
    return 0;
}
