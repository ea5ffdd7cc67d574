// The phases of the main window, held in one member of CQuirnelDlg and changed by the events
// below, each in one place; what each phase shows of the controls stands in ControlGroups.h.
#pragma once

enum class GamePhase {
    Idle,                  // no connection and no attempt at one
    Listening,             // the server role waits for its opponent (or failed to listen)
    Connecting,            // the client role's attempt is under way (or came to nothing)
    Placing,               // connected; the own fleet is being placed, the opponent's is not here
    PlacingOpponentReady,  // the same, with the opponent's fleet already here
    AwaitingFleet,         // the own fleet is out; the opponent's has not arrived
    Battle,                // both fleets are out: the players fire in turns
    Ended,                 // the twentieth hit fell: the final position stays until its box is closed
};

// The connection stands, or stood until the end of its game, which is still on screen.
constexpr bool IsConnected(GamePhase phase)
{
    return phase != GamePhase::Idle && phase != GamePhase::Listening && phase != GamePhase::Connecting;
}

constexpr bool IsPlacing(GamePhase phase)
{
    return phase == GamePhase::Placing || phase == GamePhase::PlacingOpponentReady;
}

// The own fleet has been announced and goes out: the battle begins if the opponent's is here.
constexpr GamePhase AfterOwnFleet(GamePhase phase)
{
    switch (phase) {
    case GamePhase::Placing:
        return GamePhase::AwaitingFleet;
    case GamePhase::PlacingOpponentReady:
        return GamePhase::Battle;
    default:
        return phase;
    }
}

// The opponent's fleet has arrived; a later one of the same game changes no phase.
constexpr GamePhase AfterOpponentFleet(GamePhase phase)
{
    switch (phase) {
    case GamePhase::Placing:
        return GamePhase::PlacingOpponentReady;
    case GamePhase::AwaitingFleet:
        return GamePhase::Battle;
    default:
        return phase;
    }
}
