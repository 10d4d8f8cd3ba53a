// Framing of received characters into messages, on the fake clock.
#include "channels/code_text.hpp"
#include "support/channel_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using namespace testing;

// The ASCII start-of-text, end-of-text and acknowledge characters. NV-310 frames with STX and ETX,
// and DioptrixQrx answers a completed message with ACK.
const std::string STX = "\x02", ETX = "\x03", ACK = "\x06";

// Every helper works on channel 0 and its fake port, `ports_[0]`. The cases below assume a message
// that comes from no other channel.
class MessageReceiverTest : public ChannelTest {
  protected:
    // Channel 0 of `model`, open on COM1.
    void openChannel(const std::string& model) {
        // The device must be plugged in before `configure`, so that `OpenCommPort` finds COM1. An
        // ASSERT in this void helper only returns from the helper, so the caller goes on after a
        // failure.
        directory_.plugIn("/dev/ttyS0");
        configure(0, model, "1", true);
        channel(0).OpenCommPort();
        ASSERT_EQ(channel(0).CommPortState(), 1);
    }
    // Extra equipment entries for settings the site has not got.
    void addModel(const std::string& entry) {
        // Appends the entry under the next number and raises the count, so no existing model is
        // overwritten. `std::stoi` throws if the count is missing or not numeric.
        const int number = std::stoi(ini_.GetString("Equipment", "Number")) + 1;
        ASSERT_TRUE(ini_.WriteString("Equipment", "Number", std::to_string(number)));
        ASSERT_TRUE(ini_.WriteString("Equipment", std::to_string(number), entry));
    }
    // Each call is one arrival at the fake port, so a call's boundaries are the chunk boundaries
    // that the framing rules talk about.
    void receive(const std::string& chunk) { ports_[0].receive(chunk); }
    std::vector<std::string> framed() const {
        std::vector<std::string> texts;
        // Flattens the handed-on pairs to their texts and checks on the way that each came from
        // channel 0.
        for (const auto& [index, message] : messages_.messages) {
            EXPECT_EQ(index, 0);
            texts.push_back(message);
        }
        return texts;
    }
};

// One chunk arrives, then time passes; `handed` is the number of messages
// handed on by then.
struct Arrival {
    // The characters of this arrival. An empty chunk means that only time passes.
    std::string chunk;
    // Milliseconds that the fake clock advances after the chunk.
    long thenWait;
    // Count of messages handed on, checked once the wait is over.
    std::size_t handed;
};

struct FramingCase {
    const char* name;
    const char* model; // NV-310: STX..ETX, 1000 ms; RefraxPlus: "T", no last, 1500 ms
    std::vector<Arrival> arrivals;
    std::vector<std::string> messages;
    std::vector<std::string> kept = {}; // incomplete, never handed on
};

class FramingTable : public MessageReceiverTest,
                     public ::testing::WithParamInterface<FramingCase> {};

// Runs each arrival in turn and checks the running count after each wait. The clock then jumps 10
// s so that any timer still armed fires, and the handed-on and incomplete texts are compared in
// full.
TEST_P(FramingTable, FramesAsTheRulesSay) {
    const FramingCase& given = GetParam();
    openChannel(given.model);
    for (const Arrival& arrival : given.arrivals) {
        if (!arrival.chunk.empty()) receive(arrival.chunk);
        loop_.advance(arrival.thenWait);
        EXPECT_EQ(messages_.messages.size(), arrival.handed)
            << "after " << arrival.chunk << " at " << loop_.now();
    }
    loop_.advance(10000);
    EXPECT_EQ(framed(), given.messages);
    std::vector<std::string> kept;
    for (const auto& incomplete : messages_.incomplete)
        kept.push_back(incomplete.message);
    EXPECT_EQ(kept, given.kept);
}

// A chunk every 20 ms for two seconds.
std::vector<Arrival> trickle(const std::string& chunk, std::size_t handedAtOneSecond) {
    std::vector<Arrival> arrivals;
    for (int at = 20; at <= 2000; at += 20)
        arrivals.push_back({chunk, 20, at < 1000 ? 0 : handedAtOneSecond});
    return arrivals;
}

