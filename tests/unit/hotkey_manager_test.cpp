#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <set>
#include <thread>

#include "fakes/fake_platform.h"
#include "hotkeys/hotkey_manager.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
constexpr ModifierMask NR = MOD_NOREPEAT;

// Polls until pred holds; generous, because the machine may be busy with other tests.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// Profile names handed to the callback, in order.
class Calls {
public:
    void add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

class HotkeyManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (manager) {
            manager->stop();
            EXPECT_TRUE(manager->wait_until_stopped(5s));
            manager.reset();
        }
        EXPECT_EQ(fake.registrars_alive(), 0);
    }
    void make(HotkeyManager::Callback cb = nullptr) {
        if (!cb) cb = [this](const std::string& name) { calls.add(name); };
        manager = std::make_unique<HotkeyManager>(fake, std::move(cb));
    }
    void applied(std::uint64_t n) {
        ASSERT_TRUE(eventually([&] { return manager->maps_applied() >= n; }))
            << "map " << n << " never applied";
    }
    // Every message injected so far has been taken and dispatched.
    void drained(std::size_t dispatched) {
        ASSERT_TRUE(eventually([&] { return fake.dispatched().size() >= dispatched; }));
    }

    fake::FakePlatform fake;  // declared first: outlives the manager
    Calls calls;
    std::unique_ptr<HotkeyManager> manager;
};

TEST_F(HotkeyManagerTest, NothingHappensBeforeStart) {
    make();
    manager->set_hotkeys({{"f9", "A"}});
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(manager->failed().empty());
    EXPECT_TRUE(manager->hotkeys().empty());
    EXPECT_EQ(manager->next_id(), 1);
    EXPECT_EQ(manager->maps_applied(), 0u);
    EXPECT_TRUE(fake.registrations().empty());
    EXPECT_EQ(fake.registrars_alive(), 0);
    EXPECT_TRUE(manager->wait_until_stopped(0ms));  // never started: nothing to wait for
}

TEST_F(HotkeyManagerTest, IdAccountingOverSuccessesRefusalsAndInvalidStrings) {
    struct Case {
        const char* name;
        HotkeyMap map;
        std::map<int, std::string> held;  // id -> profile
        std::set<std::string> failed;
        int next_id;
    };
    fake.hold_elsewhere(MOD_CTRL | NR, 120);  // ctrl+f9 belongs to another program
    const Case cases[] = {
        {"mixed",
         {{"ctrl+a", "A"},
          {"bogus", "B"},
          {"ctrl+f9", "C"},
          {"ctrl+vk65", "D"},
          {"shift+f1", "E"},
          {"", "F"}},
         {{1, "A"}, {4, "E"}},
         {"bogus", "ctrl+f9", "ctrl+vk65", ""},
         5},
        {"re-registration takes new ids", {{"ctrl+a", "A"}, {"f2", "A"}}, {{5, "A"}, {6, "A"}}, {}, 7},
        {"empty map releases everything", {}, {}, {}, 7},
        {"only refusals still use ids",
         {{"ctrl+f9", "A"}, {"CTRL + F9", "B"}},
         {},
         {"ctrl+f9", "CTRL + F9"},
         9},
        {"only invalid strings use none", {{"x+y", "A"}, {"vk0", "B"}}, {}, {"x+y", "vk0"}, 9},
    };
    make();
    manager->start_listening();
    std::uint64_t n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        manager->set_hotkeys(tc.map);
        applied(++n);
        EXPECT_EQ(manager->hotkeys(), tc.held);
        EXPECT_EQ(manager->failed(), tc.failed);
        EXPECT_EQ(manager->next_id(), tc.next_id);
        std::set<int> fake_ids;
        for (const auto& [id, reg] : fake.registrations()) fake_ids.insert(id);
        std::set<int> held_ids;
        for (const auto& [id, profile] : tc.held) held_ids.insert(id);
        EXPECT_EQ(fake_ids, held_ids);
    }
}

