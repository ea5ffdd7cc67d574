/*
 * Passes each hook on to static functions and fields of the classes it alters and keeps nothing
 * here. A replaced maker or default therefore stays for later tests in the same process until it
 * is set back.
 */
#include "TestSeams.h"

#include <utility>

#include "CAsyncSocket.h"
#include "CHelpViewer.h"
#include "CPortMapping.h"
#include "CProfile.h"
#include "CServiceDiscovery.h"
#include "CWinApp.h"
#include "dnssd/HomeNetwork.h"

void TestSeams::FailNextReceive(const CAsyncSocket& endpoint, int nErrno)
{
    CAsyncSocket::FailNextReceive(&endpoint, nErrno);
}

void TestSeams::SetHostLookupCommand(std::vector<std::string> command)
{
    CAsyncSocket::SetHostLookupCommand(std::move(command));
}

int TestSeams::LookupsRunning()
{
    return CAsyncSocket::LookupsRunning();
}

void TestSeams::SetSocketProbe(BOOL (*pfnProbe)())
{
    CWinApp::SetSocketProbe(pfnProbe);
}

void TestSeams::SetGatewayMaker(std::function<std::unique_ptr<Gateway>()> make)
{
    CPortMapping::s_makeGateway = std::move(make);
}

void TestSeams::SetHomeNetworkMaker(std::function<std::unique_ptr<HomeNetwork>()> make)
{
    CServiceDiscovery::s_makeHomeNetwork = std::move(make);
}

void TestSeams::SetSettingByDefault(const char* pszSection, const char* pszEntry, std::optional<int> nValue)
{
    // An absent value erases the entry, so a default of 0 stays distinct from having none.
    if (nValue)
        CProfile::s_testDefaults[{pszSection, pszEntry}] = *nValue;
    else
        CProfile::s_testDefaults.erase({pszSection, pszEntry});
}

void TestSeams::SetPortMappingByDefault(BOOL bOn)
{
    // No argument here means "restore", unlike the makers' nullptr: a test must set the earlier
    // value again itself.
    CPortMapping::s_bOnByDefault = bOn;
}

void TestSeams::SetHelpStarter(std::function<bool(const std::vector<std::string>& command)> start)
{
    CHelpViewer::s_start = std::move(start);
}