// Takes `first` by value, so it can append to that copy and return it. The cases can then write an
// opening arrival followed by `+ trickle(...)`.
std::vector<Arrival> operator+(std::vector<Arrival> first, const std::vector<Arrival>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// STX plus `kLong` is 4096 characters. One more "a" in the same chunk makes 4097, which is the
// case that ends the message as incomplete.
const std::string kLong(4095, 'a');

// Each case's `name` becomes its test name, so a failure points at the rule it breaks.
INSTANTIATE_TEST_SUITE_P(
    Rules, FramingTable,
    ::testing::Values(
        FramingCase{"GarbageBeforeTheFirstCharIsDropped",
                    "NV-310",
                    {{"abc" + STX + "defg", 10, 0}, {ETX, 49, 0}, {"", 1, 1}},
                    {STX + "defg" + ETX}},
        FramingCase{"TheRestOfTheLastCharsChunkIsCutLaterChunksAreKept",
                    "NV-310",
                    {{STX + "abc" + ETX + "12", 30, 0}, {"34", 49, 0}, {"", 1, 1}},
                    {STX + "abc" + ETX + "34"}},
        FramingCase{"WithoutLastCharEveryChunkRearmsTheTimer",
                    "RefraxPlus",
                    {{"Ta", 1499, 0}, {"b", 1499, 0}, {"c", 1499, 0}, {"", 1, 1}},
                    {"Tabc"}},
        FramingCase{"AMessageCutOffBeforeItsLastCharIsKeptNotHandedOn",
                    "NV-310",
                    {{STX + "a", 999, 0}, {"b", 999, 0}, {"", 1, 0}, {STX + "c" + ETX, 50, 1}},
                    {STX + "c" + ETX},
                    {STX + "ab"}},
        FramingCase{"BackToBackInOneChunkAreTwo",
                    "NV-310",
                    {{STX + "a" + ETX + STX + "b" + ETX + STX + "c" + ETX, 50, 3}},
                    {STX + "a" + ETX, STX + "b" + ETX, STX + "c" + ETX}},
        FramingCase{"BackToBackAtOnce",
                    "NV-310",
                    {{STX + "a" + ETX, 0, 0}, {STX + "b" + ETX, 0, 1}, {"", 50, 2}},
                    {STX + "a" + ETX, STX + "b" + ETX}},
        FramingCase{"BackToBackAfter10ms",
                    "NV-310",
                    {{STX + "a" + ETX, 10, 0}, {STX + "b", 10, 1}, {ETX, 50, 2}},
                    {STX + "a" + ETX, STX + "b" + ETX}},
        FramingCase{"BackToBackAfter45ms",
                    "NV-310",
                    {{STX + "a" + ETX, 45, 0}, {"\r\n" + STX + "b" + ETX, 50, 2}},
                    {STX + "a" + ETX + "\r\n", STX + "b" + ETX}},
        FramingCase{"TrailingBytesThatBeginAMessageEndTheOneUnderWay",
                    "NV-310",
                    {{STX + "a" + ETX + "zz", 20, 0}, {"yy" + STX + "b", 20, 1}, {ETX, 50, 2}},
                    {STX + "a" + ETX + "yy", STX + "b" + ETX}},
        FramingCase{"TricklingBytesEndOneSecondAfterTheLastChar",
                    "NV-310",
                    std::vector<Arrival>{{STX + "a" + ETX, 0, 0}} + trickle(" ", 1),
                    {STX + "a" + ETX + std::string(50, ' ')}},
        FramingCase{"WithoutLastCharTheInputTimeoutEndsTheMessage",
                    "RefraxPlus",
                    {{"xxT1", 1400, 0}, {"2" + ETX, 1499, 0}, {"3", 1499, 0}, {"", 1, 1}},
                    {"T12" + ETX + "3"}},
        FramingCase{"AChunkWithoutTheFirstCharIsDroppedWhole",
                    "NV-310",
                    {{"abc" + ETX, 5000, 0}, {STX + "x" + ETX, 50, 1}},
                    {STX + "x" + ETX}},
        FramingCase{"TwoMessagesApartAreTwo",
                    "NV-310",
                    {{STX + "a" + ETX, 50, 1}, {"noise" + STX + "b" + ETX, 50, 2}},
                    {STX + "a" + ETX, STX + "b" + ETX}},
        FramingCase{"ASecondMessageInTheLastCharsChunkIsASecondMessage",
                    "NV-310",
                    {{STX + "a" + ETX + "zz" + STX + "b", 50, 1}, {ETX, 50, 2}},
                    {STX + "a" + ETX, STX + "b" + ETX}},
        FramingCase{"AtMost4096CountedCharsKeepTheMessage",
                    "NV-310",
                    {{STX + kLong, 10, 0}, {"b" + ETX, 50, 1}},
                    {STX + kLong + "b" + ETX}},
        FramingCase{"MoreThan4096CountedCharsEndTheMessageAsIncomplete",
                    "NV-310",
                    {{STX + kLong + "a", 10, 0}, {"b" + ETX, 2000, 0}, {STX + "z" + ETX, 50, 1}},
                    {STX + "z" + ETX},
                    {STX + kLong + "a"}},
        FramingCase{"AnEndlessStreamIsKeptInPiecesOfAtMost64KiB",
                    "RefraxPlus",
                    {{"T" + std::string(5000, 'x'), 10, 0},
                     {"T" + std::string(100000, 'y'), 10, 0},
                     {"z", 10, 0}},
                    {},
                    {"T" + std::string(5000, 'x'), "T" + std::string(65535, 'y')}}),
    [](const auto& info) { return std::string(info.param.name); });

// A busy machine runs the message timer late, with the message's next bytes
// already waiting in the port unannounced: the line was not quiet, so they
// are framed first, and the message is neither cut nor kept as incomplete.
TEST_F(MessageReceiverTest, ALateTimerFramesTheBytesAlreadyWaitingFirst) {
    openChannel("NV-310");
    receive(STX + "ab");
    // 999 ms after the chunk, 1 ms short of the NV-310 timeout, the rest of the message lands in
    // the port without an arrival event.
    loop_.advance(999);
    ports_[0].arriveUnannounced("cd" + ETX);
    // The timer fires now and must first take in the waiting "cd" and ETX, so nothing is kept as
    // incomplete.
    loop_.advance(1);
    EXPECT_TRUE(messages_.incomplete.empty());
    // As in the table, a message is handed on 50 ms after its last character arrives.
    loop_.advance(50);
    EXPECT_EQ(framed(), std::vector<std::string>{STX + "abcd" + ETX});

    // A model without a last character: the waiting byte does not cut it.
    messages_.messages.clear();
    // The same channel and port are reconfigured and reopened, so this half starts from the same
    // fake clock and message log.
    configure(0, "RefraxPlus", "1", true);
    channel(0).OpenCommPort();
    receive("Ta");
    loop_.advance(1499);
    // The byte lands 1 ms before the 1500 ms RefraxPlus timeout fires.
    ports_[0].arriveUnannounced("b");
    loop_.advance(1);
    EXPECT_TRUE(messages_.messages.empty()) << "cut in two";
    // A full timeout after "b", with nothing more received, the message "Tab" finally ends.
    loop_.advance(1500);
    EXPECT_EQ(framed(), std::vector<std::string>{"Tab"});
}

TEST_F(MessageReceiverTest, ALetterLastCharMatchesEitherCaseAndTheFirstCharDoesNot) {
    // In "xaxAbcz-tail", the lowercase "a" is skipped because the first character must match
    // exactly. The "z" closes the message, and "-tail" is cut because it shares the last
    // character's chunk.
    addModel("Lettered:0:NONE:65:90:1000:9600:8:N:1"); // "A" ... "Z"
    openChannel("Lettered");
    receive("xaxAbcz-tail");
    loop_.advance(50);
    EXPECT_THAT(framed(), ElementsAre("Abcz"));
}

TEST_F(MessageReceiverTest, AStoredTimeoutBelow50Becomes200) {
    // With no last character, only the timeout ends this model's message.
    addModel("Quick:0:NONE:2::10:9600:8:N:1");
    openChannel("Quick");
    EXPECT_EQ(channel(0).receiver().inputTimeout(), 200);
    receive(STX + "a");
    // Nothing is handed on at 199 ms, and the message goes out at exactly 200 ms, the raised
    // timeout.
    loop_.advance(199);
    EXPECT_THAT(framed(), IsEmpty());
    loop_.advance(1);
    EXPECT_THAT(framed(), ElementsAre(STX + "a"));
}

TEST_F(MessageReceiverTest, ACompletedMessageIsAnsweredWithTheModelsResponseChar) {
    openChannel("DioptrixQrx");
    receive(STX + "data" + ETX);
    loop_.advance(50);
    // The answer is written only once the message is complete, which takes the 50 ms after ETX.
    EXPECT_THAT(ports_[0].written, ElementsAre(ACK));
    EXPECT_THAT(messages_.messages, ElementsAre(Pair(0, STX + "data" + ETX)));
}

TEST_F(MessageReceiverTest, AModelWithoutResponseCharGetsNothing) {
    openChannel("NV-310");
    receive(STX + "data" + ETX);
    loop_.advance(50);
    EXPECT_THAT(ports_[0].written, IsEmpty());
    EXPECT_EQ(messages_.messages.size(), 1u);
}

TEST_F(MessageReceiverTest, TheAwaitedResponseCharIsConsumed) {
    openChannel("DioptrixQrx");
    // The test sets the flag directly, as if a response were awaited, and then reads the buffer
    // through the same reference.
    ReceiveState& state = channel(0).receiveState();

    receive(STX + "ab");
    state.AwaitingResponseChar = true;
    // The ACK is consumed and clears the flag, and it is not appended to the message under way.
    receive(ACK);
    EXPECT_FALSE(state.AwaitingResponseChar);
    EXPECT_EQ(state.MsgBuffer, STX + "ab");

    state.AwaitingResponseChar = true;
    // While awaiting, a chunk without the response character is swallowed whole, and the buffer
    // stays "STX ab".
    receive("no answer here");
    EXPECT_TRUE(state.AwaitingResponseChar);
    EXPECT_EQ(state.MsgBuffer, STX + "ab");
    // Even its last character is taken for no answer.
    receive(ETX);
    // With the ETX swallowed, only the timeout ends the message, so it is kept as incomplete and
    // never handed on.
    loop_.advance(2000);
    EXPECT_THAT(framed(), IsEmpty());
    ASSERT_EQ(messages_.incomplete.size(), 1u);
    EXPECT_EQ(messages_.incomplete[0].message, STX + "ab");

    // The ACK inside the chunk clears the flag, and the bytes after it are framed as usual,
    // starting from STX.
    receive("xy" + ACK + STX + "data" + ETX);
    EXPECT_FALSE(state.AwaitingResponseChar);
    loop_.advance(50);
    EXPECT_THAT(framed(), ElementsAre(STX + "data" + ETX));
}

TEST_F(MessageReceiverTest, EveryFramingDecisionIsTracedInArrivalOrder) {
    // Each chunk leaves one trace line. "zz" fails the first-character test; "q" + STX finds the
    // first character; the next chunk finds ETX and has its "dropped" tail cut; "late" is kept
    // whole.
    openChannel("NV-310");
    receive("zz");
    receive("q" + STX + "ab");
    receive("c" + ETX + "dropped");
    receive("late");
    loop_.advance(50);
    // The timer's entry gives MsgLen=9, from STX, "abc", ETX and "late": 1 + 3 + 1 + 4 characters.
    const std::string procedure = "ProcessReceivedData(0)";
    EXPECT_THAT(traceEntries(),
                ElementsAre(TraceEntry{procedure, "Failed First Char Test: Character expected = 2"},
                            TraceEntry{procedure, "First Char Found: 2"},
                            TraceEntry{procedure, "Last Char Found: EndChars2Look4=3"},
                            TraceEntry{procedure, "Chars received after LastChar: late"},
                            TraceEntry{"tmrTimeout_Timer(0)",
                                       "MsgLen=9  MsgData=" + STX + "abc" + ETX + "late"}));
}

TEST_F(MessageReceiverTest, TheProgressBarFollowsTheMessage) {
    openChannel("NV-310");
    receive(STX + std::string(40, 'a'));
    receive(std::string(400, 'b') + ETX);
    loop_.advance(50);
    // The values recorded for channel 0 across two chunks and the hand-over, ending back at 0.
    EXPECT_THAT(view_.progress[0], ElementsAre(0, 10, 80, 90, 95, 0));
}

TEST_F(MessageReceiverTest, AFirstCharThatIsNoNumberFailsEveryChunkAtItsStep) {
    // A first character that is not a number makes every chunk fail at the same step. Two chunks
    // mean two prompts, and nothing is framed even after 5 s.
    addModel("Broken:0:NONE:x:3:1000:9600:8:N:1");
    openChannel("Broken");
    receive(STX + "a" + ETX);
    receive(STX + "b" + ETX);
    loop_.advance(5000);
    EXPECT_THAT(framed(), IsEmpty());
    ASSERT_EQ(prompt_.shown.size(), 2u);
    // Both the shown prompt and the error log carry the error number, the procedure and the step
    // location.
    EXPECT_THAT(prompt_.shown[0].text, HasSubstr("Error Num=13\r\nType mismatch.\r\n"
                                                 "ProcessReceivedData(0) location = 4"));
    EXPECT_THAT(errorLog(), HasSubstr("Error in: ProcessReceivedData(0) location = 4"));
}

// A handler that brings the event loop round (a message box) while it has
// the message neither completes it twice nor gets new characters mixed in.
TEST_F(MessageReceiverTest, AHandlerRunningTheLoopSeesEachMessageOnce) {
    openChannel("NV-310");
    // The handler feeds a whole second message and advances the clock from inside the first
    // message's hand-over.
    messages_.onMessage = [this](const std::string&) {
        // Once a second message is recorded, the handler feeds nothing more.
        if (messages_.messages.size() > 1) return;
        receive(STX + "next");
        loop_.advance(10);
        receive(ETX);
        loop_.advance(10);
    };
    receive(STX + "first" + ETX);
    loop_.advance(50);
    // The second message has not been handed on from inside the handler.
    EXPECT_THAT(framed(), ElementsAre(STX + "first" + ETX));
    // Only after the handler returns, and time passes, is the second message handed on.
    loop_.advance(1000);
    EXPECT_THAT(framed(), ElementsAre(STX + "first" + ETX, STX + "next" + ETX));
}

// Any split of a recorded message into chunks frames the same message.
struct CorpusMessage {
    const char* model;
    const char* file;
};

class ChunkSplits : public MessageReceiverTest,
                    public ::testing::WithParamInterface<CorpusMessage> {
  protected:
    // Each corpus case opens its own model's channel and reads its recorded message, which must
    // not be empty.
    void SetUp() override {
        openChannel(GetParam().model);
        message_ = readFile(std::string(CALVETOR_SOURCE_DIR "/tests/corpus/") + GetParam().model +
                            "/" + GetParam().file);
        ASSERT_FALSE(message_.empty());
        // The leading "\r\n?>" gives each stream bytes to drop before the first character.
        stream_ = "\r\n?>" + message_;
        first_ = CharacterOfCode(record(0).FirstChar());
        // Models without a last character leave `last_` empty, so `expected` knows that only the
        // timeout ends them.
        if (!record(0).LastChar().empty()) last_ = CharacterOfCode(record(0).LastChar());
    }

    // What the rules give for `stream_` cut at `cuts`: from the first char
    // to the last char, and whole the chunks that follow the last char's.
    std::string expected(const std::vector<std::size_t>& cuts) const {
        // With first character S and last character E in "zSabEcd": cut at 6 gives "SabE" + "d",
        // because "c" shares E's chunk. Cut at 3 gives "SabE", because E's chunk runs to the end.
        // Cut at 5 keeps "cd" as a later chunk.
        const std::size_t start = stream_.find(first_);
        // Without a last character, everything from the first character on is one message.
        if (!last_) return stream_.substr(start);
        const std::size_t end = stream_.find(*last_, start);
        // If the last character never follows, the message also runs to the end of the stream.
        if (end == std::string::npos) return stream_.substr(start);
        std::size_t chunkEnd = stream_.size();
        for (std::size_t cut : cuts)
            if (cut > end) chunkEnd = std::min(chunkEnd, cut);
        return stream_.substr(start, end + 1 - start) + stream_.substr(chunkEnd);
    }

    std::string frame(const std::vector<std::size_t>& cuts) {
        // Clears earlier rounds, so exactly one message is expected per call.
        messages_.messages.clear();
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            receive(stream_.substr(from, cut - from));
            // Pieces go out 5 ms apart, well inside the 50 ms hand-over, so they stay one message.
            loop_.advance(5);
            from = cut;
        }
        receive(stream_.substr(from));
        // 5 s is past any timeout of these models, so the message is complete or has timed out.
        loop_.advance(5000);
        EXPECT_EQ(messages_.messages.size(), 1u);
        // An empty string is returned when nothing was framed, after the count check has already
        // failed.
        return messages_.messages.empty() ? "" : messages_.messages.front().second;
    }

    std::string message_, stream_;
    char first_ = 0;
    std::optional<char> last_;
};

