/*
 * Tests SnackMessagesState, which shows queued messages one at a time, each for a display time,
 * with a pause between messages. A fixture records each newly shown text from the changed signal,
 * so display order can be compared. A view test loads SnackMessagesView in QML and checks the fade
 * in and out, the Undo button, and that the hidden card lets clicks through to the page below.
 */
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/quick_view.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Short display times keep the tests quick; the order of events is what matters.
struct SnackFixture : ::testing::Test {
    // The durations are kept short; the 450 ms wait in a later test is chosen to outlast the 400
    // ms one.
    SnackMessagesState state{1s, 400ms};
    QStringList shown;
    SnackFixture()
    {
        QObject::connect(&state, &SnackMessagesState::changed, [this] {
            // A text is recorded only while a message shows and it differs from the last one
            // recorded, since changed may fire more than once per message.
            if (state.showing() && (shown.isEmpty() || shown.last() != state.currentMessageText()))
                shown << state.currentMessageText();
        });
    }
};

TEST_F(SnackFixture, PendingMessagesAreShownNewestFirst)
{
    state.queue("A");
    state.queue("B");
    state.queue("C");
    EXPECT_EQ(state.currentMessageText(), "A");
    ASSERT_TRUE(lumora_test::waitUntil([&] { return shown.size() == 3; }, 5s));
    // A is shown at once because it was queued into an empty state; after that, the newest pending
    // message, C, goes before B.
    EXPECT_EQ(shown, (QStringList{"A", "C", "B"}));
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !state.showing(); }, 3s));
}

TEST_F(SnackFixture, CloseHidesAtOnceAndShowsTheNextAfterThePause)
{
    state.queue("A");
    state.queue("B");
    state.dismiss();
    EXPECT_FALSE(state.showing());
    lumora_test::spin(50ms);
    // Dismissing hides the current message at once, but B appears only after the pause has run.
    EXPECT_FALSE(state.showing()) << "the next message waits for the pause";
    ASSERT_TRUE(lumora_test::waitUntil([&] { return state.currentMessageText() == "B"; }, 3s));
}

TEST_F(SnackFixture, AMessageQueuedDuringThePauseShowsAtOnce)
{
    state.queue("A");
    state.dismiss();
    state.queue("B");
    // A message queued during the pause shows immediately instead of waiting, and it leaves
    // nothing pending.
    EXPECT_EQ(state.currentMessageText(), "B");
    lumora_test::spin(450ms);
    EXPECT_EQ(state.currentMessageText(), "B") << "the end of the pause changes nothing";
    EXPECT_TRUE(state.messages().isEmpty());
}

TEST(SnackMessagesView, UndoDismissesAndTheHiddenCardLetsClicksThrough)
{
    // A 5 s display keeps the card up long enough for the fade-in wait and the Undo click.
    SnackMessagesState state{5s, 100ms};
    lumora_test::QuickView view;
    ASSERT_TRUE(view.load(R"(
import QtQuick
import Lumora.Common
Item {
    property alias view: snacks
    property int pageClicks: 0
    MouseArea { anchors.fill: parent; onClicked: pageClicks++ }
    SnackMessagesView { id: snacks; anchors.fill: parent }
}
)"));
    view.root()->property("view").value<QObject*>()->setProperty("messages", QVariant::fromValue(&state));
    auto* card = view.find("snackCard");
    ASSERT_NE(card, nullptr);

    // Before any message is queued the card is hidden, so this click must reach the MouseArea
    // below.
    view.click(card);
    EXPECT_EQ(view.root()->property("pageClicks").toInt(), 1) << "the hidden card lets the click through";

    state.queue("Please disable VPN on the server to maintain a stable and secure connection.");
    // The fade takes 600 ms; a loaded machine may draw it late, and the card stays for 5 s.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return card->opacity() == 1.0; }, 4500ms)) << "fades in";
    EXPECT_TRUE(view.visibleTexts(card).contains(
        "Please disable VPN on the server to maintain a stable and secure connection."));
    EXPECT_TRUE(view.visibleTexts(card).contains("Undo"));

    // Undo dismisses the message and takes the click itself, so the page counter stays at 1.
    view.click(view.find("snackUndo"));
    EXPECT_FALSE(state.showing());
    EXPECT_EQ(view.root()->property("pageClicks").toInt(), 1) << "the shown card took the click";
    ASSERT_TRUE(lumora_test::waitUntil([&] { return card->opacity() == 0.0; }, 10s)) << "fades out";
}

} // namespace
} // namespace lumora
