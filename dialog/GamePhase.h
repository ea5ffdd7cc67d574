// The phases of the main window, as CQuirnelDlg::Phase derives them from its state; what each
// shows of the controls stands in ControlGroups.h.
#pragma once

enum class GamePhase {
    Idle,           // no connection and no attempt at one
    Listening,      // the server role waits for its opponent (or failed to listen)
    Connecting,     // the client role's attempt is under way (or came to nothing)
    Placing,        // connected; the own fleet is being placed and not yet announced
    AwaitingFleet,  // the own fleet is out; the opponent's has not arrived
    Battle,         // both fleets are out: the players fire in turns
    Ended,          // the twentieth hit fell: the final position stays until its box is closed
};
