// A screen reader's view of the desktop for the tests: the accessibility bus read through AT-SPI's
// own client library (libatspi), as Orca reads it. The objects of a program (their roles, names,
// descriptions, states, relations, text, and tables with their headers and cells) and the events
// the program sends. Kept apart from Qt (the library brings GLib and D-Bus headers): its source is
// compiled on its own and this header names none of their types. Everything runs on the test's
// thread; the library's messages are handled by Pump and while the Qt loop runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace reader {

// One object of a program as AT-SPI offers it; an empty one where there is none.
class Accessible {
public:
    Accessible() = default;

    bool Valid() const { return m_object != nullptr; }
    std::string Name() const;
    std::string Description() const;
    // The role as AT-SPI names it: "table", "push button", "radio button".
    std::string Role() const;
    bool Focused() const;
    bool Checked() const;
    std::vector<Accessible> Children() const;
    // The objects that label this one (the labelled-by relation).
    std::vector<Accessible> LabelledBy() const;
    // The whole text of an object with a text interface.
    std::string Text() const;

    // Tables: their size, a cell, and a row's or column's header as it is named.
    int Rows() const;
    int Columns() const;
    Accessible CellAt(int nRow, int nColumn) const;
    std::string RowHeader(int nRow) const;
    std::string ColumnHeader(int nColumn) const;

    // The first object at or below this one, depth first, with the role and (if given) the name.
    Accessible Find(const std::string& role, const std::string& name = {}) const;
    std::vector<Accessible> FindAll(const std::string& role) const;

    friend bool operator==(const Accessible& a, const Accessible& b) { return a.m_object == b.m_object; }

private:
    // The reader's source makes and reads objects of the library's.
    friend struct Access;
    std::shared_ptr<void> m_object;
};

// An event a program sent: its AT-SPI type ("object:state-changed:showing"), its first detail,
// the text it carried (a text change's text) and the object it came from.
struct Event {
    std::string type;
    int detail1 = 0;
    std::string text;
    Accessible source;
};

// The client's connection to one accessibility bus, made once in a process.
class Bus {
public:
    // Reads the bus at this address (as at-spi-bus-launcher gives it); false when it cannot.
    static bool Connect(const std::string& address);
    // The program of this process as the desktop lists it, once it has joined the bus.
    static Accessible Application(long long nProcessId);
    // From now on the events of this type (or kind, "object:state-changed:") are kept.
    static bool Listen(const std::string& type);
    static const std::vector<Event>& Events();
    static void ForgetEvents();
    // Handles what the bus has sent.
    static void Pump();
    // Stops listening and leaves the bus; nothing of it is kept.
    static void Disconnect();
};

}  // namespace reader
