// Feeds arbitrary bytes, as a device at home could send them, to every reader of the router
// code, and checks what each lets through: an address is plain HTTP to a numeric host and reads
// back the same, a reply's body stays within its bound, a description's control address stays
// on the description's host, a value stays bounded, text made plain is printable. Built with
// libFuzzer; run with files instead of directories, it replays them once (the seed corpus).
//
// Input layout: byte 0 picks the reader (its value modulo the number of readers); the rest is
// what the device sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "posix/PlainText.h"
#include "router/AddressReach.h"
#include "router/DefaultRoute.h"
#include "router/HttpMessage.h"
#include "router/NatPmpMessages.h"
#include "router/UpnpMessages.h"

namespace {

[[noreturn]] void Fail(const char* pszWhat, std::string_view detail)
{
    std::fprintf(stderr, "invariant broken: %s [%.*s]\n", pszWhat, int(detail.size()), detail.data());
    std::abort();
}

void Check(bool bHolds, const char* pszWhat, std::string_view detail = {})
{
    if (!bHolds)
        Fail(pszWhat, detail);
}

bool IsPrintable(std::string_view text)
{
    for (const char c : text)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

// A URL that was let through can go into a request line and a Host header as it is.
void CheckUrl(const HttpUrl& url)
{
    const std::string text = url.Text();
    Check(IsPrintable(text), "a URL holds a space or a byte beyond printable ASCII", text);
    const auto again = ParseHttpUrl(text);
    Check(again && *again == url, "a URL does not read back the same", text);
    const std::string request = HttpRequestText(url, {});
    Check(request.find("\r\n") == request.find(" HTTP/1.1\r\n") + 9, "a URL broke the request line", request);
}

void Url(std::string_view bytes)
{
    if (const auto url = ParseHttpUrl(bytes))
        CheckUrl(*url);
    const HttpUrl base = *ParseHttpUrl("http://192.168.1.1:5000/desc/root.xml");
    if (const auto url = ResolveHttpReference(base, bytes))
        CheckUrl(*url);
}

void Reply(std::string_view bytes)
{
    for (const bool bEnded : {false, true}) {
        const HttpReplyRead read = ReadHttpReply(bytes, bEnded);
        Check(read.reply.body.size() <= kMaxHttpReplyBytes, "a reply's body beyond its bound");
        Check(read.state == HttpReplyRead::State::Complete || read.reply.body.empty(),
              "an unfinished reply gave a body");
    }
}

void SearchAnswer(std::string_view bytes)
{
    if (const auto location = UpnpSearchAnswerLocation(bytes))
        CheckUrl(*location);
}

void Description(std::string_view bytes)
{
    const HttpUrl location = *ParseHttpUrl("http://192.168.1.1:5000/rootDesc.xml");
    if (const auto service = UpnpConnectionService(bytes, location)) {
        CheckUrl(service->control);
        Check(service->control.host == location.host, "a control address off the router's host");
        Check(IsPrintable(service->serviceType) && service->serviceType.find('"') == std::string::npos,
              "a service type unfit for a header", service->serviceType);
    }
}

void Soap(std::string_view bytes)
{
    for (const char* name : {"errorCode", "errorDescription", "NewExternalIPAddress"})
        if (const auto value = SoapValue(bytes, name))
            Check(value->size() <= kMaxXmlValueBytes, "a SOAP value beyond its bound");
}

void NatPmp(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const NatPmpRequest requests[] = {{NatPmpRequest::Kind::ExternalAddress},
                                      {NatPmpRequest::Kind::TcpMapping, 4000, 4000, 3600},
                                      {NatPmpRequest::Kind::TcpMapping, 4000, 0, 0}};
    for (const NatPmpRequest& request : requests) {
        const auto answer = NatPmpAnswerTo(request, std::span(data, bytes.size()));
        if (answer && request.kind == NatPmpRequest::Kind::TcpMapping && answer->nResult == 0)
            Check((answer->nLifetime == 0) == (request.nLifetime == 0), "a stale answer taken for a mapping");
    }
}

void Route(std::string_view bytes)
{
    if (const auto route = ParseDefaultRoute(bytes))
        Check(route->gateway != 0, "a default route without a gateway");
}

void Plain(std::string_view bytes)
{
    const std::size_t nMax = bytes.empty() ? 0 : std::uint8_t(bytes.front());
    const std::string plain = PlainText::Ascii(bytes, nMax);
    Check(plain.size() <= nMax, "plain text beyond its bound", plain);
    for (const char c : plain)
        Check(c >= 0x20 && c < 0x7F, "plain text with a byte beyond printable ASCII", plain);
    if (const auto address = ParseIpv4(bytes))
        Check(Ipv4Text(*address) == bytes, "an address that does not read back the same", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    using Reader = void (*)(std::string_view);
    static constexpr Reader kReaders[] = {Url, Reply, SearchAnswer, Description, Soap, NatPmp, Route, Plain};
    const std::string_view bytes(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
    kReaders[pData[0] % std::size(kReaders)](bytes);
    return 0;
}