TEST_P(ChunkSplits, EverySplitPointGivesTheSameMessage) {
    ASSERT_EQ(frame({}), expected({}));
    // Tries every single cut point from 1 to size - 1, so each piece is non-empty.
    for (std::size_t cut = 1; cut < stream_.size(); ++cut)
        ASSERT_EQ(frame({cut}), expected({cut})) << "cut at " << cut;
}

// xorshift32: the same cuts on every machine and library.
class SmallRandom {
  public:
    explicit SmallRandom(std::uint32_t seed) : state_(seed) {}
    // Three shift-xor steps on 32 bits. The state never reaches zero from the nonzero seed used
    // below.
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::size_t below(std::size_t bound) { return next() % bound; }

  private:
    std::uint32_t state_;
};

TEST_P(ChunkSplits, RandomMultiSplitsGiveTheSameMessage) {
    // A fixed seed keeps the same 200 rounds of cuts on every run.
    SmallRandom random(0x9E3779B9u);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> cuts;
        std::size_t at = 0;
        while (true) {
            // Even rounds cut pieces of 1 to 8 bytes and odd rounds pieces of 1 to 64, so both
            // fine and coarse splits are tried.
            at += 1 + random.below(round % 2 == 0 ? 8 : 64);
            // Cutting stops before the end, so the last piece is never empty.
            if (at >= stream_.size()) break;
            cuts.push_back(at);
        }
        ASSERT_EQ(frame(cuts), expected(cuts)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ChunkSplits,
                         ::testing::Values(CorpusMessage{"NV-310", "both-eyes.msg"},
                                           CorpusMessage{"TQ-410", "plain-both-eyes.msg"},
                                           CorpusMessage{"DioptrixQrx", "all-blocks.msg"},
                                           CorpusMessage{"Visiquant", "all-blocks.msg"},
                                           CorpusMessage{"RefraxPlus", "patient-id.msg"},
                                           CorpusMessage{"uDex", "both-eyes.msg"}),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, so "NV-310"
                             // with "both-eyes.msg" becomes "NV_310_both_eyes_msg".
                             std::string name =
                                 std::string(info.param.model) + "_" + info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace calvetor::capture
