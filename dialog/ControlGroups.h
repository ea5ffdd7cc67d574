// The groups of controls the main window switches together, each defined once, and what each
// phase of the window shows of each group. Disabling the focused control moves the focus
// on to the next control in tab order, so the order of a group decides where the focus ends up
// when the group is disabled under it.
#pragma once

#include "GamePhase.h"
#include "resources/resource.h"

// The role, host and port with their labels and frames: hidden while connected.
inline constexpr int kConnectionControls[] = {IDC_ROLE_GROUP,   IDC_CLIENT,          IDC_SERVER,
                                              IDC_SERVER_LABEL, IDC_SERVER_NAME,     IDC_PORT_LABEL,
                                              IDC_PORT,         IDC_CONNECTION_GROUP};
// What an attempt to listen or connect locks, the connect button first; the frame stays as it is.
inline constexpr int kLockedControls[] = {IDC_CONNECT,    IDC_SERVER_NAME, IDC_PORT,   IDC_SERVER_LABEL,
                                          IDC_PORT_LABEL, IDC_CLIENT,      IDC_SERVER, IDC_ROLE_GROUP};
// The chat line: enabled while connected.
inline constexpr int kChatControls[] = {IDC_MESSAGE, IDC_SEND, IDC_MESSAGE_LABEL};
// The boards as Tab reaches them for the keyboard's cell cursor: while connected, as the chat.
inline constexpr int kBoardAreas[] = {IDC_OWN_BOARD, IDC_ENEMY_BOARD};
// The fire controls: enabled while it is this player's turn. The turn is no field, it is this.
inline constexpr int kFireControls[] = {IDC_FIRE_GROUP, IDC_FIRE, IDC_TARGET_LABEL, IDC_TARGET};

// What a phase shows of the groups. The fire controls may be enabled in the battle alone, and
// there they are the turn, which the shots pass back and forth.
struct GroupLook {
    bool bConnectionShown;  // kConnectionControls
    bool bSettingsEnabled;  // kLockedControls
    bool bChatEnabled;      // kChatControls
    bool bFireAllowed;      // kFireControls may be enabled
};

constexpr GroupLook LookOf(GamePhase phase)
{
    switch (phase) {
    case GamePhase::Idle:
        return {true, true, false, false};
    case GamePhase::Listening:
    case GamePhase::Connecting:
        return {true, false, false, false};
    case GamePhase::Placing:
    case GamePhase::PlacingOpponentReady:
    case GamePhase::AwaitingFleet:
    case GamePhase::Ended:
        return {false, false, true, false};
    case GamePhase::Battle:
        return {false, false, true, true};
    }
    return {true, true, false, false};
}
