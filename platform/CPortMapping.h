// CPortMapping: asks the home router to forward a listening TCP port to this machine, keeps the
// mapping renewed until told otherwise, and tells each outcome on the user-interface thread.
// Maps onto PortMapper (UPnP IGD, then NAT-PMP, on a thread of its own) watched by Qt's event
// loop. Nothing runs until the first Map: a window that never listens costs nothing. Leaves out
// everything but one TCP port at a time.
#pragma once

#include <functional>
#include <memory>

#include "AfxTypes.h"
#include "router/PortMapper.h"

class CPortMapping {
public:
    using News = PortMapper::News;

    // onNews hears the outcome of the latest Map or Unmap, and later changes of a mapping
    // (a new outside address, a lease the router stopped renewing).
    explicit CPortMapping(std::function<void(const News&)> onNews);
    // Removes a mapping it holds, waiting at most PortMapper::kRemovalBound for the router.
    ~CPortMapping();
    CPortMapping(const CPortMapping&) = delete;
    CPortMapping& operator=(const CPortMapping&) = delete;

    void Map(UINT nPort);
    // Nothing to do when nothing was ever mapped.
    void Unmap();

    // Whether a window offers the mapping when the player has not chosen: yes, but the tests
    // turn it off, so that only the tests of the mapping talk to a router.
    static BOOL IsOnByDefault() { return s_bOnByDefault; }

private:
    friend class TestSeams;
    static inline BOOL s_bOnByDefault = TRUE;
    // What the mapper asks instead of the home router, for the tests.
    static inline std::function<std::unique_ptr<Gateway>()> s_makeGateway;

    class Watch;
    std::function<void(const News&)> m_onNews;
    std::unique_ptr<Watch> m_watch;
};
