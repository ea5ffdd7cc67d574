/*
 * Builds the search and SOAP texts sent to a router and picks single values out of what it
 * answers, working on strings alone with no network access. Both XML readers, one for the
 * description and one for SOAP replies, pull events from the same small scanner and collect an
 * element's text through the same bounded, unescaping buffer. Input that breaks the scanner or
 * exceeds a bound yields no value. The scanner hands out views into the caller's text, so that
 * text must outlive the scan. A control address is accepted once it resolves to the host that
 * supplied the description.
 */
#include "UpnpMessages.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// The connection services a gateway device offers its mappings through.
constexpr std::string_view kConnectionServices[] = {"urn:schemas-upnp-org:service:WANIPConnection:1",
                                                    "urn:schemas-upnp-org:service:WANIPConnection:2",
                                                    "urn:schemas-upnp-org:service:WANPPPConnection:1"};

// The length test comes first because a string_view need not end in a null byte, and strncasecmp
// would read past a shorter text.
bool StartsWithCaseless(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads XML as a stream of opening tags, texts and closing tags, checking that tags pair up and
// do not nest too deep. Declarations, comments and DOCTYPEs are skipped; attributes are not read.
class XmlScanner {
public:
    // Text may come several times for one element, and also as blanks between tags. Broken is
    // final: callers stop there, since position and stack no longer mean anything.
    enum class Event { Open, Text, Close, End, Broken };

    explicit XmlScanner(std::string_view xml) : m_xml(xml) {}

    // The order of the prefix tests matters: "<!" also begins a comment and a CDATA section, so
    // the longer markers have to be tried before it.
    Event Next()
    {
        // A self-closing tag such as <a/> is reported as Open and then, on the next call, as Close
        // without consuming input, so callers handle it just like <a></a>.
        if (m_bPendingClose) {
            m_bPendingClose = false;
            return Close();
        }
        if (m_at >= m_xml.size())
            return Event::End;
        if (m_xml[m_at] != '<')
            return TextUntilTag();
        const std::string_view rest = m_xml.substr(m_at);
        if (rest.starts_with("<![CDATA["))
            return Cdata();
        if (rest.starts_with("<!--"))
            return SkipPast("-->");
        if (rest.starts_with("<?"))
            return SkipPast("?>");
        if (rest.starts_with("<!"))
            return SkipPast(">");
        if (rest.starts_with("</"))
            return ClosingTag();
        return OpeningTag();
    }

    // The local name of the element just opened or closed, without a namespace prefix.
    std::string_view Name() const { return LocalName(m_name); }
    // Raw text with its references still escaped, meaningful right after a Text event.
    std::string_view Text() const { return m_text; }
    // Counts the element just opened but no longer the one just closed: an element opened at depth
    // 4 leaves depth 3 behind on its Close. Readers recognise their element's end by this
    // difference.
    std::size_t Depth() const { return m_stack.size(); }

private:
    static std::string_view LocalName(std::string_view name)
    {
        const std::size_t colon = name.rfind(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    Event TextUntilTag()
    {
        const std::size_t end = std::min(m_xml.find('<', m_at), m_xml.size());
        m_text = m_xml.substr(m_at, end - m_at);
        m_at = end;
        return Event::Text;
    }

    Event Cdata()
    {
        // Nine is the length of "<![CDATA[". A '<' inside the section is plain text, which is why
        // the end is searched by its own marker.
        const std::size_t start = m_at + 9;
        const std::size_t end = m_xml.find("]]>", start);
        if (end == std::string_view::npos)
            return Event::Broken;
        m_text = m_xml.substr(start, end - start);
        m_at = end + 3;
        return Event::Text;
    }

    // Goes straight on to the next event, so callers never see what was skipped, and text on both
    // sides of a comment arrives as two Text events.
    Event SkipPast(std::string_view marker)
    {
        const std::size_t end = m_xml.find(marker, m_at + 2);
        if (end == std::string_view::npos)
            return Event::Broken;
        m_at = end + marker.size();
        return Next();
    }

    Event OpeningTag()
    {
        // Finds the '>' that ends the tag, passing over those inside quoted attribute values: in
        // <a t="x>y"> the first '>' is ignored. `quote` holds the open quote character, so an
        // apostrophe within double quotes does not close them.
        std::size_t end = m_at + 1;
        char quote = 0;
        for (; end < m_xml.size() && (quote || m_xml[end] != '>'); ++end)
            if (m_xml[end] == '"' || m_xml[end] == '\'')
                quote = quote == m_xml[end] ? 0 : quote ? quote : m_xml[end];
        if (end >= m_xml.size())
            return Event::Broken;
        const std::string_view tag = m_xml.substr(m_at + 1, end - m_at - 1);
        const std::size_t nameEnd = std::min(tag.find_first_of(" \t\r\n/"), tag.size());
        m_name = tag.substr(0, nameEnd);
        // Tested before the push, so the stack holds at most kMaxXmlDepth names. An empty name
        // comes from input such as "<>" or "< a>".
        if (m_name.empty() || m_stack.size() >= kMaxXmlDepth)
            return Event::Broken;
        m_stack.push_back(m_name);
        m_bPendingClose = tag.ends_with('/');
        m_at = end + 1;
        return Event::Open;
    }

    Event ClosingTag()
    {
        const std::size_t end = m_xml.find('>', m_at);
        if (end == std::string_view::npos)
            return Event::Broken;
        // Trimming accepts "</a >", which XML allows.
        const std::string_view name = Trimmed(m_xml.substr(m_at + 2, end - m_at - 2));
        m_at = end + 1;
        // Full names are compared, prefix included: <u:a> must be closed by </u:a>, although
        // Name() would report "a" for both.
        if (m_stack.empty() || m_stack.back() != name)
            return Event::Broken;
        return Close();
    }

    // Needs a non-empty stack: ClosingTag checks that, and a pending close follows directly on the
    // push of its own element.
    Event Close()
    {
        m_name = m_stack.back();
        m_stack.pop_back();
        return Event::Close;
    }

    std::string_view m_xml;
    std::size_t m_at = 0;
    // Full names of the open elements, outermost first, as views into m_xml.
    std::vector<std::string_view> m_stack;
    std::string_view m_name;  // of the element just opened or closed
    std::string_view m_text;
    bool m_bPendingClose = false;
};

using Event = XmlScanner::Event;

// The five entities XML predefines and character references; a reference that is not plain ASCII
// becomes '?', which no checked value accepts.
std::string Unescaped(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // One pass, never decoding its own output: "&amp;lt;" becomes "&lt;" and stays so.
    std::string plain;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '&') {
            plain += text[at++];
            continue;
        }
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto& entity) {
            return text.substr(at).starts_with(entity.first);
        });
        if (named != std::end(kNamed)) {
            plain += named->second;
            at += named->first.size();
            continue;
        }
        const std::size_t end = text.find(';', at);
        unsigned code = 0;
        const bool bHex = text.substr(at).starts_with("&#x");
        // Index of the first digit: for "&#65;" at 0 it is 2 and `end` is 4, giving 'A'; for
        // "&#x41;" it is 3.
        const std::size_t digits = at + (bHex ? 3 : 2);
        // The order of these tests keeps the pointers valid: without a ';' there is no end, and
        // for "&;" the digits would start beyond it. Comparing the stop position with `end`
        // rejects trailing junk such as "&#65z;". A number too large for `code` still stops at
        // `end` but leaves it 0, so it becomes '?'.
        if (end == std::string_view::npos || !text.substr(at).starts_with("&#") ||
            std::from_chars(text.data() + digits, text.data() + end, code, bHex ? 16 : 10).ptr !=
                text.data() + end) {
            // Not a reference this code knows: the ampersand is kept as it stands and reading
            // resumes behind it, so "a&b" survives unchanged.
            plain += '&';
            ++at;
            continue;
        }
        plain += code >= 0x20 && code < 0x7F ? char(code) : '?';
        at = end + 1;
    }
    return plain;
}