TEST_F(HotkeyManagerTest, EachFailedStringKeepsTheReasonOfItsRefusal) {
    using platform::HotkeyResult;
    fake.hold_elsewhere(MOD_CTRL | NR, 120);  // ctrl+f9 belongs to another program
    fake.lack_key(135);                       // this keyboard has no F24
    make();
    manager->start_listening();
    manager->set_hotkeys({{"ctrl+a", "A"},
                          {"ctrl+f9", "B"},
                          {"CTRL+VK65", "C"},  // ctrl+a again, held here
                          {"shift+f24", "D"},
                          {"ctrl+nonsense", "E"},
                          {"f2", "F"}});
    applied(1);
    const std::map<std::string, HotkeyResult> expected{
        {"ctrl+f9", HotkeyResult::HeldElsewhere},
        {"CTRL+VK65", HotkeyResult::AlreadyRegistered},
        {"shift+f24", HotkeyResult::NoSuchKey},
        {"ctrl+nonsense", HotkeyResult::NoSuchKey},
    };
    EXPECT_EQ(manager->failure_reasons(), expected);
    EXPECT_EQ(manager->failed(),
              (std::set<std::string>{"ctrl+f9", "CTRL+VK65", "shift+f24", "ctrl+nonsense"}));
    EXPECT_EQ(manager->hotkeys(), (std::map<int, std::string>{{1, "A"}, {5, "F"}}));
    // The next map's reasons replace these whole.
    manager->set_hotkeys({{"f2", "F"}});
    applied(2);
    EXPECT_TRUE(manager->failure_reasons().empty());
}

// The registrar found the keyboard hook dropped and put it back: the program is told on the
// service thread, once per time, and presses go on as before.
TEST_F(HotkeyManagerTest, AHookInstalledAgainIsToldOncePerTime) {
    make();
    std::atomic<int> notes{0};
    std::atomic<bool> on_service_thread{true};
    const auto caller = std::this_thread::get_id();
    manager->on_keyboard_hook_reinstalled([&] {
        if (std::this_thread::get_id() == caller) on_service_thread = false;
        ++notes;
    });
    manager->set_hotkeys({{"f9", "Beta"}});
    manager->start_listening();
    applied(1);
    fake.inject_message(platform::KEYBOARD_HOOK_REINSTALLED, 0);
    ASSERT_TRUE(fake.press(NR, 120));
    fake.inject_message(platform::KEYBOARD_HOOK_REINSTALLED, 0);
    drained(3);
    EXPECT_EQ(notes, 2);
    EXPECT_TRUE(on_service_thread);
    EXPECT_EQ(manager->keyboard_hook_reinstalls(), 2u);
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"Beta"}));
}

TEST_F(HotkeyManagerTest, RegistersTheParsedCombination) {
    make();
    manager->set_hotkeys({{"ctrl+alt+f5", "A"}, {"numpad+", "B"}});
    manager->start_listening();
    applied(1);
    const auto regs = fake.registrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs.at(1).modifiers, MOD_CTRL | MOD_ALT | NR);
    EXPECT_EQ(regs.at(1).vk, 116u);
    EXPECT_EQ(regs.at(2).modifiers, NR);
    EXPECT_EQ(regs.at(2).vk, 107u);
}

TEST_F(HotkeyManagerTest, TwoMapsQueuedBeforeOnePassAreBothAppliedInOrder) {
    make();
    manager->set_hotkeys({{"f1", "A"}, {"f2", "B"}});
    HotkeyMap second = {{"f3", "C"}};
    manager->set_hotkeys(second);
    second.emplace_back("f4", "D");  // later changes to the caller's map do not reach the copy
    manager->start_listening();
    applied(2);
    EXPECT_EQ(manager->maps_applied(), 2u);
    EXPECT_EQ(manager->hotkeys(), (std::map<int, std::string>{{3, "C"}}));
    EXPECT_EQ(manager->next_id(), 4);
    const auto regs = fake.registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs.begin()->first, 3);
    EXPECT_EQ(regs.begin()->second.vk, 114u);
}

TEST_F(HotkeyManagerTest, PressesCallTheCallbackAndEveryMessageIsDispatched) {
    make();
    manager->set_hotkeys({{"ctrl+a", "Alpha"}, {"f9", "Beta"}, {"shift+f9", "Alpha"}});
    manager->start_listening();
    applied(1);
    ASSERT_TRUE(fake.press(MOD_CTRL | NR, 65));
    fake.inject_message(0x0100, 7);  // some other message
    fake.inject_hotkey(12345);       // an id nobody holds
    fake.inject_hotkey(0x10000000);  // beyond any id the system hands out
    ASSERT_TRUE(fake.press(MOD_SHIFT | NR, 120));
    ASSERT_TRUE(fake.press(NR, 120));
    drained(6);
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"Alpha", "Alpha", "Beta"}));
    const auto d = fake.dispatched();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0], (std::pair<std::uint32_t, std::uintptr_t>{786, 1}));
    EXPECT_EQ(d[1], (std::pair<std::uint32_t, std::uintptr_t>{0x0100, 7}));
}

