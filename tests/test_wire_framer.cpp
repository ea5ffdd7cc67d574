/*
 * Checks how a byte stream that arrives in arbitrary pieces is cut back into chat, fleet and shot
 * messages. A test appends bytes to the framer, drains it by calling Next until it returns false,
 * and turns what comes out back into wire bytes that can be compared with plain strings. A table
 * of small cases pins down single rules, and a few direct tests cover reset, capacity and appends
 * between two Next calls. Two seeded tests follow: one feeds noise and checks limits and order,
 * the other feeds valid traffic and expects it back unchanged. When the draining happens is part
 * of the input, since the same bytes can frame differently depending on where an arrival ends.
 */
#include "net/WireFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Seven bytes, so with 100 cells a fleet is 107 bytes on the wire; the offsets 106 and 4 used in
// the cases below depend on that.
const std::string kFleetPrefix = "tablica";

// A placement as the game sends it: 'a' for a mast, 'b' for water.
std::string Fleet(unsigned nPattern = 0)
{
    // With pattern 0 the masts fall on cells 0, 5, 10 and so on, 20 in all. Pattern 3 moves them
    // to 1, 6, 11, because 1 * 7 + 3 = 10 divides by 5.
    std::string cells;
    for (int i = 0; i < 100; ++i)
        cells += ((i * 7 + nPattern) % 5 == 0) ? 'a' : 'b';
    return kFleetPrefix + cells;
}

std::string Prefix(WireKind kind)
{
    switch (kind) {
    case WireKind::Chat:
        return "kkkkk";
    case WireKind::Fleet:
        return kFleetPrefix;
    case WireKind::Shot:
        return "000";
    }
    // Reached for a value outside the three kinds. The one-byte result makes the rebuilt message
    // differ from any expected one, so the test fails instead of passing by luck.
    return "?";
}

// The message as it stood on the wire, rebuilt from what the framer reports; comparing these
// checks kind, lengths and payload at once.
std::string Wire(const WireMessage& message)
{
    // The explicit length keeps zero bytes inside the payload; building from the pointer alone
    // would stop at the first of them, and one of the fleets tested here ends in 50.
    const std::string payload(message.payload.data(), size_t(message.nPayload));
    const std::string wire = Prefix(message.kind) + payload;
    // These are EXPECT checks because ASSERT returns without a value and so cannot be used in a
    // function that returns a string. A wrong length is reported and the caller still gets
    // something to compare.
    EXPECT_EQ(message.nLength, int(wire.size())) << wire;
    EXPECT_EQ(message.payload[size_t(message.nPayload)], '\0') << wire;
    return wire;
}

void AppendString(CWireFramer& framer, const std::string& bytes)
{
    // The size is passed along rather than found from a terminator, so zero bytes in the data
    // reach the framer too.
    framer.Append(bytes.data(), int(bytes.size()));
}

void Drain(CWireFramer& framer, std::vector<std::string>& received)
{
    // One message object is reused for all calls, so its text must be copied out by Wire before
    // the next call. Received is added to, not cleared, which lets a test gather messages over
    // several appends.
    WireMessage message;
    while (framer.Next(&message))
        received.push_back(Wire(message));
}

std::vector<std::string> OneByteEach(const std::string& bytes)
{
    // A 107-byte fleet becomes 107 appends, which makes the framer face every possible unfinished
    // length of it.
    std::vector<std::string> pieces;
    for (char c : bytes)
        pieces.emplace_back(1, c);
    return pieces;
}