// Gathers the text of one element, which CDATA sections and comments may split.
class ValueText {
public:
    void Add(std::string_view text)
    {
        // Bounds the memory a reply can claim. The raw limit is wider than the final one because
        // decoding shrinks text, "&amp;" from five bytes to one. Once exceeded, the flag stays
        // set, so a cut-off value is never returned as if complete.
        m_bTooLong = m_bTooLong || m_raw.size() + text.size() > 4 * kMaxXmlValueBytes;
        if (!m_bTooLong)
            m_raw += text;
    }
    std::optional<std::string> Value() const
    {
        if (m_bTooLong)
            return std::nullopt;
        // Trimmed before decoding, so layout blanks go but a space written as "&#32;" stays. An
        // element without text gives an empty string, which differs from no value.
        std::string value = Unescaped(Trimmed(m_raw));
        if (value.size() > kMaxXmlValueBytes)
            return std::nullopt;
        return value;
    }

private:
    std::string m_raw;
    bool m_bTooLong = false;
};

bool IsConnectionService(std::string_view type)
{
    return std::find(std::begin(kConnectionServices), std::end(kConnectionServices), type) !=
           std::end(kConnectionServices);
}

// What a description says: its base, and each service's type and control address, raw.
struct Described {
    std::optional<std::string> urlBase;
    std::optional<std::pair<std::string, std::string>> service;  // type, control URL
};