// Action keys: registered after the profiles' in the same pass, each hand-over keeping the other
// map; a press goes to the action callback and is followed by its release, once; a combination a
// profile has is never an action's.
TEST_F(HotkeyManagerTest, ActionKeysReportPressAndReleaseBesideTheProfiles) {
    std::mutex m;
    std::vector<std::string> actions;
    make();
    manager->set_action_callback([&](const std::string& action, bool pressed) {
        std::lock_guard lock(m);
        actions.push_back(action + (pressed ? " down" : " up"));
    });
    const auto seen = [&] {
        std::lock_guard lock(m);
        return actions;
    };
    manager->set_hotkeys({{"f5", "A"}});
    manager->set_action_hotkeys({{"f6", "brightness_up"}, {"f5", "reset_all"}, {"bogus+", "reset"}});
    manager->start_listening();
    applied(2);
    EXPECT_EQ(manager->hotkeys().size(), 1u);
    ASSERT_EQ(manager->action_hotkeys().size(), 1u);
    EXPECT_EQ(manager->action_hotkeys().begin()->second, "brightness_up");
    EXPECT_EQ(manager->failed(), (std::set<std::string>{"bogus+"}));  // f5 stays the profile's

    ASSERT_TRUE(fake.press(NR, 117));  // f6
    ASSERT_TRUE(fake.press(NR, 117));  // a repeat the system sent anyway: no second press
    ASSERT_TRUE(eventually([&] { return seen().size() == 1; }));
    ASSERT_TRUE(fake.press(NR, 116));  // f5: the profile
    ASSERT_TRUE(eventually([&] { return calls.names().size() == 1; }));
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"A"}));
    ASSERT_TRUE(fake.release(NR, 117));
    EXPECT_FALSE(fake.release(NR, 117));  // followed once
    ASSERT_TRUE(eventually([&] { return seen().size() == 2; }));
    ASSERT_TRUE(fake.press(NR, 117));
    ASSERT_TRUE(eventually([&] { return seen().size() == 3; }));
    EXPECT_EQ(seen(),
              (std::vector<std::string>{"brightness_up down", "brightness_up up", "brightness_up down"}));

    // A new profile map keeps the actions (and f5, no longer a profile's, is now reset_all's);
    // the key held when its registration goes is let go.
    manager->set_hotkeys({{"f7", "B"}});
    applied(3);
    EXPECT_EQ(manager->action_hotkeys().size(), 2u);
    EXPECT_EQ(manager->hotkeys().size(), 1u);
    ASSERT_TRUE(eventually([&] { return seen().size() == 4; }));
    EXPECT_EQ(seen().back(), "brightness_up up");
    // Without actions the profile's combination is free for an action.
    manager->set_action_hotkeys({});
    applied(4);
    EXPECT_TRUE(manager->action_hotkeys().empty());
    EXPECT_TRUE(manager->failed().empty());
}

// The keyboard hook is asked of the registrar only when the manager was told to, once, on the
// service thread before the first map; it goes with the registrar when the service ends.
TEST(HotkeyManagerKeyboardHook, AskedForOnlyWhenTurnedOnAndGoneWithTheService) {
    struct Case {
        bool asked;
        bool refused;
        bool active;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        fake::FakePlatform fake;
        fake.refuse_keyboard_hook(c.refused);
        Calls calls;
        HotkeyManager manager(
            fake, [&](const std::string& n) { calls.add(n); }, c.asked);
        manager.set_hotkeys({{"ctrl+a", "A"}});
        EXPECT_EQ(fake.keyboard_hook_requests(), 0) << "asked before the start";
        manager.start_listening();
        ASSERT_TRUE(eventually([&] { return manager.maps_applied() == 1; }));
        EXPECT_EQ(fake.keyboard_hook_requests(), c.asked ? 1 : 0);
        EXPECT_EQ(manager.keyboard_hook_active(), c.active);
        EXPECT_EQ(fake.keyboard_hooks_installed(), c.active ? 1 : 0);
        // Presses are reported as before, hook or not.
        ASSERT_TRUE(fake.press(MOD_CTRL | NR, 65));
        ASSERT_TRUE(eventually([&] { return calls.names().size() == 1; }));
        manager.stop();
        ASSERT_TRUE(manager.wait_until_stopped(5s));
        EXPECT_EQ(fake.keyboard_hooks_installed(), 0);
        EXPECT_FALSE(manager.keyboard_hook_active());
        EXPECT_EQ(fake.keyboard_hook_requests(), c.asked ? 1 : 0);
    }
}

