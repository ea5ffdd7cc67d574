/*
 * Records the computer's port and level and turns connecting by itself on.
 */
#include "ComputerOpponent.h"

#include <utility>

void ComputerOpponent::Ready(int nPort, std::string level)
{
    m_bOn = true;
    m_bConnectsByItself = true;
    m_nPort = nPort;
    m_level = std::move(level);
}
