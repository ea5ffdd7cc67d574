#include "TestSeams.h"

#include <utility>

#include "CAsyncSocket.h"
#include "CWinApp.h"

void TestSeams::FailNextReceive(const CAsyncSocket& endpoint, int nErrno)
{
    CAsyncSocket::FailNextReceive(&endpoint, nErrno);
}

void TestSeams::SetHostLookup(HostLookup fn)
{
    CAsyncSocket::SetHostLookup(std::move(fn));
}

int TestSeams::LookupsInFlight()
{
    return CAsyncSocket::LookupsInFlight();
}

void TestSeams::SetSocketProbe(BOOL (*pfnProbe)())
{
    CWinApp::SetSocketProbe(pfnProbe);
}
