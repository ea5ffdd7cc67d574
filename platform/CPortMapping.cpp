#include "CPortMapping.h"

#include <QSocketNotifier>

#include "router/HomeGateway.h"

// The mapper and the notifier that hands its news to the window, made together at the first Map.
class CPortMapping::Watch {
public:
    Watch(std::unique_ptr<Gateway> gateway, const std::function<void(const News&)>& onNews)
        : m_mapper(gateway ? std::move(gateway) : std::make_unique<HomeGateway>()),
          m_notifier(m_mapper.NotifyFd(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this, &onNews] {
            // Taken one at a time: a handler may Map or Unmap, which drops what is left.
            if (const auto news = m_mapper.TakeNews())
                onNews(*news);
        });
    }

    PortMapper& Mapper() { return m_mapper; }

private:
    PortMapper m_mapper;
    QSocketNotifier m_notifier;
};

CPortMapping::CPortMapping(std::function<void(const News&)> onNews) : m_onNews(std::move(onNews))
{
}

CPortMapping::~CPortMapping() = default;

void CPortMapping::Map(UINT nPort)
{
    if (!m_watch)
        m_watch = std::make_unique<Watch>(s_makeGateway ? s_makeGateway() : nullptr, m_onNews);
    m_watch->Mapper().Map(std::uint16_t(nPort));
}

void CPortMapping::Unmap()
{
    if (m_watch)
        m_watch->Mapper().Unmap();
}