// A fake whose registrar lets a press of an id arrive just as that id is being released, the
// moment a re-registration starts: the press is then still queued when the new map is in force.
class PressDuringReRegistration : public fake::FakePlatform {
public:
    std::unique_ptr<platform::HotkeyRegistrar> create_hotkey_registrar() override {
        return std::make_unique<Registrar>(*this, FakePlatform::create_hotkey_registrar());
    }

private:
    class Registrar : public platform::HotkeyRegistrar {
    public:
        Registrar(FakePlatform& owner, std::unique_ptr<platform::HotkeyRegistrar> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        platform::HotkeyResult register_hotkey(int id, std::uint32_t m, std::uint32_t vk) override {
            return inner_->register_hotkey(id, m, vk);
        }
        bool unregister_hotkey(int id) override {
            owner_.inject_hotkey(id);
            return inner_->unregister_hotkey(id);
        }
        bool peek_message(platform::HotkeyMessage& out) override { return inner_->peek_message(out); }
        void dispatch_message(const platform::HotkeyMessage& msg) override { inner_->dispatch_message(msg); }
        bool wait_message(std::optional<std::chrono::milliseconds> timeout) override {
            return inner_->wait_message(timeout);
        }
        std::shared_ptr<platform::WakeSignal> wake_signal() override { return inner_->wake_signal(); }
        bool install_keyboard_hook() override { return inner_->install_keyboard_hook(); }

    private:
        FakePlatform& owner_;
        std::unique_ptr<platform::HotkeyRegistrar> inner_;
    };
};

TEST(HotkeyManagerStale, APressQueuedBeforeReRegistrationCallsNothing) {
    PressDuringReRegistration fake;
    Calls calls;
    {
        HotkeyManager manager(fake, [&](const std::string& n) { calls.add(n); });
        manager.set_hotkeys({{"ctrl+a", "A"}});
        manager.start_listening();
        ASSERT_TRUE(eventually([&] { return manager.maps_applied() == 1; }));
        manager.set_hotkeys({{"ctrl+a", "A"}});  // the same combination again, now id 2
        ASSERT_TRUE(eventually([&] { return fake.dispatched().size() == 1; }));
        EXPECT_EQ(fake.dispatched()[0], (std::pair<std::uint32_t, std::uintptr_t>{786, 1}));
        EXPECT_EQ(manager.hotkeys(), (std::map<int, std::string>{{2, "A"}}));
        EXPECT_TRUE(calls.names().empty());

        // The combination itself works under its new id.
        ASSERT_TRUE(fake.press(MOD_CTRL | NR, 65));
        ASSERT_TRUE(eventually([&] { return calls.names().size() == 1; }));
        manager.stop();
        ASSERT_TRUE(manager.wait_until_stopped(5s));
    }
    EXPECT_EQ(calls.names(), std::vector<std::string>{"A"});
}

TEST_F(HotkeyManagerTest, AThrowingCallbackIsContainedAndTheServiceRunsOn) {
    std::atomic<int> seen{0};
    make([&](const std::string& name) {
        if (seen.fetch_add(1) == 0) throw std::runtime_error("first press fails");
        calls.add(name);
    });
    manager->set_hotkeys({{"f9", "A"}});
    manager->start_listening();
    applied(1);
    ASSERT_TRUE(fake.press(NR, 120));
    drained(1);
    ASSERT_TRUE(fake.press(NR, 120));
    drained(2);
    EXPECT_EQ(calls.names(), std::vector<std::string>{"A"});
    EXPECT_EQ(seen.load(), 2);
    manager->set_hotkeys({{"f10", "B"}});  // still applying maps
    applied(2);
    EXPECT_EQ(manager->hotkeys(), (std::map<int, std::string>{{2, "B"}}));
}

TEST_F(HotkeyManagerTest, FailedIsPublishedWhole) {
    // Two maps whose failed sets are large and disjoint; a reader must only ever see one of
    // them whole (or the empty set before the first pass), never a set under construction.
    HotkeyMap a, b;
    std::set<std::string> fa, fb;
    for (int i = 0; i < 300; ++i) {
        a.emplace_back("bad-a-" + std::to_string(i), "A");
        fa.insert("bad-a-" + std::to_string(i));
        b.emplace_back("bad-b-" + std::to_string(i), "B");
        fb.insert("bad-b-" + std::to_string(i));
    }
    make();
    manager->start_listening();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const auto f = manager->failed();
            if (!(f.empty() || f == fa || f == fb)) torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 20; ++round) {
        manager->set_hotkeys(round % 2 ? b : a);
        applied(static_cast<std::uint64_t>(round + 1));
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(manager->failed(), fb);
}

TEST_F(HotkeyManagerTest, StopReleasesEveryRegistrationAndEndsTheThread) {
    make();
    manager->set_hotkeys({{"f1", "A"}, {"f2", "B"}, {"ctrl+f3", "C"}});
    manager->start_listening();
    applied(1);
    EXPECT_EQ(fake.registrations().size(), 3u);
    EXPECT_EQ(fake.registrars_alive(), 1);
    manager->stop();
    ASSERT_TRUE(manager->wait_until_stopped(5s));
    EXPECT_TRUE(fake.registrations().empty());
    EXPECT_TRUE(manager->hotkeys().empty());
    EXPECT_EQ(fake.registrars_alive(), 0);
}

TEST_F(HotkeyManagerTest, DestroyingARunningManagerReleasesEverythingFirst) {
    make();
    manager->set_hotkeys({{"f1", "A"}, {"f2", "B"}});
    manager->start_listening();
    applied(1);
    manager.reset();  // no stop, no wait: the destructor sees to it
    EXPECT_TRUE(fake.registrations().empty());
    EXPECT_EQ(fake.registrars_alive(), 0);

    // Never started: nothing to release, nothing left behind.
    make();
    manager->set_hotkeys({{"f1", "A"}});
    manager.reset();
    EXPECT_EQ(fake.registrars_alive(), 0);
}

TEST_F(HotkeyManagerTest, NoCallbackRunsOnceTheManagerIsGone) {
    // A flood of presses that lasts far longer than the destructor's wait for the service: the
    // service takes the callback lock again right after each callback.
    constexpr int PRESSES = 2000;
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};
    std::atomic<int> count{0};
    make([&](const std::string&) {
        if (gone.load()) late.fetch_add(1);
        count.fetch_add(1);
        std::this_thread::sleep_for(2ms);
        if (gone.load()) late.fetch_add(1);  // still running when the destructor had returned
    });
    manager->set_hotkeys({{"f1", "A"}});
    manager->start_listening();
    applied(1);
    for (int i = 0; i < PRESSES; ++i) fake.inject_hotkey(1);
    ASSERT_TRUE(eventually([&] { return count.load() > 0; }));
    manager.reset();
    gone.store(true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(late.load(), 0);
    EXPECT_LT(count.load(), PRESSES);
}

TEST_F(HotkeyManagerTest, TheDestructorWaitsForTheCallbackUnderWay) {
    // A callback slower than the destructor's usual wait still ends before the destructor does,
    // and the registrations are released all the same.
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    make([&](const std::string&) {
        entered.store(true);
        std::this_thread::sleep_for(600ms);
        finished.store(true);
    });
    manager->set_hotkeys({{"f1", "A"}});
    manager->start_listening();
    applied(1);
    ASSERT_TRUE(fake.press(NR, 112));
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    manager.reset();
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(fake.registrations().empty());
    EXPECT_EQ(fake.registrars_alive(), 0);
}

TEST_F(HotkeyManagerTest, IdsWrapBelowTheSystemLimitAndSkipHeldOnes) {
    // f1 takes id 1, 49149 refused duplicates use ids 2..49150, f2 takes 0xBFFF; f3 would be
    // id 1 after the wrap, but f1 still holds it, so it gets 2.
    HotkeyMap map;
    map.emplace_back("f1", "A");
    for (int i = 0; i < HotkeyManager::MAX_HOTKEY_ID - 2; ++i) map.emplace_back("f1", "dup");
    map.emplace_back("f2", "B");
    map.emplace_back("f3", "C");
    make();
    manager->set_hotkeys(map);
    manager->start_listening();
    applied(1);
    EXPECT_EQ(manager->hotkeys(), (std::map<int, std::string>{{1, "A"}, {2, "C"}, {0xBFFF, "B"}}));
    EXPECT_EQ(manager->next_id(), 3);
    for (const auto& [id, reg] : fake.registrations()) {
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 0xBFFF);
    }
    ASSERT_TRUE(fake.press(NR, 113));  // f2 under the top id still reports
    ASSERT_TRUE(eventually([&] { return calls.names() == std::vector<std::string>{"B"}; }));
}

