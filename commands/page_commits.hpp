#pragma once
// Tells commands when a web view commits a new page, so that what a page
// registered (event listeners) can be dropped with it. Main thread.

#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace mv::commands {

// Calls `on_commit` on the main thread whenever `view` commits a new page.
// Only the first watch of a view is kept: later ones are dropped, so a
// command asked on every call connects once per web view.
void watch_page_commits(WebKitWebView* view, std::function<void()> on_commit);

}  // namespace mv::commands
