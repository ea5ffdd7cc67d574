// What a listening window tells in its chat list of the router's answer, with a router scripted
// in-process: an outside address is given to friends only when the internet reaches it; a router
// behind another one, a grant without an address or of no port, and a refusal each say so.
#include <QListWidget>

#include "ScriptedGateway.h"
#include "WindowDriver.h"
#include "platform/TestSeams.h"

using namespace testkit;

namespace {

class RouterLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSeams::SetPortMappingByDefault(TRUE);
        TestSeams::SetGatewayMaker([this] { return std::make_unique<ScriptedGateway>(script); });
    }
    void TearDown() override
    {
        window.reset();
        TestSeams::SetGatewayMaker(nullptr);
        TestSeams::SetPortMappingByDefault(FALSE);
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<CQuirnelDlg> window;
};

TEST_F(RouterLines, the_line_after_sluchaj_says_only_what_holds_of_the_routers_answer)
{
    struct Case {
        const char* name;
        GatewayAnswer answer;
        const char* line;  // %1 is the listening port; a grant's outside port is 4000
    };
    const Case cases[] = {
        {"public", Granted("11.22.33.44"), "Adres z internetu: 11.22.33.44 port 4000"},
        {"behind a router", Granted("192.168.0.2"),
         "Router stoi za kolejnym routerem (adres 192.168.0.2), znajomi z internetu nie polacza sie przez "
         "port 4000"},
        {"behind the provider's NAT", Granted("100.64.1.2"),
         "Router stoi za kolejnym routerem (adres 100.64.1.2), znajomi z internetu nie polacza sie przez "
         "port 4000"},
        {"no address", Granted("0.0.0.0"),
         "Router otworzyl port 4000, ale nie podal swojego adresu z internetu"},
        {"a documentation address", Granted("203.0.113.5"),
         "Router otworzyl port 4000, ale nie podal swojego adresu z internetu"},
        {"no port", Granted("11.22.33.44", 0), "Router odmowil otwarcia portu %1"},
        {"refused", Answer(Kind::Refused), "Router odmowil otwarcia portu %1"},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(script->mutex);
            script->adds = {c.answer};
        }
        window = OpenWindow();
        const std::uint16_t port = ListenOnAnyPort(*window);
        ASSERT_NE(port, 0) << c.name;
        ASSERT_TRUE(WaitFor([&] { return AllLines(*window).size() >= 2; }, 20000)) << c.name;
        const QStringList lines = AllLines(*window);
        EXPECT_EQ(lines[0], QString("Otwieram port %1 na routerze...").arg(port)) << c.name;
        QString expected(c.line);
        if (expected.contains("%1"))
            expected = expected.arg(port);
        EXPECT_EQ(lines[1], expected) << c.name;
        window.reset();
    }
}

}  // namespace