// The service sleeps in the registrar's wait between passes: idle, it neither looks nor wakes;
// a press, a new map or stop each end the wait at once.
TEST_F(HotkeyManagerTest, AnIdleServiceSleepsUntilAPressAMapOrStop) {
    make();
    manager->set_hotkeys({{"f9", "A"}});
    manager->start_listening();
    applied(1);
    ASSERT_TRUE(eventually([&] { return fake.waits() >= 1; }));
    const int waits = fake.waits(), peeks = fake.peeks();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(fake.waits() - waits, 1) << "the idle service woke up";
    EXPECT_LE(fake.peeks() - peeks, 1) << "the idle service looked at its queue";

    // Each of these is taken within a few milliseconds (the bound allows for a busy machine,
    // and is far below what waking up on a timer every so often would need to be noticed).
    const auto promptly = [&](const char* what, const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(eventually(done, 2000ms)) << what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << what;
    };
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fake.press(NR, 120));
    promptly("press", [&] { return calls.names() == std::vector<std::string>{"A"}; });
    std::this_thread::sleep_for(50ms);
    manager->set_hotkeys({{"f10", "B"}});
    promptly("map", [&] { return manager->maps_applied() == 2; });
    std::this_thread::sleep_for(50ms);
    manager->stop();
    promptly("stop", [&] { return manager->wait_until_stopped(0ms); });
    EXPECT_TRUE(fake.registrations().empty());
}

