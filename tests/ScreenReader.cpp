/*
 * Reads another program's user interface as a screen reader would, through AT-SPI, and records the
 * events it sends. Control starts with Bus::Connect, after which Bus::Application finds the
 * program by process id and its Accessible leads to the rest of the tree. Bus::Listen subscribes
 * to event types, Bus::Pump lets the main loop deliver them to OnEvent, and Bus::Events shows what
 * has gathered. Listener, subscribed types and events are globals, so there is one connection per
 * process. Bus::Disconnect gives all of it back. Library errors are cleared rather than reported:
 * a failed read comes out as an empty or fallback value.
 */
#include "ScreenReader.h"

#include <atspi/atspi.h>
#include <cstdlib>

namespace reader {

// Objects of the library as the tests hold them: adopted (the caller's reference becomes the
// object's) or shared (a reference of its own is taken).
struct Access {
    static Accessible Adopt(AtspiAccessible* pObject)
    {
        // Copies of an Accessible share this one library reference, and the deleter drops it when
        // the last copy goes. A null pointer leaves the Accessible invalid, so results of failed
        // calls can be passed in unchecked.
        Accessible accessible;
        if (pObject)
            accessible.m_object = std::shared_ptr<void>(pObject, [](void* p) { g_object_unref(p); });
        return accessible;
    }
    static Accessible Share(AtspiAccessible* pObject)
    {
        // The extra reference balances the unref that Adopt arranges, leaving the caller's own
        // reference untouched.
        if (pObject)
            g_object_ref(pObject);
        return Adopt(pObject);
    }
    static AtspiAccessible* Of(const Accessible& accessible)
    {
        return static_cast<AtspiAccessible*>(accessible.m_object.get());
    }
};

namespace {

AtspiAccessible* Object(const std::shared_ptr<void>& object)
{
    return static_cast<AtspiAccessible*>(object.get());
}

// A string the library hands over, freed once copied.
std::string Taken(gchar* pText, GError* pError)
{
    // The error pointer is a copy of the caller's, so the caller must not use its own afterwards.
    // Failure and a missing string both give "", and callers cannot tell them from a text that is
    // really empty.
    g_clear_error(&pError);
    std::string text = pText ? pText : "";
    g_free(pText);
    return text;
}

bool HasState(AtspiAccessible* pObject, AtspiStateType state)
{
    // The state set comes with a reference of its own, hence the unref before returning. No set
    // counts as the state being off.
    AtspiStateSet* states = atspi_accessible_get_state_set(pObject);
    const bool bHas = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return bHas;
}

// Grows in OnEvent in order of arrival, until ForgetEvents empties it.
std::vector<Event> g_events;
// Types registered with success, kept so that Disconnect can deregister the same ones.
std::vector<std::string> g_types;
// One listener serves every type. Null means not connected, which Listen and Disconnect check.
AtspiEventListener* g_pListener = nullptr;

// The event is the listener's to free.
void OnEvent(AtspiEvent* pEvent, void*)
{
    Event event;
    event.type = pEvent->type ? pEvent->type : "";
    event.detail1 = pEvent->detail1;
    // The value may hold something other than a string, or a null string, which std::string cannot
    // be built from; text then stays empty.
    if (G_VALUE_HOLDS_STRING(&pEvent->any_data) && g_value_get_string(&pEvent->any_data))
        event.text = g_value_get_string(&pEvent->any_data);
    // Freeing the event below drops its hold on the source, so the stored event needs its own
    // reference.
    if (pEvent->source)
        event.source = Access::Share(pEvent->source);
    g_events.push_back(std::move(event));
    g_boxed_free(ATSPI_TYPE_EVENT, pEvent);
}

}  // namespace

std::string Accessible::Name() const
{
    if (!Valid())
        return {};
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(Object(m_object), &error);
    return Taken(name, error);
}

std::string Accessible::Description() const
{
    if (!Valid())
        return {};
    GError* error = nullptr;
    gchar* description = atspi_accessible_get_description(Object(m_object), &error);
    return Taken(description, error);
}

std::string Accessible::Role() const
{
    if (!Valid())
        return {};
    GError* error = nullptr;
    gchar* role = atspi_accessible_get_role_name(Object(m_object), &error);
    return Taken(role, error);
}

bool Accessible::Focused() const
{
    return Valid() && HasState(Object(m_object), ATSPI_STATE_FOCUSED);
}

bool Accessible::Checked() const
{
    return Valid() && HasState(Object(m_object), ATSPI_STATE_CHECKED);
}

std::vector<Accessible> Accessible::Children() const
{
    std::vector<Accessible> children;
    if (!Valid())
        return children;
    GError* error = nullptr;
    // On failure the count is not positive, so the loop is skipped and the list is empty.
    const int nCount = atspi_accessible_get_child_count(Object(m_object), &error);
    g_clear_error(&error);
    for (int i = 0; i < nCount; ++i) {
        Accessible child = Access::Adopt(atspi_accessible_get_child_at_index(Object(m_object), i, &error));
        g_clear_error(&error);
        // The tree belongs to a running program and may shrink between the count and this call; a
        // child that is gone is left out, so positions here can differ from the library's indices.
        if (child.Valid())
            children.push_back(child);
    }
    return children;
}

std::vector<Accessible> Accessible::LabelledBy() const
{
    std::vector<Accessible> labels;
    if (!Valid())
        return labels;
    GError* error = nullptr;
    GArray* relations = atspi_accessible_get_relation_set(Object(m_object), &error);
    g_clear_error(&error);
    if (!relations)
        return labels;
    for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY)
            for (int k = 0; k < atspi_relation_get_n_targets(relation); ++k)
                labels.push_back(Access::Adopt(atspi_relation_get_target(relation, k)));
        // Freeing the array releases only its storage, so each relation is released here, whatever
        // its type.
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return labels;
}

