// UpnpMessages: what a UPnP Internet Gateway Device says and is told, as pure functions: the
// search and its answer, the device description, the SOAP envelope and its reply. Every value
// taken from a device is checked here before it is used: a location or control address must be
// plain HTTP, a service type one of those asked for, a value a bounded plain text. Maps onto a
// small scanner of the XML these devices write; leaves out namespaces, DTDs and anything that
// nests deeper than kMaxXmlDepth.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpMessage.h"

inline constexpr std::size_t kMaxXmlDepth = 32;
// A value longer than this is no address, port, code or type a router would send.
inline constexpr std::size_t kMaxXmlValueBytes = 512;

// The two versions of the gateway device, searched for at once.
inline constexpr const char* kGatewayDeviceTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                                      "urn:schemas-upnp-org:device:InternetGatewayDevice:2"};

// An SSDP M-SEARCH for `deviceType` sent to `hostAndPort` (the multicast group or the router).
std::string UpnpSearchText(std::string_view hostAndPort, std::string_view deviceType, int nMaxDelaySeconds);
// The location of the description in an answer to a search for a gateway device: nothing when
// the datagram is not such an answer or its location is no plain HTTP URL.
std::optional<HttpUrl> UpnpSearchAnswerLocation(std::string_view answer);

struct UpnpService {
    std::string serviceType;  // one of the connection services asked for
    HttpUrl control;
};
// The first WAN connection service of a description, its control URL resolved against the
// description's base (URLBase when the device names one, else where the description came from).
std::optional<UpnpService> UpnpConnectionService(std::string_view description, const HttpUrl& location);

using SoapArguments = std::vector<std::pair<std::string, std::string>>;
// The body of a SOAP call of `action` on `serviceType`; argument values are escaped.
std::string SoapEnvelope(std::string_view action, std::string_view serviceType,
                         const SoapArguments& arguments);
// The text of the first element called `name` (without its namespace prefix) in a SOAP reply,
// entities undone; nothing when it is missing, longer than kMaxXmlValueBytes or the XML breaks.
std::optional<std::string> SoapValue(std::string_view reply, std::string_view name);

// The UPnP error codes the mapper tells apart.
inline constexpr int kUpnpNoSuchEntry = 714;
inline constexpr int kUpnpConflictInMappingEntry = 718;
inline constexpr int kUpnpConflictWithOtherMechanisms = 729;
// A short name for a UPnP error code, for the reason a mapping failed.
const char* UpnpErrorName(int code);