// Presses delivered one at a time, each after the service has gone back to sleep: every one
// reaches the callback quickly, not after some period.
TEST_F(HotkeyManagerTest, APressIsDeliveredPromptly) {
    std::mutex mutex;
    std::condition_variable cv;
    int delivered = 0;
    make([&](const std::string&) {
        {
            std::lock_guard lock(mutex);
            ++delivered;
        }
        cv.notify_all();
    });
    manager->set_hotkeys({{"ctrl+f5", "A"}});
    manager->start_listening();
    applied(1);
    std::vector<std::chrono::microseconds> latencies;
    int waits = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(eventually([&] { return fake.waits() > waits; }));
        std::this_thread::sleep_for(3ms);  // asleep in its wait again
        waits = fake.waits();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(fake.press(MOD_CTRL | NR, 116));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return delivered == i + 1; })) << "press " << i;
        latencies.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    }
    std::sort(latencies.begin(), latencies.end());
    // The median press is taken at once; looking every 15 ms would give about 7.5 ms here.
    EXPECT_LT(latencies[latencies.size() / 2], 4ms);
}

// ---------------------------------------------------------------- pausing while a capture is open

// The combinations held with the system, as (modifiers, key), whatever their ids.
std::multiset<std::pair<std::uint32_t, std::uint32_t>> combos(const fake::FakePlatform& fake) {
    std::multiset<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& [id, r] : fake.registrations()) out.emplace(r.modifiers, r.vk);
    return out;
}