std::string Accessible::Text() const
{
    AtspiText* text = Valid() ? atspi_accessible_get_text_iface(Object(m_object)) : nullptr;
    if (!text)
        return {};
    GError* error = nullptr;
    const int nCount = atspi_text_get_character_count(text, &error);
    g_clear_error(&error);
    gchar* whole = atspi_text_get_text(text, 0, nCount, &error);
    // The interface carries its own reference; the text already fetched is a separate string and
    // outlives it.
    g_object_unref(text);
    return Taken(whole, error);
}

namespace {

// Runs the read on the object's table interface; the fallback where it has none.
template <class Read, class Result> Result ReadTable(AtspiAccessible* pObject, Read read, Result fallback)
{
    AtspiTable* table = pObject ? atspi_accessible_get_table_iface(pObject) : nullptr;
    if (!table)
        return fallback;
    GError* error = nullptr;
    Result result = read(table, &error);
    g_clear_error(&error);
    g_object_unref(table);
    return result;
}

}  // namespace

int Accessible::Rows() const
{
    // -1 means no table, also for an invalid object, whereas an empty table gives 0.
    return ReadTable(Object(m_object), atspi_table_get_n_rows, -1);
}

int Accessible::Columns() const
{
    return ReadTable(Object(m_object), atspi_table_get_n_columns, -1);
}

Accessible Accessible::CellAt(int nRow, int nColumn) const
{
    // The cell's reference passes through ReadTable to Adopt; without a table the null fallback
    // becomes an invalid Accessible.
    return Access::Adopt(ReadTable(
        Object(m_object),
        [&](AtspiTable* table, GError** error) {
            return atspi_table_get_accessible_at(table, nRow, nColumn, error);
        },
        static_cast<AtspiAccessible*>(nullptr)));
}

std::string Accessible::RowHeader(int nRow) const
{
    return Access::Adopt(ReadTable(
                             Object(m_object),
                             [&](AtspiTable* table, GError** error) {
                                 return atspi_table_get_row_header(table, nRow, error);
                             },
                             static_cast<AtspiAccessible*>(nullptr)))
        .Name();
}