// Walks the whole description and keeps the first service of a known connection type, at whatever
// depth its device is nested. Values stay unresolved because a URLBase may come after the service.
// A Broken event discards even a service already found.
std::optional<Described> ReadDescription(std::string_view description)
{
    Described described;
    XmlScanner xml(description);
    std::size_t serviceDepth = 0;  // of the <service> being read, or 0
    std::optional<std::string> type;
    std::optional<std::string> control;
    std::string_view field;  // the child of <service> (or the URLBase) whose text is being read
    ValueText text;
    for (;;) {
        switch (xml.Next()) {
        case Event::Broken:
            return std::nullopt;
        case Event::End:
            return described;
        case Event::Open:
            // With <service> at depth 4, its fields are accepted at depth 5 and nowhere deeper.
            // Both values are reset so that a service lacking one cannot inherit it from the
            // service before.
            if (xml.Name() == "service" && serviceDepth == 0) {
                serviceDepth = xml.Depth();
                type.reset();
                control.reset();
            } else if ((serviceDepth && xml.Depth() == serviceDepth + 1 &&
                        (xml.Name() == "serviceType" || xml.Name() == "controlURL")) ||
                       (xml.Name() == "URLBase" && xml.Depth() == 2)) {
                field = xml.Name();
                text = ValueText();
            }
            break;
        case Event::Text:
            if (!field.empty())
                text.Add(xml.Text());
            break;
        case Event::Close:
            // The finished text goes to the variable its field name selects. A value over the
            // limit arrives as nullopt, and a service with such a type or control address is
            // passed over below.
            if (!field.empty() && xml.Name() == field) {
                (field == "serviceType"  ? type
                 : field == "controlURL" ? control
                                         : described.urlBase) = text.Value();
                field = {};
            } else if (serviceDepth && xml.Depth() == serviceDepth - 1) {
                serviceDepth = 0;
                if (!described.service && type && control && IsConnectionService(*type))
                    described.service.emplace(*type, *control);
            }
            break;
        }
    }
}

// Apostrophes need no escaping because results are placed in element text or in attributes
// delimited by double quotes.
std::string XmlEscaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// The arguments go in as they are, so they must hold no line breaks. The empty line at the end
// closes the request.
std::string UpnpSearchText(std::string_view hostAndPort, std::string_view deviceType, int nMaxDelaySeconds)
{
    return "M-SEARCH * HTTP/1.1\r\nHOST: " + std::string(hostAndPort) +
           "\r\nMAN: \"ssdp:discover\"\r\nMX: " + std::to_string(nMaxDelaySeconds) +
           "\r\nST: " + std::string(deviceType) + "\r\n\r\n";
}

std::optional<HttpUrl> UpnpSearchAnswerLocation(std::string_view answer)
{
    if (!StartsWithCaseless(answer, "HTTP/1.1 200") ||
        answer.find("InternetGatewayDevice") == std::string_view::npos)
        return std::nullopt;
    // Each round starts at a line break and reads the line behind it, so the status line is
    // skipped. A last line without a break is still read, up to the end of the answer. The first
    // LOCATION header decides, even when its address does not parse.
    for (std::size_t at = answer.find("\r\n"); at != std::string_view::npos;) {
        const std::size_t from = at + 2;
        at = answer.find("\r\n", from);
        const std::string_view line = answer.substr(from, at == std::string_view::npos ? at : at - from);
        if (StartsWithCaseless(line, "LOCATION:"))
            return ParseHttpUrl(Trimmed(line.substr(9)));
    }
    return std::nullopt;
}

