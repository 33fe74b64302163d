#include "ui/main_window.h"

#include <memory>
#include <string>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "engine/kv_file_searcher.h"
#include "grid/results_model.h"
#include "temp_tree.h"
#include "tree_items.h"
#include "ui/status_bar.h"
#include "window_session.h"

namespace kelvane {
namespace {

using testing::ContentItem;
using testing::FileItem;
using testing::qs;
using testing::TempTree;

/// The main window with a clock of its own: the test decides how many milliseconds of work pass, so the turns of
/// the events and the progress texts come at the same points on any machine.
class SearchPaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.start();
        window().m_workClock = [this] { return m_nowMs; };
        QObject::connect(&window(), &TForm1::searchStepDone, &window(), [this](TSearchStep step) {
            if (step == TSearchStep::EventsLetThrough)
                ++m_turns;
        });
    }

    TForm1& window() { return m_session.window(); }
    QString panel(int index) { return window().StatusBar1->panelText(index); }

    /// Each result among the first 39 costs `ms` of work.
    void workPerEarlyResult(qint64 ms)
    {
        QObject::connect(&window(), &TForm1::searchStepDone, &window(), [this, ms](TSearchStep step) {
            if (step == TSearchStep::EarlyResult)
                m_nowMs += ms;
        });
    }

    void search(const std::string& base, const QString& masks, const QString& text = QString())
    {
        window().ComboBox1->setEditText(qs(base));
        window().ComboBox2->setEditText(masks);
        window().CB_FileCont_Search->setChecked(!text.isEmpty());
        window().ComboBox3->setEditText(text);
        window().BitBtn1->click();
    }

    /// `count` files that all hold "needle".
    static std::unique_ptr<TempTree> filesWithText(int count)
    {
        auto tree = std::make_unique<TempTree>();
        for (int i = 0; i < count; ++i)
            tree->add(ContentItem("f" + std::to_string(i) + ".txt", "a needle here"));
        return tree;
    }

    testing::WindowSession m_session;
    qint64 m_nowMs = 0;
    // The turns of the events since the test began, before and after the walk included.
    int m_turns = 0;
};

// The text search offers a turn for every file it opens; a turn is taken only once the least gap of work has
// passed since the last one ended. Ten files at 4 ms each, and only the fixed points.
TEST_F(SearchPaceTest, TheWalkTakesATurnOnlyOnceTheLeastGapOfWorkHasPassed)
{
    struct Case {
        int gapMs;
        int walkTurns;
    };
    // The first file is opened at 0 ms, as the turn before the walk ends; the next ones at 4, 8, ... 36 ms.
    const Case cases[] = { { 0, 10 }, { 4, 9 }, { 10, 3 }, { 12, 3 }, { 13, 2 }, { 1000, 0 } };
    auto tree = filesWithText(10);
    workPerEarlyResult(4);
    for (const Case& c : cases) {
        window().m_eventMinGapMs = c.gapMs;
        m_nowMs = 0;
        m_turns = 0;
        search(tree->root(), QStringLiteral("*"), QStringLiteral("needle"));
        // Before and after the walk the window always takes its turn.
        EXPECT_EQ(m_turns, c.walkTurns + 2) << "least gap " << c.gapMs << " ms";
        EXPECT_EQ(window().Model()->rowCount(), 10);
        EXPECT_EQ(panel(0), QStringLiteral("   10 - found"));
    }
}

// The gap runs from the start of the last turn, so that a slow turn (a repaint) does not lengthen the pause that
// follows it; a quarter of the gap of work still comes between two turns. Ten files at 4 ms each, turns of `turnMs`.
TEST_F(SearchPaceTest, ATurnsOwnTimeCountsTowardsTheGapButSomeWorkComesBetween)
{
    struct Case {
        int turnMs;
        int walkTurns;
    };
    // 0 ms: turns at 0, 12, 24 and 36 ms of work less the first; 8 ms: every 12 ms of the clock (4 ms of work and
    // the 8 of the turn); 20 ms: after each file, its 4 ms passing the least work of 2.5 ms.
    const Case cases[] = { { 0, 3 }, { 8, 9 }, { 20, 9 } };
    auto tree = filesWithText(10);
    workPerEarlyResult(4);
    int turnMs = 0;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::EventsLetThrough)
            m_nowMs += turnMs;
    });
    for (const Case& c : cases) {
        turnMs = c.turnMs;
        window().m_eventMinGapMs = 10;
        m_nowMs = 0;
        m_turns = 0;
        search(tree->root(), QStringLiteral("*"), QStringLiteral("needle"));
        EXPECT_EQ(m_turns, c.walkTurns + 2) << "turns of " << c.turnMs << " ms";
        EXPECT_EQ(window().Model()->rowCount(), 10);
    }
}

TEST_F(SearchPaceTest, TheFirstResultsAreShownAtOnceWithoutWaitingForATurn)
{
    auto tree = filesWithText(45);
    // No turn comes during the walk at all.
    window().m_eventMinGapMs = 1000;
    std::vector<int> rowsShown;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::EarlyResult)
            rowsShown.push_back(window().Model()->rowCount());
    });
    search(tree->root(), QStringLiteral("*"), QStringLiteral("needle"));

    EXPECT_EQ(m_turns, 2);
    std::vector<int> expected;
    for (int count = 1; count <= 39; ++count)
        expected.push_back(count);
    EXPECT_EQ(rowsShown, expected);
    EXPECT_EQ(window().Model()->rowCount(), 45);
}