std::string Accessible::ColumnHeader(int nColumn) const
{
    return Access::Adopt(ReadTable(
                             Object(m_object),
                             [&](AtspiTable* table, GError** error) {
                                 return atspi_table_get_column_header(table, nColumn, error);
                             },
                             static_cast<AtspiAccessible*>(nullptr)))
        .Name();
}

// A table's cells are read through the table, not walked.
Accessible Accessible::Find(const std::string& role, const std::string& name) const
{
    // Depth first, parent before children: the first match in that order wins. An empty name
    // accepts any. The match is tested before the table check, so a table can itself be found, but
    // Find("table cell", "") from above does not enter it.
    const std::string own = Role();
    if (own == role && (name.empty() || Name() == name))
        return *this;
    if (own == "table")
        return {};
    for (const Accessible& child : Children())
        if (Accessible found = child.Find(role, name); found.Valid())
            return found;
    return {};
}

std::vector<Accessible> Accessible::FindAll(const std::string& role) const
{
    std::vector<Accessible> found;
    const std::string own = Role();
    if (own == role)
        found.push_back(*this);
    // The table itself is already in the list if its role was asked for; only what lies below is
    // left out.
    if (own == "table")
        return found;
    for (const Accessible& child : Children())
        for (const Accessible& below : child.FindAll(role))
            found.push_back(below);
    return found;
}

bool Bus::Connect(const std::string& address)
{
    // Must come before atspi_init, since the library looks up the bus address when it connects.
    // The 1 replaces a value already set.
    setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    // 0 is success and 1 means already initialised, so only larger values are failures.
    if (atspi_init() > 1)
        return false;
    g_pListener = atspi_event_listener_new(OnEvent, nullptr, nullptr);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const bool bConnected = desktop != nullptr;
    if (desktop)
        g_object_unref(desktop);
    return bConnected && g_pListener;
}

// Names and states are read afresh every time: no cache of the library's stands between the
// test and the program.
Accessible Bus::Application(long long nProcessId)
{
    Accessible desktop = Access::Adopt(atspi_get_desktop(0));
    if (!desktop.Valid())
        return {};
    atspi_accessible_clear_cache(Access::Of(desktop));
    for (const Accessible& app : desktop.Children()) {
        GError* error = nullptr;
        const guint nPid = atspi_accessible_get_process_id(Access::Of(app), &error);
        g_clear_error(&error);
        // The unsigned id is widened to long long for the comparison, so a negative nProcessId
        // matches nothing.
        if (nPid == nProcessId) {
            atspi_accessible_set_cache_mask(Access::Of(app), ATSPI_CACHE_NONE);
            return app;
        }
    }
    return {};
}

bool Bus::Listen(const std::string& type)
{
    GError* error = nullptr;
    const bool bListening = g_pListener && atspi_event_listener_register(g_pListener, type.c_str(), &error);
    g_clear_error(&error);
    if (bListening)
        g_types.push_back(type);
    return bListening;
}

// This is the live list, not a copy: a later Pump may add to it and move its elements, so
// references to single events do not last.
const std::vector<Event>& Bus::Events()
{
    return g_events;
}

// Letting go of an event's object may end it, and the library tells of that with an event of its
// own, which must not land in the list being emptied.
void Bus::ForgetEvents()
{
    // After the swap g_events is a valid empty list, and the old events die at the end of this
    // function. An event caused by that lands in g_events and stays there.
    std::vector<Event> forgotten;
    forgotten.swap(g_events);
}

void Bus::Disconnect()
{
    // Makes a second call harmless.
    if (!g_pListener)
        return;
    for (const std::string& type : g_types) {
        GError* error = nullptr;
        atspi_event_listener_deregister(g_pListener, type.c_str(), &error);
        g_clear_error(&error);
    }
    g_types.clear();
    g_object_unref(g_pListener);
    g_pListener = nullptr;
    // The events hold library objects, so they are released before atspi_exit shuts the library
    // down.
    ForgetEvents();
    atspi_exit();
}

void Bus::Pump()
{
    // FALSE keeps the call from waiting: it ends once nothing is ready. The limit of 1000 rounds
    // stops a program that sends events without pause from holding the test here.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace reader