std::optional<UpnpService> UpnpConnectionService(std::string_view description, const HttpUrl& location)
{
    const auto described = ReadDescription(description);
    if (!described || !described->service)
        return std::nullopt;
    // Relative control addresses resolve against the description's own address unless a non-empty
    // URLBase replaces it. A URLBase that does not parse rejects the description.
    HttpUrl base = location;
    if (described->urlBase && !described->urlBase->empty()) {
        const auto urlBase = ParseHttpUrl(*described->urlBase);
        if (!urlBase)
            return std::nullopt;
        base = *urlBase;
    }
    // The host is checked after resolving because the reference may itself be absolute. Ports are
    // not compared, so control may listen on another port than the description.
    const auto control = ResolveHttpReference(base, described->service->second);
    // The router that described itself is the one to talk to, and no other host.
    if (!control || control->host != location.host || base.host != location.host)
        return std::nullopt;
    return UpnpService{described->service->first, *control};
}

// Values and the service type are escaped, but the action and argument names become tag names
// unchanged and must be valid XML names. Arguments keep the order the caller gave.
std::string SoapEnvelope(std::string_view action, std::string_view serviceType,
                         const SoapArguments& arguments)
{
    std::string body = "<?xml version=\"1.0\"?>\r\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    body += "<u:" + std::string(action) + " xmlns:u=\"" + XmlEscaped(serviceType) + "\">";
    for (const auto& [name, value] : arguments)
        body += "<" + name + ">" + XmlEscaped(value) + "</" + name + ">";
    return body + "</u:" + std::string(action) + "></s:Body></s:Envelope>\r\n";
}

// Returns the text of the first element with this local name, at any depth and under any prefix.
// An empty element gives "", a missing or oversized one nullopt. Reading stops at that element's
// end, so whatever follows is not checked.
std::optional<std::string> SoapValue(std::string_view reply, std::string_view name)
{
    XmlScanner xml(reply);
    std::size_t depth = 0;  // of the element being read, or 0
    ValueText text;
    for (;;) {
        switch (xml.Next()) {
        case Event::Broken:
        case Event::End:
            return std::nullopt;
        case Event::Open:
            if (!depth && xml.Name() == name)
                depth = xml.Depth();
            break;
        case Event::Text:
            if (depth)
                text.Add(xml.Text());
            break;
        case Event::Close:
            // In a reply where Envelope, Body, response and value sit at depths 1 to 4, the
            // value's Close leaves depth 3, which is 4 - 1. Elements nested inside it close at
            // deeper levels and do not end the reading.
            if (depth && xml.Depth() == depth - 1)
                return text.Value();
            break;
        }
    }
}

// Stands in when a refusal carries no description of its own. The result is a string literal and
// never null, so callers may keep it and need not check it.
const char* UpnpErrorName(int code)
{
    switch (code) {
    case 401:
        return "Invalid Action";
    case 402:
        return "Invalid Args";
    case 501:
        return "Action Failed";
    case 606:
        return "Action not authorized";
    case kUpnpNoSuchEntry:
        return "NoSuchEntryInArray";
    case 715:
        return "WildCardNotPermittedInSrcIP";
    case 716:
        return "WildCardNotPermittedInExtPort";
    case kUpnpConflictInMappingEntry:
        return "ConflictInMappingEntry";
    case 724:
        return "SamePortValuesRequired";
    case 725:
        return "OnlyPermanentLeasesSupported";
    case 726:
        return "RemoteHostOnlySupportsWildcard";
    case 727:
        return "ExternalPortOnlySupportsWildcard";
    case 728:
        return "NoPortMapsAvailable";
    case kUpnpConflictWithOtherMechanisms:
        return "ConflictWithOtherMechanisms";
    default:
        return "unknown";
    }
}
