// What the router code reads from devices at home, read by pure functions before anything is
// built from it: URLs, HTTP replies, search answers, descriptions, SOAP replies, NAT-PMP answers,
// the routing table, the ranges of addresses, and text made plain. One table of hostile inputs
// per reader.
#include <arpa/inet.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix/PlainText.h"
#include "router/AddressReach.h"
#include "router/DefaultRoute.h"
#include "router/HttpMessage.h"
#include "router/NatPmpMessages.h"
#include "router/UpnpMessages.h"

namespace {

std::uint32_t Ipv4(const char* text)
{
    return *ParseIpv4(text);
}

// ---- URLs ------------------------------------------------------------------------------------------

TEST(RouterUrls, only_plain_http_to_a_numeric_ipv4_address_with_a_clean_path_is_taken)
{
    struct Case {
        const char* text;
        std::optional<std::string> parsed;  // as HttpUrl::Text() gives it back
    };
    // An accepted URL comes back normalised, not echoed: the scheme is lower case, a missing port
    // is written as 80 and a missing path as a slash. Refused texts must give nothing at all,
    // rather than the part that could still be read.
    const Case cases[] = {
        {"http://192.168.1.1:5000/rootDesc.xml", "http://192.168.1.1:5000/rootDesc.xml"},
        {"HTTP://192.168.1.1/", "http://192.168.1.1:80/"},
        {"http://192.168.1.1", "http://192.168.1.1:80/"},
        {"http://192.168.1.1:5000/ctl/IPConn?x=1", "http://192.168.1.1:5000/ctl/IPConn?x=1"},
        // Line breaks and spaces that would become lines of a request.
        {"http://127.0.0.1:7777/x\nSET pwned 1\nQUIT\n", std::nullopt},
        {"http://127.0.0.1:7778/x\r\nSET pwned 1\r\n", std::nullopt},
        {"http://192.168.1.1:5000/a b", std::nullopt},
        {"http://192.168.1.1:5000/\x1b]0;title\x07", std::nullopt},
        {"http://192.168.1.1:5000/\xc3\xa9", std::nullopt},
        {"http://192.168.1.1:5000/x\x7f", std::nullopt},
        // Not plain HTTP to a numeric IPv4 address.
        {"https://192.168.1.1/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://router.home:5000/", std::nullopt},
        {"http://[::1]:5000/", std::nullopt},
        {"http://user@192.168.1.1/", std::nullopt},
        {"http://192.168.1.1.evil:80/", std::nullopt},
        {"http://0x7f.1/", std::nullopt},
        {"http://0177.0.0.1/", std::nullopt},
        {"http://1.2.3/", std::nullopt},
        // Ports that are none.
        {"http://192.168.1.1:0/", std::nullopt},
        {"http://192.168.1.1:65536/", std::nullopt},
        {"http://192.168.1.1:99999999999999999999/", std::nullopt},
        {"http://192.168.1.1:/", std::nullopt},
        {"http://192.168.1.1:-1/", std::nullopt},
        {"http://192.168.1.1:+80/", std::nullopt},
        // Parts of a path a router has no use for.
        {"http://192.168.1.1/a#b", std::nullopt},
        {"http://192.168.1.1/a\\b", std::nullopt},
        {"http://192.168.1.1/\"", std::nullopt},
        {"", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = ParseHttpUrl(c.text);
        // Wrapping the text in an optional gives both arms of the conditional one type. The single
        // comparison then covers a wrong URL, a refusal of a good one and acceptance of a bad one.
        EXPECT_EQ(url ? std::optional(url->Text()) : std::nullopt, c.parsed) << c.text;
    }
}

TEST(RouterUrls, a_reference_in_a_description_resolves_against_its_base_and_stays_checked)
{
    // The base path ends in a file name so that the two kinds of relative reference differ. A
    // leading slash replaces the whole path, while "ctl/IPConn" replaces only "root.xml" and lands
    // in "/desc/ctl/IPConn".
    const HttpUrl base = *ParseHttpUrl("http://192.168.1.1:5000/desc/root.xml");
    struct Case {
        const char* reference;
        std::optional<std::string> resolved;
    };
    // An absolute reference is taken whole, with its own host and port, and passes the same URL
    // rules as the base. An empty reference is refused instead of standing for the base itself.
    const Case cases[] = {
        {"/ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
        {"ctl/IPConn", "http://192.168.1.1:5000/desc/ctl/IPConn"},
        {"http://192.168.1.1:6000/ctl", "http://192.168.1.1:6000/ctl"},
        {"http://127.0.0.1:7778/x", "http://127.0.0.1:7778/x"},  // the host is judged by the caller
        {"/x\r\nSET pwned 1", std::nullopt},
        {"ftp://192.168.1.1/x", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = ResolveHttpReference(base, c.reference);
        EXPECT_EQ(url ? std::optional(url->Text()) : std::nullopt, c.resolved) << c.reference;
    }
}

TEST(RouterUrls, a_request_is_built_from_the_checked_parts_alone)
{
    const HttpUrl url = *ParseHttpUrl("http://10.0.0.1:5000/ctl");
    // An empty second argument selects GET without a body. The whole text is compared, so an
    // added, missing or reordered header in a GET fails here.
    EXPECT_EQ(HttpRequestText(url, {}),
              "GET /ctl HTTP/1.1\r\nHost: 10.0.0.1:5000\r\nConnection: close\r\n\r\n");
    const std::string post = HttpRequestText(url, {"urn:x#Act", "<b/>"});
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test without scanning the rest of the request.
    EXPECT_EQ(post.rfind("POST /ctl HTTP/1.1\r\nHost: 10.0.0.1:5000\r\n", 0), 0u) << post;
    // The action stands in quotes, the length is the four bytes of the body, and the body follows
    // the blank line directly. Headers between Host and SOAPAction are left open by the two
    // partial checks.
    EXPECT_NE(post.find("SOAPAction: \"urn:x#Act\"\r\nContent-Length: 4\r\n\r\n<b/>"), std::string::npos)
        << post;
}

// ---- HTTP replies ----------------------------------------------------------------------------------

TEST(RouterHttpReplies, hostile_replies_are_malformed_at_once_and_honest_ones_complete)
{
    using State = HttpReplyRead::State;
    struct Case {
        const char* name;
        std::string received;
        // Tells whether the sender has closed the connection. The same bytes can be judged
        // differently by it: without a length or chunks, "abc" is Incomplete while the connection
        // is open and Complete once it ends. A body with an announced length or chunks that stops
        // early is Malformed at the end.
        bool bEnded;
        State state;
        std::string body;
    };
    // The status line adds 17 bytes to a filler that already has the full permitted size, and no
    // blank line ever comes. The reader must give up on size alone, since waiting for the end of
    // the head would never finish.
    const std::string endlessHead = "HTTP/1.1 200 OK\r\n" + std::string(kMaxHttpHeadBytes, 'X');
    // One byte over the bound, to be refused from the header alone: the case that uses it carries
    // no body and the connection is still open.
    const std::string oneMore = std::to_string(kMaxHttpReplyBytes + 1);
    // The chunk sizes probe different arithmetic. The size ending in "e" is 2^64 - 2, which fits
    // 64 bits, but adding just the two bytes of a line break wraps it to 0, so a bound tested
    // after an addition would pass. In "chunk without its end", size 2 takes "ab" and finds "c"
    // where the line break belongs. In "length", bytes after the announced three are left out of
    // the body.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", false, State::Complete, "abc"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nabc", true, State::Complete, "abc"},
        {"until close, open", "HTTP/1.0 200 OK\r\n\r\nabc", false, State::Incomplete, ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n0\r\n\r\n", false,
         State::Complete, "abc"},
        {"chunk pending", "HTTP/1.1 200 OK\r\ntransfer-encoding: CHUNKED\r\n\r\n3\r\nab", false,
         State::Incomplete, ""},
        {"chunk cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab", true,
         State::Malformed, ""},
        {"chunk size overflows",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nab", false,
         State::Malformed, ""},
        {"chunk size near the top",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffe\r\nab", false,
         State::Malformed, ""},
        {"chunk size absurd", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nab", false,
         State::Malformed, ""},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab", false,
         State::Malformed, ""},
        {"chunk without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", false,
         State::Malformed, ""},
        {"size line endless",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, '1'), false,
         State::Malformed, ""},
        {"length absurd", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false,
         State::Malformed, ""},
        {"length over the bound", "HTTP/1.1 200 OK\r\nContent-Length: " + oneMore + "\r\n\r\n", false,
         State::Malformed, ""},
        {"length negative", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, State::Malformed, ""},
        {"length with junk", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", false, State::Malformed, ""},
        {"body short at close", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", true, State::Malformed, ""},
        {"endless head", endlessHead, false, State::Malformed, ""},
        {"head pending", "HTTP/1.1 200 OK\r\nContent-Le", false, State::Incomplete, ""},
        {"head cut off", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Malformed, ""},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Malformed, ""},
        {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", true, State::Malformed, ""},
        {"status line short", "HTTP/1.1 20\r\n\r\n", true, State::Malformed, ""},
    };
    for (const Case& c : cases) {
        const HttpReplyRead read = ReadHttpReply(c.received, c.bEnded);
        EXPECT_EQ(read.state, c.state) << c.name;
        // Status and body are compared only for a complete reply; the other states promise nothing
        // about them. Each complete case above answers with status 200, so that number is fixed
        // here.
        if (c.state == State::Complete) {
            EXPECT_EQ(read.reply.nStatus, 200) << c.name;
            EXPECT_EQ(read.reply.body, c.body) << c.name;
        }
    }
}

// ---- UPnP ------------------------------------------------------------------------------------------

std::string SearchAnswer(const std::string& location)
{
    // The location goes in verbatim, so line breaks inside it become further lines of the answer,
    // just as a device could send them.
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: "
           "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nLOCATION: " +
           location + "\r\nSERVER: x\r\n\r\n";
}

TEST(RouterSearchAnswers, only_a_gateways_answer_with_a_plain_http_location_counts)
{
    struct Case {
        std::string answer;
        std::optional<std::string> location;
    };
    // An answer needs a success status line, a search target naming an InternetGatewayDevice and a
    // usable LOCATION; the NOTIFY case names the gateway and has a good location, yet its first
    // line rules it out. Blanks around the location are trimmed. A location broken by bare
    // newlines is refused, not cut at the first one, which would leave a valid URL.
    const Case cases[] = {
        {SearchAnswer("http://192.168.1.1:5000/rootDesc.xml"), "http://192.168.1.1:5000/rootDesc.xml"},
        {SearchAnswer("  http://192.168.1.1:5000/rootDesc.xml  "), "http://192.168.1.1:5000/rootDesc.xml"},
        {SearchAnswer("http://127.0.0.1:7777/x\nSET pwned 1\nQUIT\n"), std::nullopt},
        {SearchAnswer("http://evil.example/x"), std::nullopt},
        {SearchAnswer("http://192.168.1.1:5000/\x1b[2J"), std::nullopt},
        {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\nLOCATION: "
         "http://192.168.1.1/\r\n\r\n",
         std::nullopt},
        {"NOTIFY * HTTP/1.1\r\nNT: InternetGatewayDevice\r\nLOCATION: http://192.168.1.1/\r\n\r\n",
         std::nullopt},
        {"HTTP/1.1 200 OK\r\nST: InternetGatewayDevice\r\n\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto location = UpnpSearchAnswerLocation(c.answer);
        EXPECT_EQ(location ? std::optional(location->Text()) : std::nullopt, c.location) << c.answer;
    }
}

// All three arguments are inserted unescaped so that a case can supply entities, CDATA or raw line
// breaks. The wanted service lies two devices below the root, behind a comment containing a
// service tag and another service with its own control URL. A reader that takes the first control
// URL, or does not skip comments, gets the wrong answer.
std::string Description(const std::string& service, const std::string& control,
                        const std::string& urlBase = "")
{
    return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + urlBase +
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
           "<!-- a comment <service> -->"
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
           "<controlURL>/ctl/L3F</controlURL></service></serviceList>"
           "<deviceList><device><deviceList><device><serviceList><service>"
           "<serviceType>" +
           service + "</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>" +
           control +
           "</controlURL><eventSubURL>/evt/IPConn</eventSubURL></service></serviceList></device></deviceList>"
           "</device></deviceList></device></root>";
}

// Wraps one valid service in the given number of elements. The service and its type add two
// levels, so a depth of kMaxXmlDepth - 3 reaches kMaxXmlDepth - 1 at its deepest. Apart from depth
// nothing is wrong with the text, so only the depth bound can decide the result.
std::string Nested(int nDepth)
{
    std::string xml;
    for (int i = 0; i < nDepth; ++i)
        xml += "<a>";
    xml += "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<controlURL>/ctl</controlURL></service>";
    for (int i = 0; i < nDepth; ++i)
        xml += "</a>";
    return xml;
}

TEST(RouterDescriptions, the_connection_service_is_found_at_the_routers_own_address_or_not_at_all)
{
    // The host of this URL is the only one a control URL may name; the port is free to differ, as
    // the "base" case with port 6000 shows.
    const HttpUrl location = *ParseHttpUrl("http://192.168.1.1:5000/rootDesc.xml");
    constexpr char kIp[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
    struct Case {
        const char* name;
        std::string description;
        std::optional<std::string> control;
    };
    // The host rule holds for URLBase too: a base elsewhere rejects the service even if the
    // control path is relative. The service type is checked as well as the URL, because a SOAP
    // action header carries it in quotes, and a quote with a line break would end that text and
    // start a header of its own. Line breaks must be refused both raw and written as character
    // references.
    const Case cases[] = {
        {"relative", Description(kIp, "/ctl/IPConn"), "http://192.168.1.1:5000/ctl/IPConn"},
        {"second version", Description("urn:schemas-upnp-org:service:WANIPConnection:2", "/ctl/IP2"),
         "http://192.168.1.1:5000/ctl/IP2"},
        {"ppp", Description("urn:schemas-upnp-org:service:WANPPPConnection:1", "ppp"),
         "http://192.168.1.1:5000/ppp"},
        {"entities", Description(kIp, "/ctl?a=1&amp;b=2"), "http://192.168.1.1:5000/ctl?a=1&b=2"},
        {"cdata", Description(kIp, "<![CDATA[/ctl/IPConn]]>"), "http://192.168.1.1:5000/ctl/IPConn"},
        {"base", Description(kIp, "ctl", "<URLBase>http://192.168.1.1:6000/</URLBase>"),
         "http://192.168.1.1:6000/ctl"},
        {"base elsewhere", Description(kIp, "/ctl", "<URLBase>http://10.9.9.9:80/</URLBase>"), std::nullopt},
        {"control elsewhere", Description(kIp, "http://127.0.0.1:7778/x"), std::nullopt},
        {"control with a line break", Description(kIp, "/x\r\nSET pwned 1\r\nQUIT\r\n"), std::nullopt},
        {"control with an encoded line break", Description(kIp, "/x&#13;&#10;SET pwned 1"), std::nullopt},
        {"control with an escape", Description(kIp, "/x\x1b[2J"), std::nullopt},
        {"service type with a quote", Description(std::string(kIp) + "\"\r\nX: y", "/ctl"), std::nullopt},
        {"no connection service", Description("urn:schemas-upnp-org:service:Other:1", "/ctl"), std::nullopt},
        {"control too long", Description(kIp, "/" + std::string(kMaxXmlValueBytes * 8, 'a')), std::nullopt},
        {"tags that do not pair", "<root><service><serviceType>" + std::string(kIp) + "</controlURL></root>",
         std::nullopt},
        {"cut off", Description(kIp, "/ctl").substr(0, 400), std::nullopt},
        {"nesting within bounds", Nested(int(kMaxXmlDepth) - 3), "http://192.168.1.1:5000/ctl"},
        {"nesting too deep", Nested(100000), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto service = UpnpConnectionService(c.description, location);
        EXPECT_EQ(service ? std::optional(service->control.Text()) : std::nullopt, c.control) << c.name;
    }
}

TEST(RouterSoapReplies, a_value_is_read_by_its_name_bounded_and_unescaped)
{
    const std::string fault =
        "<?xml version=\"1.0\"?><s:Envelope><s:Body><s:Fault><detail><UPnPError>"
        "<errorCode>718</errorCode><errorDescription>Conflict &amp; more</errorDescription>"
        "</UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    EXPECT_EQ(SoapValue(fault, "errorCode"), "718");
    EXPECT_EQ(SoapValue(fault, "errorDescription"), "Conflict & more");
    // A name that does not occur gives no value, whereas an element that is present but empty
    // gives an empty string, as the last check below shows. Callers can tell the two apart.
    EXPECT_EQ(SoapValue(fault, "NewExternalIPAddress"), std::nullopt);
    const std::string address =
        "<s:Envelope><s:Body><u:GetExternalIPAddressResponse><NewExternalIPAddress> "
        "11.22.33.44 </NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body>"
        "</s:Envelope>";
    // The blanks around the address in the reply are trimmed, so the value can go straight to a
    // strict address parser.
    EXPECT_EQ(SoapValue(address, "NewExternalIPAddress"), "11.22.33.44");
    // One byte over the bound gives no value. A silently shortened value would look like a genuine
    // one.
    EXPECT_EQ(SoapValue("<a><x>" + std::string(kMaxXmlValueBytes + 1, '1') + "</x></a>", "x"), std::nullopt);
    EXPECT_EQ(SoapValue("<a><x>1</y></a>", "x"), std::nullopt);
    EXPECT_EQ(SoapValue("<a><x/></a>", "x"), "");
}

TEST(RouterSoapReplies, the_envelope_escapes_what_it_carries)
{
    // Each special character must be escaped exactly once. Replacing the ampersand after the angle
    // brackets would escape the ampersands of their entities a second time and fail the
    // comparison.
    const std::string body =
        SoapEnvelope("AddPortMapping", "urn:x", {{"NewPortMappingDescription", "a<b>&\""}});
    EXPECT_NE(body.find("<NewPortMappingDescription>a&lt;b&gt;&amp;&quot;</NewPortMappingDescription>"),
              std::string::npos)
        << body;
}

// ---- NAT-PMP ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> MappingAnswer(std::uint8_t op, std::uint16_t result, std::uint16_t internal,
                                        std::uint16_t external, std::uint32_t lifetime)
{
    // Builds the 16 bytes of a NAT-PMP mapping answer: version, opcode, result, a fixed epoch of
    // 256 seconds, both ports and the lifetime, high byte first. Port 4000 becomes 15, 160. The
    // casts keep the low byte and are needed because braces do not allow narrowing.
    return {0,
            op,
            std::uint8_t(result >> 8),
            std::uint8_t(result),
            0,
            0,
            1,
            0,
            std::uint8_t(internal >> 8),
            std::uint8_t(internal),
            std::uint8_t(external >> 8),
            std::uint8_t(external),
            std::uint8_t(lifetime >> 24),
            std::uint8_t(lifetime >> 16),
            std::uint8_t(lifetime >> 8),
            std::uint8_t(lifetime)};
}

TEST(RouterNatPmp, requests_carry_the_port_and_lifetime_in_network_order)
{
    EXPECT_EQ((NatPmpRequest{NatPmpRequest::Kind::ExternalAddress}.Bytes()),
              (std::vector<std::uint8_t>{0, 0}));
    // Opcode 2 asks for a TCP mapping and two reserved zero bytes follow it. Then come 4000 twice
    // as 0x0fa0 and 3600 as 0x00000e10. The extra parentheses keep the commas inside the braces
    // from splitting the macro's arguments.
    EXPECT_EQ((NatPmpRequest{NatPmpRequest::Kind::TcpMapping, 4000, 4000, 3600}.Bytes()),
              (std::vector<std::uint8_t>{0, 2, 0, 0, 0x0f, 0xa0, 0x0f, 0xa0, 0, 0, 0x0e, 0x10}));
}

TEST(RouterNatPmp, an_answer_counts_only_for_the_request_it_answers)
{
    const NatPmpRequest address{NatPmpRequest::Kind::ExternalAddress};
    const NatPmpRequest map{NatPmpRequest::Kind::TcpMapping, 4000, 4000, 3600};
    // A removal is a mapping request with external port and lifetime both zero. It shares opcode
    // and internal port with the mapping above, so only the lifetime and external port in an
    // answer tell the two apart.
    const NatPmpRequest unmap{NatPmpRequest::Kind::TcpMapping, 4000, 0, 0};
    const std::vector<std::uint8_t> addressAnswer = {0, 128, 0, 0, 0, 0, 1, 0, 11, 22, 33, 44};
    struct Case {
        const char* name;
        NatPmpRequest request;
        std::vector<std::uint8_t> datagram;
        bool bTaken;
    };
    // An answer's opcode is the request's plus 128, so TCP mapping 2 needs 130. In the padded case
    // the address bytes 1, 34 would read as port 290 and 14, 16 as lifetime 3600. Being taken
    // means belonging to the request, not success: refusals count too. Eight bytes suffice for a
    // refused address request, but a refused mapping must still carry its internal port to be
    // matched.
    const Case cases[] = {
        {"address", address, addressAnswer, true},
        {"address answer to a mapping", map, addressAnswer, false},
        {"a repeated address answer read as the mapping's, padded",
         map,
         {0, 128, 0, 0, 0, 0, 1, 0, 1, 34, 0, 0, 0, 0, 14, 16},
         false},
        {"mapping", map, MappingAnswer(130, 0, 4000, 4000, 3600), true},
        {"mapping of another port", map, MappingAnswer(130, 0, 290, 290, 3600), false},
        {"udp mapping", map, MappingAnswer(129, 0, 4000, 4000, 3600), false},
        {"a removal's answer to a mapping", map, MappingAnswer(130, 0, 4000, 0, 0), false},
        {"a mapping's answer to a removal", unmap, MappingAnswer(130, 0, 4000, 4000, 3600), false},
        {"removal", unmap, MappingAnswer(130, 0, 4000, 0, 0), true},
        {"refusal", map, MappingAnswer(130, 2, 4000, 0, 0), true},
        {"short refusal of a mapping", map, {0, 130, 0, 2, 0, 0, 1, 0}, false},
        {"short refusal of the address", address, {0, 128, 0, 3, 0, 0, 1, 0}, true},
        {"short grant of the address", address, {0, 128, 0, 0, 0, 0, 1, 0}, false},
        {"short mapping", map, {0, 130, 0, 0, 0, 0, 1, 0, 15, 160}, false},
        {"another version", map,
         [&] {
             // Starts from an answer that is accepted above and changes the first byte alone, so a
             // refusal can come only from the protocol version.
             auto bytes = MappingAnswer(130, 0, 4000, 4000, 3600);
             bytes[0] = 1;
             return bytes;
         }(),
         false},
        {"a request, not an answer", map, map.Bytes(), false},
        {"empty", map, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NatPmpAnswerTo(c.request, c.datagram).has_value(), c.bTaken) << c.name;

    // The router may grant another external port and lifetime than requested, here 4711 for 4000
    // and 7200 for 3600. The answer still belongs to the request, and the granted numbers are the
    // ones reported.
    const auto granted = NatPmpAnswerTo(map, MappingAnswer(130, 0, 4000, 4711, 7200));
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(granted->nExternalPort, 4711);
    EXPECT_EQ(granted->nLifetime, 7200u);
    EXPECT_EQ(NatPmpAnswerTo(address, addressAnswer)->externalAddress, Ipv4("11.22.33.44"));
}

// ---- The routing table -----------------------------------------------------------------------------

TEST(RouterDefaultRoute, the_default_route_with_a_gateway_and_the_lowest_metric_is_the_router)
{
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The addresses are network-order words as this machine prints them.
    const auto word = [](const char* address) {
        // Eight hexadecimal digits and the terminating zero.
        char text[9];
        std::snprintf(text, sizeof text, "%08X", htonl(Ipv4(address)));
        return std::string(text);
    };
    const auto line = [&](const char* interface, const char* destination, const char* gateway,
                          const char* flags, const char* metric, const char* mask) {
        return std::string(interface) + "\t" + word(destination) + "\t" + word(gateway) + "\t" + flags +
               "\t0\t0\t" + metric + "\t" + word(mask) + "\t0\t0\t0\n";
    };
    // Each losing row fails for its own reason. wlan0 has metric 600 against 100; eth1 has metric
    // 1 but lacks the up flag; the second eth0 row has metric 0 but is no default route; tun0 has
    // metric 0 but no gateway. Choosing by metric before filtering would pick a wrong row. The
    // malformed lines must not disturb the result.
    const std::string table = header + line("wlan0", "0.0.0.0", "192.168.1.1", "0003", "600", "0.0.0.0") +
                              line("eth0", "0.0.0.0", "10.0.0.1", "0003", "100", "0.0.0.0") +
                              line("eth1", "0.0.0.0", "10.9.0.1", "0002", "1", "0.0.0.0") +  // down
                              line("eth0", "10.0.0.0", "0.0.0.0", "0001", "0", "255.255.255.0") +
                              "garbage line\n\t\t\n" +
                              line("tun0", "0.0.0.0", "0.0.0.0", "0001", "0", "0.0.0.0");
    const auto route = ParseDefaultRoute(table);
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->interface, "eth0");
    EXPECT_EQ(route->gateway, Ipv4("10.0.0.1"));
    EXPECT_FALSE(ParseDefaultRoute(header).has_value());
    EXPECT_FALSE(ParseDefaultRoute("").has_value());
    // Everything but the destination would make a good default route. Text that is not hexadecimal
    // must not be read as zero, since a zero destination is what marks the default route.
    EXPECT_FALSE(
        ParseDefaultRoute(header + "eth0\tZZZZZZZZ\t0101A8C0\t0003\t0\t0\t0\t00000000\n").has_value());
}

// ---- Address ranges --------------------------------------------------------------------------------

TEST(RouterAddressReach, only_public_unicast_counts_as_reachable_from_the_internet)
{
    struct Case {
        const char* address;
        Reach reach;
    };
    const Case cases[] = {
        {"11.213.7.1", Reach::Internet},      {"8.8.8.8", Reach::Internet},
        {"100.63.255.255", Reach::Internet},  {"100.128.0.0", Reach::Internet},
        {"172.32.0.1", Reach::Internet},      {"198.20.0.1", Reach::Internet},
        {"223.255.255.254", Reach::Internet}, {"0.0.0.0", Reach::Nowhere},
        {"0.1.2.3", Reach::Nowhere},          {"10.1.2.3", Reach::Private},
        {"172.16.0.1", Reach::Private},       {"172.31.255.255", Reach::Private},
        {"192.168.0.1", Reach::Private},      {"100.64.0.1", Reach::Shared},
        {"100.127.255.255", Reach::Shared},   {"127.0.0.1", Reach::Nowhere},
        {"169.254.1.1", Reach::Nowhere},      {"192.0.0.9", Reach::Nowhere},
        {"192.0.2.2", Reach::Nowhere},        {"198.51.100.7", Reach::Nowhere},
        {"203.0.113.1", Reach::Nowhere},      {"198.18.0.1", Reach::Nowhere},
        {"198.19.255.255", Reach::Nowhere},   {"224.0.0.1", Reach::Nowhere},
        {"239.255.255.250", Reach::Nowhere},  {"240.0.0.1", Reach::Nowhere},
        {"255.255.255.255", Reach::Nowhere},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReachOfIpv4(Ipv4(c.address)), c.reach) << c.address;

    // Several special ranges lie within 2001::/16 beside ordinary public addresses, so the first
    // group alone cannot decide: 2001:4860::8888 is reachable while 2001:db8::5 is not.
    const Case ipv6[] = {
        {"2a02:8071:5:77::2", Reach::Internet},
        {"2001:4860::8888", Reach::Internet},
        {"2001:db8::5", Reach::Nowhere},
        {"3fff::1", Reach::Nowhere},
        {"2001:2::1", Reach::Nowhere},
        {"2001:10::1", Reach::Nowhere},
        {"2001:20::1", Reach::Nowhere},
        {"fd42::2", Reach::Private},
        {"fe80::1", Reach::Nowhere},
        {"::1", Reach::Nowhere},
        {"::", Reach::Nowhere},
        {"ff02::1", Reach::Nowhere},
    };
    for (const Case& c : ipv6) {
        in6_addr address{};
        // Stops the test on a mistyped literal. The address starts as all zeros, which is itself
        // Nowhere, so a failed conversion could otherwise let the rows expecting Nowhere pass.
        ASSERT_EQ(::inet_pton(AF_INET6, c.address, &address), 1) << c.address;
        EXPECT_EQ(ReachOfIpv6(address), c.reach) << c.address;
    }
}

TEST(RouterAddressReach, only_a_dotted_quad_is_an_address)
{
    // The whole text must be four decimal numbers. Leading zeros are refused because some parsers
    // read them as octal, and signs, blanks or a trailing newline because lenient number parsing
    // would let them through.
    for (const char* text : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4",
                             "1.2.3.4\n", "0x1.2.3.4", "1..3.4", "", "1.2.3.-4", "1.2.3.+4", "1.2.3.1234"})
        EXPECT_FALSE(ParseIpv4(text).has_value()) << text;
    // Zero is a valid address value, so failure has to be told by the empty optional and never by
    // comparing the number with 0.
    EXPECT_EQ(ParseIpv4("0.0.0.0"), 0u);
    EXPECT_EQ(ParseIpv4("255.255.255.255"), 0xffffffffu);
    EXPECT_EQ(Ipv4Text(Ipv4("11.213.7.1")), "11.213.7.1");
}

// ---- Plain text ------------------------------------------------------------------------------------

TEST(RouterPlainText, control_characters_and_bytes_beyond_ascii_are_replaced_and_length_is_bounded)
{
    struct Case {
        std::string text;
        std::size_t nMax;
        std::string plain;
    };
    // Replacement works byte by byte, so a two-byte UTF-8 letter becomes two question marks. The
    // limit includes the dots: ten letters at limit 8 keep five and add three, exactly eight stay
    // whole, and a limit of 2 leaves room for two dots only. The string with a zero byte needs its
    // explicit length, or it would end at "nul".
    const Case cases[] = {
        {"Conflict in mapping entry", 80, "Conflict in mapping entry"},
        {"\x1b]0;owned\x07\x1b[2J\x1b[31mred", 80, "?]0;owned??[2J?[31mred"},
        {"line\r\nbreak\ttab\x7f", 80, "line??break?tab?"},
        {"\xc3\xa9t\xc3\xa9", 80, "??t??"},
        {std::string("nul\0byte", 8), 80, "nul?byte"},
        {"abcdefghij", 8, "abcde..."},
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdef", 2, ".."},
        {"", 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlainText::Ascii(c.text, c.nMax), c.plain) << c.text;
}

}  // namespace