struct FramingCase {
    std::string name;
    std::vector<std::string> appends;
    std::vector<std::string> expected;
    // Cases that leave this out demand that no byte stays behind after the last drain.
    int nPendingAfter = 0;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of FramingCase.
// Without it a failure would show the object as raw bytes.
void PrintTo(const FramingCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

std::vector<FramingCase> FramingCases()
{
    const std::string fleet = Fleet();
    // Different cells from the first fleet, so that two fleets delivered in the wrong order, or
    // one delivered twice, would be noticed.
    const std::string otherFleet = Fleet(3);
    // Cells that look like prefixes must not be read as messages inside a fleet.
    const std::string oddFleet = kFleetPrefix + std::string(40, 'x') + "000A1kkkkk" + std::string(50, '\0');
    // Fields are given in the order name, appends, expected, pending. The pending count is what
    // the last message leaves over: "000A100" yields the six bytes "000A10" and keeps one "0",
    // while "000A1000" yields nothing yet and keeps all eight.
    return {
        {"chat_alone_is_its_text", {"kkkkkhello there"}, {"kkkkkhello there"}},
        {"bare_chat_prefix_is_an_empty_line", {"kkkkk"}, {"kkkkk"}},
        {"fleet_alone_is_delivered", {fleet}, {fleet}},
        {"shot_with_one_row_byte_is_five_bytes", {"000C7"}, {"000C7"}},
        {"shot_with_row_ten_is_six_bytes", {"000J10"}, {"000J10"}},
        {"shot_with_row_one_at_the_end_is_complete", {"000A1"}, {"000A1"}},
        {"shot_is_passed_on_without_judging_the_cell", {"000Z0"}, {"000Z0"}},
        {"fleet_split_over_two_appends_is_joined", {fleet.substr(0, 50), fleet.substr(50)}, {fleet}},
        {"fleet_split_into_single_bytes_is_joined", OneByteEach(fleet), {fleet}},
        {"short_fleet_waits_for_its_rest", {fleet.substr(0, 106)}, {}, 106},
        {"short_fleet_completed_later_is_delivered", {fleet.substr(0, 106), fleet.substr(106)}, {fleet}},
        {"fleet_completed_together_with_a_shot_gives_both",
         {fleet.substr(0, 90), fleet.substr(90) + "000B2"},
         {fleet, "000B2"}},
        {"fleet_cells_other_than_a_and_b_are_still_a_fleet", {oddFleet}, {oddFleet}},
        {"shot_cut_after_its_column_waits_for_the_row", {"000A", "5"}, {"000A5"}},
        {"shot_arriving_byte_by_byte_is_joined", {"0", "0", "0", "D", "9"}, {"000D9"}},
        {"zero_arriving_after_row_one_waits_as_a_new_prefix", {"000A1", "0"}, {"000A1"}, 1},
        {"zero_after_row_one_can_start_the_next_shot", {"000A1", "0", "00B7"}, {"000A1", "000B7"}},
        {"zero_after_row_one_in_the_same_arrival_is_row_ten", {"000A10"}, {"000A10"}},
        {"zero_after_row_one_starting_a_shot_is_the_next_shot", {"000A1000B7"}, {"000A1", "000B7"}},
        // Three zeros after row "1": the byte after them tells row 1 (a letter) from row 10.
        {"row_ten_directly_followed_by_a_shot_gives_both", {"000A10000B7"}, {"000A10", "000B7"}},
        {"row_one_followed_by_three_zeros_waits_for_the_next_byte", {"000A1000"}, {}, 8},
        {"letter_after_three_zeros_makes_row_one", {"000A1000", "B7"}, {"000A1", "000B7"}},
        {"zero_after_three_zeros_makes_row_ten", {"000A1000", "0B7"}, {"000A10", "000B7"}},
        {"row_ten_followed_by_an_unfinished_prefix_stays_row_ten", {"000A100"}, {"000A10"}, 1},
        {"unknown_bytes_are_dropped", {"xyz!"}, {}},
        {"broken_prefixes_are_dropped", {"tabX", "kkx", "00x"}, {}},
        {"byte_after_a_shot_that_starts_nothing_is_dropped", {"000A1x"}, {"000A1"}},
        {"garbage_before_an_unfinished_prefix_does_not_stay_pending", {"xy!00"}, {}, 2},
        {"garbage_before_a_message_is_skipped", {"@#tab!0kk000E4"}, {"000E4"}},
        {"fleet_prefix_split_over_two_appends_is_joined", {"tabl", fleet.substr(4)}, {fleet}},
        {"chat_prefix_split_over_two_appends_is_joined", {"kk", "kkkhi"}, {"kkkkkhi"}},
        {"shot_prefix_split_over_two_appends_is_joined", {"00", "0D9"}, {"000D9"}},
        {"unfinished_chat_prefix_waits", {"kk"}, {}, 2},
        {"unfinished_fleet_prefix_waits", {"tabl"}, {}, 4},
        {"unfinished_shot_prefix_waits", {"00"}, {}, 2},
        {"shot_then_chat_in_one_append_gives_both", {"000B2kkkkkhi"}, {"000B2", "kkkkkhi"}},
        {"two_shots_in_one_append_give_both", {"000B2000C3"}, {"000B2", "000C3"}},
        {"fleet_then_shot_in_one_append_gives_both", {fleet + "000A10"}, {fleet, "000A10"}},
        {"two_fleets_in_one_append_give_both", {fleet + otherFleet}, {fleet, otherFleet}},
        {"chat_runs_over_a_following_shot", {"kkkkkhi000A1"}, {"kkkkkhi000A1"}},
        {"fleet_ending_a_chat_arrival_is_split_off", {"kkkkkhi" + fleet}, {"kkkkkhi", fleet}},
        {"fleet_right_behind_bare_chat_prefix_is_split_off", {"kkkkk" + fleet}, {"kkkkk", fleet}},
        {"chat_containing_a_fleet_not_at_the_end_stays_chat",
         {"kkkkkhi" + fleet + "!"},
         {"kkkkkhi" + fleet + "!"}},
        {"chat_ending_in_an_odd_fleet_stays_chat", {"kkkkkhi" + oddFleet}, {"kkkkkhi" + oddFleet}},
    };
}

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, delivers_the_expected_messages_when_drained_after_each_append)
{
    const FramingCase& c = GetParam();
    CWireFramer framer;
    std::vector<std::string> received;
    for (const std::string& piece : c.appends) {
        AppendString(framer, piece);
        // Draining inside the loop gives the split its meaning. "000A1" followed by a separate "0"
        // has already been delivered as row one when the zero comes; drained once at the end, the
        // same bytes would be "000A10".
        Drain(framer, received);
    }
    EXPECT_EQ(received, c.expected);
    EXPECT_EQ(framer.Pending(), c.nPendingAfter);
}

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(WireFramer, Framing, testing::ValuesIn(FramingCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(WireFramer, next_with_nothing_pending_keeps_returning_false)
{
    CWireFramer framer;
    WireMessage message;
    EXPECT_FALSE(framer.Next(&message));
    EXPECT_FALSE(framer.Next(&message));
    // A null pointer with count zero and a negative count must both add nothing. The bytes behind
    // the negative count would form a complete shot, so taking them by mistake would show in the
    // checks below.
    framer.Append(nullptr, 0);
    framer.Append("000A1", -3);
    EXPECT_FALSE(framer.Next(&message));
    EXPECT_EQ(framer.Pending(), 0);
}

TEST(WireFramer, reset_forgets_pending_bytes)
{
    CWireFramer framer;
    AppendString(framer, "000A");
    framer.Reset();
    EXPECT_EQ(framer.Pending(), 0);

    std::vector<std::string> received;
    // Had "000A" survived the reset, this byte would complete it to "000A7". On its own it starts
    // no message and is dropped, leaving the next shot as the sole result.
    AppendString(framer, "7");
    Drain(framer, received);
    AppendString(framer, "000B2");
    Drain(framer, received);
    EXPECT_EQ(received, std::vector<std::string>{"000B2"});
}

TEST(WireFramer, bytes_appended_between_next_calls_are_framed_in_order)
{
    CWireFramer framer;
    WireMessage message;
    // The chat is complete enough to be delivered at this point, yet its end is settled when Next
    // reaches it. The text appended after the first call therefore still joins the same line.
    AppendString(framer, "000B7kkkkkhi");
    ASSERT_TRUE(framer.Next(&message));
    EXPECT_EQ(Wire(message), "000B7");
    // As if a message box shown for the shot let another receive through.
    AppendString(framer, " there");
    ASSERT_TRUE(framer.Next(&message));
    EXPECT_EQ(Wire(message), "kkkkkhi there");
    EXPECT_FALSE(framer.Next(&message));
}

TEST(WireFramer, appends_beyond_the_capacity_are_cut_off)
{
    std::string chat = "kkkkk";
    // The letters run through the alphabet by position, so a result that lost its front instead of
    // its back would not match. The run also cannot contain the fleet prefix, so the text stays
    // one chat.
    while (int(chat.size()) < CWireFramer::kCapacity + 10)
        chat += char('a' + chat.size() % 26);

    CWireFramer framer;
    AppendString(framer, chat);
    EXPECT_EQ(framer.Pending(), CWireFramer::kCapacity);
    // The first append was 10 bytes too long and lost its last 10. This one meets a full buffer
    // and must vanish whole, without overwriting what is there.
    AppendString(framer, "000A1");
    EXPECT_EQ(framer.Pending(), CWireFramer::kCapacity);

    WireMessage message;
    ASSERT_TRUE(framer.Next(&message));
    EXPECT_EQ(Wire(message), chat.substr(0, size_t(CWireFramer::kCapacity)));
    EXPECT_EQ(framer.Pending(), 0);
}

// Deterministic across standard libraries: mt19937's output is fixed, distributions are not.
class Random {
public:
    explicit Random(unsigned nSeed) : m_engine(nSeed) {}
    // Gives 0 to nLimit - 1. The limit must be above zero, since it is the divisor; OneIn(1) is
    // therefore true on every call.
    int Below(int nLimit) { return int(m_engine() % uint32_t(nLimit)); }
    bool OneIn(int n) { return Below(n) == 0; }
    char Of(const std::string& choices) { return choices[size_t(Below(int(choices.size())))]; }

private:
    std::mt19937 m_engine;
};

std::string RandomBytes(Random& random, int nCount)
{
    // Whole pieces are mixed with single bytes so that complete messages, near misses and noise
    // all occur. Half of the draws come from the default branch, whose few characters tend to form
    // unfinished prefixes. The last piece is added whole, so the result can pass nCount by up to
    // six bytes.
    static const std::vector<std::string> kPieces = {"kkkkk", "tablica", "000", "000A1", "000A10"};
    std::string bytes;
    while (int(bytes.size()) < nCount) {
        switch (random.Below(8)) {
        case 0:
            bytes += kPieces[size_t(random.Below(int(kPieces.size())))];
            break;
        case 1:
            bytes += char(random.Below(256));
            break;
        case 2:
        case 3:
            bytes += random.Of("ABCDEFGHIJtablic123456789");
            break;
        default:
            bytes += random.Of("0tkab1");
        }
    }
    return bytes;
}

void ExpectInRange(const WireMessage& message)
{
    switch (message.kind) {
    case WireKind::Chat:
        EXPECT_GE(message.nLength, 5);
        EXPECT_LE(message.nLength, CWireFramer::kCapacity);
        EXPECT_EQ(message.nPayload, message.nLength - 5);
        break;
    case WireKind::Fleet:
        EXPECT_EQ(message.nLength, 107);
        EXPECT_EQ(message.nPayload, 100);
        break;
    case WireKind::Shot:
        EXPECT_TRUE(message.nLength == 5 || message.nLength == 6) << message.nLength;
        EXPECT_EQ(message.nPayload, message.nLength - 3);
        break;
    default:
        ADD_FAILURE() << "unknown kind " << int(message.kind);
    }
    // These two are ASSERT because the payload is indexed next; a bad count must leave the
    // function before that read. They end this function but not the test that called it.
    ASSERT_GE(message.nPayload, 0);
    ASSERT_LE(message.nPayload, WireMessage::kMaxText);
    EXPECT_EQ(message.payload[size_t(message.nPayload)], '\0');
}

TEST(WireFramer, random_bytes_in_random_pieces_give_only_well_formed_messages)
{
    for (unsigned nSeed = 1; nSeed <= 300; ++nSeed) {
        // Adds the seed to failures reported from the helpers as well. The seed fixes the stream,
        // the piece sizes and the resets, so a failing run can be repeated exactly.
        SCOPED_TRACE(testing::Message() << "seed " << nSeed);
        Random random(nSeed);
        // Even seeds drain after every append as the game does; odd ones let bytes pile up to
        // the capacity and now and then drop the connection.
        const bool bDrainAlways = nSeed % 2 == 0;
        const std::string stream = RandomBytes(random, 500 + random.Below(5000));

        CWireFramer framer;
        WireMessage message;
        size_t nCursor = 0;
        int nMessages = 0;
        for (size_t nAt = 0; nAt < stream.size();) {
            // Mostly 0 to 39 bytes, and one time in ten up to 1499. A size of zero gives an empty
            // append and does not move nAt; the loop simply draws again.
            const int nPiece = random.OneIn(10) ? random.Below(1500) : random.Below(40);
            const std::string piece = stream.substr(nAt, size_t(nPiece));
            nAt += piece.size();
            AppendString(framer, piece);
            ASSERT_GE(framer.Pending(), 0);
            ASSERT_LE(framer.Pending(), CWireFramer::kCapacity);
            if (!bDrainAlways && random.OneIn(3))
                continue;
            if (!bDrainAlways && random.OneIn(50))
                framer.Reset();
            while (framer.Next(&message)) {
                // The shortest message is five bytes, so a 500-byte stream can hold at most 100.
                // The limit turns a framer that hands out the same bytes again and again into a
                // failure instead of an endless loop.
                ASSERT_LE(++nMessages, int(stream.size()) / 5) << "framer keeps producing messages";
                ExpectInRange(message);
                if (!bDrainAlways)
                    continue;
                // Nothing is lost to the capacity here, so each message must be a run of the
                // stream, later than the one before.
                const std::string wire = Wire(message);
                // Taking the earliest match is enough: it can lie before the true place but not
                // after it, so it leaves at least as much of the stream for later messages. Moving
                // the cursor past the match keeps two messages from sharing bytes.
                const size_t nFound = stream.find(wire, nCursor);
                ASSERT_NE(nFound, std::string::npos) << "message not in the stream: " << wire;
                nCursor = nFound + wire.size();
            }
        }
    }
}

struct ValidStream {
    std::string bytes;
    std::vector<std::string> messages;
    // A set keeps the offsets sorted, so walking it yields the appends in stream order, and adding
    // or erasing an offset twice does no harm.
    std::set<size_t> cuts;  // offsets where one append ends and the next begins
};

// Valid traffic, cut into appends anywhere the rules can still recover the original messages.
ValidStream MakeValidStream(Random& random)
{
    struct Placed {
        size_t nStart;
        std::string wire;
    };
    std::vector<Placed> placed;
    std::string bytes;
    for (int nBatch = 0, nBatches = 1 + random.Below(15); nBatch < nBatches; ++nBatch) {
        for (int i = 0, n = random.Below(6); i < n; ++i) {
            std::string wire;
            if (random.OneIn(4)) {
                wire = kFleetPrefix;
                for (int nCell = 0; nCell < 100; ++nCell)
                    wire += random.OneIn(5) ? 'a' : 'b';
            } else {
                // One time in three the row is 1 or 10, from 1 + 9 * 0 or 1 + 9 * 1, otherwise it
                // is any from 1 to 10. The extra weight goes to the two rows that can be confused
                // when a zero follows.
                const int nRow = random.OneIn(3) ? 1 + 9 * random.Below(2) : 1 + random.Below(10);
                wire = "000" + std::string(1, random.Of("ABCDEFGHIJ")) + std::to_string(nRow);
            }
            // The start must be noted before the bytes are added, as the cuts are later corrected
            // relative to it.
            placed.push_back({bytes.size(), wire});
            bytes += wire;
        }
        // Chat runs to the end of an arrival, so it can only close a batch. Kept shorter than a
        // fleet so its text can never end in one.
        if (random.OneIn(2)) {
            std::string wire = "kkkkk";
            for (int i = 0, n = random.Below(60); i < n; ++i)
                wire += random.OneIn(2) ? random.Of("0tkab1ABCJ") : char(random.Below(256));
            placed.push_back({bytes.size(), wire});
            bytes += wire;
        }
    }

    ValidStream stream{bytes, {}, {}};
    // Drawn once per stream: 1 cuts at every offset, 40 leaves long arrivals that hold several
    // messages.
    const int nCutOneIn = 1 + random.Below(40);
    for (size_t nAt = 1; nAt < bytes.size(); ++nAt)
        if (random.OneIn(nCutOneIn))
            stream.cuts.insert(nAt);
    // The final cut delivers the tail. If no message was drawn it is offset 0, which gives one
    // empty append and an empty expected list.
    stream.cuts.insert(bytes.size());

    for (size_t i = 0; i < placed.size(); ++i) {
        const size_t s = placed[i].nStart;
        const std::string& wire = placed[i].wire;
        stream.messages.push_back(wire);
        const bool bShotFollows = i + 1 < placed.size() && placed[i + 1].wire.starts_with("000");
        if (wire.starts_with("kkkkk")) {
            // A chat may be cut inside its prefix, which waits, but not inside its text.
            for (size_t nAt = s + 5; nAt < s + wire.size(); ++nAt)
                stream.cuts.erase(nAt);
            // Whatever follows in the same arrival would be taken as chat text, so an append has
            // to end here even if chance put no cut at this offset.
            stream.cuts.insert(s + wire.size());
        } else if (wire.starts_with("000") && wire.size() == 6) {
            // Ending at "000A1" would be row one; with a shot next, more than the row's "0"
            // would show the next "000" and also read as row one.
            stream.cuts.erase(s + 5);
            if (bShotFollows)
                stream.cuts.insert(s + 6);
        } else if (wire.starts_with("000") && wire[4] == '1' && bShotFollows) {
            // One or two bytes of the next shot's "000" would be taken for row ten.
            stream.cuts.erase(s + 6);
            // A cut after all three zeros, at s + 8, may stay: "000A1000" waits, and the letter
            // that comes next settles it as row one.
            stream.cuts.erase(s + 7);
        }
    }
    return stream;
}

TEST(WireFramer, valid_messages_cut_at_recoverable_points_come_out_unchanged)
{
    for (unsigned nSeed = 1; nSeed <= 500; ++nSeed) {
        SCOPED_TRACE(testing::Message() << "seed " << nSeed);
        Random random(nSeed);
        const ValidStream stream = MakeValidStream(random);

        CWireFramer framer;
        std::vector<std::string> received;
        size_t nFrom = 0;
        for (size_t nCut : stream.cuts) {
            AppendString(framer, stream.bytes.substr(nFrom, nCut - nFrom));
            nFrom = nCut;
            // Draining after every append is what the corrected cuts assume; letting arrivals pile
            // up would, for instance, run a chat into the message behind it.
            Drain(framer, received);
        }
        ASSERT_EQ(received, stream.messages);
        EXPECT_EQ(framer.Pending(), 0);
    }
}

}  // namespace
