// The pieces a web view's record is built from: a signal connection that
// goes with its owner, and the one fan-out of the view's loads.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "webview/load_events.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {
namespace {

void count_activation(GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }

struct Action {
  GSimpleAction* action = g_simple_action_new("probe", nullptr);
  ~Action() {
    if (action) g_object_unref(action);
  }
  void activate() const { g_action_activate(G_ACTION(action), nullptr); }
  bool has_handler() const {
    return g_signal_has_handler_pending(action, g_signal_lookup("activate", G_TYPE_SIMPLE_ACTION), 0, FALSE);
  }
};

TEST(SignalConnection, DisconnectsWhenItGoes) {
  Action probe;
  int calls = 0;
  {
    SignalConnection connection(probe.action, "activate", G_CALLBACK(count_activation), &calls);
    probe.activate();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(connection.connected());
  }
  EXPECT_FALSE(probe.has_handler());
  probe.activate();
  EXPECT_EQ(calls, 1);
}

TEST(SignalConnection, AMovedConnectionIsDisconnectedOnceByItsLastOwner) {
  Action probe;
  int calls = 0;
  std::vector<SignalConnection> owners;
  {
    SignalConnection first(probe.action, "activate", G_CALLBACK(count_activation), &calls);
    owners.push_back(std::move(first));
    EXPECT_FALSE(first.connected());
  }
  // The moved-from one went without taking the handler with it.
  probe.activate();
  EXPECT_EQ(calls, 1);
  // Growing the vector moves the connection again.
  for (int i = 0; i < 8; ++i) owners.emplace_back();
  probe.activate();
  EXPECT_EQ(calls, 2);
  owners.clear();
  EXPECT_FALSE(probe.has_handler());
}

TEST(SignalConnection, TheInstanceMayGoFirst) {
  int calls = 0;
  auto* action = g_simple_action_new("probe", nullptr);
  SignalConnection connection(action, "activate", G_CALLBACK(count_activation), &calls);
  g_object_unref(action);  // finalised while the connection is still held
  connection.disconnect();
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(calls, 0);
}

TEST(SignalConnection, AHandlerDisconnectedElsewhereIsLeftAlone) {
  Action probe;
  int calls = 0;
  SignalConnection connection(probe.action, "activate", G_CALLBACK(count_activation), &calls);
  g_signal_handlers_disconnect_by_data(probe.action, &calls);
  // A second handler with the same id can never appear, but one with
  // another id must survive this connection's end.
  int others = 0;
  SignalConnection other(probe.action, "activate", G_CALLBACK(count_activation), &others);
  connection.disconnect();
  probe.activate();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(others, 1);
}

TEST(LoadEvents, ListenersHearEveryEventInTheOrderTheyCame) {
  LoadEvents loads;
  std::vector<std::string> heard;
  loads.add_for_life([&](WebKitLoadEvent e) { heard.push_back("a" + std::to_string(int(e))); });
  auto second = loads.subscribe([&](WebKitLoadEvent e) { heard.push_back("b" + std::to_string(int(e))); });
  loads.dispatch(WEBKIT_LOAD_STARTED);
  loads.dispatch(WEBKIT_LOAD_COMMITTED);
  EXPECT_EQ(heard, (std::vector<std::string>{"a0", "b0", "a2", "b2"}));
  second.cancel();
  loads.dispatch(WEBKIT_LOAD_FINISHED);
  EXPECT_EQ(heard.back(), "a3");
  EXPECT_EQ(heard.size(), 5u);
}

TEST(LoadEvents, AListenerMayEndItselfOrALaterOneWhileBeingCalled) {
  LoadEvents loads;
  std::vector<int> heard;
  LoadSubscription first, second, third;
  first = loads.subscribe([&](WebKitLoadEvent) {
    heard.push_back(1);
    first.cancel();
    third.cancel();  // a later one ended before its turn is not called
  });
  second = loads.subscribe([&](WebKitLoadEvent) { heard.push_back(2); });
  third = loads.subscribe([&](WebKitLoadEvent) { heard.push_back(3); });
  loads.dispatch(WEBKIT_LOAD_FINISHED);
  loads.dispatch(WEBKIT_LOAD_FINISHED);
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 2}));
}

TEST(LoadEvents, AFailingListenerLeavesTheOthersTheirEvent) {
  LoadEvents loads;
  int after = 0;
  loads.add_for_life([](WebKitLoadEvent) { throw std::runtime_error("listener failed"); });
  loads.add_for_life([&](WebKitLoadEvent) { ++after; });
  EXPECT_NO_THROW(loads.dispatch(WEBKIT_LOAD_COMMITTED));
  EXPECT_NO_THROW(loads.dispatch(WEBKIT_LOAD_COMMITTED));
  EXPECT_EQ(after, 2);
}

TEST(LoadEvents, ASubscriptionMayOutliveTheViewsEvents) {
  LoadSubscription kept;
  int calls = 0;
  {
    LoadEvents loads;
    kept = loads.subscribe([&](WebKitLoadEvent) { ++calls; });
    loads.dispatch(WEBKIT_LOAD_STARTED);
  }
  kept.cancel();  // the list is gone: nothing to do, nothing touched
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace mv::webview