TEST_F(HotkeyManagerTest, APauseLetsGoOfEveryRegistrationAndTheResumeTakesThemAgain) {
    make();
    manager->set_hotkeys({{"f9", "A"}, {"ctrl+f10", "B"}});
    manager->start_listening();
    applied(1);
    const auto before = combos(fake);
    ASSERT_EQ(before.size(), 2u);
    const auto old_ids = manager->hotkeys();

    // pause() returns once the service has let go: nothing is held from then on.
    ASSERT_TRUE(manager->pause());
    EXPECT_TRUE(manager->paused());
    EXPECT_TRUE(fake.registrations().empty());
    EXPECT_TRUE(manager->hotkeys().empty());
    // A press of a bound combination finds no registration; one the system had queued under an
    // old id calls nothing either.
    EXPECT_FALSE(fake.press(NR, 120));
    for (const auto& [id, profile] : old_ids) fake.inject_hotkey(id);
    drained(old_ids.size());
    EXPECT_TRUE(calls.names().empty());
    // Nothing failed: failed() still tells of the map in force before the pause.
    EXPECT_TRUE(manager->failed().empty());

    manager->resume();
    EXPECT_FALSE(manager->paused());
    applied(2);
    EXPECT_EQ(combos(fake), before);
    ASSERT_TRUE(fake.press(NR, 120));
    ASSERT_TRUE(fake.press(MOD_CTRL | NR, 121));
    ASSERT_TRUE(eventually([&] { return calls.names().size() == 2; }));
    EXPECT_EQ(calls.names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(HotkeyManagerTest, AMapHandedOverWhilePausedWaitsForTheResume) {
    make();
    manager->set_hotkeys({{"f9", "A"}});
    manager->start_listening();
    applied(1);
    ASSERT_TRUE(manager->pause());
    manager->set_hotkeys({{"f9", "B"}, {"f11", "A"}});
    manager->set_hotkeys({{"f10", "B"}});
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fake.registrations().empty());
    EXPECT_EQ(manager->maps_applied(), 1u);
    manager->resume();
    // The newest map, and only that one.
    applied(2);
    EXPECT_EQ(combos(fake), (std::multiset<std::pair<std::uint32_t, std::uint32_t>>{{NR, 121}}));
    EXPECT_EQ(manager->hotkeys().size(), 1u);
    EXPECT_EQ(manager->hotkeys().begin()->second, "B");
}

// Another program may take a combination while it is let go: the resume's outcome is published
// like any hand-over's, with its reason.
TEST_F(HotkeyManagerTest, ACombinationTakenDuringThePauseFailsAtTheResume) {
    make();
    manager->set_hotkeys({{"f9", "A"}, {"ctrl+f10", "B"}});
    manager->start_listening();
    applied(1);
    ASSERT_TRUE(manager->pause());
    fake.hold_elsewhere(MOD_CTRL | NR, 121);
    manager->resume();
    applied(2);
    EXPECT_EQ(manager->failed(), std::set<std::string>{"ctrl+f10"});
    EXPECT_EQ(
        manager->failure_reasons(),
        (std::map<std::string, platform::HotkeyResult>{{"ctrl+f10", platform::HotkeyResult::HeldElsewhere}}));
    EXPECT_EQ(combos(fake), (std::multiset<std::pair<std::uint32_t, std::uint32_t>>{{NR, 120}}));
}

// The guard resumes however its scope ends; pauses nest and the last resume counts.
TEST_F(HotkeyManagerTest, ThePauseGuardResumesOnEveryWayOutAndNests) {
    make();
    manager->set_hotkeys({{"f9", "A"}});
    manager->start_listening();
    applied(1);
    std::uint64_t n = 1;
    const std::function<void()> ways_out[] = {
        [] {},
        [] { throw std::runtime_error("the dialog failed"); },
    };
    for (const auto& way_out : ways_out) {
        try {
            const HotkeyPause pause(manager.get());
            EXPECT_TRUE(pause.confirmed());
            EXPECT_TRUE(fake.registrations().empty());
            way_out();
        } catch (const std::runtime_error&) {
        }
        applied(++n);
        EXPECT_EQ(combos(fake).size(), 1u);
    }
    {
        const HotkeyPause outer(manager.get());
        { const HotkeyPause inner(manager.get()); }
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(fake.registrations().empty()) << "the inner resume took the bindings back";
        EXPECT_TRUE(manager->paused());
    }
    applied(++n);
    EXPECT_EQ(combos(fake).size(), 1u);
    // A resume without a pause changes nothing.
    manager->resume();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(manager->maps_applied(), n);
    // No manager, no pause.
    const HotkeyPause nothing(nullptr);
    EXPECT_FALSE(nothing.confirmed());
}

// Before the start nothing can be waited for; the pause still comes in its turn, after the maps
// queued before it.
TEST_F(HotkeyManagerTest, APauseBeforeTheStartIsCarriedOutInOrder) {
    make();
    manager->set_hotkeys({{"f9", "A"}});
    EXPECT_FALSE(manager->pause(0ms));
    manager->start_listening();
    applied(1);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fake.registrations().empty());
    manager->resume();
    applied(2);
    EXPECT_EQ(combos(fake).size(), 1u);
}

TEST_F(HotkeyManagerTest, ParseHotkeyStringMember) {
    make();
    EXPECT_EQ(manager->parse_hotkey_string("ctrl+alt+f5"), (ParsedHotkey{MOD_CTRL | MOD_ALT | NR, 116}));
    EXPECT_FALSE(manager->parse_hotkey_string("ctrl+"));
}

}  // namespace
}  // namespace lumivane