// Between the fixed points (every 100 entries here) the walk looks after every entry whether a turn is due when the
// interval is no longer than the least gap: at 4 ms an entry, the walk's second turn comes after its sixth entry,
// and a Stop pressed there ends it.
TEST_F(SearchPaceTest, TurnsBetweenTheFixedPointsComeOnceTheLeastGapHasPassedAndLetStopIn)
{
    TempTree tree;
    for (int i = 0; i < 60; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt"));
    window().m_eventMinGapMs = 10;
    window().m_eventIntervalMs = 10;
    workPerEarlyResult(4);
    int walkTurns = 0;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        // The first turn comes before the walk.
        if (step == TSearchStep::EventsLetThrough && window().Searcher()->Running() && ++walkTurns == 2)
            window().BitBtn2->click();
    });
    search(tree.root(), QStringLiteral("*"));

    EXPECT_TRUE(window().Searcher()->Stopped());
    EXPECT_EQ(window().Searcher()->ResultCount(), 6u);
    EXPECT_EQ(panel(0), QStringLiteral("   6 - found - STOPED"));
}

// The progress panel changes at most once per interval of work; the text that waits is the latest, and the text
// after the walk is shown whatever waits.
TEST_F(SearchPaceTest, TheProgressPanelShowsTheLatestTextOncePerInterval)
{
    auto tree = filesWithText(10);
    window().m_progressIntervalMs = 10;
    workPerEarlyResult(4);
    QStringList shown;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::ProgressText)
            shown << panel(0).left(5);
    });
    search(tree->root(), QStringLiteral("*"), QStringLiteral("needle"));

    // The panel changed at the start, at 0 ms; the files are opened at 0, 4, ... 36 ms, each text with the count
    // found before it. The fourth one (12 ms) is the first to be shown.
    EXPECT_EQ(shown, (QStringList { QStringLiteral(" (3) "), QStringLiteral(" (6) "), QStringLiteral(" (9) ") }));
    EXPECT_EQ(panel(0), QStringLiteral("   10 - found"));
}

TEST_F(SearchPaceTest, AProgressTextThatWaitsIsShownAtTheFirstTurnAfterItsInterval)
{
    // A names search: a turn every 100 entries, 10 ms of work each, and a progress text every 500.
    TempTree tree;
    for (int i = 0; i < 1000; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt"));
    window().m_progressIntervalMs = 75;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [this](TSearchStep step) {
        if (step == TSearchStep::EventsLetThrough)
            m_nowMs += 10;
    });
    QStringList shown;
    std::vector<int> turnsBefore;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step == TSearchStep::ProgressText) {
            shown << panel(0);
            turnsBefore.push_back(m_turns);
        }
    });
    search(tree.root(), QStringLiteral("*"));

    // The 500th entry's text comes at 50 ms and waits; the turn at 80 ms, after 800 entries, shows it. The 1000th
    // entry's, at 100 ms, still waits when the walk ends, and the final text takes the panel.
    ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral(" (500) ") + qs(tree.root()))) << shown[0].toStdString();
    EXPECT_EQ(turnsBefore, std::vector<int> { 8 });
    EXPECT_EQ(panel(0), QStringLiteral("   1000 - found"));
}

// Each turn of a running search shows every row found before it: rows held back for some turns would all come at
// one later turn, a pause as long as the work of their rows. A names search: a turn every 100 entries, 10 ms apart.
TEST_F(SearchPaceTest, EachTurnShowsTheRowsFoundBeforeIt)
{
    TempTree tree;
    for (int i = 0; i < 1000; ++i)
        tree.add(FileItem("f" + std::to_string(i) + ".txt"));
    // At each turn: the rows shown as it begins, and the results found by then.
    std::vector<int> shownAtTurn;
    std::vector<int> foundAtTurn;
    QObject::connect(&window(), &TForm1::searchStepDone, &window(), [&](TSearchStep step) {
        if (step != TSearchStep::EventsLetThrough || !window().Searcher()->Running())
            return;
        m_nowMs += 10;
        shownAtTurn.push_back(window().Model()->rowCount());
        foundAtTurn.push_back(static_cast<int>(window().Searcher()->ResultCount()));
    });
    search(tree.root(), QStringLiteral("*"));

    ASSERT_GE(foundAtTurn.size(), 5u);
    // Past the first 39, which are shown as they come, rows are shown only at the turns.
    for (std::size_t turn = 1; turn < foundAtTurn.size(); ++turn) {
        if (foundAtTurn[turn - 1] >= 40) {
            EXPECT_EQ(shownAtTurn[turn], foundAtTurn[turn - 1]) << "turn " << turn;
        }
    }
    EXPECT_EQ(window().Model()->rowCount(), 1000);
}

// The workers that read ahead of the walk take turns with the window's own thread when they outnumber the processors
// the window may run on (taskset, a cpuset): the window makes one per processor it may use.
TEST_F(SearchPaceTest, TheWindowReadsAheadWithOneWorkerPerProcessorItMayUse)
{
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(original), &original), 0);
    EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&original));
    EXPECT_EQ(window().Searcher()->ReadAheadWorkers, CPU_COUNT(&original));

    // The first one or two of the processors allowed now.
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof(narrowed), &narrowed), 0);
    struct RestoreAffinity {
        cpu_set_t& set;
        ~RestoreAffinity() { ::sched_setaffinity(0, sizeof(set), &set); }
    } restore { original };
    EXPECT_EQ(UsableProcessorCount(), kept);
    TForm1& narrowedWindow = m_session.restart();
    EXPECT_EQ(narrowedWindow.Searcher()->ReadAheadWorkers, kept);

    // The search itself runs as before.
    auto tree = filesWithText(3);
    narrowedWindow.m_workClock = [this] { return m_nowMs; };
    search(tree->root(), QStringLiteral("*"), QStringLiteral("needle"));
    EXPECT_EQ(narrowedWindow.Model()->rowCount(), 3);
}

} // namespace
} // namespace kelvane
